// The login dialog on a real account list file in a temporary folder, driven by mouse and keys;
// the file is read back byte for byte after every change.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>

#include "PhoneTest.h"
#include "Records.h"
#include "core/oxText.h"
#include "ui/phone/LoginDialog.h"

namespace {

// The three records the tests put in the account file; each is built with sipAccount, the same
// helper the new-entry test uses to describe what the dialog must store.
const _sipserveraccount_t office = sipAccount(u"sip.example.net", u"alice", u"s3cret", u"proxy.example.net");
// The only record built with a trailing true; the provider test expects the dialog to lock its
// fields, blank its username and password and keep Remove disabled for it.
const _sipserveraccount_t provider = sipAccount(u"voip.zavoly.net", u"4930123456", u"pr0v1ded", u"reg.zavoly.net", true);
const _sipserveraccount_t home = sipAccount(u"home.example.org", u"bob", u"hunter2", u"home.example.org");

class LoginTest : public PhoneTest {
protected:
    void SetUp() override
    {
        PhoneTest::SetUp();
        // One credential store in the test folder serves writeList, the dialogs and the checks on
        // it, so a password written by one is found by the others.
        store = std::make_unique<ProtectedFileStore>(path("credentials").string());
    }

    // Writes `records` with `defaultIndex` into `file` the way the program stores them.
    void writeList(const char16_t* file, std::initializer_list<_sipserveraccount_t> records, int defaultIndex = 0)
    {
        SipServerAccountList list;
        // The store is set before records are added and saved, as the dialog also gets it before
        // it runs.
        list.setCredentialStore(store.get());
        list.setFile(file);
        for (const auto& r : records)
            list.add(r);
        // setDefault takes an index into the records just added; a save result other than 1 stops
        // the test.
        list.setDefault(defaultIndex);
        ASSERT_EQ(list.save(), 1);
    }
    // The account file as it must read now.
    void expectFile(std::initializer_list<_sipserveraccount_t> records, int defaultIndex)
    {
        // The expected file is written by the same list code into expected.txt, then compared with
        // what the dialog left in sipservers.txt.
        writeList(u"expected.txt", records, defaultIndex);
        EXPECT_TRUE(sameList(fileBytes(path("sipservers.txt")), fileBytes(path("expected.txt"))));
    }
    std::unique_ptr<LoginDialog> dialog(const char16_t* preselected = nullptr)
    {
        auto d = std::make_unique<LoginDialog>(u"sipservers.txt");
        d->setCredentialStore(store.get());
        // With no preselection the fields show the first record, as the password test finds.
        if (preselected)
            d->setPreselectedDomain(preselected);
        return d;
    }

    std::unique_ptr<ProtectedFileStore> store;
};

// Controls are found by id through control(); qobject_cast gives null if the id belongs to another
// kind of widget.
QListWidget* listOf(HWND w) { return qobject_cast<QListWidget*>(control(w, loginList)); }
QLineEdit* edit(HWND w, int id) { return qobject_cast<QLineEdit*>(control(w, id)); }
bool enabled(HWND w, int id) { return control(w, id)->isEnabled(); }

// Every row's text in order, including the trailing <new entry> row the dialog adds after the
// records.
QStringList lines(HWND w)
{
    QStringList out;
    for (int i = 0; i < listOf(w)->count(); ++i)
        out << listOf(w)->item(i)->text();
    return out;
}

// twice is passed on to pickRow; the tests set it on the <new entry> row, which then shows empty
// fields without Select.
void pickLine(HWND w, int line, bool twice = false) { pickRow(listOf(w), line, twice); }

// Turns a record's wide character field into UTF-8 so it compares with a plain string literal.
std::string field(const char16_t* text) { return utf8FromWide(wideView(text)); }

// Reads back the account the dialog hands out after it closes; this can differ from every row of
// the file, as the unsaved login test shows.
_sipserveraccount_t chosenAccount(const LoginDialog& d)
{
    _sipserveraccount_t chosen;
    d.getAccount(chosen);
    return chosen;
}

TEST_F(LoginTest, OpensOnThePreselectedEntryAndLoginWaitsForAChoice)
{
    // Default index 1 marks the provider record, so its row carries " (default)"; the preselected
    // home domain fills the fields although it is not the default.
    writeList(u"sipservers.txt", {office, provider, home}, 1);
    auto d = dialog(u"home.example.org");
    intptr_t result = runModal(*d, [&](HWND w) {
        EXPECT_EQ(lines(w), QStringList({"sip.example.net", "voip.zavoly.net (default)", "home.example.org", "<new entry>"}));
        EXPECT_EQ(edit(w, loginDomain)->text(), "home.example.org");
        EXPECT_EQ(edit(w, loginUsername)->text(), "bob");
        // Right after opening no row is picked and nothing is edited, so Select, Remove, Save and
        // Login all start disabled.
        for (int id : {loginSelect, loginRemove, loginSave, loginLogin})
            EXPECT_FALSE(enabled(w, id)) << id;
        EXPECT_EQ(QApplication::focusWidget(), control(w, loginUsername));
        // Picking a row alone enables Select and Remove; Login waits until Select has copied the
        // row into the fields, and Save stays off because nothing was typed.
        pickLine(w, 0);
        EXPECT_TRUE(enabled(w, loginSelect));
        EXPECT_TRUE(enabled(w, loginRemove));
        EXPECT_FALSE(enabled(w, loginLogin));
        click(w, loginSelect);
        EXPECT_EQ(edit(w, loginDomain)->text(), "sip.example.net");
        EXPECT_TRUE(enabled(w, loginLogin));
        EXPECT_FALSE(enabled(w, loginSave));
        click(w, loginLogin);
    });
    // Login ends the dialog with 1, and the chosen account carries the stored password as well as
    // the domain.
    EXPECT_EQ(result, 1);
    const _sipserveraccount_t chosen = chosenAccount(*d);
    EXPECT_EQ(field(chosen.domain), "sip.example.net");
    EXPECT_EQ(field(chosen.password), "s3cret");
}

TEST_F(LoginTest, ProviderEntryHidesItsCredentialsAndCannotBeRemoved)
{
    writeList(u"sipservers.txt", {office, provider});
    auto d = dialog();
    runModal(*d, [&](HWND w) {
        pickLine(w, 1);
        EXPECT_TRUE(enabled(w, loginSelect));
        // Remove stays disabled for the provider row although Select works.
        EXPECT_FALSE(enabled(w, loginRemove));
        click(w, loginSelect);
        EXPECT_EQ(edit(w, loginRegistrar)->text(), "reg.zavoly.net");
        EXPECT_EQ(edit(w, loginDomain)->text(), "voip.zavoly.net");
        EXPECT_TRUE(edit(w, loginUsername)->text().isEmpty());
        EXPECT_TRUE(edit(w, loginPassword)->text().isEmpty());
        // All four fields are locked once the provider row is selected, so nothing in it can be
        // edited.
        for (int id : {loginRegistrar, loginDomain, loginUsername, loginPassword})
            EXPECT_FALSE(enabled(w, id)) << id;
        click(w, loginRemove);  // disabled: nothing happens
        click(w, loginLogin);
    });
    // The file still holds both records with the default index writeList used, 0.
    expectFile({office, provider}, 0);
    EXPECT_EQ(field(chosenAccount(*d).password), "pr0v1ded");  // taken unchanged, never shown
}

TEST_F(LoginTest, PasswordNeverShowsItsText)
{
    writeList(u"sipservers.txt", {office});
    auto d = dialog();
    runModal(*d, [&](HWND w) {
        QLineEdit* password = edit(w, loginPassword);
        // Checked before any click: the first record's password is in the field from the start but
        // displayed masked.
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        EXPECT_EQ(password->text(), "s3cret");
        EXPECT_FALSE(password->displayText().contains("s3cret"));
    });
}

TEST_F(LoginTest, SavedNewEntryIsStoredWithDefaultsAndCancelKeepsIt)
{
    writeList(u"sipservers.txt", {office, home});
    auto d = dialog();
    intptr_t result = runModal(*d, [&](HWND w) {
        // Row 2 is <new entry> because the list holds two records; the double click leaves the
        // fields empty.
        pickLine(w, 2, true);  // "<new entry>"
        EXPECT_TRUE(edit(w, loginDomain)->text().isEmpty());
        EXPECT_FALSE(enabled(w, loginLogin));
        typeInto(w, loginRegistrar, "pbx.example.com");
        // A registrar alone does not enable Save; the domain is what turns it on.
        EXPECT_FALSE(enabled(w, loginSave));
        typeInto(w, loginDomain, "example.com");
        EXPECT_TRUE(enabled(w, loginSave));
        typeInto(w, loginUsername, "carol");
        typeInto(w, loginPassword, "pa55word");
        // Ticks the default box, so the saved entry takes the default mark from office.
        QTest::mouseClick(control(w, loginDefault), Qt::LeftButton);
        click(w, loginSave);
        // The new entry is added after the existing records and before <new entry>; once saved,
        // Save turns off and Login on.
        EXPECT_EQ(lines(w), QStringList({"sip.example.net", "home.example.org", "example.com (default)", "<new entry>"}));
        EXPECT_FALSE(enabled(w, loginSave));
        EXPECT_TRUE(enabled(w, loginLogin));
        click(w, loginCancel);
    });
    // Cancel ends with 2, yet the entry saved before it stays in the file and in the store.
    EXPECT_EQ(result, 2);
    expectFile({office, home, sipAccount(u"example.com", u"carol", u"pa55word", u"pbx.example.com")}, 2);
    std::u16string kept;
    // The password is also filed in the credential store under domain and username.
    EXPECT_TRUE(store->lookup(u"example.com", u"carol", kept));
    EXPECT_EQ(kept, u"pa55word");
}

TEST_F(LoginTest, SaveOfAnExistingDomainReplacesItAndShowsTheLastEntry)
{
    writeList(u"sipservers.txt", {office, home});
    // Preselecting office fills the fields with it, so Save finds its domain already in the list.
    auto d = dialog(u"sip.example.net");
    runModal(*d, [&](HWND w) {
        typeInto(w, loginRegistrar, "edge.example.net");
        click(w, loginSave);
        // After the save the fields show the last record, home.example.org, not the one just
        // saved.
        EXPECT_EQ(edit(w, loginDomain)->text(), "home.example.org");
    });
    // Only the registrar changes; the record keeps its place and the default stays 0.
    _sipserveraccount_t changed = office;
    wideCopy(changed.registration_server, u"edge.example.net");
    expectFile({changed, home}, 0);
}

// One row of the remove table: default index before, row clicked, default index expected after,
// and the record index that leaves the file.
struct RemoveCase {
    const char* name;
    int defaultBefore;
    int line;
    int defaultAfter;
    int removedIndex;  // -1: nothing removed
};

TEST_F(LoginTest, RemoveWritesTheListAtOnceAndMovesTheDefaultMark)
{
    // With office, home and third.example: removing the default at 2 moves the mark to 0; removing
    // office at 0 under default 1 keeps index 1, which is now third.example; removing 2 under
    // default 0 keeps 0; clicking <new entry> at row 3 removes nothing but still rewrites the file
    // with default 1.
    const RemoveCase cases[] = {
        {"the default entry: entry 0 becomes default", 2, 2, 0, 2},
        {"above the default: the index stays, the mark passes on", 1, 0, 1, 0},
        {"below the default", 0, 2, 0, 2},
        {"<new entry>: nothing removed, the file written all the same", 1, 3, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeList(u"sipservers.txt", {office, home, sipAccount(u"third.example", u"x", u"y", u"third.example")},
                  c.defaultBefore);
        auto d = dialog();
        runModal(*d, [&](HWND w) {
            pickLine(w, c.line);
            // The mouse click goes through the button as a user's would.
            QTest::mouseClick(control(w, loginRemove), Qt::LeftButton);
            // For the <new entry> row the Remove command is also sent straight to the dialog as a
            // click message, so its handler runs on that row whatever the button's state.
            if (c.removedIndex < 0)
                SendMessage(w, WM_COMMAND, MAKEWPARAM(loginRemove, BN_CLICKED), 0);
            // Cancel closes the dialog without Save ever being clicked, so the Remove click alone
            // must have written the file compared below.
            click(w, loginCancel);
        });
        // Expected records: the three written above, less the one at removedIndex.
        std::vector<_sipserveraccount_t> left = {office, home, sipAccount(u"third.example", u"x", u"y", u"third.example")};
        if (c.removedIndex >= 0)
            left.erase(left.begin() + c.removedIndex);
        SipServerAccountList expected;
        expected.setCredentialStore(store.get());
        expected.setFile(u"expected.txt");
        for (const auto& r : left)
            expected.add(r);
        expected.setDefault(c.defaultAfter);
        ASSERT_EQ(expected.save(), 1);
        EXPECT_TRUE(sameList(fileBytes(path("sipservers.txt")), fileBytes(path("expected.txt"))));
    }
}

TEST_F(LoginTest, FullListRefusesAFifthAccountAndLosesNone)
{
    // Four records fill the list; the default mark starts on the last.
    const _sipserveraccount_t fourth = sipAccount(u"four.example", u"d", u"dd", u"four.example");
    writeList(u"sipservers.txt", {office, provider, home, fourth}, 3);
    // The file's bytes before the dialog opens, to prove afterwards that nothing changed.
    const std::string before = fileBytes(path("sipservers.txt"));
    auto d = dialog();
    runModal(*d, [&](HWND w) {
        // Row 4 is <new entry> after the four records.
        pickLine(w, 4, true);
        typeInto(w, loginRegistrar, "five.example");
        typeInto(w, loginDomain, "five.example");
        // Default is ticked for the fifth account, so the refused save must not move the mark
        // either.
        QTest::mouseClick(control(w, loginDefault), Qt::LeftButton);
        click(w, loginSave);
        // The refused save leaves the fields on the last stored record and the list at four
        // records plus <new entry>.
        EXPECT_EQ(edit(w, loginDomain)->text(), "four.example");
        EXPECT_EQ(listOf(w)->count(), 5);
    });
    // Neither the fifth account nor the ticked default reached the file.
    EXPECT_TRUE(sameList(fileBytes(path("sipservers.txt")), before));
}

TEST_F(LoginTest, LoginWithAnUnsavedNewDomainEndsWithItWithoutStoringIt)
{
    writeList(u"sipservers.txt", {office});
    const std::string before = fileBytes(path("sipservers.txt"));
    auto d = dialog();
    intptr_t result = runModal(*d, [&](HWND w) {
        // Row 1 is <new entry> after office; the typed fields describe an account that is not in
        // the list.
        pickLine(w, 1, true);
        typeInto(w, loginRegistrar, "new.example");
        typeInto(w, loginDomain, "new.example");
        typeInto(w, loginUsername, "dave");
        typeInto(w, loginPassword, "pw");
        // Picking office afterwards only selects the row; without Select the typed fields are
        // kept.
        pickLine(w, 0);
        EnableWindow(control(w, loginLogin), true);  // as after a choice
        click(w, loginLogin);
    });
    // getAccount returns the typed domain with the default codec list and expiry filled in, while
    // the file stays as it was.
    EXPECT_EQ(result, 1);
    const _sipserveraccount_t chosen = chosenAccount(*d);
    EXPECT_EQ(field(chosen.domain), "new.example");
    EXPECT_EQ(field(chosen.codec_list), "PCMU;PCMA");
    EXPECT_EQ(chosen.reg_expiry, 1800);
    EXPECT_TRUE(sameList(fileBytes(path("sipservers.txt")), before));
}

TEST_F(LoginTest, DamagedListOpensEmptyAndIsKeptAsBad)
{
    // Text that does not parse as an account list.
    const std::string damaged = "this is not an account list, but somebody's notes\n";
    { std::ofstream(path("sipservers.txt"), std::ios::binary) << damaged; }
    auto d = dialog();
    runModal(*d, [&](HWND w) {
        // The list opens with only the <new entry> row, its fields empty and editable.
        EXPECT_EQ(lines(w), QStringList({"<new entry>"}));
        EXPECT_TRUE(edit(w, loginDomain)->isEnabled());
        EXPECT_TRUE(edit(w, loginDomain)->text().isEmpty());
    });
    // The unreadable file is kept as sipservers.txt.bad with its exact bytes.
    EXPECT_TRUE(sameBytes(fileBytes(path("sipservers.txt.bad")), damaged));
}

TEST_F(LoginTest, PastedTextIsCutToTheRecordsFieldSizes)
{
    // 10000 characters is far beyond every field limit the dialog sets.
    const QString flood = QString(10000, QChar('x'));
    QApplication::clipboard()->setText(flood);
    auto d = dialog();
    runModal(*d, [&](HWND w) {
        for (int id : {loginRegistrar, loginDomain, loginUsername, loginPassword}) {
            // Each field gets focus and Ctrl+V, so the paste passes through that field's own
            // length limit.
            control(w, id)->setFocus();
            QTest::keyClick(control(w, id), Qt::Key_V, Qt::ControlModifier);
        }
        // The domain field holds exactly serverChars characters after the paste.
        EXPECT_EQ(edit(w, loginDomain)->text().size(), LoginDialog::serverChars);
        // No account file exists before this test, so the save leaves it holding this one record.
        click(w, loginSave);
    });
    SipServerAccountList saved;
    saved.setCredentialStore(store.get());
    saved.setFile(u"sipservers.txt");
    // Loads the saved file apart from the dialog to check the stored field lengths.
    ASSERT_EQ(saved.load(), 1);
    ASSERT_EQ(saved.count(), 1);
    const _sipserveraccount_t& a = *saved.item(0);
    // Domain and registrar are cut to serverChars, username and password to nameChars.
    EXPECT_EQ(wideLength(a.domain), size_t(LoginDialog::serverChars));
    EXPECT_EQ(wideLength(a.registration_server), size_t(LoginDialog::serverChars));
    EXPECT_EQ(wideLength(a.username), size_t(LoginDialog::nameChars));
    EXPECT_EQ(wideLength(a.password), size_t(LoginDialog::nameChars));
    EXPECT_EQ(field(a.auth_scheme), "Digest");  // the neighbouring field is intact
}

}  // namespace
