// FirstTimeDialog: the greeting after the first successful registration; offers a test call.
#pragma once

#include "ui/phone/ZavolyBaseDialog.h"

enum FirstTimeDialogId : int {
    firstTimeTemplate = 108,
    firstTimeOk = 1,
    firstTimeTest = 11,  // ends the dialog with 11: place the test call
    firstTimeTitle = 1063,
};

class FirstTimeDialog : public ZavolyDraggableDialog {
public:
    FirstTimeDialog() : ZavolyDraggableDialog(firstTimeTemplate, firstTimeTitle) {}

    LRESULT onInitDialog(HWND window, LPARAM lParam) override;
    // "OK" ends with 1, "Test" with 11; Escape does nothing.
    LRESULT onCommand(HWND window, int notifyCode, int controlId, HWND control) override;
};
