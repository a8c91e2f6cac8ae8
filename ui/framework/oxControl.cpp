/*
 * Binds an object to a control's window and subclasses it, so controlProc sees each message first.
 * controlProc finds the object, lets filterMessage answer or rewrite the message, and otherwise
 * forwards it to the saved procedure. The keypad filters turn keys typed on the dial pad's buttons
 * and number field into clicks on the dialog's keypad buttons.
 */
#include "ui/framework/oxControl.h"

#include "ui/framework/oxUser.h"

oxControl::oxControl(HWND window)
{
    if (window) {
        attach(window);
        // The object takes the control number of the window it wraps.
        id = GetDlgCtrlID(window);
    }
}

oxControl::~oxControl()
{
    // Undoes the subclass before the base destructor runs; the qualified call names this class's
    // detach.
    if (hwnd)
        oxControl::detach();
}

HWND oxControl::attach(HWND window)
{
    HWND old = oxWindow::attach(window);
    // Subclassing comes after the base attach, since controlProc finds the object through
    // fromHandle on that window.
    subclass(controlProc);
    return old;
}

HWND oxControl::detach()
{
    // Detaching runs in the reverse order of attach: subclass removed first, then the binding.
    unsubclass();
    return oxWindow::detach();
}

int oxControl::filterMessage(UINT&, WPARAM, LPARAM, LRESULT&) { return 0; }

LRESULT controlProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* control = dynamic_cast<oxControl*>(oxWindow::fromHandle(window));
    if (!control)
        oxFatal("controlProc: a subclassed control without its object");
    // The saved procedure is read before any detach, so WM_DESTROY still reaches the original
    // procedure after the subclass is gone.
    oxWndProc saved = control->savedProc();
    if (msg == WM_DESTROY) {
        control->detach();
        return CallWindowProc(saved, window, msg, wParam, lParam);
    }
    LRESULT result = 0;
    if (control->filterMessage(msg, wParam, lParam, result))
        return result;
    // With no saved procedure the unhandled message is answered with 0.
    return saved ? CallWindowProc(saved, window, msg, wParam, lParam) : result;
}

namespace {

void click(oxWindow* dialog, int controlId)
{
    if (dialog)
        dialog->sendItem(controlId, BM_CLICK, 0, 0, 0);
}

// Caret and call keys shared by both filters (key-up): the control to click, or 0.
int caretKey(WPARAM vk)
{
    switch (vk) {
    case VK_END: return keypadHangUp;
    case VK_LEFT: case VK_UP: return keypadLeft;
    case VK_RIGHT: case VK_DOWN: return keypadRight;
    default: return 0;
    }
}

}  // namespace

// On a keypad button, key presses move focus to the number field and are swallowed; a key release
// clicks a button only for caret and End keys. A double-click is passed on as a button press, so
// quick repeated clicks each count.
int oxButtonCtl::filterMessage(UINT& msg, WPARAM wParam, LPARAM, LRESULT&)
{
    oxWindow* dialog = parentWindow();
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        if (dialog)
            SetFocus(dialog->item(keypadNumberField));
        return 1;
    case WM_KEYUP:
        if (int target = caretKey(wParam))
            click(dialog, target);
        return 1;
    case WM_LBUTTONDBLCLK:
        // A fast second click counts as a click.
        msg = WM_LBUTTONDOWN;
        return 0;
    default:
        return 0;
    }
}

// In the number field, raw key presses, the context menu and paste are blocked. A key release maps
// Return to IDOK, Delete to keypadDelete and caret keys as above; other releases pass through.
// Every character is swallowed, and dial characters click the matching button instead.
int oxEditCtl::filterMessage(UINT& msg, WPARAM wParam, LPARAM, LRESULT& result)
{
    oxWindow* dialog = parentWindow();
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_PASTE:
        result = 0;
        return 1;
    case WM_KEYUP: {
        int target = wParam == VK_RETURN ? IDOK : wParam == VK_DELETE ? keypadDelete : caretKey(wParam);
        if (!target)
            return 0;
        click(dialog, target);
        return 1;
    }
    case WM_CHAR: {
        char16_t c = char16_t(wParam);
        int target = 0;
        if (c == VK_BACK) target = keypadDelete;
        else if (c == u'0') target = keypadDigit0;
        else if (c >= u'1' && c <= u'9') target = keypadDigit1 + (c - u'1');
        else if (c == u'*') target = keypadStar;
        else if (c == u'#') target = keypadHash;
        if (target)
            click(dialog, target);
        result = 0;
        return 1;
    }
    default:
        return 0;
    }
}
