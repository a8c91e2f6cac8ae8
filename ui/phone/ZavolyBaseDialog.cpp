/*
 * Base for the program's themed dialogs. handleMessage turns window messages into virtual
 * on-handlers that subclasses override, and it colours control and dialog backgrounds from the
 * current theme through one lazily created brush. The drawing helpers paint owner-drawn buttons,
 * captions and info panels in the theme's colours and in Verdana. ZavolyDraggableDialog adds
 * moving the dialog by a press on its own surface, through DragWindowHelper, and draws its title
 * bar control as a caption.
 */
#include "ui/phone/ZavolyBaseDialog.h"

#include <string>

#include <QWidget>

#include "ui/framework/oxUser.h"
#include "ui/phone/InputFrameStyle.h"

namespace {

_fontdesc_t makeFont(int height, int weight)
{
    _fontdesc_t desc;
    fontDesc(desc, u"Verdana", height, weight);
    return desc;
}

// Button and panel labels are cut to 255 characters.
std::u16string controlText(HWND control)
{
    std::u16string text = GetWindowText(control);
    if (text.size() > 255)
        text.resize(255);
    return text;
}

}  // namespace

const _fontdesc_t& ZavolyBaseDialog::captionFont()
{
    // Built on first use and shared by every dialog's caption: Verdana, height 16, weight 900.
    static const _fontdesc_t font = makeFont(16, 900);
    return font;
}

LRESULT ZavolyBaseDialog::handleMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        // Input controls get their frames before onInitDialog, so subclasses start with framed
        // controls.
        frameInputControls(window);
        return onInitDialog(window, lParam);
    case WM_DRAWITEM:
        return onDrawItem(window, LOWORD(wParam), reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    case WM_COMMAND:
        return onCommand(window, HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam));
    case WM_TIMER:
        return onTimer(window, LOWORD(wParam), lParam);
    case WM_NOTIFY:
        return onNotify(window, reinterpret_cast<NMHDR*>(lParam));
    case WM_MOUSEMOVE:
        return onMouseMove(window, LOWORD(wParam), LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)));
    case WM_LBUTTONDOWN:
        return onLButtonDown(window, LOWORD(wParam), LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)));
    case WM_LBUTTONUP:
        return onLButtonUp(window, LOWORD(wParam), LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
        // Text takes the theme's button text colour, and transparent mode lets the returned
        // background brush show behind it.
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, theme.theme.buttonText);
        SetBkMode(dc, TRANSPARENT);
        SetBkColor(dc, theme.theme.buttonFace);
        return reinterpret_cast<LRESULT>(backgroundBrush());
    }
    case WM_CTLCOLORDLG:
        return reinterpret_cast<LRESULT>(backgroundBrush());
    default:
        // Unlisted messages return 0, meaning unhandled.
        return 0;
    }
}

LRESULT ZavolyBaseDialog::onInitDialog(HWND, LPARAM) { return 1; }

LRESULT ZavolyBaseDialog::onDrawItem(HWND, int, DRAWITEMSTRUCT* item)
{
    if (!item || item->CtlType != ODT_BUTTON)
        return 0;
    // Ordinary buttons use Verdana 14 at weight 400 and the focused one weight 900, both built
    // once; -1 means no bitmap.
    static const _fontdesc_t font = makeFont(14, 400);
    static const _fontdesc_t focusFont = makeFont(14, 900);
    drawButton(item, -1, &font, &focusFont);
    return 1;
}

LRESULT ZavolyBaseDialog::onCommand(HWND, int, int, HWND) { return 0; }
LRESULT ZavolyBaseDialog::onMouseMove(HWND, UINT, int, int) { return 0; }
LRESULT ZavolyBaseDialog::onLButtonDown(HWND, UINT, int, int) { return 0; }
LRESULT ZavolyBaseDialog::onLButtonUp(HWND, UINT, int, int) { return 0; }
LRESULT ZavolyBaseDialog::onTimer(HWND, int, LPARAM) { return 0; }
LRESULT ZavolyBaseDialog::onNotify(HWND, NMHDR*) { return 0; }

void ZavolyBaseDialog::placeWindow()
{
    oxWindow* parent = parentWindow();
    if (!parent) {
        centerOn(nullptr);
        return;
    }
    RECT parentRect{}, own{}, desktop{};
    parent->getWindowRect(parentRect);
    getWindowRect(own);
    desktopRect(desktop);
    int width = own.right - own.left;
    // The dialog goes to the parent's right when the desktop has room, else as far right as it
    // fits. With desktop right 1920 and width 300, parent right 1500 gives left 1500, and parent
    // right 1800 gives left 1620.
    int left = desktop.right - parentRect.right >= width ? parentRect.right : desktop.right - width;
    // The top always aligns with the parent's top, and size and z-order are unchanged.
    SetWindowPos(hwnd, nullptr, left, parentRect.top, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
}

void ZavolyBaseDialog::setTheme(const _theme_t& record)
{
    theme.assign(record);
    // Dropping the brush makes backgroundBrush build the next one from the new background.
    brush.clear();
    if (hwnd)
        InvalidateRect(hwnd, nullptr, true);
}

HBRUSH ZavolyBaseDialog::backgroundBrush()
{
    // The brush is created on first request and reused until setTheme drops it.
    if (!brush.handle())
        brush.createSolid(theme.theme.background);
    return brush.handle();
}

void ZavolyBaseDialog::drawButton(DRAWITEMSTRUCT* item, int bitmapId, const _fontdesc_t* font,
                                  const _fontdesc_t* focusFont)
{
    oxDC dc;
    dc.attach(item->hDC);
    const _theme_t& t = theme.theme;
    RECT r = item->rcItem;
    oxBrush face(t.buttonFace);
    dc.fillRect(r, face.handle());
    RECT content = r;
    // A pressed button gets the dark shadow frame and its content shifts 2 pixels right and down;
    // after that, all content is inset by 1 pixel.
    if (item->itemState & ODS_SELECTED) {
        dc.drawRoundFrame(r, 12, 12, t.buttonBorder, t.buttonDarkShadow, true);
        content.left += 2;
        content.top += 2;
    } else {
        dc.drawRoundFrame(r, 12, 12, t.buttonBorder, t.buttonBorder, false);
    }
    content = {content.left + 1, content.top + 1, content.right - 1, content.bottom - 1};
    std::u16string text = controlText(item->hwndItem);
    if (bitmapId != -1) {
        oxBitmap bitmap;
        // The bitmap is loaded for the button's device pixel ratio (1.0 without a window) and
        // drawn only when loading returned 0.
        if (bitmap.load(bitmapId, item->hwndItem ? item->hwndItem->devicePixelRatioF() : 1.0) == 0)
            dc.drawBitmapCentered(bitmap.handle(), {0, 0}, content, RGB(255, 255, 255));
    }
    if (text.empty())
        return;
    COLORREF colour = (item->itemState & (ODS_GRAYED | ODS_DISABLED)) ? t.grayText : t.buttonText;
    dc.setBkMode(TRANSPARENT);
    const UINT format = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
    if (!font) {
        dc.drawText(text.c_str(), content, format, colour);
        return;
    }
    // The focus font applies only when a focusFont was given and the button has focus; when the
    // font cannot be made, no text is drawn.
    const _fontdesc_t* chosen = (focusFont && (item->itemState & ODS_FOCUS)) ? focusFont : font;
    oxFont made(*chosen);
    if (made.handle())
        dc.drawText(text.c_str(), content, format, colour, made.handle());
}

void ZavolyBaseDialog::drawPanel(DRAWITEMSTRUCT* item, const _fontdesc_t* font, COLORREF back, COLORREF text)
{
    oxDC dc;
    dc.attach(item->hDC);
    oxBrush fill(back);
    dc.fillRect(item->rcItem, fill.handle());
    dc.setBkMode(TRANSPARENT);
    oxFont made;
    if (font)
        made.create(*font);
    std::u16string label = controlText(item->hwndItem);
    dc.drawText(label.c_str(), item->rcItem, DT_SINGLELINE | DT_VCENTER | DT_CENTER, text, made.handle());
}

void ZavolyBaseDialog::drawCaption(DRAWITEMSTRUCT* item, const _fontdesc_t* font)
{
    drawPanel(item, font, theme.theme.captionBackground, theme.theme.captionText);
}

void ZavolyBaseDialog::drawInfoPanel(DRAWITEMSTRUCT* item, const _fontdesc_t* font)
{
    drawPanel(item, font, theme.theme.infoBackground, theme.theme.infoText);
}

void ZavolyBaseDialog::fillText(HDC dc, RECT rect, const char16_t* text, COLORREF textColour, COLORREF backColour,
                                UINT format, HFONT font)
{
    oxDC wrapped;
    wrapped.attach(dc);
    oxBrush fill(backColour);
    wrapped.fillRect(rect, fill.handle());
    wrapped.setBkMode(TRANSPARENT);
    // A null text is drawn as empty, so the rectangle is still filled.
    wrapped.drawText(text ? text : u"", rect, format, textColour, font);
}

// A press on a child page drags the whole dialog, never the page inside it.
LRESULT ZavolyDraggableDialog::onMouseMove(HWND, UINT, int, int) { return dragHelper.dragTo(hwnd); }

LRESULT ZavolyDraggableDialog::onLButtonDown(HWND, UINT, int, int)
{
    // Any left press that reaches the dialog itself starts a drag.
    dragHelper.beginDrag(hwnd);
    return 0;
}

// Returns 1 only when the dialog held the capture and was moved.
LRESULT ZavolyDraggableDialog::onLButtonUp(HWND, UINT, int, int) { return dragHelper.endDrag(hwnd); }

LRESULT ZavolyDraggableDialog::onDrawItem(HWND window, int controlId, DRAWITEMSTRUCT* item)
{
    // Only the title bar control, when one was given (nonzero), is drawn as a caption; other
    // owner-drawn buttons fall back to the base drawing.
    if (titleBar && controlId == titleBar && item && item->CtlType == ODT_BUTTON) {
        drawCaption(item, &captionFont());
        return 1;
    }
    return ZavolyBaseDialog::onDrawItem(window, controlId, item);
}
