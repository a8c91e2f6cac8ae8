/*
 * Moves a window so the cursor keeps its offset from the window's top-left corner. beginDrag
 * records the offset and captures the mouse, dragTo moves the window, and endDrag moves it once
 * more and releases the capture.
 */
#include "ui/phone/DragWindowHelper.h"

#include "ui/framework/oxUser.h"

void DragWindowHelper::beginDrag(HWND window)
{
    POINT cursor;
    RECT frame;
    GetCursorPos(&cursor);
    GetWindowRect(window, &frame);
    // A cursor at (500,300) over a window at (420,280) stores (80,20), so a later cursor at
    // (600,350) moves the window to (520,330).
    offsetX = cursor.x - frame.left;
    offsetY = cursor.y - frame.top;
    SetCapture(window);
}

int DragWindowHelper::dragTo(HWND window)
{
    if (!window || GetCapture() != window)
        return 0;
    POINT cursor;
    GetCursorPos(&cursor);
    SetWindowPos(window, nullptr, cursor.x - offsetX, cursor.y - offsetY, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    return 1;
}

int DragWindowHelper::endDrag(HWND window)
{
    int moved = dragTo(window);
    if (moved)
        ReleaseCapture();
    return moved;
}
