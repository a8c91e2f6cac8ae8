// How the dialogs look in every theme: every input control keeps a visible frame, typed text is
// in the theme's button text colour, and no label or button text is cut off in the fonts actually
// used (run at scale 1 and again at scale 2).
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyleOptionButton>

#include <cmath>

#include "PhoneTest.h"
#include "ui/framework/oxDraw.h"
#include "ui/framework/oxGdi.h"
#include "ui/phone/InputFrameStyle.h"
#include "ui/phone/ZavolyBaseDialog.h"

namespace {

// A themed dialog on any template, built modeless so that every one of them can be looked at.
class Probe : public ZavolyDraggableDialog {
public:
    // The theme is applied in the constructor, before create builds the controls.
    Probe(int templateId, const _theme_t& record) : ZavolyDraggableDialog(templateId)
    {
        setTheme(record);
    }
    // Creates the dialog with no owner, makes it a top-level window if it came out as a child,
    // shows it and waits until it is exposed so that grabs hold painted pixels; returns null if
    // create fails.
    HWND open()
    {
        if (!create(nullptr))
            return nullptr;
        HWND w = handle();
        if (!w->isWindow())
            w->setParent(nullptr);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return w;
    }
    // Takes the handle back from the object, then destroys the window and frees it.
    ~Probe() override
    {
        if (HWND w = detach()) {
            DestroyWindow(w);
            delete w;
        }
    }
};

// Relative luminance of a colour: each 0 to 255 channel is scaled to 0 to 1, linearised (small
// values divided by 12.92, others through the 2.4 power curve) and weighted, green most; white
// gives 1.0, black 0.0.
double luminance(QColor c)
{
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Ratio of the lighter to the darker luminance, each plus 0.05, so it runs from 1 for equal
// colours to 21 for white on black: (1.0 + 0.05) / (0.0 + 0.05).
double contrast(QColor a, QColor b)
{
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The templates of the phone's dialogs with input controls, and the dialog kinds that have them.
constexpr int inputTemplates[] = {104, 101, 106, 151};

class LookTest : public PhoneTest {};

TEST_F(LookTest, EveryInputControlHasAVisibleFrameInEveryTheme)
{
    // Every theme is combined with every template in inputTemplates, each in a fresh Probe.
    for (int theme = 0; theme < themeCount(); ++theme) {
        const _theme_t& t = themeByIndex(theme);
        for (int id : inputTemplates) {
            Probe probe(id, t);
            HWND w = probe.open();
            ASSERT_NE(w, nullptr) << id;
            QImage shot = w->grab().toImage();
            // Frame pixels are judged against the theme's background colour, not against the
            // pixels beside them.
            const QColor background = oxColor(t.background);
            for (QWidget* c : w->findChildren<QWidget*>()) {
                // Only visible controls of the framework are checked.
                if (!oxIsFrameworkWindow(c) || !c->isVisible())
                    continue;
                oxWindowKind kind = oxKindOf(c);
                QRect frame = c->geometry();
                // For a checkbox the frame is its indicator box, moved from the control's
                // coordinates into its parent's by the control's position.
                if (kind == oxWindowKind::CheckBox) {
                    QStyleOptionButton option;
                    option.initFrom(c);
                    frame = c->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, c).translated(c->pos());
                } else if (kind != oxWindowKind::Edit && kind != oxWindowKind::ListBox && kind != oxWindowKind::ComboBox) {
                    continue;
                }
                // Logical coordinates are scaled by the grab's pixel ratio: at scale 2 the point
                // 40,10 is read from pixel 80,20.
                const qreal ratio = shot.devicePixelRatio();
                // The middle of the frame's top and left edges, in the grab's pixels.
                for (QPoint p : {QPoint(frame.center().x(), frame.top()), QPoint(frame.left(), frame.center().y())}) {
                    QColor edge = shot.pixelColor(QPoint(int(p.x() * ratio), int(p.y() * ratio)));
                    // A ratio of at least 3 to the background counts as visible.
                    EXPECT_GE(contrast(edge, background), 3.0)
                        << "theme " << themeName(theme).ansi() << ", template " << id << ", control "
                        << c->objectName().toStdString() << " at " << p.x() << "," << p.y() << ": "
                        << edge.name().toStdString() << " on " << background.name().toStdString();
                }
            }
        }
    }
}

TEST_F(LookTest, TypedTextIsInTheThemesButtonTextColour)
{
    for (int theme = 0; theme < themeCount(); ++theme) {
        const _theme_t& t = themeByIndex(theme);
        // One template and one field are checked, in each theme.
        Probe probe(104, t);
        HWND w = probe.open();
        ASSERT_NE(w, nullptr);
        QWidget* field = control(w, 1027);
        // Eight wide letters give enough glyph pixels to count.
        typeInto(w, 1027, "WWWWWWWW");
        QImage shot = field->grab().toImage();
        const QColor wanted = oxColor(t.buttonText);
        int near = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                QColor c = shot.pixelColor(x, y);
                // A pixel counts when its summed channel distance to buttonText is under 40; the
                // comparison adds 0 or 1.
                near += std::abs(c.red() - wanted.red()) + std::abs(c.green() - wanted.green()) +
                            std::abs(c.blue() - wanted.blue()) < 40;
            }
        // More than 20 such pixels means the typed text is drawn in that colour.
        EXPECT_GT(near, 20) << themeName(theme).ansi();
    }
}

// Texts the dialogs show at run time instead of their template's.
QString shownText(int templateId, int id, const QString& text)
{
    if (templateId == 102 && id == 1063)
        return "ZAVOLY Version 1.2.1.3";
    if (templateId == 151 && (id == 1071 || id == 1072))
        return "Status: Unable to open device";
    if (templateId == 153 && id == 1073)
        return "Registration failed with the following error\n'Forbidden'.\n\n\nYour credentials are invalid. Please "
               "check the spelling of your username and password. ";
    return text;
}

constexpr int captionIds[] = {1049, 1054, 1057, 1063, 1064};

// Builds the Verdana font of the given height and weight through oxFont and returns the QFont its
// handle holds; every oxFont built stays in a static vector for the rest of the run, so each call
// adds one.
QFont ownerFont(int height, int weight)
{
    _fontdesc_t desc;
    fontDesc(desc, u"Verdana", height, weight);
    static std::vector<std::unique_ptr<oxFont>> keep;
    keep.push_back(std::make_unique<oxFont>(desc));
    return keep.back()->handle()->font;
}

TEST_F(LookTest, EveryTextFitsItsControlInTheFontUsed)
{
    const int templates[] = {101, 102, 104, 105, 106, 108, 151, 153};
    for (int theme = 0; theme < themeCount(); ++theme) {
        for (int id : templates) {
            Probe probe(id, themeByIndex(theme));
            HWND w = probe.open();
            ASSERT_NE(w, nullptr) << id;
            for (QWidget* c : w->findChildren<QWidget*>()) {
                // The dialog window itself is skipped; only its controls are measured.
                if (!oxIsFrameworkWindow(c) || oxKindOf(c) == oxWindowKind::Dialog)
                    continue;
                const int controlId = GetDlgCtrlID(c);
                // Controls with no text, after run-time substitutes, are not measured.
                const QString text = shownText(id, controlId, QString::fromStdU16String(GetWindowText(c)));
                if (text.isEmpty())
                    continue;
                QString where = QString("theme %1, template %2, control %3 \"%4\"")
                                    .arg(QString::fromUtf16(themeName(theme).text()))
                                    .arg(id)
                                    .arg(c->objectName(), text.left(30));
                const QRect r = c->rect();
                switch (oxKindOf(c)) {
                case oxWindowKind::OwnerButton: {
                    // Only disabled controls whose id is in captionIds count as captions and are
                    // measured in the height-16 font; other owner-drawn buttons use height 14,
                    // both at weight 900.
                    bool caption = std::find(std::begin(captionIds), std::end(captionIds), controlId) != std::end(captionIds) &&
                                   !c->isEnabled();
                    // Buttons draw heavy while focused: the wider of the two must fit.
                    QFontMetrics metrics(caption ? ownerFont(16, 900) : ownerFont(14, 900));
                    // The text must leave at least 2 pixels of width, and the line height must fit
                    // the button.
                    EXPECT_LE(metrics.horizontalAdvance(text), r.width() - 2) << where.toStdString();
                    EXPECT_LE(metrics.height(), r.height()) << where.toStdString();
                    break;
                }
                case oxWindowKind::PushButton: {
                    QFontMetrics metrics(c->font());
                    // Push buttons measure in their own font with 8 pixels allowed for the frame.
                    EXPECT_LE(metrics.horizontalAdvance(text) + 8, r.width()) << where.toStdString();
                    break;
                }
                case oxWindowKind::CheckBox:
                    // A checkbox's size hint covers indicator and text together, so it must not
                    // exceed the control's width.
                    EXPECT_LE(c->sizeHint().width(), r.width()) << where.toStdString();
                    break;
                case oxWindowKind::GroupBox: {
                    QFontMetrics metrics(c->font());
                    // Group box titles get 16 pixels of room beside the text.
                    EXPECT_LE(metrics.horizontalAdvance(text) + 16, r.width()) << where.toStdString();
                    break;
                }
                case oxWindowKind::Static: {
                    auto* label = qobject_cast<QLabel*>(c);
                    // The substitute text is put into the label first, so that multi-line messages
                    // are measured as shown.
                    label->setText(text);
                    QFontMetrics metrics(label->font());
                    // The text is wrapped at the control's width with room for 10000 pixels of
                    // height; the result must fit in both directions.
                    QRect needed = metrics.boundingRect(QRect(0, 0, r.width(), 10000), Qt::TextWordWrap, text);
                    EXPECT_LE(needed.width(), r.width()) << where.toStdString();
                    EXPECT_LE(needed.height(), r.height()) << where.toStdString();
                    break;
                }
                default:
                    break;
                }
            }
        }
    }
}

}  // namespace
