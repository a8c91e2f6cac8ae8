// The window-system calls the framework and the dialogs use, in their classic names, carried on
// Qt Widgets. A window is a QWidget*; windows built by the framework (dialogs from templates, their
// controls, the application window) carry a window record with their procedure, id and style.
// All of these belong to the user-interface thread, except PostMessage, PostThreadMessage and
// SendMessageTimeout, which any thread may call.
#pragma once

#include <string>

#include "ui/framework/oxTypes.h"

class QObject;

// What kind of native control a window is; chooses its built-in procedure.
enum class oxWindowKind {
    Generic,
    Dialog,
    PushButton,
    OwnerButton,
    CheckBox,
    GroupBox,
    Edit,
    Static,
    OwnerStatic,
    Icon,
    ListBox,
    ComboBox,
    ScrollBar,
    Progress,
};

// Makes `hwnd` a framework window with the given procedure (null: the kind's built-in one).
void oxRegisterWindow(HWND hwnd, oxWindowKind kind, int id, uint32_t style, oxWndProc proc = nullptr);
bool oxIsFrameworkWindow(HWND hwnd);
oxWindowKind oxKindOf(HWND hwnd);
uint32_t oxStyleOf(HWND hwnd);

// The built-in procedure of a framework window (the control's own handling).
LRESULT oxBuiltinProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

bool IsWindow(HWND hwnd);
LRESULT CallWindowProc(oxWndProc proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure on its own thread; 0 for windows of other origin.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

inline constexpr UINT SMTO_NORMAL = 0;
inline constexpr UINT SMTO_BLOCK = 1;
inline constexpr UINT SMTO_ABORTIFHUNG = 2;
inline constexpr UINT SMTO_NOTIMEOUTIFNOTHUNG = 8;
// From another thread: waits until the window's thread has handled the message. With
// SMTO_ABORTIFHUNG it gives up (reply 0, result false, error ERROR_TIMEOUT) once that thread is
// hung, i.e. has not looked at its queue for oxHungThresholdMs; without SMTO_NOTIMEOUTIFNOTHUNG
// it also gives up after timeoutMs. A message the window's thread has begun to handle is always
// waited for (its parameters may point into the caller's memory).
bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                        LRESULT* reply);
inline constexpr int oxHungThresholdMs = 5000;

// The same addressed to control `itemId` of the dialog, found on the dialog's own thread.
bool oxSendItemTimeout(HWND dialog, int itemId, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                       UINT timeoutMs, LRESULT* reply);
bool oxPostItem(HWND dialog, int itemId, UINT msg, WPARAM wParam, LPARAM lParam);

// Queues a message for the window (false when the window does not exist).
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues a message without window for the user-interface thread (seen by the message loops).
bool PostThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

int GetLastError();
void SetLastError(int error);

// Window procedure and user-data slots
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_USERDATA = -21;
intptr_t GetWindowLongPtr(HWND hwnd, int index);
intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value);

// Window properties (the framework keeps "OXWND" here)
bool SetProp(HWND hwnd, const char* name, void* value);
void* GetProp(HWND hwnd, const char* name);
void* RemoveProp(HWND hwnd, const char* name);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
HWND GetParent(HWND hwnd);

bool SetWindowText(HWND hwnd, const char16_t* text);
std::u16string GetWindowText(HWND hwnd);
int GetWindowTextLength(HWND hwnd);
bool SetDlgItemText(HWND dialog, int id, const char16_t* text);

bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
bool ShowWindow(HWND hwnd, int command);
bool IsWindowVisible(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
bool SetForegroundWindow(HWND hwnd);

bool GetClientRect(HWND hwnd, RECT* rect);
bool GetWindowRect(HWND hwnd, RECT* rect);
bool ScreenToClient(HWND hwnd, POINT* point);
bool ClientToScreen(HWND hwnd, POINT* point);
inline constexpr UINT SWP_NOSIZE = 0x1;
inline constexpr UINT SWP_NOMOVE = 0x2;
inline constexpr UINT SWP_NOZORDER = 0x4;
bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase);
bool GetCursorPos(POINT* point);
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
HWND GetCapture();

// Timers: WM_TIMER with wParam = id reaches the window's procedure every `ms` milliseconds.
uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT ms);
bool KillTimer(HWND hwnd, uintptr_t id);

// Ends a dialog's modal loop with `result`; the window is destroyed when doModal returns.
bool EndDialog(HWND dialog, intptr_t result);
// Sends WM_DESTROY and WM_NCDESTROY to the window and its framework children, then deletes it.
bool DestroyWindow(HWND hwnd);
