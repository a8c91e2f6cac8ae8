/*
 * Keeps input controls visibly framed on any theme. frameInputControls walks a dialog's child
 * widgets and gives edits, lists, combo boxes and check boxes one shared proxy style. That style
 * lets the application's own style paint each control, then draws a one-pixel frame in the grey
 * that inputFrameColor picks from the palette's window colour by its luminance.
 */
#include "ui/phone/InputFrameStyle.h"

#include <cmath>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QWidget>

#include "ui/framework/oxGdi.h"
#include "ui/framework/oxUser.h"

namespace {

// Relative luminance of an sRGB colour, from 0 for black to 1 for white: each channel is
// linearised, then the channels are weighted with green counting most.
double luminance(const QColor& c)
{
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Draws the style's own control, then a one-pixel frame of visible contrast on its outer edge.
class FramedStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element == PE_PanelLineEdit || element == PE_IndicatorCheckBox)
            frame(option, painter);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        // A shaped frame gets the frame only when it belongs to a scroll area, as list boxes do;
        // other shaped frames, such as those of labels, are left alone.
        if (element == CE_ShapedFrame && qobject_cast<const QAbstractScrollArea*>(widget))
            frame(option, painter);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (control == CC_ComboBox)
            frame(option, painter);
    }

private:
    static void frame(const QStyleOption* option, QPainter* painter)
    {
        COLORREF back = oxColorRef(option->palette.color(QPalette::Window));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(oxColor(inputFrameColor(back)), 1));
        // With antialiasing off, the half-pixel inset puts the one-pixel pen on the outermost
        // pixels: a 100×20 rect is stroked along columns 0 and 99 and rows 0 and 19.
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
    }
};

QStyle* framedStyle()
{
    // Built once on first use from the style the application runs at that moment, and parented to
    // the application object so it is deleted with it.
    static QStyle* style = [] {
        auto* s = new FramedStyle(QApplication::style()->name());
        s->setParent(qApp);
        return s;
    }();
    return style;
}

}  // namespace

COLORREF inputFrameColor(COLORREF background)
{
    // A light grey on dark backgrounds, a dark grey on everything else: at least 3:1 either way.
    return luminance(oxColor(background)) < 0.18 ? RGB(0xA0, 0xA0, 0xA0) : RGB(0x40, 0x40, 0x40);
}

void frameInputControls(HWND window)
{
    if (!window)
        return;
    // Only direct children are visited; a child dialog (a page) is walked in turn, but other
    // containers are not.
    for (QObject* child : window->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || !oxIsFrameworkWindow(w))
            continue;
        switch (oxKindOf(w)) {
        case oxWindowKind::Dialog:
            frameInputControls(w);
            break;
        case oxWindowKind::Edit:
        case oxWindowKind::ListBox:
        case oxWindowKind::ComboBox:
        case oxWindowKind::CheckBox:
            // Comparing first avoids setting the same style again when a dialog is framed more
            // than once.
            if (w->style() != framedStyle())
                w->setStyle(framedStyle());
            break;
        default:
            break;
        }
    }
}
