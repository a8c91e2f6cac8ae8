// The first-time, about and message dialogs.
#include <QFontMetrics>
#include <QLabel>

#include "PhoneTest.h"
#include "ui/phone/AboutDialog.h"
#include "ui/phone/FirstTimeDialog.h"
#include "ui/phone/MessageDialog.h"

namespace {

using SmallDialogTest = PhoneTest;

// Three separate dialogs, because each modal run ends one: Test gives 11, OK gives 1, and Escape
// leaves it open, which runModal reports as leftOpen.
TEST_F(SmallDialogTest, FirstTimeEndsWith11ForTestAnd1ForOkAndIgnoresEscape)
{
    {
        FirstTimeDialog dialog;
        EXPECT_EQ(runModal(dialog, [](HWND w) { click(w, firstTimeTest); }), 11);
    }
    {
        FirstTimeDialog dialog;
        EXPECT_EQ(runModal(dialog, [](HWND w) { click(w, firstTimeOk); }), 1);
    }
    {
        FirstTimeDialog dialog;
        EXPECT_EQ(runModal(dialog, [](HWND w) { QTest::keyClick(w, Qt::Key_Escape); }), leftOpen);
    }
}

TEST_F(SmallDialogTest, AboutShowsTheProgramVersion)
{
    AboutDialog dialog;
    QString shown;
    intptr_t result = runModal(dialog, [&](HWND w) {
        // The label is read while the dialog is open, before OK ends it with 1.
        shown = qobject_cast<QLabel*>(control(w, aboutVersion))->text();
        click(w, aboutOk);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shown.toStdString(), "ZAVOLY Version 1.2.1.3");
    // A fresh dialog ends with 2 on Escape.
    AboutDialog escaped;
    EXPECT_EQ(runModal(escaped, [](HWND w) { QTest::keyClick(w, Qt::Key_Escape); }), 2);
}

// One row of the button-set table: which optional buttons show, the OK button's text, the control
// clicked and the result expected.
struct ButtonSetCase {
    int buttonSet;
    bool noShown, cancelShown;
    const char* okText;
    int pressed;  // control the user clicks, or 0 for Escape
    intptr_t result;
};

TEST_F(SmallDialogTest, MessageButtonSetsShowTheirButtonsAndEndWithTheOnePressed)
{
    // No ends with 7 and Cancel with 2; in the set with No, Yes and Cancel the OK button reads Yes
    // and still ends with 1; the raw set 7 is expected to behave like messageButtonsNoOkCancel.
    const ButtonSetCase cases[] = {
        {messageButtonsOk, false, false, "OK", messageOk, 1},
        {messageButtonsOk, false, false, "OK", 0, 2},  // Escape although "Cancel" is hidden
        {messageButtonsOkCancel, false, true, "OK", messageCancel, 2},
        {messageButtonsNoOkCancel, true, true, "OK", messageNo, 7},
        {messageButtonsNoYesCancel, true, true, "Yes", messageOk, 1},
        {7, true, true, "OK", messageNo, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.buttonSet << " pressing " << c.pressed);
        MessageDialog dialog(u"Question", u"Go on?", c.buttonSet);
        intptr_t result = runModal(dialog, [&](HWND w) {
            EXPECT_EQ(control(w, messageNo)->isVisible(), c.noShown);
            EXPECT_EQ(control(w, messageCancel)->isVisible(), c.cancelShown);
            // OK shows in every set; only its text changes.
            EXPECT_TRUE(control(w, messageOk)->isVisible());
            EXPECT_EQ(GetWindowText(control(w, messageOk)), QString(c.okText).toStdU16String());
            if (c.pressed)
                click(w, c.pressed);
            else
                QTest::keyClick(w, Qt::Key_Escape);
        });
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(SmallDialogTest, MessageWithoutTitleKeepsTheTemplateCaption)
{
    // Null title and text leave the template's caption and an empty message label.
    MessageDialog untitled(nullptr, nullptr, messageButtonsOk);
    QString caption, text;
    runModal(untitled, [&](HWND w) {
        caption = w->windowTitle();
        text = qobject_cast<QLabel*>(control(w, messageText))->text();
    });
    EXPECT_EQ(caption.toStdString(), "ZAVOLY Message");
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(SmallDialogTest, RegistrationFailureOf403IsShownWhole)
{
    // The reason text is loaded from the string resources and must read Forbidden before the
    // message is built around it.
    oxStr reason = oxStr::loadString(nullptr, 10403);
    ASSERT_EQ(std::u16string(reason.view()), u"Forbidden");
    // The message uses \r\n breaks and three blank lines before the advice, all of which the
    // wrapped label must hold.
    std::u16string message = u"Registration failed with the following error\r\n'" + std::u16string(reason.view()) +
                             u"'.\r\n\r\n\r\nYour credentials are invalid. Please check the spelling of your username and "
                             u"password. ";
    // A shown owner window wrapped in oxWindow gives showMessage an owner; it is detached once the
    // box has closed.
    QWidget owner;
    oxWindow ownerObject;
    owner.setGeometry(10, 10, 200, 300);
    owner.show();
    ownerObject.attach(&owner);
    QString title;
    bool fits = false;
    // Queued before showMessage, so it runs inside the box's modal loop, where the box is the
    // active modal widget.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        auto* label = qobject_cast<QLabel*>(control(box, messageText));
        QFontMetrics metrics(label->font());
        // The label text is wrapped within the label's contents rectangle; fits is true only if
        // the bounding rectangle stays inside it.
        QRect needed = metrics.boundingRect(label->contentsRect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                                            label->text());
        fits = label->contentsRect().contains(needed);
        EXPECT_TRUE(label->text().contains("Forbidden"));
        EXPECT_TRUE(label->text().endsWith("password. "));
        click(box, messageOk);
    });
    // showMessage blocks until the timer's click on OK, with theme 1 applied.
    intptr_t result = showMessage(&owner, themeByIndex(1), u"ZAVOLY - Registration", message.c_str(), messageButtonsOk);
    ownerObject.detach();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(title.toStdString(), "ZAVOLY - Registration");
    EXPECT_TRUE(fits);
}

}  // namespace
