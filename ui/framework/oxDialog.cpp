/*
 * Creates dialogs from resource templates and routes their messages. dialogWindowProc runs the
 * shared dialogProc first, then applies default handling for close, text and non-mouse messages.
 * oxCreateDialog builds the window, sends WM_SETFONT, then sends WM_INITDIALOG, which binds the
 * oxDialog passed as parameter, and focuses the first tab stop. doModal runs a nested QEventLoop,
 * registered in the window record and in oxLoopFrames, until the record is marked ended; it then
 * destroys the window and returns the record's end result. Page dialogs pass every message except
 * init and destruction on to their parent dialog's object.
 */
#include "ui/framework/oxDialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QWidget>

#include "ui/framework/oxTemplate.h"
#include "ui/framework/oxWindowRecord.h"

LRESULT dialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    oxDialog* target = nullptr;
    if (msg == WM_INITDIALOG) {
        // Before WM_INITDIALOG the window has no bound object, so the object arrives in lParam;
        // attach binds it so that fromHandle finds it for later messages.
        target = reinterpret_cast<oxDialog*>(lParam);
        if (target)
            target->attach(window);
    } else {
        target = dynamic_cast<oxDialog*>(oxWindow::fromHandle(window));
    }
    return target ? target->handleMessage(window, msg, wParam, lParam) : 0;
}

namespace {

bool isMouse(UINT msg) { return msg >= WM_MOUSEMOVE && msg <= WM_RBUTTONDBLCLK; }

// The dialog window's procedure: the dialog procedure first, then the dialog manager's defaults.
LRESULT dialogWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = dialogProc(window, msg, wParam, lParam);
    // The handler may have destroyed the window, so no default handling runs on it then.
    if (!IsWindow(window))
        return result;
    switch (msg) {
    case WM_CLOSE:
        // An unhandled WM_CLOSE becomes a click on IDCANCEL, posted rather than sent, unless that
        // button exists and is disabled.
        if (!result) {
            HWND cancel = GetDlgItem(window, IDCANCEL);
            if (!cancel || cancel->isEnabled())
                PostMessage(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        }
        return result;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        return result ? result : DefWindowProc(window, msg, wParam, lParam);
    default:
        break;
    }
    // The dialog's own surface keeps its mouse input; keys go on to Qt (focus moves).
    if (!isMouse(msg))
        DefWindowProc(window, msg, wParam, lParam);
    return result;
}

void focusFirstControl(HWND dialog)
{
    for (QObject* child : dialog->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && (oxStyleOf(w) & WS_TABSTOP) && w->isEnabled() && !w->isHidden()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

}  // namespace

HWND oxCreateDialog(int templateId, HWND parent, oxDialog* param)
{
    oxDialogTemplate dialogTemplate;
    if (!qApp || !oxLoadDialogTemplate(templateId, dialogTemplate)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    HWND dialog = oxBuildDialog(dialogTemplate, parent, dialogWindowProc);
    SendMessage(dialog, WM_SETFONT, 0, 0);
    // A nonzero answer to WM_INITDIALOG asks for default focus; IsWindow guards against a handler
    // that destroyed the dialog.
    if (SendMessage(dialog, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(param)) && IsWindow(dialog))
        focusFirstControl(dialog);
    return IsWindow(dialog) ? dialog : nullptr;
}

intptr_t oxDialog::doModal(HWND parent)
{
    HWND dialog = oxCreateDialog(getId(), parent, this);
    if (!dialog)
        return -1;
    oxWindowRecord* record = oxWindowRecord::of(dialog);
    // The dialog may already have been ended during WM_INITDIALOG; then no loop runs and its
    // result is returned at once.
    if (!record->ended) {
        // A modal dialog disables its owner. Qt's modality takes input from every other window
        // too: over an owner nobody sees (the application's hidden window) it would only take it
        // from the windows that owner keeps beside the dialog, such as the service pages.
        if (!parent || parent->isVisible())
            dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
        if (record->style & DS_SETFOREGROUND)
            SetForegroundWindow(dialog);
        QEventLoop loop;
        oxLoopFrame frame;
        frame.loop = &loop;
        frame.dialog = dialog;
        record->modalLoop = &loop;
        oxLoopFrames().push_back(&frame);
        // Checked again right before exec, so a dialog ended after the first check never enters a
        // loop.
        if (!record->ended)
            loop.exec();
        std::erase(oxLoopFrames(), &frame);
        record->modalLoop = nullptr;
    }
    intptr_t result = record->endResult;
    DestroyWindow(dialog);
    delete dialog;
    return result;
}

int oxDialog::create(HWND parent)
{
    HWND dialog = oxCreateDialog(getId(), parent, this);
    if (!dialog)
        return 0;
    if ((oxStyleOf(dialog) & WS_VISIBLE))
        dialog->show();
    return 1;
}

LRESULT oxDialog::handleMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

LRESULT oxPageDialog::handleMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_DESTROY:
    case WM_NCDESTROY:
        detach();
        return 0;
    case WM_INITDIALOG:
        return 0;
    default:
        break;
    }
    auto* parent = dynamic_cast<oxDialog*>(parentWindow());
    return parent ? parent->handleMessage(window, msg, wParam, lParam) : 0;
}
