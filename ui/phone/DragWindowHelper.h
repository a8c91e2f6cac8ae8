// DragWindowHelper: moves a caption-less window while the left button is held on its surface.
#pragma once

#include "ui/framework/oxTypes.h"

class DragWindowHelper {
public:
    virtual ~DragWindowHelper() = default;

    // Remembers where the cursor sits in the window and captures the mouse for it.
    void beginDrag(HWND window);
    // 1 when the window holds the capture: moves it so the cursor keeps its place; 0 otherwise.
    int dragTo(HWND window);
    // Like dragTo, then releases the capture.
    int endDrag(HWND window);

private:
    int offsetX = 0;
    int offsetY = 0;
};
