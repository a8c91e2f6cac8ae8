// oxApplication: the program's window class, its hidden main window and the local message loop.
#pragma once

#include "core/oxStr.h"
#include "ui/framework/oxWindow.h"

class oxApplication {
public:
    explicit oxApplication(const char16_t* applicationName) : name(applicationName) {}
    virtual ~oxApplication() = default;

    virtual int run(int showCmd);
    virtual int exit();

    // The procedure, icon and menu of the main window; the icon becomes the program's window icon.
    int registerWindowClass(const char16_t* className, oxWndProc wndProc, int iconId, int menuId);
    // Creates the hidden main window (title `name`) with the registered procedure and attaches it.
    int createMainWindow(oxWindow& window, uint32_t style);
    // Runs until WM_QUIT (posted again for the enclosing loop) or `stopMessage` (consumed);
    // returns the wParam of the last message taken. Return and Escape keep working in dialogs.
    static WPARAM messageLoop(int acceleratorId, UINT stopMessage, HWND dialog);

    oxStr name;

private:
    oxWndProc windowProc_ = nullptr;
    int menuId_ = 0;
};
