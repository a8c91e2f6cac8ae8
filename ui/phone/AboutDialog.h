// AboutDialog: the program's name and version.
#pragma once

#include "ui/phone/ZavolyBaseDialog.h"

enum AboutDialogId : int {
    aboutTemplate = 102,
    aboutOk = 1,
    aboutCancel = 2,
    aboutIcon = 2,
    aboutVersion = 1063,  // "ZAVOLY Version %s", the version formatted in
    aboutTitle = 1054,
};

class AboutDialog : public ZavolyDraggableDialog {
public:
    AboutDialog() : ZavolyDraggableDialog(aboutTemplate, aboutTitle) {}

    LRESULT onInitDialog(HWND window, LPARAM lParam) override;
    // Ends with 1 ("OK", Return) or 2 (Escape).
    LRESULT onCommand(HWND window, int notifyCode, int controlId, HWND control) override;
};
