/*
 * Shows a title, a text and one of four button sets, and whichever button is clicked ends the
 * dialog with its control id.
 */
#include "ui/phone/MessageDialog.h"

#include "ui/framework/oxUser.h"

MessageDialog::MessageDialog(const char16_t* titleText, const char16_t* messageText, int buttons)
    : ZavolyDraggableDialog(messageTemplate), title(titleText ? titleText : u""), text(messageText ? messageText : u""),
      buttonSet(buttons)
{
}

LRESULT MessageDialog::onInitDialog(HWND, LPARAM)
{
    // An empty title keeps the template's own caption.
    if (title.length() > 0)
        setText(title.text());
    setItemText(messageText, text.length() > 0 ? text.text() : u"");
    switch (buttonSet) {
    case messageButtonsOk:
        ShowWindow(item(messageCancel), SW_HIDE);
        ShowWindow(item(messageNo), SW_HIDE);
        break;
    case messageButtonsOkCancel:
        ShowWindow(item(messageNo), SW_HIDE);
        break;
    // Set 2 shows all three buttons; set 3 does too but relabels OK as "Yes", which still ends
    // with 1.
    case messageButtonsNoYesCancel:
        setItemText(messageOk, u"Yes");
        break;
    default:
        break;
    }
    placeWindow();
    return 0;
}

LRESULT MessageDialog::onCommand(HWND, int notifyCode, int controlId, HWND)
{
    // Any button click ends the dialog with that button's id, so the result is 1, 2 or 7.
    if (notifyCode != BN_CLICKED)
        return 0;
    EndDialog(hwnd, controlId);
    return 1;
}

intptr_t showMessage(HWND parent, const _theme_t& theme, const char16_t* title, const char16_t* text, int buttonSet)
{
    MessageDialog dialog(title, text, buttonSet);
    dialog.setTheme(theme);
    return dialog.doModal(parent);
}
