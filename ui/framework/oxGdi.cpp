/*
 * Emulates a subset of GDI on top of Qt. Brushes, pens, fonts and bitmaps are heap oxGdiObject
 * records tagged by kind. Device contexts hold the current selections, colours, modes and pen
 * position, and draw through a QPainter. That painter is either borrowed (oxCreatePainterDC) or
 * created over a selected bitmap's image in a memory context. Drawing calls translate GDI
 * conventions (exclusive right and bottom edges, lines without their end point, degree-based arcs
 * with a direction) into QPainter calls with antialiasing off. Recorder contexts have no painter,
 * so LineTo and Arc on them succeed without drawing.
 */
#include "ui/framework/oxGdi.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <cstring>

#include "core/oxText.h"

namespace {
oxGdiObject* newObject(oxGdiObject::Kind kind)
{
    auto* object = new oxGdiObject;
    object->kind = kind;
    return object;
}
}  // namespace

QColor oxColor(COLORREF c) { return QColor(int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c))); }
COLORREF oxColorRef(const QColor& c) { return RGB(unsigned(c.red()), unsigned(c.green()), unsigned(c.blue())); }

HDC oxCreatePainterDC(QPainter* painter)
{
    auto* dc = new oxDeviceContext;
    dc->painter = painter;
    // baseFont is the font DrawText uses while no font object is selected.
    if (painter)
        dc->baseFont = painter->font();
    return dc;
}

HDC oxCreateRecorderDC() { return new oxDeviceContext; }

HBITMAP oxCreateBitmap(const QImage& image)
{
    auto* bitmap = newObject(oxGdiObject::Kind::Bitmap);
    // Bitmaps are always stored as premultiplied ARGB32, whatever the source image's format.
    bitmap->image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return bitmap;
}

QImage* oxBitmapImage(HBITMAP bitmap)
{
    return bitmap && bitmap->kind == oxGdiObject::Kind::Bitmap ? &bitmap->image : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    auto* brush = newObject(oxGdiObject::Kind::Brush);
    brush->color = color;
    return brush;
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    auto* pen = newObject(oxGdiObject::Kind::Pen);
    pen->penStyle = style;
    pen->penWidth = width;
    pen->color = color;
    return pen;
}

HFONT CreateFontIndirect(const LOGFONTW* lf)
{
    if (!lf)
        return nullptr;
    QFont font;
    std::u16string_view face = wideView(lf->lfFaceName);
    // Faces are cut to 31 characters, as in LOGFONTW's 32-slot field, with DejaVu Sans as the
    // fallback family.
    if (face.size() > 31)
        face = face.substr(0, 31);
    if (!face.empty()) {
        QString family = QString::fromUtf16(face.data(), qsizetype(face.size()));
        font.setFamilies({family, QStringLiteral("DejaVu Sans")});
    }
    // Weight 0 means 400; other weights are rounded down to tens and clamped to 100..900. For
    // example, 655 becomes 650 and 1000 becomes 900.
    font.setWeight(static_cast<QFont::Weight>(std::clamp((lf->lfWeight ? lf->lfWeight : 400) / 10 * 10, 100, 900)));
    font.setItalic(lf->lfItalic);
    font.setUnderline(lf->lfUnderline);
    font.setStrikeOut(lf->lfStrikeOut);
    int height = lf->lfHeight;
    // A negative height is the em size in pixels; zero leaves Qt's default size.
    if (height < 0) {
        font.setPixelSize(-height);
    } else if (height > 0) {
        // A positive height is the cell height: scale the em size until the cell fits.
        font.setPixelSize(height);
        int cell = QFontMetrics(font).height();
        // For example, height 16 with a measured cell of 19 becomes round(16*16/19) = 13, never
        // below 1; the result is not measured again.
        if (cell > height)
            font.setPixelSize(std::max(1, int(std::lround(double(height) * height / cell))));
    }
    auto* object = newObject(oxGdiObject::Kind::Font);
    object->font = font;
    return object;
}

bool DeleteObject(HGDIOBJ object)
{
    delete object;
    return object != nullptr;
}

int GetObject(HGDIOBJ object, int size, void* out)
{
    // Only bitmaps can be described, and only into a buffer at least as large as BITMAP; the
    // return value is the number of bytes written.
    if (!object || object->kind != oxGdiObject::Kind::Bitmap || !out || size < int(sizeof(BITMAP)))
        return 0;
    BITMAP info{};
    info.bmWidth = object->image.width();
    info.bmHeight = object->image.height();
    info.bmWidthBytes = int(object->image.bytesPerLine());
    info.bmPlanes = 1;
    info.bmBitsPixel = 32;
    std::memcpy(out, &info, sizeof info);
    return int(sizeof info);
}

HDC CreateCompatibleDC(HDC)
{
    auto* dc = new oxDeviceContext;
    // Only memory contexts accept a bitmap; they get a painter once one is selected.
    dc->memory = true;
    return dc;
}

bool DeleteDC(HDC dc)
{
    if (!dc)
        return false;
    // A painter over a bitmap is ended before the context is deleted, so the bitmap's image is
    // left without an active painter.
    if (dc->ownPainter && dc->ownPainter->isActive())
        dc->ownPainter->end();
    delete dc;
    return true;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    if (!dc || !object)
        return nullptr;
    HGDIOBJ previous = nullptr;
    switch (object->kind) {
    case oxGdiObject::Kind::Brush: previous = dc->brush; dc->brush = object; break;
    case oxGdiObject::Kind::Pen: previous = dc->pen; dc->pen = object; break;
    case oxGdiObject::Kind::Font: previous = dc->font; dc->font = object; break;
    // Selecting a bitmap rebuilds the painter over its image, ends any painter on the previous
    // image, and resets baseFont to the new painter's default.
    case oxGdiObject::Kind::Bitmap:
        if (!dc->memory)
            return nullptr;
        previous = dc->bitmap;
        if (dc->ownPainter && dc->ownPainter->isActive())
            dc->ownPainter->end();
        dc->bitmap = object;
        dc->ownPainter = std::make_unique<QPainter>(&object->image);
        dc->painter = dc->ownPainter.get();
        dc->baseFont = dc->painter->font();
        break;
    }
    return previous;
}

COLORREF SetTextColor(HDC dc, COLORREF color)
{
    if (!dc) return 0;
    return std::exchange(dc->textColor, color);
}
COLORREF GetTextColor(HDC dc) { return dc ? dc->textColor : 0; }
int SetBkMode(HDC dc, int mode)
{
    if (!dc) return 0;
    return std::exchange(dc->bkMode, mode);
}
int GetBkMode(HDC dc) { return dc ? dc->bkMode : 0; }
COLORREF SetBkColor(HDC dc, COLORREF color)
{
    if (!dc) return 0;
    return std::exchange(dc->bkColor, color);
}
COLORREF GetBkColor(HDC dc) { return dc ? dc->bkColor : 0; }
int SetArcDirection(HDC dc, int direction)
{
    // Any other direction value is refused with 0 and leaves the setting unchanged.
    if (!dc || (direction != AD_CLOCKWISE && direction != AD_COUNTERCLOCKWISE)) return 0;
    return std::exchange(dc->arcDirection, direction);
}
int GetArcDirection(HDC dc) { return dc ? dc->arcDirection : 0; }

namespace {

QPen penOf(HDC dc)
{
    // With no pen selected, a black pen of width 0 is used, which Qt draws one device pixel wide.
    if (!dc->pen)
        return QPen(Qt::black, 0);
    if (dc->pen->penStyle == PS_NULL)
        return QPen(Qt::NoPen);
    // Widths 0 and 1 map to Qt's width 0; flat caps keep wider lines from reaching past their
    // ends.
    QPen pen(oxColor(dc->pen->color), dc->pen->penWidth <= 1 ? 0 : dc->pen->penWidth);
    pen.setStyle(dc->pen->penStyle == PS_DASH ? Qt::DashLine : dc->pen->penStyle == PS_DOT ? Qt::DotLine : Qt::SolidLine);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

void prepare(HDC dc)
{
    // Every drawing call sets these afresh, so, for example, a Source composition mode left on the
    // painter does not carry into the next call.
    dc->painter->setRenderHint(QPainter::Antialiasing, false);
    dc->painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

}  // namespace

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    if (!dc || !dc->painter || !rect || !brush)
        return 0;
    prepare(dc);
    // QRect takes a width and height, so the exclusive right and bottom edges map exactly: rect
    // 0,0,10,10 fills pixels 0..9.
    dc->painter->fillRect(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top),
                          oxColor(brush->color));
    return 1;
}

bool MoveToEx(HDC dc, int x, int y, POINT* previous)
{
    if (!dc)
        return false;
    if (previous)
        *previous = dc->position;
    dc->position = {x, y};
    return true;
}

bool LineTo(HDC dc, int x, int y)
{
    if (!dc)
        return false;
    // The position moves to the end point even when nothing is drawn, so successive LineTo calls
    // form a polyline.
    POINT from = dc->position;
    dc->position = {x, y};
    if (!dc->painter)
        return true;
    prepare(dc);
    dc->painter->setPen(penOf(dc));
    // Aliased lines leave out their end point, as LineTo does.
    if (from.x == x && from.y == y)
        return true;
    dc->painter->drawLine(QPoint(from.x, from.y), QPoint(x, y));
    return true;
}

bool Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    if (!dc || right - left < 1 || bottom - top < 1)
        return false;
    if (!dc->painter)
        return true;
    prepare(dc);
    dc->painter->setPen(penOf(dc));
    // Angles are measured from the box's middle pixel with y flipped, in degrees 0..360
    // counterclockwise from east, as Qt's drawArc expects.
    double cx = (left + right - 1) / 2.0, cy = (top + bottom - 1) / 2.0;
    auto angleOf = [&](int x, int y) {
        double degrees = std::atan2(-(y - cy), x - cx) * 180.0 / M_PI;
        return degrees < 0 ? degrees + 360.0 : degrees;
    };
    double start = angleOf(xStart, yStart), end = angleOf(xEnd, yEnd);
    double span = end - start;
    // Counterclockwise spans are made positive and clockwise ones negative, and equal start and
    // end give a full circle. For example, start 90 and end 45 counterclockwise give -45 + 360 =
    // 315.
    if (dc->arcDirection == AD_COUNTERCLOCKWISE) {
        if (span <= 0) span += 360.0;
    } else {
        if (span >= 0) span -= 360.0;
    }
    // Qt's rectangle is one pixel smaller so the arc stays inside the GDI box; angles are passed
    // in sixteenths of a degree.
    dc->painter->drawArc(QRectF(left, top, right - left - 1, bottom - top - 1), int(std::lround(start * 16)),
                         int(std::lround(span * 16)));
    return true;
}

bool BitBlt(HDC dc, int x, int y, int cx, int cy, HDC source, int sx, int sy, uint32_t)
{
    if (!dc || !dc->painter || !source || !source->bitmap)
        return false;
    prepare(dc);
    // Source composition copies the bitmap's pixels, alpha included, instead of blending them.
    dc->painter->setCompositionMode(QPainter::CompositionMode_Source);
    const QImage& image = source->bitmap->image;
    qreal ratio = image.devicePixelRatio();
    // The source rectangle is in logical units; for example, sx 4 and cx 16 at ratio 2 read image
    // pixels 8..39.
    QRect from(int(sx * ratio), int(sy * ratio), int(cx * ratio), int(cy * ratio));
    dc->painter->drawImage(QRect(x, y, cx, cy), image, from);
    dc->painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    return true;
}

bool TransparentBlt(HDC dc, int x, int y, int cx, int cy, HDC source, int sx, int sy, int scx, int scy,
                    COLORREF transparent)
{
    if (!dc || !dc->painter || !source || !source->bitmap || scx <= 0 || scy <= 0)
        return false;
    // Pixels of the transparent colour are left out; the rest keep their own coverage, so the
    // drawn pictures' smooth edges blend into whatever lies below.
    QImage part = source->bitmap->image.copy(sx, sy, scx, scy).convertToFormat(QImage::Format_ARGB32);
    const QRgb key = qRgb(int(GetRValue(transparent)), int(GetGValue(transparent)), int(GetBValue(transparent)));
    for (int row = 0; row < part.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(part.scanLine(row));
        for (int col = 0; col < part.width(); ++col)
            if (qAlpha(line[col]) == 255 && (line[col] & 0xFFFFFF) == (key & 0xFFFFFF))
                line[col] = 0;
    }
    prepare(dc);
    dc->painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    dc->painter->drawImage(QRect(x, y, cx, cy), part);
    return true;
}

int DrawText(HDC dc, const char16_t* text, int length, RECT* rect, UINT format)
{
    if (!dc || !dc->painter || !text || !rect)
        return 0;
    QString s = length < 0 ? QString::fromUtf16(text) : QString::fromUtf16(text, length);
    int flags = 0;
    flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
    }
    if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    if (!(format & DT_NOPREFIX))
        flags |= Qt::TextShowMnemonic;
    QRect r(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    QPainter* p = dc->painter;
    prepare(dc);
    p->setRenderHint(QPainter::TextAntialiasing, true);
    p->setFont(dc->font ? dc->font->font : dc->baseFont);
    // In opaque mode only the text's bounding box is filled with the background colour, not the
    // whole rectangle.
    if (dc->bkMode == OPAQUE) {
        QRect bounds = p->boundingRect(r, flags, s);
        p->fillRect(bounds, oxColor(dc->bkColor));
    }
    p->setPen(oxColor(dc->textColor));
    QRect drawn;
    p->drawText(r, flags, s, &drawn);
    // Returns the height of the drawn text's bounding box; 0 is returned when nothing could be
    // drawn.
    return drawn.height();
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    // 0xFFFFFFFF is returned when there is no bitmap or the point lies outside it.
    if (!dc || !dc->bitmap)
        return 0xFFFFFFFF;
    const QImage& image = dc->bitmap->image;
    if (!image.valid(x, y))
        return 0xFFFFFFFF;
    return oxColorRef(QColor::fromRgb(image.pixel(x, y)));
}
