/*
 * Binds an oxWindow to one native window. attach stores the object in the window's "OXWND"
 * property, which fromHandle and parentWindow read back, and records the window's thread. The send
 * helpers compare that thread with the caller's to choose between a direct SendMessage and a timed
 * cross-thread send, and the item helpers find a dialog's controls by id. subclass and unsubclass
 * swap the window procedure, keeping the previous one in the user-data slot that savedProc reads.
 */
#include "ui/framework/oxWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include "ui/framework/oxUser.h"
#include "ui/framework/oxWindowRecord.h"

namespace {
const char* ownerProperty = "OXWND";
}

void oxWindow::destroy()
{
    if (HWND old = detach())
        DestroyWindow(old);
}

HWND oxWindow::attach(HWND window)
{
    // The previous handle is returned untouched, with its property still set; a null window clears
    // hwnd but keeps threadId.
    HWND old = hwnd;
    hwnd = window;
    if (window) {
        SetProp(window, ownerProperty, this);
        threadId = window->thread();
    }
    return old;
}

HWND oxWindow::detach()
{
    HWND old = hwnd;
    if (old)
        RemoveProp(old, ownerProperty);
    hwnd = nullptr;
    return old;
}

// Framework windows answer with their dialog control id; other or unbound windows fall back to the
// stored id.
int oxWindow::getId() const { return hwnd && oxIsFrameworkWindow(hwnd) ? GetDlgCtrlID(hwnd) : id; }

oxWindow* oxWindow::fromHandle(HWND window) { return static_cast<oxWindow*>(GetProp(window, ownerProperty)); }

oxWindow* oxWindow::parentWindow() const { return hwnd ? fromHandle(GetParent(hwnd)) : nullptr; }

namespace {

UINT sendFlags(UINT timeoutMs)
{
    // SMTO_ABORTIFHUNG with SMTO_NOTIMEOUTIFNOTHUNG ends the wait early only when the target
    // thread is hung; a nonzero timeout also adds SMTO_BLOCK, so the caller handles no other
    // messages meanwhile.
    return SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG | (timeoutMs > 0 ? SMTO_BLOCK : 0);
}

}  // namespace

LRESULT oxWindow::sendMessage(HWND target, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs)
{
    // Before any attach threadId is null, so even the window's own thread takes the timed path;
    // reply stays 0 when that send fails.
    if (threadId && QThread::currentThread() == threadId)
        return SendMessage(target, msg, wParam, lParam);
    LRESULT reply = 0;
    SendMessageTimeout(target, msg, wParam, lParam, sendFlags(timeoutMs), timeoutMs, &reply);
    return reply;
}

LRESULT oxWindow::send(UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs)
{
    return sendMessage(hwnd, msg, wParam, lParam, timeoutMs);
}

LRESULT oxWindow::sendItem(int controlId, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs)
{
    if (threadId && QThread::currentThread() == threadId)
        return SendMessage(GetDlgItem(hwnd, controlId), msg, wParam, lParam);
    // From another thread the control is looked up on the dialog's own thread.
    LRESULT reply = 0;
    oxSendItemTimeout(hwnd, controlId, msg, wParam, lParam, sendFlags(timeoutMs), timeoutMs, &reply);
    return reply;
}

bool oxWindow::post(UINT msg, WPARAM wParam, LPARAM lParam) { return PostMessage(hwnd, msg, wParam, lParam); }

bool oxWindow::postItem(int controlId, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return oxPostItem(hwnd, controlId, msg, wParam, lParam);
}

HWND oxWindow::item(int controlId) const
{
    // Every accessor that goes through item therefore needs a bound window.
    if (!hwnd)
        oxFatal("oxWindow::item on an unattached window");
    return GetDlgItem(hwnd, controlId);
}

int oxWindow::setText(const char16_t* text)
{
    return SetWindowText(hwnd, text) ? 0 : ERROR_INVALID_WINDOW_HANDLE;
}

int oxWindow::setItemText(int controlId, const char16_t* text)
{
    return SetWindowText(item(controlId), text) ? 0 : ERROR_INVALID_WINDOW_HANDLE;
}

oxStr oxWindow::getItemText(int controlId) const
{
    HWND control = item(controlId);
    int length = GetWindowTextLength(control);
    // An empty control yields an empty string without reading its text.
    if (length <= 0)
        return oxStr(u"");
    return oxStr(std::u16string_view(GetWindowText(control)));
}

int oxWindow::enableItem(int controlId, bool enable)
{
    if (!hwnd)
        return ERROR_INVALID_WINDOW_HANDLE;
    // From another thread the dialog's own thread enables the control on oxEnableItemMessage; with
    // timeout 0 the call waits unless that thread is hung, and it returns 0 whatever the reply.
    if (threadId && QThread::currentThread() != threadId) {
        LRESULT reply = 0;
        SendMessageTimeout(hwnd, oxEnableItemMessage, WPARAM(controlId), enable, sendFlags(0), 0, &reply);
        return 0;
    }
    if (HWND control = GetDlgItem(hwnd, controlId))
        EnableWindow(control, enable);
    return 0;
}

int oxWindow::getWindowRect(RECT& rect) const
{
    return GetWindowRect(hwnd, &rect) ? 0 : ERROR_INVALID_WINDOW_HANDLE;
}

int oxWindow::getItemRect(int controlId, RECT& rect) const
{
    if (!GetWindowRect(item(controlId), &rect))
        return ERROR_INVALID_WINDOW_HANDLE;
    // Screen corners become client coordinates of this window: a control at screen (310, 220), in
    // a client area that starts at (300, 200), gets (10, 20).
    POINT topLeft{rect.left, rect.top}, bottomRight{rect.right, rect.bottom};
    ScreenToClient(hwnd, &topLeft);
    ScreenToClient(hwnd, &bottomRight);
    rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    return 0;
}

int oxWindow::moveTo(POINT position)
{
    return SetWindowPos(hwnd, nullptr, position.x, position.y, 0, 0, SWP_NOZORDER | SWP_NOSIZE)
               ? 0 : ERROR_INVALID_WINDOW_HANDLE;
}

int oxWindow::setWindowRect(const RECT& rect, UINT flags)
{
    return SetWindowPos(hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, flags)
               ? 0 : ERROR_INVALID_WINDOW_HANDLE;
}

void oxWindow::centerOn(HWND other)
{
    if (!hwnd)
        return;
    RECT outer{}, own{};
    if (other)
        GetWindowRect(other, &outer);
    else
        desktopRect(outer);
    GetWindowRect(hwnd, &own);
    int W = outer.right - outer.left, H = outer.bottom - outer.top;
    int w = own.right - own.left, h = own.bottom - own.top;
    // Halves the size difference with integer division: a 400-wide window over a 1920-wide area
    // starting at 0 gets left 760.
    moveTo({outer.left + (W - w) / 2, outer.top + (H - h) / 2});
}

int oxWindow::desktopRect(RECT& rect)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect r = screen ? screen->geometry() : QRect();
    // The primary screen's size, with the origin always at (0, 0); without a screen the rectangle
    // is all zero.
    rect = {0, 0, r.width(), r.height()};
    return 0;
}

oxWndProc oxWindow::savedProc() const
{
    return hwnd ? reinterpret_cast<oxWndProc>(GetWindowLongPtr(hwnd, GWLP_USERDATA)) : nullptr;
}

int oxWindow::subclass(oxWndProc proc)
{
    if (savedProc())
        oxFatal("oxWindow::subclass: the window is subclassed already");
    if (!hwnd)
        return 0;
    intptr_t old = SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<intptr_t>(proc));
    // When the swap fails it returns 0, the user-data slot is left unchanged, and GetLastError
    // supplies the result.
    if (old)
        SetWindowLongPtr(hwnd, GWLP_USERDATA, old);
    return old ? 0 : GetLastError();
}

int oxWindow::unsubclass()
{
    // The user-data slot still holds the saved procedure after the restore, so savedProc keeps
    // returning it and a later subclass on this window reaches oxFatal.
    if (oxWndProc saved = savedProc())
        SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<intptr_t>(saved));
    return 0;
}
