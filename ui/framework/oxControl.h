// oxControl: an object bound to a dialog's control with a message filter in front of the
// control's own handling. oxButtonCtl and oxEditCtl turn the phone's keypad buttons and number
// field into a keyboard-driven dial pad; oxUButtonCtl filters nothing.
#pragma once

#include "ui/framework/oxWindow.h"

class oxControl : public oxWindow {
public:
    explicit oxControl(HWND window = nullptr);
    ~oxControl() override;

    HWND attach(HWND window) override;
    HWND detach() override;
    // Nonzero when the message is handled (answered with `result`, the control never sees it);
    // otherwise the message goes on with `msg` as the filter left it.
    virtual int filterMessage(UINT& msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
};

// The procedure every subclassed control runs.
LRESULT controlProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// Control numbers of the main phone window the keypad filters click.
enum oxKeypadId : int {
    keypadDigit1 = 1002,  // "1" ... "9" are 1002 ... 1010
    keypadDigit0 = 1011,
    keypadStar = 1012,
    keypadHash = 1013,
    keypadNumberField = 1014,
    keypadCall = 1015,
    keypadHangUp = 1016,
    keypadDelete = 1017,
    keypadLeft = 1023,
    keypadRight = 1024,
};

class oxButtonCtl : public oxControl {
public:
    using oxControl::oxControl;
    int filterMessage(UINT& msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};

class oxEditCtl : public oxControl {
public:
    using oxControl::oxControl;
    int filterMessage(UINT& msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};

class oxUButtonCtl : public oxControl {
public:
    using oxControl::oxControl;
    int filterMessage(UINT&, WPARAM, LPARAM, LRESULT&) override { return 0; }
};
