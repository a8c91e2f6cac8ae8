/*
 * Places itself beside its owner when opened and ends only on a click of OK or Test, returning
 * that button's id.
 */
#include "ui/phone/FirstTimeDialog.h"

#include "ui/framework/oxUser.h"

LRESULT FirstTimeDialog::onInitDialog(HWND, LPARAM)
{
    placeWindow();
    return 0;
}

LRESULT FirstTimeDialog::onCommand(HWND, int notifyCode, int controlId, HWND)
{
    if (notifyCode != BN_CLICKED || (controlId != firstTimeOk && controlId != firstTimeTest))
        return 0;
    EndDialog(hwnd, controlId);
    return 1;
}
