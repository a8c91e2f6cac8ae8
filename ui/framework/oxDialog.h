// oxDialog: a dialog built from a template of the program's resources, its messages routed to
// handleMessage. oxPageDialog: a modeless child page whose messages go to its parent's object.
#pragma once

#include "ui/framework/oxWindow.h"

class oxDialog : public oxWindow {
public:
    explicit oxDialog(int templateId) : oxWindow(templateId) {}

    // Runs the dialog modally in a local event loop; the value given to EndDialog, or -1 when the
    // dialog cannot be created (no such template).
    virtual intptr_t doModal(HWND parent);
    // Creates the dialog modeless (a child page when its template says so); nonzero on success.
    virtual int create(HWND parent);
    // The dialog procedure's answer; the base handles nothing.
    virtual LRESULT handleMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
};

class oxPageDialog : public oxDialog {
public:
    using oxDialog::oxDialog;

    LRESULT handleMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override;
    virtual void onInitPage() {}
    virtual void onShowPage() {}
    virtual void onHidePage() {}
};

// The one dialog procedure: WM_INITDIALOG binds the object given as creation parameter; every
// other message goes to the bound object, or gets 0 before there is one.
LRESULT dialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// Builds the dialog window of template `templateId` and initialises it with `param` as the
// creation parameter; null when the template is missing.
HWND oxCreateDialog(int templateId, HWND parent, oxDialog* param);
