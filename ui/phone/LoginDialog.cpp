/*
 * Edits a private copy of the account list. The list box shows one line per stored account plus a
 * final "<new entry>" line, so a line's index equals the account's index, and index count() stands
 * for a blank form. showEntry copies a stored record into `account` and the fields, collectFields
 * builds `account` back from the fields, and storeEntry writes it into the list and the file.
 * After each step the buttons are enabled or disabled to match what is shown.
 */
#include "ui/phone/LoginDialog.h"

#include <string>

#include "core/oxText.h"
#include "ui/framework/oxUser.h"

namespace {

// The field's text, at most `units` characters.
template <size_t N>
void readField(const oxWindow& dialog, int controlId, char16_t (&field)[N], size_t units)
{
    // With units 30, a 40-character entry keeps its first 30 characters.
    oxStr text = dialog.getItemText(controlId);
    std::u16string_view view = text.view();
    wideCopy(field, view.substr(0, std::min(units, view.size())));
}

}  // namespace

LoginDialog::LoginDialog(const char16_t* listFile) : ZavolyDraggableDialog(loginTemplate, loginTitle)
{
    accounts.setFile(listFile);
}

LRESULT LoginDialog::onInitDialog(HWND, LPARAM)
{
    // Each edit accepts no more characters than the record field keeps, the same limits readField
    // cuts to.
    SendMessage(item(loginUsername), EM_LIMITTEXT, nameChars, 0);
    SendMessage(item(loginPassword), EM_LIMITTEXT, nameChars, 0);
    SendMessage(item(loginRegistrar), EM_LIMITTEXT, serverChars, 0);
    SendMessage(item(loginDomain), EM_LIMITTEXT, serverChars, 0);
    accounts.load();
    fillList();
    if (preselectedDomain.length() > 0) {
        // An unknown preselected domain shows nothing; the default entry is not used in its place.
        int i = accounts.findByDomain(preselectedDomain.text());
        if (i != -1)
            showEntry(i);
    } else {
        showEntry(accounts.getDefault());
    }
    // This runs after showEntry, so Login also starts disabled even when an entry is shown; a
    // later Select or double-click enables it.
    for (int control : {loginSelect, loginRemove, loginSave, loginLogin})
        enableItem(control, false);
    placeWindow();
    SetFocus(item(loginUsername));
    return 0;
}

void LoginDialog::fillList()
{
    HWND list = item(loginList);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    for (int i = 0; i < accounts.count(); ++i) {
        std::u16string line(wideView(accounts.item(i)->domain));
        if (i == accounts.getDefault())
            line += u" (default)";
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    // This extra line sits at index count(), which showEntry turns into an empty form.
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"<new entry>"));
}

void LoginDialog::enableFields(bool enable)
{
    for (int control : {loginRegistrar, loginDomain, loginUsername, loginPassword})
        enableItem(control, enable);
}

void LoginDialog::clearEntry()
{
    account = {};
    for (int control : {loginRegistrar, loginDomain, loginUsername, loginPassword})
        setItemText(control, u"");
    SendMessage(item(loginDefault), BM_SETCHECK, BST_UNCHECKED, 0);
    enableFields(true);
    enableItem(loginSave, false);
    enableItem(loginLogin, false);
}

void LoginDialog::showEntry(int index)
{
    // A negative index, such as the -1 of an empty list selection, is ignored and leaves the form
    // as it was.
    if (index < 0)
        return;
    if (index >= accounts.count()) {
        clearEntry();
        return;
    }
    accounts.get(index, account);
    setItemText(loginRegistrar, account.registration_server);
    setItemText(loginDomain, account.domain);
    // A provisioned entry hides its credentials and locks the fields, so its stored values cannot
    // be edited here.
    if (account.provisioned) {
        setItemText(loginUsername, u"");
        setItemText(loginPassword, u"");
        enableFields(false);
    } else {
        setItemText(loginUsername, account.username);
        setItemText(loginPassword, account.password);
        enableFields(true);
    }
    SendMessage(item(loginDefault), BM_SETCHECK, index == accounts.getDefault() ? BST_CHECKED : BST_UNCHECKED, 0);
    enableItem(loginLogin, true);
    // What is shown matches what is stored, so there is nothing to save until a field changes.
    enableItem(loginSave, false);
}

bool LoginDialog::canSave() const
{
    return GetWindowTextLength(item(loginRegistrar)) > 0 && GetWindowTextLength(item(loginDomain)) > 0;
}

void LoginDialog::collectFields()
{
    _sipserveraccount_t typed{};
    readField(*this, loginDomain, typed.domain, serverChars);
    // The typed domain is the key. An existing entry is reloaded from the list first, so fields
    // that are not on the form keep their stored values.
    int i = accounts.findByDomain(typed.domain);
    if (i >= 0) {
        accounts.get(i, account);
        // A provisioned entry keeps its stored credentials and registrar, whatever the disabled
        // fields hold.
        if (!account.provisioned) {
            readField(*this, loginUsername, account.username, nameChars);
            readField(*this, loginPassword, account.password, nameChars);
            readField(*this, loginRegistrar, account.registration_server, serverChars);
        }
        return;
    }
    // A new entry gets these fixed defaults, and its domain is copied last from the typed text.
    wideCopy(account.codec_list, u"PCMU;PCMA");
    wideCopy(account.auth_scheme, u"Digest");
    account.reserved_flag = 0;
    account.reg_expiry = 1800;
    account.provisioned = 0;
    readField(*this, loginUsername, account.username, nameChars);
    readField(*this, loginPassword, account.password, nameChars);
    readField(*this, loginRegistrar, account.registration_server, serverChars);
    wideCopy(account.domain, typed.domain);
}

void LoginDialog::storeEntry()
{
    int i = accounts.findByDomain(account.domain);
    // findByDomain gives -1 for a domain not yet stored, so the entry is added rather than
    // replaced.
    if (i == -1)
        accounts.add(account);
    else if (account.domain[0])
        accounts.replace(i, account);
    if (SendMessage(item(loginDefault), BM_GETCHECK, 0, 0) == BST_CHECKED) {
        // A domain that could not be stored (full list) leaves the default where it was.
        int stored = accounts.findByDomain(account.domain);
        if (stored >= 0)
            accounts.setDefault(stored);
    }
    accounts.save();
}

int LoginDialog::selectedLine() const { return int(SendMessage(item(loginList), LB_GETCURSEL, 0, 0)); }

LRESULT LoginDialog::onCommand(HWND, int notifyCode, int controlId, HWND)
{
    switch (controlId) {
    case loginLogin:
        if (notifyCode != BN_CLICKED)
            return 0;
        collectFields();
        EndDialog(hwnd, loginLogin);
        return 1;
    case loginCancel:
        if (notifyCode != BN_CLICKED)
            return 0;
        EndDialog(hwnd, loginCancel);
        return 1;
    case loginList: {
        int s = selectedLine();
        // Select works on any line, the "<new entry>" line included; Remove works only on a stored
        // entry that is not provisioned.
        if (notifyCode == LBN_SELCHANGE) {
            enableItem(loginSelect, s != -1);
            bool removable = s >= 0 && s < accounts.count() && !accounts.item(s)->provisioned;
            enableItem(loginRemove, removable);
            return 1;
        }
        if (notifyCode == LBN_DBLCLK) {
            showEntry(s);
            return 1;
        }
        return 0;
    }
    case loginSelect:
        if (notifyCode != BN_CLICKED)
            return 0;
        showEntry(selectedLine());
        return 1;
    case loginRemove: {
        if (notifyCode != BN_CLICKED)
            return 0;
        int s = selectedLine();
        if (s < 0)
            return 1;
        // A provider entry is never removed, whatever enabled the button.
        if (s < accounts.count() && accounts.item(s)->provisioned)
            return 1;
        // The default moves to the first entry before the removal, so it is not left on the
        // removed line.
        if (s == accounts.getDefault())
            accounts.setDefault(0);
        accounts.remove(s);
        // The removal is written to the file at once, and the list is rebuilt so line indexes
        // match the accounts again.
        accounts.save();
        fillList();
        return 1;
    }
    case loginSave:
        if (notifyCode != BN_CLICKED)
            return 0;
        collectFields();
        storeEntry();
        fillList();
        // The last entry of the list is shown after saving; when an existing entry was replaced,
        // that need not be the one just edited.
        showEntry(accounts.count() - 1);
        enableItem(loginSave, false);
        return 1;
    case loginDefault:
        if (notifyCode != BN_CLICKED)
            return 0;
        enableItem(loginSave, canSave());
        return 1;
    case loginRegistrar:
    case loginDomain:
        // Only registrar and domain edits update Save; typing a username or password alone leaves
        // Save as it was.
        if (notifyCode != EN_CHANGE)
            return 0;
        enableItem(loginSave, canSave());
        return 1;
    default:
        return 0;
    }
}
