/*
 * Runs the address book as one dialog holding two child pages, an add page and a list page, of
 * which showPage shows one at a time under the title. The contact list is loaded at init; the list
 * page fills its rows from it in index order, so a row number is a contact index for Edit, Remove
 * and double click. The add page shows and reads workContact, the one record passed between the
 * pages, the constructor's prefill and the Call Now result. Records are packed, so their text
 * fields are copied through aligned buffers with readField and fieldText.
 */
#include "ui/phone/ContactsDialog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <QListWidget>
#include <QScrollBar>

#include "core/oxText.h"
#include "ui/framework/oxUser.h"
#include "ui/phone/InputFrameStyle.h"

namespace {

// A phone's kind indexes this table; 0, "---", marks a number that updateCallButtons won't offer
// for calling.
constexpr const char16_t* kindNames[] = {u"---", u"Mobile", u"Home", u"Work"};

// The numbers of the packed phone records lie at odd addresses: they are copied bytewise through
// aligned buffers, never handed on as pointers.
template <size_t N>
void readField(const oxWindow& page, int controlId, char16_t (&field)[N], size_t units)
{
    oxStr text = page.getItemText(controlId);
    std::u16string_view view = text.view();
    // The zero-filled buffer is copied whole over the field, so shorter text leaves nothing of the
    // old value behind it.
    char16_t aligned[N] = {};
    wideCopy(aligned, view.substr(0, std::min(units, view.size())));
    std::memcpy(static_cast<void*>(field), aligned, sizeof aligned);
}

template <size_t N>
std::u16string fieldText(const char16_t (&field)[N])
{
    char16_t aligned[N];
    std::memcpy(aligned, static_cast<const void*>(field), sizeof aligned);
    // Forces the last unit to 0, so a field filled to its full length still ends inside the array.
    aligned[N - 1] = 0;
    return std::u16string(aligned);
}

}  // namespace

// The add page

void ContactsAddPage::onInitPage()
{
    // The edit limits match the unit counts readField is given, so typed text fits its field.
    SendMessage(item(contactsName), EM_LIMITTEXT, nameChars, 0);
    // The four phones use consecutive ids from contactsKind0, contactsNumber0 and
    // contactsCallNow0.
    for (int i = 0; i < 4; ++i) {
        HWND kinds = item(contactsKind0 + i);
        SendMessage(kinds, CB_RESETCONTENT, 0, 0);
        for (const char16_t* name : kindNames)
            SendMessage(kinds, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        SendMessage(kinds, CB_SETCURSEL, 0, 0);
        SendMessage(item(contactsNumber0 + i), EM_LIMITTEXT, numberChars, 0);
        // Call buttons start disabled until updateCallButtons finds a number with a kind.
        enableItem(contactsCallNow0 + i, false);
    }
}

// The page shows workContact each time it comes up: the prefill, the contact chosen to edit, or an
// empty one after Add.
void ContactsAddPage::onShowPage() { writeFields(dialog.workContact); }

void ContactsAddPage::writeFields(const _contact_t& record)
{
    setItemText(contactsName, fieldText(record.name).c_str());
    for (int i = 0; i < 4; ++i) {
        // A kind of 4 or more shows as "---".
        SendMessage(item(contactsKind0 + i), CB_SETCURSEL, record.phones[i].kind < 4 ? record.phones[i].kind : 0, 0);
        setItemText(contactsNumber0 + i, fieldText(record.phones[i].number).c_str());
    }
    // Written fields count as typed, whether or not their text changed.
    dirty = 1;
    updateCallButtons();
}

void ContactsAddPage::readFields(_contact_t& record)
{
    readField(*this, contactsName, record.name, nameChars);
    for (int i = 0; i < 4; ++i) {
        LRESULT kind = SendMessage(item(contactsKind0 + i), CB_GETCURSEL, 0, 0);
        // With no selection that phone's kind and number stay as the record had them: empty in
        // save's zeroed record, the previous ones in workContact.
        if (kind == CB_ERR)
            continue;
        record.phones[i].kind = uint8_t(kind);
        readField(*this, contactsNumber0 + i, record.phones[i].number, numberChars);
    }
}

void ContactsAddPage::updateCallButtons()
{
    bool anyCall = false;
    for (int i = 0; i < 4; ++i) {
        // A phone is callable when its number has text and its kind is other than "---".
        bool callable = GetWindowTextLength(item(contactsNumber0 + i)) > 0 &&
                        SendMessage(item(contactsKind0 + i), CB_GETCURSEL, 0, 0) > 0;
        enableItem(contactsCallNow0 + i, callable);
        anyCall = anyCall || callable;
    }
    // Save needs at least one callable number and unsaved edits.
    enableItem(contactsSave, anyCall && dirty);
}

// The list page

void ContactsListPage::onInitPage()
{
    keys.attach(item(contactsNames));
    updateListButtons();
}

void ContactsListPage::fillList()
{
    HWND names = item(contactsNames);
    // The list is rebuilt from scratch, so row i always shows contacts.item(i).
    SendMessage(names, LB_RESETCONTENT, 0, 0);
    for (int i = 0; i < dialog.contacts.count(); ++i)
        SendMessage(names, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(fieldText(dialog.contacts.item(i)->name).c_str()));
}

void ContactsListPage::onShowPage()
{
    fillList();
    updateListButtons();
    int count = dialog.contacts.count();
    // If the control isn't a QScrollBar its state is left alone.
    auto* bar = qobject_cast<QScrollBar*>(item(contactsScroll));
    if (bar) {
        bar->setPageStep(std::max(1, visibleRows()));
        // The range ends at the last full page: 30 contacts with 8 visible rows give 0 ... 22.
        bar->setRange(0, std::max(0, count - visibleRows()));
        bar->setValue(0);
    }
    SetFocus(item(contactsNames));
}

void ContactsListPage::updateListButtons()
{
    bool selected = SendMessage(item(contactsNames), LB_GETCURSEL, 0, 0) != LB_ERR;
    enableItem(contactsRemove, selected);
    enableItem(contactsEdit, selected);
}

int ContactsListPage::visibleRows() const
{
    auto* list = qobject_cast<QListWidget*>(item(contactsNames));
    if (!list)
        return 1;
    // Row height comes from the first row, or the font when the list is empty: a 160-pixel
    // viewport with 20-pixel rows gives 8; never less than 1.
    int rowHeight = list->count() > 0 ? list->sizeHintForRow(0) : list->fontMetrics().height();
    return std::max(1, list->viewport()->height() / std::max(1, rowHeight));
}

void ContactsListPage::scroll(UINT request, int thumb)
{
    HWND names = item(contactsNames);
    int count = int(SendMessage(names, LB_GETCOUNT, 0, 0));
    if (count < 1)
        return;
    int top = int(SendMessage(names, LB_GETTOPINDEX, 0, 0));
    int rows = visibleRows();
    int p = top;
    // Each request becomes a new top index: with top 20 and 8 rows, page down asks for 28, and
    // with 30 contacts the bottom is 30 - 8 = 22.
    switch (request) {
    case SB_LINEUP: p = top - 1; break;
    case SB_LINEDOWN: p = top + 1; break;
    case SB_PAGEUP: p = top - rows; break;
    case SB_PAGEDOWN: p = top + rows; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: p = thumb; break;
    case SB_TOP: p = 0; break;
    case SB_BOTTOM: p = count - rows; break;  // the last page, not past the end
    default: break;
    }
    // Keeps the top index within 0 ... count - 1; with fewer contacts than rows the bottom request
    // turns negative and becomes 0.
    p = std::clamp(p, 0, std::max(0, count - 1));
    // No move, no messages.
    if (p == top)
        return;
    SendMessage(names, LB_SETTOPINDEX, WPARAM(p), 0);
    // Keeps the thumb in step with the list's top row.
    SendMessage(item(contactsScroll), SBM_SETPOS, WPARAM(p), 0);
}

LRESULT ContactsListPage::handleMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Only scrolling sent to the page itself, by its scroll bar or by ListKeys, is handled here;
    // all else goes to the base class.
    if (msg == WM_VSCROLL && window == hwnd) {
        scroll(LOWORD(wParam), HIWORD(wParam));
        return 0;
    }
    return oxPageDialog::handleMessage(window, msg, wParam, lParam);
}

int ContactsListPage::ListKeys::filterMessage(UINT& msg, WPARAM wParam, LPARAM, LRESULT& result)
{
    // Page keys scroll the list by a page; the arrow keys move the selection as usual (the list
    // keeps it in view).
    if (msg != WM_KEYDOWN || (wParam != VK_PRIOR && wParam != VK_NEXT))
        return 0;
    // The key goes the same way as a scroll bar click; it returns 1 only for the two page keys, 0
    // for every other message.
    SendMessage(page.handle(), WM_VSCROLL, MAKEWPARAM(wParam == VK_PRIOR ? SB_PAGEUP : SB_PAGEDOWN, 0), 0);
    result = 0;
    return 1;
}

// The dialog

ContactsDialog::ContactsDialog(const char16_t* listFile, int start, const _contact_t* prefill)
    : ZavolyDraggableDialog(contactsTemplate, contactsTitle), startPage(start)
{
    if (listFile)
        contacts.setFile(listFile);
    if (prefill)
        workContact = *prefill;
}

ContactsDialog::~ContactsDialog()
{
    listPage.detach();
    addPage.detach();
}

LRESULT ContactsDialog::onInitDialog(HWND window, LPARAM)
{
    // Only the dialog's own init runs this, not that of a page.
    if (window != hwnd)
        return 0;
    // The list is loaded and rewound before either page fills from it.
    contacts.load();
    contacts.rewind();
    addPage.create(hwnd);
    listPage.create(hwnd);
    // Frames are drawn once both pages exist, then each page sets up its controls before the first
    // showPage.
    frameInputControls(hwnd);
    addPage.onInitPage();
    listPage.onInitPage();
    showPage(startPage);
    placeWindow();
    return 0;
}

void ContactsDialog::showPage(int n)
{
    // Any page but 0 or 1 is fatal.
    if (n != 0 && n != 1)
        oxFatal("ContactsDialog::showPage: no such page");
    // currentPage starts at -1, so the first call always shows a page.
    if (n == currentPage)
        return;
    // The title's client rectangle is mapped through the screen into the dialog: a title at y 10
    // and 24 high puts the page at y 34.
    RECT caption{};
    GetClientRect(item(contactsTitle), &caption);
    POINT origin{0, 0};
    ClientToScreen(item(contactsTitle), &origin);
    ScreenToClient(hwnd, &origin);
    oxPageDialog& page = n == 0 ? static_cast<oxPageDialog&>(addPage) : listPage;
    // The page sits flush left under the title bar.
    SetWindowPos(page.handle(), nullptr, 0, origin.y + caption.bottom, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    ShowWindow(page.handle(), SW_SHOW);
    // The new page is shown and refreshed before the old one is hidden.
    page.onShowPage();
    if (currentPage != -1) {
        oxPageDialog& old = currentPage == 0 ? static_cast<oxPageDialog&>(addPage) : listPage;
        ShowWindow(old.handle(), SW_HIDE);
        old.onHidePage();
    }
    // Only the button of the page now showing is disabled.
    enableItem(contactsListButton, n != 1);
    enableItem(contactsAddButton, n != 0);
    currentPage = n;
}

int ContactsDialog::listSelection() const
{
    // Gives LB_ERR when nothing is selected.
    return int(SendMessage(listPage.item(contactsNames), LB_GETCURSEL, 0, 0));
}

void ContactsDialog::save()
{
    // A zeroed record leaves unselected phones empty.
    _contact_t record{};
    addPage.readFields(record);
    // Matched by name: an existing name is replaced, a new one added.
    int i = contacts.findByName(fieldText(record.name).c_str());
    if (i == -1)
        contacts.add(record);  // a full list keeps its 100
    else
        contacts.replace(i, record);
    // The list is reloaded from the file it was just saved to and rewound, as at init.
    contacts.save();
    contacts.load();
    contacts.rewind();
    // Clearing dirty disables Save until the next edit.
    addPage.dirty = 0;
    addPage.updateCallButtons();
}

LRESULT ContactsDialog::onCommand(HWND, int notifyCode, int controlId, HWND)
{
    // Call Now takes the fields as shown, saved or not, and ends the dialog with 11.
    if (controlId >= contactsCallNow0 && controlId < contactsCallNow0 + 4) {
        if (notifyCode != BN_CLICKED)
            return 0;
        addPage.readFields(workContact);
        selectedPhone = controlId - contactsCallNow0;
        EndDialog(hwnd, contactsCallNow);
        return 1;
    }
    if ((controlId >= contactsNumber0 && controlId < contactsNumber0 + 4 && notifyCode == EN_CHANGE) ||
        (controlId >= contactsKind0 && controlId < contactsKind0 + 4 && notifyCode == CBN_SELCHANGE)) {
        addPage.dirty = 1;
        addPage.updateCallButtons();
        return 1;
    }
    switch (controlId) {
    case contactsOk:
    case contactsClose:
    case contactsCancel:
        if (notifyCode != BN_CLICKED)
            return 0;
        // OK and Close end with 1, Cancel with 2.
        EndDialog(hwnd, controlId == contactsCancel ? 2 : 1);
        return 1;
    case contactsListButton:
        if (notifyCode != BN_CLICKED)
            return 0;
        showPage(1);
        return 1;
    case contactsAddButton:
        if (notifyCode != BN_CLICKED)
            return 0;
        // Add clears workContact for the add page; if that page already shows, showPage returns
        // early and the fields keep their text.
        workContact = {};
        selectedPhone = -1;
        showPage(0);
        return 1;
    case contactsSave:
        if (notifyCode != BN_CLICKED)
            return 0;
        save();
        return 1;
    case contactsEdit:
        if (notifyCode != BN_CLICKED)
            return 0;
        // With no selection the add page shows whatever workContact holds.
        if (int i = listSelection(); i != LB_ERR)
            contacts.get(i, workContact);
        showPage(0);
        return 1;
    case contactsRemove: {
        if (notifyCode != BN_CLICKED)
            return 0;
        int i = listSelection();
        // The row is deleted in place only when the list removed the contact, keeping rows and
        // indexes matched, and the list is saved.
        if (i != LB_ERR && contacts.remove(i)) {
            SendMessage(listPage.item(contactsNames), LB_DELETESTRING, WPARAM(i), 0);
            contacts.save();
        }
        return 1;
    }
    case contactsNames:
        if (notifyCode == LBN_SELCHANGE) {
            listPage.updateListButtons();
            return 1;
        }
        // A double click works as Edit.
        if (notifyCode == LBN_DBLCLK) {
            if (int i = listSelection(); i != LB_ERR)
                contacts.get(i, workContact);
            showPage(0);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}
