/*
 * Paints owner-drawn buttons and text frames by handing the drawing to their parent. Each paint
 * event maps the widget's Qt state to ODS_* flags and wraps a QPainter on the widget in a device
 * context. It then sends WM_DRAWITEM with a DRAWITEMSTRUCT that covers the whole widget.
 */
#include "ui/framework/oxControlWidgets.h"

#include <QPainter>

#include "ui/framework/oxGdi.h"
#include "ui/framework/oxUser.h"

void oxSendDrawItem(QWidget* control, UINT controlType, UINT state)
{
    HWND parent = control->parentWidget();
    if (!parent)
        return;
    QPainter painter(control);
    painter.setFont(control->font());
    // The device context lives only for this paint event: the parent must draw during SendMessage,
    // because DeleteDC follows right after.
    HDC dc = oxCreatePainterDC(&painter);
    DRAWITEMSTRUCT item{};
    item.CtlType = controlType;
    item.CtlID = UINT(GetDlgCtrlID(control));
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.hwndItem = control;
    item.hDC = dc;
    item.rcItem = {0, 0, control->width(), control->height()};
    SendMessage(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
    DeleteDC(dc);
}

void oxOwnerButton::paintEvent(QPaintEvent*)
{
    UINT state = 0;
    if (isDown())
        state |= ODS_SELECTED;
    if (hasFocus())
        state |= ODS_FOCUS;
    if (!isEnabled())
        state |= ODS_DISABLED | ODS_GRAYED;
    oxSendDrawItem(this, ODT_BUTTON, state);
}

void oxTextHolder::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    oxSendDrawItem(this, ODT_STATIC, isEnabled() ? 0 : ODS_DISABLED);
}
