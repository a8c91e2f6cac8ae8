/*
 * Implements the drawing wrappers. fontDesc fills a font description, and oxFont turns it into a
 * LOGFONTW for CreateFontIndirect. oxBrush, oxFont and oxBitmap each own one GDI handle and delete
 * the old one when it is replaced. Images come from the program module's files as PNG, with an
 * "@2x" variant preferred at high pixel ratios. oxDC either borrows a context (attach) or owns a
 * memory one (createCompatible), and records the first object displaced in each slot so release
 * can put it back. drawBitmapCentered uses a temporary memory context, and drawRoundFrame uses
 * borrowed contexts with short-lived pens for each arc and line.
 */
#include "ui/framework/oxDraw.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>
#include <string>

#include "core/oxModule.h"
#include "core/oxText.h"
#include "ui/framework/oxUser.h"

void fontDesc(_fontdesc_t& desc, const char16_t* face, int32_t height, int32_t weight, uint32_t flags)
{
    // Zeroes the whole record first, so a null face leaves an empty name.
    desc = _fontdesc_t{};
    desc.height = height;
    desc.weight = weight;
    desc.flags = flags;
    if (face)
        wideCopy(desc.face, face);
}

int oxBrush::createSolid(COLORREF color)
{
    clear();
    brush_ = CreateSolidBrush(color);
    return brush_ ? 0 : ERROR_NOT_ENOUGH_MEMORY;
}

void oxBrush::clear()
{
    DeleteObject(brush_);
    brush_ = nullptr;
}

int oxFont::create(const _fontdesc_t& desc)
{
    LOGFONTW lf{};
    lf.lfWeight = 400;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfHeight = desc.height;
    lf.lfWeight = desc.weight;
    lf.lfItalic = desc.flags & fontItalic ? 1 : 0;
    lf.lfUnderline = desc.flags & fontUnderline ? 1 : 0;
    // An empty face leaves lfFaceName empty; a longer face is cut to 31 characters, leaving room
    // in the 32-slot field for a terminator.
    if (desc.face[0])
        wideCopy(lf.lfFaceName, std::u16string_view(desc.face, wideLength(desc.face) > 31 ? 31 : wideLength(desc.face)));
    DeleteObject(font_);
    font_ = CreateFontIndirect(&lf);
    return font_ ? 0 : ERROR_INVALID_PARAMETER;
}

namespace {

QImage resourceImage(const std::string& base, qreal pixelRatio)
{
    const oxModule& module = oxModule::program();
    std::string_view bytes;
    qreal ratio = 1.0;
    // At a ratio above 1 the "@2x" file is tried first; if it is missing, the plain file is read
    // at ratio 1.
    if (pixelRatio > 1.0) {
        bytes = module.file(base + "@2x.png");
        ratio = 2.0;
    }
    if (bytes.empty()) {
        bytes = module.file(base + ".png");
        ratio = 1.0;
    }
    QImage image;
    if (!bytes.empty()) {
        QBuffer buffer;
        buffer.setData(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())));
        // Qt's own PNG reader; detecting the format would load every image plugin to ask it.
        QImageReader reader(&buffer, "png");
        reader.setAutoDetectImageFormat(false);
        image = reader.read();
    }
    // The ratio makes a 2x image report half its pixel size in logical units; for example, a 48x48
    // "@2x" file draws as 24x24.
    image.setDevicePixelRatio(ratio);
    return image;
}

}  // namespace

int oxBitmap::load(int resourceId, qreal pixelRatio)
{
    QImage image = resourceImage("bitmaps/" + std::to_string(resourceId), pixelRatio);
    if (image.isNull())
        return ERROR_RESOURCE_NAME_NOT_FOUND;
    set(oxCreateBitmap(image));
    return 0;
}

int oxBitmap::getInfo(BITMAP& info) const
{
    if (!bitmap_)
        return 0;
    return GetObject(bitmap_, sizeof info, &info) ? 0 : ERROR_INVALID_HANDLE;
}

void oxBitmap::set(HBITMAP bitmap)
{
    // Setting the same handle again must not delete it; any other previous handle is deleted and
    // replaced.
    if (bitmap_ != bitmap)
        DeleteObject(bitmap_);
    bitmap_ = bitmap;
}

// Hands ownership to the caller, leaving the destructor nothing to delete.
HBITMAP oxBitmap::take() { return std::exchange(bitmap_, nullptr); }

QPixmap oxLoadIcon(int iconId, int size, qreal pixelRatio)
{
    QImage image = resourceImage("icons/" + std::to_string(iconId), 2.0);
    if (image.isNull())
        return QPixmap();
    // For example, size 16 at ratio 1.5 gives 24 device pixels, scaled with the aspect ratio kept;
    // the pixmap's ratio makes it 16 logical pixels again.
    int pixels = int(std::lround(size * pixelRatio));
    QPixmap pixmap = QPixmap::fromImage(image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(pixelRatio);
    return pixmap;
}

void oxDC::attach(HDC dc)
{
    release();
    dc_ = dc;
    // A borrowed context is never deleted by release, only restored.
    owned_ = false;
}

int oxDC::createCompatible(HDC dc)
{
    release();
    dc_ = CreateCompatibleDC(dc);
    owned_ = dc_ != nullptr;
    return dc_ ? 0 : ERROR_NOT_ENOUGH_MEMORY;
}

void oxDC::release()
{
    if (dc_) {
        // Restores a slot only if select recorded it, so slots that were never touched stay as the
        // caller left them.
        if (brushSaved_ && savedBrush_) SelectObject(dc_, savedBrush_);
        if (penSaved_ && savedPen_) SelectObject(dc_, savedPen_);
        if (fontSaved_ && savedFont_) SelectObject(dc_, savedFont_);
        if (bitmapSaved_ && savedBitmap_) SelectObject(dc_, savedBitmap_);
        // A selection over nothing goes back to nothing.
        if (brushSaved_ && !savedBrush_) dc_->brush = nullptr;
        if (penSaved_ && !savedPen_) dc_->pen = nullptr;
        if (fontSaved_ && !savedFont_) dc_->font = nullptr;
        if (owned_)
            DeleteDC(dc_);
        else if (bitmapSaved_ && !savedBitmap_)
            dc_->bitmap = nullptr;
    }
    dc_ = nullptr;
    owned_ = false;
    savedBrush_ = savedPen_ = savedFont_ = savedBitmap_ = nullptr;
    brushSaved_ = penSaved_ = fontSaved_ = bitmapSaved_ = false;
}

HGDIOBJ oxDC::select(HGDIOBJ object, HGDIOBJ& saved)
{
    if (!dc_ || !object)
        return nullptr;
    HGDIOBJ previous = SelectObject(dc_, object);
    // The address of the saved slot picks its flag; any slot other than the brush, pen or font
    // slot maps to the bitmap flag.
    bool* flag = &saved == &savedBrush_ ? &brushSaved_ : &saved == &savedPen_ ? &penSaved_
               : &saved == &savedFont_ ? &fontSaved_ : &bitmapSaved_;
    // Only the first selection in each slot records the previous object, so after repeated selects
    // release still restores what was there before this wrapper touched it.
    if (!*flag) {
        *flag = true;
        saved = previous;
    }
    return previous;
}

int oxDC::fillRect(const RECT& rect, HBRUSH brush)
{
    if (!dc_) return 0;
    return FillRect(dc_, &rect, brush) ? 0 : ERROR_INVALID_HANDLE;
}

int oxDC::line(POINT from, POINT to)
{
    if (!dc_) return 0;
    MoveToEx(dc_, from.x, from.y, nullptr);
    return LineTo(dc_, to.x, to.y) ? 0 : ERROR_INVALID_HANDLE;
}

int oxDC::arc(const RECT& box, POINT start, POINT end)
{
    if (!dc_) return 0;
    // The arc runs counterclockwise from start to end; the old direction is put back only when it
    // was valid and different.
    int previous = SetArcDirection(dc_, AD_COUNTERCLOCKWISE);
    bool ok = Arc(dc_, box.left, box.top, box.right, box.bottom, start.x, start.y, end.x, end.y);
    if (previous && previous != AD_COUNTERCLOCKWISE)
        SetArcDirection(dc_, previous);
    return ok ? 1 : 0;
}

int oxDC::bitBlt(const RECT& d, HDC source, POINT origin, uint32_t rop)
{
    if (!dc_) return 0;
    return BitBlt(dc_, d.left, d.top, d.right - d.left, d.bottom - d.top, source, origin.x, origin.y, rop)
               ? 0 : ERROR_INVALID_HANDLE;
}

int oxDC::transparentBlt(const RECT& d, HDC source, const RECT& s, COLORREF transparent)
{
    if (!dc_) return 0;
    return TransparentBlt(dc_, d.left, d.top, d.right - d.left, d.bottom - d.top, source, s.left, s.top,
                          s.right - s.left, s.bottom - s.top, transparent)
               ? 0 : ERROR_INVALID_HANDLE;
}

int oxDC::drawText(const char16_t* text, RECT rect, UINT format, COLORREF color, HFONT font)
{
    if (!dc_) return 0;
    if (font)
        selectFont(font);
    setTextColor(color);
    DrawText(dc_, text, -1, &rect, format);
    return 0;
}

int oxDC::drawBitmapCentered(HBITMAP bitmap, POINT origin, const RECT& rect, int64_t transparentColour)
{
    if (!bitmap || !dc_)
        return ERROR_BAD_ARGUMENTS;
    oxDC memory;
    if (int error = memory.createCompatible(dc_))
        return error;
    memory.selectBitmap(bitmap);
    BITMAP info{};
    GetObject(bitmap, sizeof info, &info);
    // Pictures drawn for a high pixel ratio keep their logical size.
    qreal ratio = bitmap->image.devicePixelRatio();
    // For example, a 64x64 bitmap at ratio 2 is drawn as 32x32 logical pixels; BitBlt scales the
    // source rectangle by the same ratio.
    int w = int(std::lround(info.bmWidth / ratio)), h = int(std::lround(info.bmHeight / ratio));
    // Centres by averaging the edges: for a rect 0..100 wide and w of 32, left is (0+100-32)/2 =
    // 34.
    RECT destination{(rect.left + rect.right - w) / 2, (rect.top + rect.bottom - h) / 2, 0, 0};
    destination.right = destination.left + w;
    destination.bottom = destination.top + h;
    int result;
    if (transparentColour == -1)
        result = bitBlt(destination, memory.handle(), origin);
    else
        result = transparentBlt(destination, memory.handle(),
                                {origin.x, origin.y, origin.x + info.bmWidth, origin.y + info.bmHeight},
                                COLORREF(transparentColour));
    memory.release();
    return result;
}

int oxDC::drawRoundFrame(const RECT& r, int cornerW, int cornerH, COLORREF upperLeft, COLORREF lowerRight, bool sunken)
{
    if (!dc_)
        return 0;
    // Even sizes become odd, so each corner box has a middle pixel where its arc meets the
    // straight edge; for example, cornerW 6 becomes 7, giving halfW 3.
    if (cornerW % 2 == 0) ++cornerW;
    if (cornerH % 2 == 0) ++cornerH;
    if (sunken)
        std::swap(upperLeft, lowerRight);
    const int halfW = cornerW / 2, halfH = cornerH / 2;
    const RECT upperLeftBox{r.left, r.top, r.left + cornerW, r.top + cornerH};
    const RECT upperRightBox{r.right - cornerW, r.top, r.right, r.top + cornerH};
    const RECT lowerLeftBox{r.left, r.bottom - cornerH, r.left + cornerW, r.bottom};
    const RECT lowerRightBox{r.right - cornerW, r.bottom - cornerH, r.right, r.bottom};
    // A point on the ray from the box's centre at `degrees` (counterclockwise from east).
    auto ray = [](const RECT& box, double degrees) {
        // Aims 1000 pixels out so the point lies outside any small box; only its direction matters
        // to Arc. Screen y grows downward, hence the minus.
        double cx = (box.left + box.right - 1) / 2.0, cy = (box.top + box.bottom - 1) / 2.0;
        double radians = degrees * M_PI / 180.0;
        return POINT{int(std::lround(cx + 1000 * std::cos(radians))), int(std::lround(cy - 1000 * std::sin(radians)))};
    };
    auto arcWith = [&](COLORREF color, const RECT& box, double from, double to) {
        oxPen pen(color, 1);
        oxDC borrowed;
        borrowed.attach(dc_);
        borrowed.selectPen(pen.handle());
        borrowed.arc(box, ray(box, from), ray(box, to));
    };
    // Edges cover both of their end points (the line itself leaves out the last one).
    auto lineWith = [&](COLORREF color, POINT from, POINT to) {
        // Moves the end one pixel further in the direction of travel; for example, a line from x
        // 10 to 3 ends at 2, so pixel 3 is drawn.
        to.x += (to.x > from.x) - (to.x < from.x);
        to.y += (to.y > from.y) - (to.y < from.y);
        oxPen pen(color, 1);
        oxDC borrowed;
        borrowed.attach(dc_);
        borrowed.selectPen(pen.handle());
        borrowed.line(from, to);
    };
    // Right and bottom become the last pixel inside r, because a RECT's right and bottom edges are
    // exclusive.
    const int top = r.top, left = r.left, bottom = r.bottom - 1, right = r.right - 1;
    // Upper-left half
    arcWith(upperLeft, upperRightBox, 45, 90);
    lineWith(upperLeft, {right - halfW, top}, {left + halfW, top});
    arcWith(upperLeft, upperLeftBox, 90, 180);
    lineWith(upperLeft, {left, top + halfH}, {left, bottom - halfH});
    arcWith(upperLeft, lowerLeftBox, 180, 225);
    // Lower-right half
    arcWith(lowerRight, lowerLeftBox, 225, 270);
    lineWith(lowerRight, {left + halfW, bottom}, {right - halfW, bottom});
    arcWith(lowerRight, lowerRightBox, 270, 360);
    lineWith(lowerRight, {right, bottom - halfH}, {right, top + halfH});
    arcWith(lowerRight, upperRightBox, 0, 45);
    return 0;
}
