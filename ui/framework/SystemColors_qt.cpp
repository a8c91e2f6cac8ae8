// The desktop's colours, read from the application palette.
#include <QApplication>
#include <QPalette>

#include "ui/framework/oxGdi.h"
#include "ui/framework/oxTheme.h"

// Maps a system colour index onto a role of the application palette and converts the result to a
// COLORREF; each index not listed below gets the window background colour.
COLORREF systemColor(int index)
{
    // Without a QApplication a default-constructed palette is used, so early calls still return a
    // colour.
    QPalette palette = qApp ? QApplication::palette() : QPalette();
    QColor color;
    switch (index) {
    case COLOR_BTNFACE: color = palette.color(QPalette::Active, QPalette::Button); break;
    case COLOR_BTNTEXT: color = palette.color(QPalette::Active, QPalette::ButtonText); break;
    case COLOR_ACTIVECAPTION: color = palette.color(QPalette::Active, QPalette::Highlight); break;
    case COLOR_CAPTIONTEXT: color = palette.color(QPalette::Active, QPalette::HighlightedText); break;
    case COLOR_BTNSHADOW: color = palette.color(QPalette::Active, QPalette::Dark); break;
    case COLOR_3DDKSHADOW: color = palette.color(QPalette::Active, QPalette::Shadow); break;
    case COLOR_INFOBK: color = palette.color(QPalette::Active, QPalette::ToolTipBase); break;
    case COLOR_INFOTEXT: color = palette.color(QPalette::Active, QPalette::ToolTipText); break;
    // Grey text is read from the Disabled group, the only lookup here not taken from the Active
    // group.
    case COLOR_GRAYTEXT: color = palette.color(QPalette::Disabled, QPalette::WindowText); break;
    case COLOR_WINDOW: color = palette.color(QPalette::Active, QPalette::Base); break;
    default: color = palette.color(QPalette::Active, QPalette::Window); break;
    }
    return oxColorRef(color);
}
