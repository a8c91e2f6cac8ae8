// ContactsDialog: the address book, up to 100 contacts with four typed numbers each, in
// contacts.txt. A list page picks, edits or removes a contact; an add page enters or changes one
// and offers "Call Now" beside each number.
#pragma once

#include "core/lists.h"
#include "ui/framework/oxControl.h"
#include "ui/phone/ZavolyBaseDialog.h"

enum ContactsDialogId : int {
    contactsTemplate = 105,
    contactsAddTemplate = 101,
    contactsListTemplate = 106,
    contactsOk = 1,
    contactsCancel = 2,
    // the dialog
    contactsTitle = 1049,
    contactsListButton = 1031,
    contactsAddButton = 1048,
    contactsClose = 1046,
    // the add page
    contactsName = 1047,
    contactsKind0 = 1042,  // ... contactsKind0 + 3: the kind of phone 0 ... 3
    contactsNumber0 = 1038,
    contactsCallNow0 = 1034,
    contactsSave = 1033,
    // the list page
    contactsNames = 1062,
    contactsScroll = 1061,
    contactsEdit = 1053,
    contactsRemove = 1060,
};

// Results of doModal beyond 1 (Close, Return) and 2 (Escape).
inline constexpr int contactsCallNow = 11;

class ContactsDialog;

class ContactsAddPage : public oxPageDialog {
public:
    explicit ContactsAddPage(ContactsDialog& owner) : oxPageDialog(contactsAddTemplate), dialog(owner) {}

    void onInitPage() override;
    void onShowPage() override;
    void readFields(_contact_t& record);
    void writeFields(const _contact_t& record);
    void updateCallButtons();

    int dirty = 0;
    static constexpr int nameChars = 62;
    static constexpr int numberChars = 30;

private:
    ContactsDialog& dialog;
};

class ContactsListPage : public oxPageDialog {
public:
    explicit ContactsListPage(ContactsDialog& owner) : oxPageDialog(contactsListTemplate), dialog(owner) {}

    LRESULT handleMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void onInitPage() override;
    void onShowPage() override;
    void updateListButtons();
    int visibleRows() const;

private:
    // Page Up and Page Down in the list box scroll it a page, with its scroll bar.
    class ListKeys : public oxControl {
    public:
        explicit ListKeys(ContactsListPage& owner) : page(owner) {}
        int filterMessage(UINT& msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    private:
        ContactsListPage& page;
    };

    void scroll(UINT request, int thumb);
    void fillList();

    ContactsDialog& dialog;
    ListKeys keys{*this};
};

class ContactsDialog : public ZavolyDraggableDialog {
public:
    // startPage 0 opens the add page with `prefill` (or empty), 1 the list; `listFile` is
    // "contacts.txt" (null: the list is not stored).
    ContactsDialog(const char16_t* listFile, int startPage, const _contact_t* prefill);
    ~ContactsDialog() override;

    LRESULT onInitDialog(HWND window, LPARAM lParam) override;
    LRESULT onCommand(HWND window, int notifyCode, int controlId, HWND control) override;

    void showPage(int n);

    // After doModal gave 11 ("Call Now"): the contact as shown and the index 0 ... 3 of the phone
    // to call; the main window dials workContact.phones[selectedPhone].number.
    _contact_t workContact{};
    int selectedPhone = -1;

private:
    friend class ContactsAddPage;
    friend class ContactsListPage;

    void save();
    int listSelection() const;

    ContactList contacts;
    ContactsAddPage addPage{*this};
    ContactsListPage listPage{*this};
    int currentPage = -1;
    int startPage;
};
