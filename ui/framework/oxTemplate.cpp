/*
 * Turns dialog templates written as text into oxDialogTemplate records and then into Qt widgets
 * that the framework treats as windows. oxLoadDialogTemplate reads the resource file and passes it
 * to oxParseDialogTemplate, which maps style words to Win32 bit flags through two static tables
 * and uses kindOf to pick each control's widget kind. oxBuildDialog gets pixel scales from
 * oxUnitsOf, places each control with toPixels and builds it with buildControl. That function
 * registers the widget and wires its Qt signals so user actions reach the dialog as WM_COMMAND or
 * scroll messages sent to the parent widget.
 */
#include "ui/framework/oxTemplate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>

#include <charconv>
#include <map>

#include "core/oxModule.h"
#include "core/oxText.h"
#include "ui/framework/oxControlWidgets.h"
#include "ui/framework/oxDraw.h"
#include "ui/framework/oxResourceText.h"
#include "ui/framework/oxWindowRecord.h"

namespace {

// Succeeds only when the whole word is a decimal integer that fits an int, so "12x" and "" fail
// and "-3" passes. On failure from_chars leaves out unchanged, and the icon case relies on that to
// keep its default.
bool number(const std::string& word, int& out)
{
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return ec == std::errc() && end == word.data() + word.size();
}

const std::map<std::string, uint32_t>& dialogStyles()
{
    // Built once on first use. The "style" statement ORs in the bits of each word it is given.
    static const std::map<std::string, uint32_t> styles = {
        {"popup", WS_POPUP}, {"child", WS_CHILD}, {"caption", WS_CAPTION}, {"sysmenu", WS_SYSMENU},
        {"modalframe", DS_MODALFRAME}, {"border", WS_BORDER}, {"setforeground", DS_SETFOREGROUND},
        {"control", DS_CONTROL}, {"visible", WS_VISIBLE},
    };
    return styles;
}

const std::map<std::string, uint32_t>& controlStyles()
{
    // "hidden" maps to 0 because the parser clears WS_VISIBLE for it instead of ORing. "sort" and
    // "ownerdraw" are overridden for combobox and static controls respectively.
    static const std::map<std::string, uint32_t> styles = {
        {"ownerdraw", BS_OWNERDRAW}, {"default", BS_DEFPUSHBUTTON}, {"checkbox", BS_AUTOCHECKBOX},
        {"groupbox", BS_GROUPBOX}, {"disabled", WS_DISABLED}, {"tabstop", WS_TABSTOP}, {"group", WS_GROUP},
        {"password", ES_PASSWORD}, {"autohscroll", ES_AUTOHSCROLL}, {"nohidesel", ES_NOHIDESEL},
        {"readonly", ES_READONLY}, {"center", SS_CENTER}, {"noprefix", SS_NOPREFIX}, {"sunken", SS_SUNKEN},
        {"icon", SS_ICON}, {"notify", LBS_NOTIFY}, {"sort", LBS_SORT}, {"wantkeys", LBS_WANTKEYBOARDINPUT},
        {"vscroll", WS_VSCROLL}, {"dropdownlist", CBS_DROPDOWNLIST}, {"vertical", SBS_VERT},
        {"hidden", 0},
    };
    return styles;
}

// The button kind comes from the BS_TYPEMASK bits, so a button with no type word, or with
// "default" (BS_DEFPUSHBUTTON), becomes a PushButton. For an unknown class it returns false and
// leaves kind untouched.
bool kindOf(const std::string& className, uint32_t style, oxWindowKind& kind)
{
    if (className == "button") {
        switch (style & BS_TYPEMASK) {
        case BS_OWNERDRAW: kind = oxWindowKind::OwnerButton; return true;
        case BS_AUTOCHECKBOX: kind = oxWindowKind::CheckBox; return true;
        case BS_GROUPBOX: kind = oxWindowKind::GroupBox; return true;
        default: kind = oxWindowKind::PushButton; return true;
        }
    }
    if (className == "static") {
        uint32_t type = style & SS_TYPEMASK;
        kind = type == SS_OWNERDRAW ? oxWindowKind::OwnerStatic : type == SS_ICON ? oxWindowKind::Icon : oxWindowKind::Static;
        return true;
    }
    static const std::map<std::string, oxWindowKind> kinds = {
        {"edit", oxWindowKind::Edit}, {"listbox", oxWindowKind::ListBox}, {"combobox", oxWindowKind::ComboBox},
        {"scrollbar", oxWindowKind::ScrollBar}, {"progress", oxWindowKind::Progress},
    };
    auto it = kinds.find(className);
    if (it == kinds.end())
        return false;
    kind = it->second;
    return true;
}

bool fail(std::string* error, int line, const std::string& why)
{
    if (error)
        *error = "line " + std::to_string(line) + ": " + why;
    return false;
}

}  // namespace

bool oxParseDialogTemplate(std::string_view source, oxDialogTemplate& out, std::string* error)
{
    // Resets the output so nothing from an earlier parse survives. On failure, out still holds
    // whatever was parsed up to the bad line.
    out = oxDialogTemplate();
    bool sawDialog = false, sawSize = false;
    oxResourceLine t;
    // A reference, so it always names the line read last. After the loop it gives the final error
    // the number of the last line.
    const int& lineNumber = t.number;
    size_t pos = 0;
    bool broken = false;
    while (oxNextResourceLine(source, pos, t, broken)) {
        if (broken)
            return fail(error, lineNumber, "unterminated text");
        // Blank and comment-only lines yield no words and are skipped.
        if (t.words.empty())
            continue;
        const std::string& keyword = t.words[0];
        size_t n = t.words.size();
        // Statements may come in any order and may repeat. A later dialog, size, position, font or
        // caption replaces the earlier one, while style words accumulate.
        if (keyword == "dialog") {
            if (n != 2 || !number(t.words[1], out.id))
                return fail(error, lineNumber, "dialog <number>");
            sawDialog = true;
        } else if (keyword == "size") {
            if (n != 3 || !number(t.words[1], out.cx) || !number(t.words[2], out.cy) || out.cx <= 0 || out.cy <= 0)
                return fail(error, lineNumber, "size <width> <height>");
            sawSize = true;
        } else if (keyword == "position") {
            if (n != 3 || !number(t.words[1], out.x) || !number(t.words[2], out.y))
                return fail(error, lineNumber, "position <x> <y>");
            out.positioned = true;
        } else if (keyword == "font") {
            // The point size must be 1 to 72 and the face must be a quoted word.
            if (n != 3 || !number(t.words[1], out.pointSize) || !t.quoted[2] || out.pointSize <= 0 || out.pointSize > 72)
                return fail(error, lineNumber, "font <points> \"<face>\"");
            out.fontFace = wideFromUtf8(t.words[2]);
        } else if (keyword == "caption") {
            if (n != 2 || !t.quoted[1])
                return fail(error, lineNumber, "caption \"<text>\"");
            out.caption = wideFromUtf8(t.words[1]);
        } else if (keyword == "style") {
            for (size_t i = 1; i < n; ++i) {
                auto it = dialogStyles().find(t.words[i]);
                if (it == dialogStyles().end())
                    return fail(error, lineNumber, "unknown dialog style " + t.words[i]);
                out.style |= it->second;
            }
        } else if (keyword == "control") {
            oxTemplateControl c;
            // Needs at least eight words: keyword, id, class, quoted text, x, y, width and height.
            // Negative positions are accepted; negative sizes are rejected, but zero is allowed.
            if (n < 8 || !number(t.words[1], c.id) || !t.quoted[3] || !number(t.words[4], c.x) ||
                !number(t.words[5], c.y) || !number(t.words[6], c.cx) || !number(t.words[7], c.cy) || c.cx < 0 || c.cy < 0)
                return fail(error, lineNumber, "control <id> <class> \"<text>\" <x> <y> <width> <height> [styles]");
            c.text = wideFromUtf8(t.words[3]);
            // Controls start as visible children, and "hidden" is the only way to clear
            // WS_VISIBLE.
            c.style = WS_CHILD | WS_VISIBLE;
            for (size_t i = 8; i < n; ++i) {
                auto it = controlStyles().find(t.words[i]);
                if (it == controlStyles().end())
                    return fail(error, lineNumber, "unknown control style " + t.words[i]);
                // The combobox and static cases reuse table words with different bits. For a
                // static control, "ownerdraw" replaces the type bits instead of ORing in
                // BS_OWNERDRAW.
                if (t.words[i] == "hidden")
                    c.style &= ~WS_VISIBLE;
                else if (t.words[i] == "sort" && t.words[2] == "combobox")
                    c.style |= CBS_SORT;
                else if (t.words[i] == "ownerdraw" && t.words[2] == "static")
                    c.style = (c.style & ~SS_TYPEMASK) | SS_OWNERDRAW;
                else
                    c.style |= it->second;
            }
            // The kind is chosen after the styles because button and static kinds depend on the
            // style bits. For the same reason, a bad style word is reported before an unknown
            // class.
            if (!kindOf(t.words[2], c.style, c.kind))
                return fail(error, lineNumber, "unknown control class " + t.words[2]);
            out.controls.push_back(std::move(c));
        } else {
            return fail(error, lineNumber, "unknown statement " + keyword);
        }
    }
    // Both are required, and the error points at the last line read.
    if (!sawDialog || !sawSize)
        return fail(error, lineNumber, "a template needs its dialog number and size");
    return true;
}

bool oxLoadDialogTemplate(int number, oxDialogTemplate& out)
{
    std::string_view source = oxModule::program().file("dialogs/" + std::to_string(number) + ".dlg");
    if (source.empty())
        return false;
    return oxParseDialogTemplate(source, out) && out.id == number;
}

RECT oxDialogUnits::toPixels(int x, int y, int cx, int cy) const
{
    // One horizontal dialog unit is baseX/4 pixels and one vertical unit is baseY/8. With the
    // defaults 6 and 13, x=10 gives 15 px, cx=50 gives 75 px and y=8 gives 13 px.
    auto h = [this](int v) { return int(std::lround(double(v) * baseX / 4.0)); };
    auto v = [this](int u) { return int(std::lround(double(u) * baseY / 8.0)); };
    // The right and bottom edges are the rounded origin plus the rounded size, not the rounded sum
    // of both.
    return {h(x), v(y), h(x) + h(cx), v(y) + v(cy)};
}

namespace {

QFont templateFont(const oxDialogTemplate& t)
{
    QFont font;
    QString face = QString::fromStdU16String(t.fontFace);
    // Tahoma and then DejaVu Sans are fallbacks when the template's face is not installed.
    font.setFamilies({face, QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    // Points are converted at 96 pixels per inch, so 8 pt gives lround(10.67) = 11 px, with a
    // floor of 1.
    font.setPixelSize(std::max(1, int(std::lround(t.pointSize * 96.0 / 72.0))));
    return font;
}

// Packs the control id into the low word of wParam and the code into the high word, and passes the
// widget as lParam. A control with no parent sends nothing.
void notify(QWidget* control, UINT code)
{
    if (QWidget* parent = control->parentWidget())
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(UINT(GetDlgCtrlID(control)), code), reinterpret_cast<LPARAM>(control));
}

// Creates the widget for the control's kind as a child of the dialog. Kinds without a case return
// nullptr.
QWidget* buildControl(const oxTemplateControl& c, QWidget* dialog)
{
    QString text = QString::fromStdU16String(c.text);
    QWidget* w = nullptr;
    switch (c.kind) {
    case oxWindowKind::OwnerButton: {
        auto* b = new oxOwnerButton(dialog);
        b->setText(text);
        QObject::connect(b, &QAbstractButton::clicked, b, [b] { notify(b, BN_CLICKED); });
        w = b;
        break;
    }
    case oxWindowKind::PushButton: {
        auto* b = new QPushButton(text, dialog);
        b->setDefault(c.style & BS_DEFPUSHBUTTON);
        // Prevents Qt from making a focused push button the dialog's default, so only the
        // template's "default" button acts as one.
        b->setAutoDefault(false);
        QObject::connect(b, &QAbstractButton::clicked, b, [b] { notify(b, BN_CLICKED); });
        w = b;
        break;
    }
    case oxWindowKind::CheckBox: {
        auto* b = new QCheckBox(text, dialog);
        QObject::connect(b, &QAbstractButton::clicked, b, [b] { notify(b, BN_CLICKED); });
        w = b;
        break;
    }
    case oxWindowKind::GroupBox: w = new QGroupBox(text, dialog); break;
    case oxWindowKind::Edit: {
        auto* e = new QLineEdit(text, dialog);
        e->setEchoMode(c.style & ES_PASSWORD ? QLineEdit::Password : QLineEdit::Normal);
        e->setReadOnly(c.style & ES_READONLY);
        e->setMaxLength(32767);
        // textChanged also fires when the program sets the text, so EN_CHANGE follows programmatic
        // changes too.
        QObject::connect(e, &QLineEdit::textChanged, e, [e] { notify(e, EN_CHANGE); });
        w = e;
        break;
    }
    case oxWindowKind::Static: {
        QString shown = text;
        // Removes mnemonic markers and turns "&&" into a literal "&", so "Save && &Quit" is shown
        // as "Save & Quit".
        if (!(c.style & SS_NOPREFIX))
            shown.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove('&').replace('\x01', '&');
        auto* l = new QLabel(shown, dialog);
        l->setWordWrap(true);
        // SS_CENTER is a type value inside SS_TYPEMASK rather than a flag, so it is compared after
        // masking.
        l->setAlignment((c.style & SS_TYPEMASK) == SS_CENTER ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop);
        if (c.style & SS_SUNKEN)
            l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        w = l;
        break;
    }
    case oxWindowKind::OwnerStatic: {
        auto* s = new oxTextHolder(dialog);
        s->setText(text);
        if (c.style & SS_SUNKEN)
            s->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        w = s;
        break;
    }
    case oxWindowKind::Icon: {
        auto* l = new QLabel(dialog);
        int iconId = 1;
        // The icon number is read from the control's text. Text that is not a number leaves it at
        // 1.
        number(narrowFromWide(c.text), iconId);
        l->setPixmap(oxLoadIcon(iconId, 32, l->devicePixelRatioF()));
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = l;
        break;
    }
    case oxWindowKind::ListBox: {
        auto* list = new QListWidget(dialog);
        list->setVerticalScrollBarPolicy(c.style & WS_VSCROLL ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // After the click has selected the line, so the dialog reads the new selection.
        QObject::connect(list, &QListWidget::itemSelectionChanged, list, [list, style = c.style] {
            // The record exists by the time the signal fires because registration happens at the
            // end of buildControl. Changes the program marks as programmatic send no
            // LBN_SELCHANGE.
            auto* record = oxWindowRecord::of(list);
            if ((style & LBS_NOTIFY) && record && !record->programmaticChange)
                notify(list, LBN_SELCHANGE);
        });
        QObject::connect(list, &QListWidget::itemDoubleClicked, list, [list, style = c.style] {
            if (style & LBS_NOTIFY)
                notify(list, LBN_DBLCLK);
        });
        w = list;
        break;
    }
    case oxWindowKind::ComboBox: {
        auto* combo = new QComboBox(dialog);
        // activated fires only for the user's choices, so the program selecting an item sends no
        // CBN_SELCHANGE.
        QObject::connect(combo, &QComboBox::activated, combo, [combo] { notify(combo, CBN_SELCHANGE); });
        w = combo;
        break;
    }
    case oxWindowKind::ScrollBar: {
        auto* bar = new QScrollBar(c.style & SBS_VERT ? Qt::Vertical : Qt::Horizontal, dialog);
        // An empty range until the program sets one.
        bar->setRange(0, 0);
        QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [bar](int action) {
            // Actions without a mapping, such as SliderNoAction, are reported as SB_ENDSCROLL.
            UINT code = SB_ENDSCROLL;
            switch (action) {
            case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
            case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
            case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
            case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
            case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
            case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
            case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
            default: break;
            }
            // When actionTriggered fires, sliderPosition already reflects the action. Only its low
            // 16 bits fit in the high word of wParam.
            if (QWidget* parent = bar->parentWidget())
                SendMessage(parent, bar->orientation() == Qt::Vertical ? WM_VSCROLL : WM_HSCROLL,
                            MAKEWPARAM(code, UINT(bar->sliderPosition())), reinterpret_cast<LPARAM>(bar));
        });
        w = bar;
        break;
    }
    case oxWindowKind::Progress: {
        auto* bar = new QProgressBar(dialog);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        w = bar;
        break;
    }
    default: return nullptr;
    }
    w->setObjectName(QString::number(c.id));
    // Tab-stop controls take keyboard and click focus. Display-only kinds take none, and the rest
    // take focus only on click.
    w->setFocusPolicy(c.style & WS_TABSTOP ? Qt::StrongFocus
                      : (c.kind == oxWindowKind::Static || c.kind == oxWindowKind::GroupBox || c.kind == oxWindowKind::Icon ||
                         c.kind == oxWindowKind::OwnerStatic || c.kind == oxWindowKind::Progress)
                          ? Qt::NoFocus : Qt::ClickFocus);
    w->setMouseTracking(true);
    w->setEnabled(!(c.style & WS_DISABLED));
    // Done last, so the widget is fully set up before the framework records it.
    oxRegisterWindow(w, c.kind, c.id, c.style);
    return w;
}

}  // namespace

oxDialogUnits oxUnitsOf(const oxDialogTemplate& t)
{
    // baseX is the average width of the 52 letters rounded to the nearest pixel: a width of 312
    // gives 312/26 = 12, plus 1 is 13, halved is 6. baseY is the font's line height, and both have
    // a floor of 1.
    QFontMetrics metrics(templateFont(t));
    oxDialogUnits units;
    int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    units.baseX = std::max(1, (width / 26 + 1) / 2);
    units.baseY = std::max(1, metrics.height());
    return units;
}

HWND oxBuildDialog(const oxDialogTemplate& t, HWND parent, oxWndProc dialogWindowProc)
{
    // A template is built as a child only when it has WS_CHILD and a parent exists. Otherwise it
    // becomes a dialog window owned by the parent's top-level window, and frameless without
    // WS_CAPTION.
    const bool child = (t.style & WS_CHILD) && parent;
    QWidget* dialog;
    if (child) {
        dialog = new QWidget(parent);
    } else {
        Qt::WindowFlags flags = Qt::Dialog;
        if (!(t.style & WS_CAPTION))
            flags |= Qt::FramelessWindowHint;
        dialog = new QWidget(parent ? parent->window() : nullptr, flags);
        dialog->setWindowTitle(QString::fromStdU16String(t.caption));
    }
    dialog->setObjectName(QString::number(t.id));
    dialog->setFont(templateFont(t));
    dialog->setMouseTracking(true);
    // Closing therefore hides the dialog instead of deleting it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    oxRegisterWindow(dialog, oxWindowKind::Dialog, t.id, t.style, dialogWindowProc);
    oxDialogUnits units = oxUnitsOf(t);
    RECT box = units.toPixels(t.x, t.y, t.cx, t.cy);
    dialog->resize(box.right - box.left, box.bottom - box.top);
    if (child) {
        dialog->move(box.left, box.top);
    } else if (t.positioned) {
        QPoint origin = parent ? parent->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
        dialog->move(origin + QPoint(box.left, box.top));
    }
    for (const oxTemplateControl& c : t.controls) {
        QWidget* w = buildControl(c, dialog);
        // A combo box's height in the template includes its dropped-down list.
        RECT r = units.toPixels(c.x, c.y, c.cx, c.kind == oxWindowKind::ComboBox ? std::min(c.cy, oxComboFieldHeight) : c.cy);
        w->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
        // The dialog itself stays hidden, so visible controls appear only when the caller shows
        // it.
        w->setVisible(c.style & WS_VISIBLE);
    }
    return dialog;
}
