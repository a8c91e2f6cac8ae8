// Drawing objects: owning wrappers of brushes, pens, fonts and bitmaps, the font description
// record, and oxDC, a device-context wrapper that puts back what it selected when released.
#pragma once

#include <QPixmap>

#include "core/oxStr.h"
#include "ui/framework/oxGdi.h"

#pragma pack(push, 1)
struct _fontdesc_t {
    int32_t height;     // positive: cell height in pixels
    int32_t weight;     // 400 normal, 500 medium, 900 heavy
    char16_t face[32];  // at most 31 characters
    uint32_t flags;     // bit 0 italic, bit 1 underline
};
#pragma pack(pop)
static_assert(sizeof(_fontdesc_t) == 76);

inline constexpr uint32_t fontItalic = 1;
inline constexpr uint32_t fontUnderline = 2;

void fontDesc(_fontdesc_t& desc, const char16_t* face, int32_t height, int32_t weight, uint32_t flags = 0);

class oxBrush {
public:
    oxBrush() = default;
    explicit oxBrush(COLORREF color) { createSolid(color); }
    ~oxBrush() { DeleteObject(brush_); }
    oxBrush(const oxBrush&) = delete;
    oxBrush& operator=(const oxBrush&) = delete;
    int createSolid(COLORREF color);
    void clear();
    HBRUSH handle() const { return brush_; }

private:
    HBRUSH brush_ = nullptr;
};

class oxPen {
public:
    oxPen(COLORREF color, int width, int style = PS_SOLID) { pen_ = CreatePen(style, width, color); }
    ~oxPen() { DeleteObject(pen_); }
    oxPen(const oxPen&) = delete;
    oxPen& operator=(const oxPen&) = delete;
    HPEN handle() const { return pen_; }

private:
    HPEN pen_ = nullptr;
};

class oxFont {
public:
    oxFont() = default;
    explicit oxFont(const _fontdesc_t& desc) { create(desc); }
    ~oxFont() { DeleteObject(font_); }
    oxFont(const oxFont&) = delete;
    oxFont& operator=(const oxFont&) = delete;
    int create(const _fontdesc_t& desc);
    HFONT handle() const { return font_; }

private:
    HFONT font_ = nullptr;
};

class oxBitmap {
public:
    oxBitmap() = default;
    ~oxBitmap() { DeleteObject(bitmap_); }
    oxBitmap(const oxBitmap&) = delete;
    oxBitmap& operator=(const oxBitmap&) = delete;
    // Bitmap `resourceId` of the program ("bitmaps/<id>.png", the "@2x" file at a high pixel ratio).
    int load(int resourceId, qreal pixelRatio = 1.0);
    int getInfo(BITMAP& info) const;
    void set(HBITMAP bitmap);
    HBITMAP take();
    HBITMAP handle() const { return bitmap_; }

private:
    HBITMAP bitmap_ = nullptr;
};

// Icon `iconId` of the program at about `size` logical pixels.
QPixmap oxLoadIcon(int iconId, int size, qreal pixelRatio = 1.0);

class oxDC {
public:
    oxDC() = default;
    ~oxDC() { release(); }
    oxDC(const oxDC&) = delete;
    oxDC& operator=(const oxDC&) = delete;

    // Borrows a device context (of WM_DRAWITEM or WM_CTLCOLOR*); not owned.
    void attach(HDC dc);
    int createCompatible(HDC dc);
    // Puts back the brush, pen, font and bitmap selected before; text colour and background
    // mode stay as they were set.
    void release();
    HDC handle() const { return dc_; }

    HGDIOBJ selectBrush(HGDIOBJ brush) { return select(brush, savedBrush_); }
    HGDIOBJ selectPen(HGDIOBJ pen) { return select(pen, savedPen_); }
    HGDIOBJ selectFont(HGDIOBJ font) { return select(font, savedFont_); }
    HGDIOBJ selectBitmap(HGDIOBJ bitmap) { return select(bitmap, savedBitmap_); }

    COLORREF setTextColor(COLORREF color) { return SetTextColor(dc_, color); }
    int setBkMode(int mode) { return SetBkMode(dc_, mode); }
    COLORREF setBkColor(COLORREF color) { return SetBkColor(dc_, color); }

    int fillRect(const RECT& rect, HBRUSH brush);
    int line(POINT from, POINT to);
    int arc(const RECT& box, POINT start, POINT end);
    int bitBlt(const RECT& destination, HDC source, POINT sourceOrigin, uint32_t rop = SRCCOPY);
    int transparentBlt(const RECT& destination, HDC source, const RECT& sourceRect, COLORREF transparent);
    int drawText(const char16_t* text, RECT rect, UINT format, COLORREF color, HFONT font = nullptr);
    // The bitmap centred in `rect`; transparentColour -1 copies it whole.
    int drawBitmapCentered(HBITMAP bitmap, POINT sourceOrigin, const RECT& rect, int64_t transparentColour);
    // A 1-pixel rounded outline in two colours (upper-left and lower-right halves); `sunken`
    // swaps them. Even corner sizes grow by one.
    int drawRoundFrame(const RECT& rect, int cornerW, int cornerH, COLORREF upperLeft, COLORREF lowerRight, bool sunken);

private:
    HGDIOBJ select(HGDIOBJ object, HGDIOBJ& saved);

    HDC dc_ = nullptr;
    bool owned_ = false;
    HGDIOBJ savedBrush_ = nullptr;
    HGDIOBJ savedPen_ = nullptr;
    HGDIOBJ savedFont_ = nullptr;
    HGDIOBJ savedBitmap_ = nullptr;
    bool brushSaved_ = false, penSaved_ = false, fontSaved_ = false, bitmapSaved_ = false;
};
