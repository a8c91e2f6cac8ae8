// ZavolyBaseDialog: the base of the phone's dialogs. Turns the dialog procedure into virtual
// handlers, paints the dialog and its controls in its theme, draws the owner-drawn buttons, the
// title bar and the display panels, and places a dialog beside the window that opened it.
#pragma once

#include "ui/framework/oxDialog.h"
#include "ui/framework/oxDraw.h"
#include "ui/framework/oxTheme.h"
#include "ui/phone/DragWindowHelper.h"

class ZavolyBaseDialog : public oxDialog {
public:
    explicit ZavolyBaseDialog(int templateId) : oxDialog(templateId) {}

    LRESULT handleMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override;

    virtual LRESULT onInitDialog(HWND window, LPARAM lParam);
    // Owner-drawn buttons: drawButton in Verdana 14 (heavy when focused); 1 when drawn.
    virtual LRESULT onDrawItem(HWND window, int controlId, DRAWITEMSTRUCT* item);
    virtual LRESULT onCommand(HWND window, int notifyCode, int controlId, HWND control);
    virtual LRESULT onMouseMove(HWND window, UINT keys, int x, int y);
    virtual LRESULT onLButtonDown(HWND window, UINT keys, int x, int y);
    virtual LRESULT onLButtonUp(HWND window, UINT keys, int x, int y);
    virtual LRESULT onTimer(HWND window, int timerId, LPARAM lParam);
    virtual LRESULT onNotify(HWND window, NMHDR* header);
    // Flush right of the opener's window, top-aligned, slid left at the desktop's edge; centred
    // on the desktop without an opener.
    virtual void placeWindow();

    // Takes a copy of the theme; an open dialog repaints in it.
    void setTheme(const _theme_t& record);
    const _theme_t& currentTheme() const { return theme.theme; }
    // The solid brush of the theme's background, made when first asked for.
    HBRUSH backgroundBrush();

    void drawButton(DRAWITEMSTRUCT* item, int bitmapId, const _fontdesc_t* font, const _fontdesc_t* focusFont);
    void drawCaption(DRAWITEMSTRUCT* item, const _fontdesc_t* font);
    void drawInfoPanel(DRAWITEMSTRUCT* item, const _fontdesc_t* font);
    void fillText(HDC dc, RECT rect, const char16_t* text, COLORREF textColour, COLORREF backColour, UINT format,
                  HFONT font);

protected:
    // The title bar's font: Verdana 16, heavy.
    static const _fontdesc_t& captionFont();

private:
    void drawPanel(DRAWITEMSTRUCT* item, const _fontdesc_t* font, COLORREF back, COLORREF text);

    oxBrush brush;
    ZavolyTheme theme;
};

// A themed dialog the user moves by dragging its surface (or its disabled title bar).
// Its title bar, when it has one, is drawn with drawCaption.
class ZavolyDraggableDialog : public ZavolyBaseDialog {
public:
    explicit ZavolyDraggableDialog(int templateId, int titleBarId = 0) : ZavolyBaseDialog(templateId), titleBar(titleBarId) {}

    LRESULT onDrawItem(HWND window, int controlId, DRAWITEMSTRUCT* item) override;
    LRESULT onMouseMove(HWND window, UINT keys, int x, int y) override;
    LRESULT onLButtonDown(HWND window, UINT keys, int x, int y) override;
    LRESULT onLButtonUp(HWND window, UINT keys, int x, int y) override;

protected:
    DragWindowHelper dragHelper;

private:
    int titleBar;
};
