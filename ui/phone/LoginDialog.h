// LoginDialog: picks, enters, saves, removes and marks as default the SIP accounts of the account
// list file, and ends with the account to log in with.
#pragma once

#include "core/lists.h"
#include "ui/phone/ZavolyBaseDialog.h"

enum LoginDialogId : int {
    loginTemplate = 104,
    loginLogin = 1,
    loginCancel = 2,
    loginUsername = 1021,
    loginPassword = 1026,
    loginRegistrar = 1027,
    loginDomain = 1029,
    loginList = 1030,
    loginDefault = 1050,
    loginTitle = 1057,
    loginSelect = 1064,
    loginRemove = 1065,
    loginSave = 1066,
};

class LoginDialog : public ZavolyDraggableDialog {
public:
    // The dialog works on its own copy of the list stored in `listFile` ("sipservers.txt").
    explicit LoginDialog(const char16_t* listFile);

    // The entry of this domain is shown first; without one, the default entry.
    void setPreselectedDomain(const char16_t* domain) { preselectedDomain = domain ? domain : u""; }
    // The account shown or entered when the dialog ended; read it after doModal gave 1 (Login).
    void getAccount(_sipserveraccount_t& out) const { out = account; }
    // The store that keeps the passwords (the user's own unless given).
    void setCredentialStore(CredentialStore* store) { accounts.setCredentialStore(store); }

    LRESULT onInitDialog(HWND window, LPARAM lParam) override;
    LRESULT onCommand(HWND window, int notifyCode, int controlId, HWND control) override;

    // Field limits: what the record keeps.
    static constexpr int nameChars = 30;
    static constexpr int serverChars = 126;

private:
    void fillList();
    void showEntry(int index);
    void clearEntry();
    bool canSave() const;
    void collectFields();
    void storeEntry();
    int selectedLine() const;
    void enableFields(bool enable);

    oxStr preselectedDomain;
    SipServerAccountList accounts;
    _sipserveraccount_t account{};
};
