// The built-in procedures of framework windows: what each kind of control does with the messages
// sent to it, carried out on its Qt widget; input messages reach the widget as Qt events.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>

#include "ui/framework/oxControlWidgets.h"
#include "ui/framework/oxGdi.h"
#include "ui/framework/oxRouter.h"
#include "ui/framework/oxWindowRecord.h"

namespace {

// Reads lParam as a null-terminated UTF-16 string; 0 gives an empty string.
QString qtext(LPARAM lParam) { return lParam ? QString::fromUtf16(reinterpret_cast<const char16_t*>(lParam)) : QString(); }

// Copies at most units - 1 code units plus a terminator and returns the count copied, not counting
// the terminator. "Hello" with units 4 gives "Hel" and returns 3; a null buffer or zero units
// returns 0.
LRESULT copyText(const QString& text, WPARAM units, LPARAM out)
{
    if (!out || units == 0)
        return 0;
    auto* buffer = reinterpret_cast<char16_t*>(out);
    qsizetype n = std::min<qsizetype>(text.size(), qsizetype(units) - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), n, buffer);
    buffer[n] = 0;
    return LRESULT(n);
}

// The checks run in order, so a widget matching an earlier class never reaches a later one.
// Widgets of no listed class keep their text in the "OXTEXT" property.
QString textOf(HWND hwnd)
{
    if (auto* e = qobject_cast<QLineEdit*>(hwnd)) return e->text();
    if (auto* b = qobject_cast<QAbstractButton*>(hwnd)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(hwnd)) return l->text();
    if (auto* c = qobject_cast<QComboBox*>(hwnd)) return c->currentText();
    if (auto* t = qobject_cast<oxTextHolder*>(hwnd)) return t->text();
    if (hwnd->isWindow()) return hwnd->windowTitle();
    return hwnd->property("OXTEXT").toString();
}

void setTextOf(HWND hwnd, const QString& text)
{
    if (auto* e = qobject_cast<QLineEdit*>(hwnd)) e->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(hwnd)) b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(hwnd)) { if (l->pixmap().isNull()) l->setText(text); }
    else if (auto* t = qobject_cast<oxTextHolder*>(hwnd)) t->setText(text);
    else if (hwnd->isWindow()) hwnd->setWindowTitle(text);
    else hwnd->setProperty("OXTEXT", text);
}

Qt::Key qtKeyFromVk(UINT vk)
{
    // Digit and letter codes are matched by offset from '0' and 'A': '7' gives Qt::Key_7. Codes
    // not listed give Qt::Key_unknown.
    if (vk >= '0' && vk <= '9') return Qt::Key(Qt::Key_0 + int(vk - '0'));
    if (vk >= 'A' && vk <= 'Z') return Qt::Key(Qt::Key_A + int(vk - 'A'));
    switch (vk) {
    case VK_BACK: return Qt::Key_Backspace;
    case VK_TAB: return Qt::Key_Tab;
    case VK_RETURN: return Qt::Key_Return;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_SPACE: return Qt::Key_Space;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_END: return Qt::Key_End;
    case VK_HOME: return Qt::Key_Home;
    case VK_LEFT: return Qt::Key_Left;
    case VK_UP: return Qt::Key_Up;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DOWN: return Qt::Key_Down;
    case VK_DELETE: return Qt::Key_Delete;
    default: return Qt::Key_unknown;
    }
}

// Keyboard messages from WM_KEYDOWN through WM_SYSCHAR and mouse messages from WM_MOUSEMOVE
// through WM_RBUTTONDBLCLK count as input.
bool isInput(UINT msg)
{
    return (msg >= WM_KEYDOWN && msg <= WM_SYSCHAR) || (msg >= WM_MOUSEMOVE && msg <= WM_RBUTTONDBLCLK);
}

// Sends WM_COMMAND with the control number in the low word, the code in the high word and the
// control as lParam; a widget without a parent notifies nobody.
void notifyParent(HWND hwnd, UINT code)
{
    HWND parent = hwnd->parentWidget();
    if (parent)
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(UINT(GetDlgCtrlID(hwnd)), code), reinterpret_cast<LPARAM>(hwnd));
}

// Returns -2 for messages it does not handle, so oxBuiltinProc goes on to deliver them.
LRESULT listMessage(QListWidget* list, oxWindowRecord* record, UINT msg, WPARAM wParam, LPARAM lParam)
{
    int count = list->count();
    switch (msg) {
    case LB_ADDSTRING: {
        auto* item = new QListWidgetItem(qtext(lParam));
        int row = count;
        // Sorted lists insert case-insensitively after equal items: adding "banana" to "apple",
        // "Cherry" gives row 1.
        if (record->style & LBS_SORT) {
            row = 0;
            while (row < count && QString::compare(list->item(row)->text(), item->text(), Qt::CaseInsensitive) <= 0)
                ++row;
        }
        list->insertItem(row, item);
        return row;
    }
    case LB_INSERTSTRING: {
        int row = int(intptr_t(wParam));
        // A row out of range, such as -1, appends.
        if (row < 0 || row > count) row = count;
        list->insertItem(row, qtext(lParam));
        return row;
    }
    case LB_DELETESTRING:
        if (int(wParam) < 0 || int(wParam) >= count) return LB_ERR;
        // takeItem removes the item and delete frees it; the new count is returned.
        delete list->takeItem(int(wParam));
        return list->count();
    case LB_RESETCONTENT: {
        // programmaticChange is held true only while the widget call runs.
        record->programmaticChange = true;
        list->clear();
        record->programmaticChange = false;
        return 0;
    }
    case LB_SETCURSEL: {
        int row = int(intptr_t(wParam));
        record->programmaticChange = true;
        // An out-of-range row, including -1, clears the current row and returns LB_ERR.
        if (row < 0 || row >= count) list->setCurrentRow(-1);
        else list->setCurrentRow(row);
        record->programmaticChange = false;
        return row >= 0 && row < count ? row : LB_ERR;
    }
    // The current row counts as selected only while its item is selected.
    case LB_GETCURSEL: return list->currentRow() >= 0 && list->currentItem() && list->currentItem()->isSelected() ? list->currentRow() : LB_ERR;
    case LB_GETCOUNT: return count;
    case LB_GETTEXTLEN: return int(wParam) < count ? list->item(int(wParam))->text().size() : LB_ERR;
    case LB_GETTEXT:
        if (int(wParam) >= count) return LB_ERR;
        // The copy length is unbounded, so the caller's buffer must hold LB_GETTEXTLEN + 1 units.
        return copyText(list->item(int(wParam))->text(), WPARAM(-1) >> 1, lParam);
    // Item data lives in Qt::UserRole as a qlonglong; an item never given data reads 0.
    case LB_GETITEMDATA: return int(wParam) < count ? list->item(int(wParam))->data(Qt::UserRole).value<qlonglong>() : LB_ERR;
    case LB_SETITEMDATA:
        if (int(wParam) >= count) return LB_ERR;
        list->item(int(wParam))->setData(Qt::UserRole, qlonglong(lParam));
        return 0;
    // The top index is the item under viewport point (2, 2); an empty view gives 0.
    case LB_GETTOPINDEX: { auto* top = list->itemAt(2, 2); return top ? list->row(top) : 0; }
    case LB_SETTOPINDEX:
        if (int(wParam) >= count) return LB_ERR;
        list->scrollToItem(list->item(int(wParam)), QAbstractItemView::PositionAtTop);
        return 0;
    default: return -2;
    }
}

LRESULT comboMessage(QComboBox* combo, oxWindowRecord* record, UINT msg, WPARAM wParam, LPARAM lParam)
{
    int count = combo->count();
    switch (msg) {
    case CB_ADDSTRING: {
        QString text = qtext(lParam);
        int row = count;
        if (record->style & CBS_SORT) {
            row = 0;
            while (row < count && QString::compare(combo->itemText(row), text, Qt::CaseInsensitive) <= 0)
                ++row;
        }
        record->programmaticChange = true;
        combo->insertItem(row, text);
        // The first item put in an empty combo becomes current in QComboBox, so the index is reset
        // to -1 to leave nothing selected.
        if (count == 0) combo->setCurrentIndex(-1);
        record->programmaticChange = false;
        return row;
    }
    case CB_DELETESTRING:
        if (int(wParam) >= count) return CB_ERR;
        combo->removeItem(int(wParam));
        return combo->count();
    case CB_RESETCONTENT: combo->clear(); return 0;
    case CB_GETCOUNT: return count;
    case CB_GETCURSEL: return combo->currentIndex();
    case CB_SETCURSEL: {
        int row = int(intptr_t(wParam));
        combo->setCurrentIndex(row >= 0 && row < count ? row : -1);
        return row >= 0 && row < count ? row : CB_ERR;
    }
    case CB_GETITEMDATA: return int(wParam) < count ? combo->itemData(int(wParam)).value<qlonglong>() : CB_ERR;
    case CB_SETITEMDATA:
        if (int(wParam) >= count) return CB_ERR;
        combo->setItemData(int(wParam), qlonglong(lParam));
        return 0;
    case CB_GETLBTEXTLEN: return int(wParam) < count ? combo->itemText(int(wParam)).size() : CB_ERR;
    case CB_GETLBTEXT:
        if (int(wParam) >= count) return CB_ERR;
        // As with list boxes, the buffer must hold CB_GETLBTEXTLEN + 1 units.
        return copyText(combo->itemText(int(wParam)), WPARAM(-1) >> 1, lParam);
    default: return -2;
    }
}

LRESULT progressMessage(QProgressBar* bar, oxWindowRecord* record, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Clamps the new position to the recorded range, sets it and returns the previous position.
    auto apply = [&](int position) {
        position = std::clamp(position, record->rangeLow, record->rangeHigh);
        int old = bar->value();
        bar->setValue(position);
        return LRESULT(old);
    };
    switch (msg) {
    case PBM_SETRANGE: {
        // The old range comes back as low and high 16-bit words.
        LRESULT old = MAKELPARAM(uint16_t(record->rangeLow), uint16_t(record->rangeHigh));
        record->rangeLow = LOWORD(uintptr_t(lParam));
        // The range comes from lParam's words: 0x00640000 gives low 0, high 100.
        record->rangeHigh = HIWORD(uintptr_t(lParam));
        // The upper bound is raised to the lower one when smaller, so Qt's range never runs
        // backwards.
        bar->setRange(record->rangeLow, std::max(record->rangeLow, record->rangeHigh));
        return old;
    }
    case PBM_SETRANGE32: {
        LRESULT old = MAKELPARAM(uint16_t(record->rangeLow), uint16_t(record->rangeHigh));
        // The 32-bit form reads low and high from wParam and lParam, but the old range is still
        // returned packed as 16-bit words.
        record->rangeLow = int(wParam);
        record->rangeHigh = int(lParam);
        bar->setRange(record->rangeLow, std::max(record->rangeLow, record->rangeHigh));
        return old;
    }
    case PBM_SETPOS: return apply(int(wParam));
    case PBM_DELTAPOS: return apply(bar->value() + int(intptr_t(wParam)));
    case PBM_SETSTEP: return std::exchange(record->step, int(wParam));
    // With step 10, value 95 and range 0 to 100, the bar goes to 100 and 95 is returned.
    case PBM_STEPIT: return apply(bar->value() + record->step);
    case PBM_GETPOS: return bar->value();
    default: return -2;
    }
}

// An input message that does not stand for the event being translated: build the Qt event.
void synthesize(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Coordinates are read as signed 16-bit words, so 0xFFFF0005 gives x 5 and y -1.
    QPoint p{int16_t(LOWORD(uintptr_t(lParam))), int16_t(HIWORD(uintptr_t(lParam)))};
    Qt::MouseButtons buttons;
    if (wParam & MK_LBUTTON) buttons |= Qt::LeftButton;
    if (wParam & MK_RBUTTON) buttons |= Qt::RightButton;
    auto mouse = [&](QEvent::Type type, Qt::MouseButton button) {
        // The held buttons come from the MK_ flags in wParam, plus the button of this event.
        QMouseEvent event(type, QPointF(p), QPointF(hwnd->mapToGlobal(p)), button, buttons | button, Qt::NoModifier);
        oxSendNative(hwnd, &event);
    };
    switch (msg) {
    case WM_MOUSEMOVE: mouse(QEvent::MouseMove, Qt::NoButton); break;
    // A double-click is delivered as a plain press.
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: mouse(QEvent::MouseButtonPress, Qt::LeftButton); break;
    case WM_LBUTTONUP: mouse(QEvent::MouseButtonRelease, Qt::LeftButton); break;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: mouse(QEvent::MouseButtonPress, Qt::RightButton); break;
    case WM_RBUTTONUP: mouse(QEvent::MouseButtonRelease, Qt::RightButton); break;
    case WM_KEYDOWN: case WM_SYSKEYDOWN: case WM_KEYUP: case WM_SYSKEYUP: {
        bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
        // System key messages carry the Alt modifier; key events get no text, so only WM_CHAR
        // types characters.
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKeyFromVk(UINT(wParam)),
                        msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP ? Qt::AltModifier : Qt::NoModifier, QString());
        oxSendNative(hwnd, &event);
        break;
    }
    case WM_CHAR: case WM_SYSCHAR: {
        char16_t c = char16_t(wParam);
        // Control characters become their keys; any other character is sent as key text with
        // Qt::Key_unknown.
        Qt::Key key = c == VK_BACK ? Qt::Key_Backspace : c == VK_RETURN ? Qt::Key_Return : c == VK_ESCAPE ? Qt::Key_Escape
                    : c == VK_TAB ? Qt::Key_Tab : Qt::Key_unknown;
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_unknown ? QString(QChar(c)) : QString());
        oxSendNative(hwnd, &event);
        break;
    }
    default: break;
    }
}

}  // namespace

// Returns false for non-input messages. When the message is the one now being translated for this
// window, it is only marked passed rather than built into a second Qt event; otherwise an event is
// built and sent.
bool oxDeliverToWidget(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!isInput(msg))
        return false;
    oxTranslation* translation = oxCurrentTranslation();
    if (translation && translation->window == hwnd && translation->msg == msg) {
        translation->passed = true;
        return true;
    }
    synthesize(hwnd, msg, wParam, lParam);
    return true;
}

// Text and close messages are handled for every widget; the rest go by widget class. Whatever no
// branch answers, input included, is delivered to the widget and answered with 0. A missing or
// destroyed record answers 0 at once.
LRESULT oxBuiltinProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    oxWindowRecord* record = oxWindowRecord::of(hwnd);
    if (!record || record->destroyed)
        return 0;
    switch (msg) {
    case WM_SETTEXT: setTextOf(hwnd, qtext(lParam)); return 1;
    case WM_GETTEXT: return copyText(textOf(hwnd), wParam, lParam);
    case WM_GETTEXTLENGTH: return textOf(hwnd).size();
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    default: break;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(hwnd)) {
        switch (msg) {
        case BM_CLICK: button->click(); return 0;
        case BM_GETCHECK: return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        // Any value other than BST_CHECKED unchecks the button.
        case BM_SETCHECK: button->setChecked(wParam == BST_CHECKED); return 0;
        case WM_LBUTTONDBLCLK:
            // Only owner-drawn buttons report a double-click to the parent; other buttons get it
            // delivered as a press.
            if (record->kind == oxWindowKind::OwnerButton) {
                notifyParent(hwnd, BN_DOUBLECLICKED);
                return 0;
            }
            break;
        default: break;
        }
    } else if (auto* edit = qobject_cast<QLineEdit*>(hwnd)) {
        switch (msg) {
        case EM_GETSEL: {
            // With no selection both ends equal the cursor position. The return value packs them
            // into 16 bits each, while the outputs take full 32-bit values.
            int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
            int end = edit->hasSelectedText() ? start + int(edit->selectedText().size()) : start;
            if (wParam) *reinterpret_cast<uint32_t*>(wParam) = uint32_t(start);
            if (lParam) *reinterpret_cast<uint32_t*>(lParam) = uint32_t(end);
            return MAKELPARAM(uint16_t(start), uint16_t(end));
        }
        case EM_SETSEL: {
            int length = int(edit->text().size());
            int start = int(intptr_t(wParam)), end = int(lParam);
            // A negative start clears the selection. An end of -1 or past the text means its end,
            // so (1, -1) on "hello" selects 4 units.
            if (start < 0) { edit->deselect(); return 0; }
            if (end < 0 || end > length) end = length;
            start = std::min(start, length);
            edit->setSelection(start, end - start);
            if (start == end) edit->setCursorPosition(start);
            return 0;
        }
        case EM_REPLACESEL: edit->insert(qtext(lParam)); return 0;
        // A limit of 0 means 32767 units.
        case EM_LIMITTEXT: edit->setMaxLength(wParam ? int(wParam) : 32767); return 0;
        case WM_PASTE: edit->paste(); return 0;
        default: break;
        }
    } else if (auto* list = qobject_cast<QListWidget*>(hwnd)) {
        // -2 from a helper means unhandled, so the message falls through to delivery.
        if (LRESULT r = listMessage(list, record, msg, wParam, lParam); r != -2) return r;
    } else if (auto* combo = qobject_cast<QComboBox*>(hwnd)) {
        if (LRESULT r = comboMessage(combo, record, msg, wParam, lParam); r != -2) return r;
    } else if (auto* bar = qobject_cast<QProgressBar*>(hwnd)) {
        if (LRESULT r = progressMessage(bar, record, msg, wParam, lParam); r != -2) return r;
    } else if (auto* scroll = qobject_cast<QScrollBar*>(hwnd)) {
        switch (msg) {
        case SBM_SETPOS: { int old = scroll->value(); scroll->setValue(int(wParam)); return old; }
        case SBM_GETPOS: return scroll->value();
        case SBM_SETRANGE: scroll->setRange(int(wParam), int(lParam)); return 0;
        default: break;
        }
    }
    oxDeliverToWidget(hwnd, msg, wParam, lParam);
    return 0;
}

// A disabled edit asks for static colours; kinds with no colour message get 0 and are left alone.
UINT oxColorMessageFor(HWND control)
{
    switch (oxKindOf(control)) {
    case oxWindowKind::Edit: return control->isEnabled() ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC;
    case oxWindowKind::ListBox: case oxWindowKind::ComboBox: return WM_CTLCOLORLISTBOX;
    case oxWindowKind::PushButton: return WM_CTLCOLORBTN;
    case oxWindowKind::CheckBox: case oxWindowKind::GroupBox: case oxWindowKind::Static: case oxWindowKind::Icon:
        return WM_CTLCOLORSTATIC;
    case oxWindowKind::ScrollBar: return WM_CTLCOLORSCROLLBAR;
    default: return 0;
    }
}

namespace {

// given stays false when the parent returns no brush; the other fields are then unset.
struct ColorAnswer {
    bool given = false;
    QColor brush, text, back;
    bool opaque = true;
    bool operator==(const ColorAnswer&) const = default;
};

// Sends the colour message to the parent with a recording DC, then reads back the brush it
// returned and the text colour, background colour and mode it set on the DC.
ColorAnswer askColors(HWND parent, UINT msg, HWND control)
{
    ColorAnswer answer;
    HDC dc = oxCreateRecorderDC();
    LRESULT brush = SendMessage(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    if (brush) {
        auto* object = reinterpret_cast<HBRUSH>(brush);
        answer.given = true;
        answer.brush = oxColor(object->color);
        answer.text = oxColor(dc->textColor);
        answer.back = oxColor(dc->bkColor);
        answer.opaque = dc->bkMode == OPAQUE;
    }
    DeleteDC(dc);
    return answer;
}

void applyAnswer(HWND widget, const ColorAnswer& answer, bool fill)
{
    // The answer is reduced to a key stored in "OXCOLORS", so repeating the same answer leaves the
    // palette untouched. White brush and background with black text, opaque, gives
    // "#ffffff#000000#ffffffo".
    QVariant last = widget->property("OXCOLORS");
    QString key = answer.given ? answer.brush.name() + answer.text.name() + answer.back.name() + (answer.opaque ? "o" : "t")
                               : QString("-");
    if (last.toString() == key)
        return;
    widget->setProperty("OXCOLORS", key);
    // With no answer the widget returns to the default palette and stops filling its background.
    if (!answer.given) {
        widget->setPalette(QPalette());
        widget->setAutoFillBackground(false);
        return;
    }
    QPalette palette = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, answer.brush);
        // In transparent mode the text area takes the brush colour instead of the background
        // colour.
        palette.setColor(group, QPalette::Base, answer.opaque ? answer.back : answer.brush);
        palette.setColor(group, QPalette::Button, answer.brush);
        // The Disabled group keeps its text colours.
        if (group != QPalette::Disabled) {
            palette.setColor(group, QPalette::WindowText, answer.text);
            palette.setColor(group, QPalette::Text, answer.text);
            palette.setColor(group, QPalette::ButtonText, answer.text);
        }
    }
    widget->setPalette(palette);
    widget->setAutoFillBackground(fill);
}

}  // namespace

void oxApplyControlColors(HWND control)
{
    UINT msg = oxColorMessageFor(control);
    HWND parent = control->parentWidget();
    if (!msg || !parent)
        return;
    // Group boxes get the colours but do not fill their background.
    applyAnswer(control, askColors(parent, msg, control), oxKindOf(control) != oxWindowKind::GroupBox);
}

// A dialog uses only the brush of its answer, so its key is the brush colour alone, or "-" when no
// brush is returned.
void oxApplyDialogColors(HWND dialog)
{
    ColorAnswer answer = askColors(dialog, WM_CTLCOLORDLG, dialog);
    QVariant last = dialog->property("OXCOLORS");
    QString key = answer.given ? answer.brush.name() : QString("-");
    if (last.toString() == key)
        return;
    dialog->setProperty("OXCOLORS", key);
    QPalette palette = dialog->palette();
    if (answer.given)
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::Window, answer.brush);
    else
        palette = QPalette();
    dialog->setPalette(palette);
    dialog->setAutoFillBackground(answer.given);
}
