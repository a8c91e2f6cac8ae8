// MessageDialog: the program's own message box, a title, a text and one of four button sets, in
// the opener's theme. showMessage runs one.
#pragma once

#include "core/oxStr.h"
#include "ui/phone/ZavolyBaseDialog.h"

enum MessageDialogId : int {
    messageTemplate = 153,
    messageOk = 1,  // "OK", or "Yes" in button set 3
    messageCancel = 2,
    messageNo = 7,
    messageText = 1073,
};

// Button sets: which of "No", "OK" and "Cancel" show.
enum MessageButtons : int {
    messageButtonsOk = 0,
    messageButtonsOkCancel = 1,
    messageButtonsNoOkCancel = 2,
    messageButtonsNoYesCancel = 3,
};

class MessageDialog : public ZavolyDraggableDialog {
public:
    // Null title: the template's caption "ZAVOLY Message"; null text: an empty label.
    MessageDialog(const char16_t* title, const char16_t* text, int buttonSet);

    LRESULT onInitDialog(HWND window, LPARAM lParam) override;
    LRESULT onCommand(HWND window, int notifyCode, int controlId, HWND control) override;

private:
    oxStr title;
    oxStr text;
    int32_t buttonSet;
};

// Runs a themed message dialog owned by `parent`: 1 for "OK" or "Yes", 2 for "Cancel" (and
// Escape), 7 for "No"; -1 when it cannot be shown.
intptr_t showMessage(HWND parent, const _theme_t& theme, const char16_t* title, const char16_t* text, int buttonSet);
