// oxWindow: an object bound to at most one native window, found back from the window through its
// property "OXWND". The base of dialogs and controls.
#pragma once

#include "core/oxStr.h"
#include "ui/framework/oxTypes.h"

class QThread;

class oxWindow {
public:
    explicit oxWindow(int windowId = 0) : id(windowId) {}
    // Never destroys or detaches the native window.
    virtual ~oxWindow() = default;
    oxWindow(const oxWindow&) = delete;
    oxWindow& operator=(const oxWindow&) = delete;

    // detach, then destroys the window that was bound.
    virtual void destroy();
    // Binds the window (property "OXWND", owning thread); returns the handle bound before.
    virtual HWND attach(HWND window);
    virtual HWND detach();

    HWND handle() const { return hwnd; }
    int getId() const;
    void setId(int value) { id = value; }
    static oxWindow* fromHandle(HWND window);
    oxWindow* parentWindow() const;

    // On the window's own thread a direct call; from another thread it waits until the window's
    // thread has handled the message and gives up with 0 only while that thread is hung.
    LRESULT sendMessage(HWND target, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0, UINT timeoutMs = 0);
    LRESULT send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0, UINT timeoutMs = 0);
    LRESULT sendItem(int controlId, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0, UINT timeoutMs = 0);
    bool post(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    bool postItem(int controlId, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

    HWND item(int controlId) const;
    int setText(const char16_t* text);
    int setItemText(int controlId, const char16_t* text);
    oxStr getItemText(int controlId) const;
    int enableItem(int controlId, bool enable);
    int getWindowRect(RECT& rect) const;
    int getItemRect(int controlId, RECT& rect) const;
    int moveTo(POINT position);
    int setWindowRect(const RECT& rect, UINT flags);
    void centerOn(HWND other);
    static int desktopRect(RECT& rect);

    // The window-procedure swap used by controls; the previous procedure is kept in the window's
    // user-data slot.
    oxWndProc savedProc() const;
    int subclass(oxWndProc proc);
    int unsubclass();

protected:
    HWND hwnd = nullptr;
    int id = 0;
    QThread* threadId = nullptr;
};
