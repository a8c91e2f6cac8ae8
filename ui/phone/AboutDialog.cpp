/*
 * Fills the about box's version line by formatting the executable's file version into the
 * template's own text, and closes the box with the id of OK or Cancel.
 */
#include "ui/phone/AboutDialog.h"

#include "ui/framework/oxAssembly.h"
#include "ui/framework/oxUser.h"

LRESULT AboutDialog::onInitDialog(HWND, LPARAM)
{
    oxStr pattern = getItemText(aboutVersion);
    oxStr version = oxAssembly::executable().fileVersionText(false);
    setItemText(aboutVersion, oxStr::format(pattern.text(), version.text()).text());
    placeWindow();
    return 0;
}

LRESULT AboutDialog::onCommand(HWND, int notifyCode, int controlId, HWND)
{
    if (notifyCode != BN_CLICKED || (controlId != aboutOk && controlId != aboutCancel))
        return 0;
    EndDialog(hwnd, controlId);
    return 1;
}
