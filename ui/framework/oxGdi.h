// The drawing calls the framework's drawing objects wrap, in their classic names, carried on
// QPainter: device contexts (a widget being painted, an image, or a colour answer without
// surface), brushes, pens, fonts and bitmaps (images), selections and the few operations the
// dialogs draw with. User-interface thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>

#include <memory>

#include "ui/framework/oxTypes.h"

class QPainter;

struct oxGdiObject {
    enum class Kind { Brush, Pen, Font, Bitmap } kind = Kind::Brush;
    COLORREF color = 0;
    int penStyle = PS_SOLID;
    int penWidth = 1;
    QFont font;
    QImage image;  // bitmaps: ARGB32 premultiplied
};

struct oxDeviceContext {
    QPainter* painter = nullptr;          // borrowed, or the one drawing on the selected bitmap
    std::unique_ptr<QPainter> ownPainter;  // memory device contexts
    bool memory = false;
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    HFONT font = nullptr;
    HBITMAP bitmap = nullptr;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    int arcDirection = AD_COUNTERCLOCKWISE;
    POINT position;
    QFont baseFont;  // the font in effect before any selection
};

QColor oxColor(COLORREF color);
COLORREF oxColorRef(const QColor& color);

// A device context drawing with `painter` (not owned); one without painter only records colours.
HDC oxCreatePainterDC(QPainter* painter);
HDC oxCreateRecorderDC();
// The image a bitmap holds (for building bitmaps and reading their pixels).
HBITMAP oxCreateBitmap(const QImage& image);
QImage* oxBitmapImage(HBITMAP bitmap);

struct BITMAP {
    int bmType;
    int bmWidth;
    int bmHeight;
    int bmWidthBytes;
    uint16_t bmPlanes;
    uint16_t bmBitsPixel;
    void* bmBits;
};

struct LOGFONTW {
    int32_t lfHeight;
    int32_t lfWidth;
    int32_t lfEscapement;
    int32_t lfOrientation;
    int32_t lfWeight;
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    char16_t lfFaceName[32];
};
inline constexpr uint8_t DEFAULT_CHARSET = 1;

HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int style, int width, COLORREF color);
HFONT CreateFontIndirect(const LOGFONTW* font);
bool DeleteObject(HGDIOBJ object);
int GetObject(HGDIOBJ object, int size, void* out);

HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetArcDirection(HDC dc, int direction);
int GetArcDirection(HDC dc);

int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
bool MoveToEx(HDC dc, int x, int y, POINT* previous);
bool LineTo(HDC dc, int x, int y);
bool Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
bool BitBlt(HDC dc, int x, int y, int cx, int cy, HDC source, int sx, int sy, uint32_t rop);
bool TransparentBlt(HDC dc, int x, int y, int cx, int cy, HDC source, int sx, int sy, int scx, int scy,
                    COLORREF transparent);
int DrawText(HDC dc, const char16_t* text, int length, RECT* rect, UINT format);
COLORREF GetPixel(HDC dc, int x, int y);
