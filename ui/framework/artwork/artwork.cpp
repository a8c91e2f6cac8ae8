// Paints the program's pictures (bitmaps 92-94, icon 1) into PNG files at 1x and 2x:
//   zavoly_artwork <output folder>
// The pictures lie on a transparent ground; flattened they stand on white, which the button
// drawing treats as transparent.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

using Painter = std::function<void(QPainter&, double w, double h)>;

bool save(const QString& folder, const QString& name, int w, int h, const Painter& paint)
{
    for (int scale : {1, 2}) {
        QImage image(w * scale, h * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Scaling the painter lets every paint function draw in the 1x units w by h whatever the
        // pixel size.
        p.scale(scale, scale);
        paint(p, w, h);
        p.end();
        QString file = folder + "/" + name + (scale == 2 ? "@2x.png" : ".png");
        if (!image.save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return false;
        }
    }
    return true;
}

// A handset lying horizontally in a 24 x 12 box, earpiece left, mouthpiece right.
QPainterPath handset()
{
    QPainterPath path;
    path.moveTo(1.0, 8.0);
    path.cubicTo(1.0, 3.0, 6.0, 1.0, 12.0, 1.0);
    path.cubicTo(18.0, 1.0, 23.0, 3.0, 23.0, 8.0);
    path.lineTo(23.0, 9.5);
    path.cubicTo(23.0, 10.8, 22.2, 11.5, 21.0, 11.5);
    path.lineTo(17.8, 11.5);
    path.cubicTo(16.6, 11.5, 16.0, 10.8, 16.0, 9.6);
    path.lineTo(16.0, 7.8);
    path.cubicTo(14.0, 7.0, 10.0, 7.0, 8.0, 7.8);
    path.lineTo(8.0, 9.6);
    path.cubicTo(8.0, 10.8, 7.4, 11.5, 6.2, 11.5);
    path.lineTo(3.0, 11.5);
    path.cubicTo(1.8, 11.5, 1.0, 10.8, 1.0, 9.5);
    path.closeSubpath();
    return path;
}

// Draws the handset centred in the w by h box, turned by angle degrees about the box centre, with
// a light-to-dark vertical gradient and a darker outline.
void paintHandset(QPainter& p, double w, double h, QColor light, QColor dark, double angle)
{
    p.save();
    p.translate(w / 2, h / 2);
    p.rotate(angle);
    // The shape spans x 1 to 23 and y 1 to 11.5, so (12, 6.25) is its centre; moving it to the
    // origin makes the rotation turn it about the box centre.
    p.translate(-12, -6.25);
    // The gradient runs over the shape's own 0 to 12 height before rotation, so the light colour
    // stays on the shape's top edge whatever the angle.
    QLinearGradient fill(0, 0, 0, 12);
    fill.setColorAt(0, light);
    fill.setColorAt(1, dark);
    p.setPen(QPen(dark.darker(130), 0.8));
    p.setBrush(fill);
    p.drawPath(handset());
    p.restore();
}

// Three grey rounded bars stacked evenly in the box.
void paintMenu(QPainter& p, double w, double h)
{
    const QColor bar(0x80, 0x80, 0x80);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        // With h = 12 each slot is (12 - 4) / 3 = 2.67 high; the bars start at y 2.5, 5.17 and
        // 7.83, are 1.07 high and w - 4 = 14 wide.
        QRectF r(2, 2 + i * (h - 4) / 3.0 + 0.5, w - 4, (h - 4) / 3.0 - 1.6);
        p.setBrush(bar);
        p.drawRoundedRect(r, 1.2, 1.2);
    }
}

// A rounded square with a green gradient and a dark outline, a white handset tilted by -30
// degrees, and two light arcs at its upper right.
void paintIcon(QPainter& p, double w, double h)
{
    QRectF body(1, 1, w - 2, h - 2);
    QLinearGradient ground(0, 0, 0, h);
    ground.setColorAt(0, QColor(0x6E, 0x8A, 0x10));
    ground.setColorAt(1, QColor(0x46, 0x5C, 0x00));
    p.setPen(QPen(QColor(0x2E, 0x3C, 0x00), w / 32.0));
    p.setBrush(ground);
    p.drawRoundedRect(body, w * 0.2, h * 0.2);
    p.save();
    p.translate(w / 2, h / 2);
    // The handset is designed for a 32 by 32 icon, so it is scaled by w / 32 and h / 32 to keep
    // its proportion at any icon size.
    p.scale(w / 32.0, h / 32.0);
    p.rotate(-30);
    p.translate(-12, -6.25);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawPath(handset());
    p.restore();
    p.setPen(QPen(QColor(0xD2, 0xD8, 0x96), w / 20.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 2; ++i) {
        // At w = 32 the radii are 7.36 and 10.24, both centred at (19.84, 9.6).
        double r = w * (0.14 + 0.09 * i);
        // Qt arc angles are in sixteenths of a degree; 0 to 90 degrees draws the quarter circle
        // from the right-hand point counter-clockwise to the top.
        p.drawArc(QRectF(w * 0.62 - r, h * 0.30 - r, 2 * r, 2 * r), 0 * 16, 90 * 16);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // A wrong argument count exits with 2; a failed write exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: zavoly_artwork <output folder>\n");
        return 2;
    }
    QString folder = QString::fromLocal8Bit(argv[1]);
    // Each later save runs only while ok is true, so after the first failure no further pictures
    // are written.
    bool ok = save(folder, "bitmaps/92", 18, 12, paintMenu);
    ok = ok && save(folder, "bitmaps/93", 26, 18, [](QPainter& p, double w, double h) {
        paintHandset(p, w, h, QColor(0x5C, 0xD0, 0x5C), QColor(0x1E, 0x8C, 0x2E), -25);
    });
    ok = ok && save(folder, "bitmaps/94", 26, 18, [](QPainter& p, double w, double h) {
        // The same handset as bitmap 93, but in red and turned upside down.
        paintHandset(p, w, h, QColor(0xF0, 0x60, 0x50), QColor(0xB0, 0x1E, 0x14), 180);
    });
    ok = ok && save(folder, "icons/1", 32, 32, paintIcon);
    return ok ? 0 : 1;
}
