// The contacts dialog on a real contacts.txt in a temporary folder, through both pages.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include "PhoneTest.h"
#include "Records.h"
#include "core/oxText.h"
#include "ui/phone/ContactsDialog.h"

namespace {

// Fixed records shared by the tests, each with one to three phones.
const _contact_t anna = contact(u"Anna Berg", {{PhoneKind::Mobile, u"+4917612345678"}, {PhoneKind::Home, u"03012345"}});
const _contact_t ben = contact(u"Ben Okafor", {{PhoneKind::Work, u"0891234567"}});
const _contact_t chloe = contact(u"Chloé Martin", {{PhoneKind::Home, u"0033145678901"}, {PhoneKind::Mobile, u"0033612345678"},
                                                    {PhoneKind::Work, u"0033198765432"}});

class ContactsTest : public PhoneTest {
protected:
    // Writes through ContactList itself, so expected files use exactly the format the dialog
    // writes. save() must return 1.
    void writeList(const char16_t* file, const std::vector<_contact_t>& records)
    {
        ContactList list;
        list.setFile(file);
        for (const auto& r : records)
            list.add(r);
        ASSERT_EQ(list.save(), 1);
    }
    // Writes the expected records the same way and compares the dialog's contacts.txt with the
    // result.
    void expectFile(const std::vector<_contact_t>& records)
    {
        writeList(u"expected.txt", records);
        EXPECT_TRUE(sameList(fileBytes(path("contacts.txt")), fileBytes(path("expected.txt"))));
    }
};

QWidget* on(HWND dialog, int id) { return dialog->findChild<QWidget*>(QString::number(id)); }
QListWidget* names(HWND w) { return qobject_cast<QListWidget*>(on(w, contactsNames)); }
QLineEdit* edit(HWND w, int id) { return qobject_cast<QLineEdit*>(on(w, id)); }

void press(HWND w, int id)
{
    QWidget* button = on(w, id);
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Home selects item 0 (shown as "---"), then Down moves int(kind) times. The combo box's order
// must therefore follow the enum's values.
void chooseKind(HWND w, int phone, PhoneKind kind)
{
    QWidget* combo = on(w, contactsKind0 + phone);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < int(kind); ++i)
        QTest::keyClick(combo, Qt::Key_Down);
}


void pickName(HWND w, int row, bool twice = false) { pickRow(names(w), row, twice); }

QStringList shownNames(HWND w)
{
    QStringList out;
    for (int i = 0; i < names(w)->count(); ++i)
        out << names(w)->item(i)->text();
    return out;
}

TEST_F(ContactsTest, AddEditAndRemoveThroughThePagesWriteTheFileAtOnce)
{
    writeList(u"contacts.txt", {anna, ben});
    // The second argument 1 opens the dialog on the list page. These tests pass 0 to start on the
    // add page.
    ContactsDialog dialog(u"contacts.txt", 1, nullptr);
    // Ben with his only number changed, which is the record expected after the edit.
    _contact_t benMoved = ben;
    setNumber(benMoved.phones[0], u"0897654321");
    intptr_t result = runModal(dialog, [&](HWND w) {
        EXPECT_EQ(shownNames(w), QStringList({"Anna Berg", "Ben Okafor"}));
        // On the list page the list button is off, and editing stays off until a name is picked.
        EXPECT_FALSE(on(w, contactsListButton)->isEnabled());
        EXPECT_TRUE(on(w, contactsAddButton)->isEnabled());
        EXPECT_FALSE(on(w, contactsEdit)->isEnabled());
        // A new contact on the add page.
        press(w, contactsAddButton);
        EXPECT_TRUE(on(w, contactsListButton)->isEnabled());
        EXPECT_FALSE(on(w, contactsAddButton)->isEnabled());
        typeInto(w, contactsName, QString::fromStdU16String(chloe.name));
        typeInto(w, contactsNumber0, "0033145678901");
        EXPECT_FALSE(on(w, contactsCallNow0)->isEnabled());  // kind "---"
        chooseKind(w, 0, PhoneKind::Home);
        EXPECT_TRUE(on(w, contactsCallNow0)->isEnabled());
        typeInto(w, contactsNumber0 + 1, "0033612345678");
        chooseKind(w, 1, PhoneKind::Mobile);
        typeInto(w, contactsNumber0 + 2, "0033198765432");
        chooseKind(w, 2, PhoneKind::Work);
        EXPECT_TRUE(on(w, contactsSave)->isEnabled());
        press(w, contactsSave);
        // Save turns off once the record is written, until something changes again.
        EXPECT_FALSE(on(w, contactsSave)->isEnabled());
        expectFile({anna, ben, chloe});
        // Edit the second contact: saving under the same name replaces it in place.
        press(w, contactsListButton);
        EXPECT_EQ(shownNames(w), QStringList({"Anna Berg", "Ben Okafor", "Chloé Martin"}));
        pickName(w, 1);
        EXPECT_TRUE(on(w, contactsEdit)->isEnabled());
        press(w, contactsEdit);
        EXPECT_EQ(edit(w, contactsName)->text(), "Ben Okafor");
        // The edit page shows the stored kind by name.
        EXPECT_EQ(qobject_cast<QComboBox*>(on(w, contactsKind0))->currentText(), "Work");
        typeInto(w, contactsNumber0, "0897654321");
        press(w, contactsSave);
        expectFile({anna, benMoved, chloe});
        // Remove the second of three.
        press(w, contactsListButton);
        pickName(w, 1);
        press(w, contactsRemove);
        EXPECT_EQ(shownNames(w), QStringList({"Anna Berg", "Chloé Martin"}));
        expectFile({anna, chloe});
        press(w, contactsClose);
    });
    EXPECT_EQ(result, 1);
}

TEST_F(ContactsTest, CallNowHandsTheContactAndPhoneToTheMainWindow)
{
    writeList(u"contacts.txt", {anna, ben, chloe});
    ContactsDialog dialog(u"contacts.txt", 1, nullptr);
    intptr_t result = runModal(dialog, [&](HWND w) {
        pickName(w, 2, true);  // double click opens it on the add page
        EXPECT_EQ(edit(w, contactsName)->text(), "Chloé Martin");
        // Chloé has three phones, so the fourth slot's call button stays off.
        EXPECT_FALSE(on(w, contactsCallNow0 + 3)->isEnabled());
        press(w, contactsCallNow0 + 2);
    });
    // Call Now closes the dialog and leaves the chosen contact and phone index in public members.
    EXPECT_EQ(result, contactsCallNow);
    EXPECT_EQ(dialog.selectedPhone, 2);
    EXPECT_EQ(numberOf(dialog.workContact.phones[dialog.selectedPhone]), u"0033198765432");
    EXPECT_EQ(std::u16string(wideView(dialog.workContact.name)), u"Chloé Martin");
    expectFile({anna, ben, chloe});
}

TEST_F(ContactsTest, AddToContactsPrefillsTheTypedNumberAndCallsItUnsaved)
{
    const _contact_t typed = contact(u"0301234567", {{PhoneKind::Home, u"0301234567"}});
    ContactsDialog dialog(u"contacts.txt", 0, &typed);
    intptr_t result = runModal(dialog, [&](HWND w) {
        EXPECT_EQ(edit(w, contactsName)->text(), "0301234567");
        EXPECT_EQ(qobject_cast<QComboBox*>(on(w, contactsKind0))->currentText(), "Home");
        EXPECT_TRUE(on(w, contactsSave)->isEnabled());
        press(w, contactsCallNow0);
    });
    EXPECT_EQ(result, contactsCallNow);
    EXPECT_EQ(dialog.selectedPhone, 0);
    EXPECT_EQ(fileBytes(path("contacts.txt")), "");  // never saved
    ContactsDialog escaped(u"contacts.txt", 1, nullptr);
    // Escape ends the dialog with 2.
    EXPECT_EQ(runModal(escaped, [](HWND w) { QTest::keyClick(w, Qt::Key_Escape); }), 2);
}

TEST_F(ContactsTest, FullListRefusesTheHundredAndFirstWithoutLosingAny)
{
    std::vector<_contact_t> hundred;
    // kCapacity records fill the list. The dialog is then expected to show 100 names and to refuse
    // one more.
    for (int i = 0; i < ContactList::kCapacity; ++i) {
        std::u16string name = u"Contact " + wideFromNarrow(std::to_string(i));
        hundred.push_back(contact(name.c_str(), {{PhoneKind::Mobile, u"0170000000"}}));
    }
    writeList(u"contacts.txt", hundred);
    ContactsDialog dialog(u"contacts.txt", 0, nullptr);
    runModal(dialog, [&](HWND w) {
        typeInto(w, contactsName, "One Too Many");
        typeInto(w, contactsNumber0, "0171111111");
        chooseKind(w, 0, PhoneKind::Mobile);
        press(w, contactsSave);
        press(w, contactsListButton);
        EXPECT_EQ(names(w)->count(), 100);
        EXPECT_FALSE(shownNames(w).contains("One Too Many"));
    });
    // The file must still hold exactly the full list, so nothing was dropped to make room.
    expectFile(hundred);
}

TEST_F(ContactsTest, PageDownScrollsTheListByAPage)
{
    std::vector<_contact_t> thirty;
    for (int i = 0; i < 30; ++i) {
        std::u16string name = u"Person " + wideFromNarrow(std::to_string(100 + i));
        thirty.push_back(contact(name.c_str(), {{PhoneKind::Home, u"040123"}}));
    }
    writeList(u"contacts.txt", thirty);
    ContactsDialog dialog(u"contacts.txt", 1, nullptr);
    runModal(dialog, [&](HWND w) {
        HWND list = on(w, contactsNames);
        QListWidget* view = names(w);
        // The number of whole rows the viewport shows. Page Down must move the top row down by
        // that many.
        int rows = view->viewport()->height() / view->sizeHintForRow(0);
        ASSERT_GT(rows, 3);
        // The top row is read through the list-box message on the list's handle.
        EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 0);
        QTest::keyClick(list, Qt::Key_PageDown);
        EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), rows);
    });
}

TEST_F(ContactsTest, DamagedFileOpensEmptyAndIsKeptAsBad)
{
    // 7000 repeated bytes that do not form a valid list.
    const std::string damaged(7000, '\x5a');
    { std::ofstream(path("contacts.txt"), std::ios::binary) << damaged; }
    ContactsDialog dialog(u"contacts.txt", 1, nullptr);
    runModal(dialog, [&](HWND w) { EXPECT_EQ(names(w)->count(), 0); });
    // The damaged content is kept byte for byte under the .bad name.
    EXPECT_TRUE(sameBytes(fileBytes(path("contacts.txt.bad")), damaged));
}

TEST_F(ContactsTest, PastedTextIsCutToTheRecordsFieldSizes)
{
    // 10000 characters, far more than either field takes, are pasted into the name field and the
    // first number field.
    QApplication::clipboard()->setText(QString(10000, QChar('7')));
    ContactsDialog dialog(u"contacts.txt", 0, nullptr);
    runModal(dialog, [&](HWND w) {
        for (int id : {int(contactsName), int(contactsNumber0)}) {
            on(w, id)->setFocus();
            QTest::keyClick(on(w, id), Qt::Key_V, Qt::ControlModifier);
        }
        chooseKind(w, 0, PhoneKind::Mobile);
        press(w, contactsSave);
    });
    ContactList saved;
    saved.setFile(u"contacts.txt");
    ASSERT_EQ(saved.load(), 1);
    ASSERT_EQ(saved.count(), 1);
    // The stored lengths must equal the add page's limits exactly, so the pasted text is cut, not
    // refused.
    EXPECT_EQ(wideLength(saved.item(0)->name), size_t(ContactsAddPage::nameChars));
    EXPECT_EQ(numberOf(saved.item(0)->phones[0]).size(), size_t(ContactsAddPage::numberChars));
    EXPECT_EQ(saved.item(0)->phones[0].kind, uint8_t(PhoneKind::Mobile));
}

}  // namespace
