// The keypad filters on the phone window's template: typed keys become clicks of the keypad
// buttons, the number field never edits itself.
#include <QClipboard>
#include <QLineEdit>

#include <memory>

#include "GuiTest.h"
#include "ui/framework/oxControl.h"

namespace {

// The keypad controls given oxButtonCtl wrappers when the dialog initialises.
constexpr int subclassedButtons[] = {1011, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009,
                                     1010, 1013, 1012, 1017, 1023, 1024, 1015, 1016};

// The phone window's template, shown modeless, its keypad subclassed as the phone does it.
class PhoneWindow : public RecordingDialog {
public:
    // On WM_INITDIALOG, wraps each listed button and attaches the number field, once the controls
    // exist. Every message returns 0.
    PhoneWindow() : RecordingDialog(103)
    {
        onMessage = [this](HWND w, UINT msg, WPARAM, LPARAM) -> LRESULT {
            if (msg == WM_INITDIALOG) {
                for (int buttonId : subclassedButtons)
                    buttons.push_back(std::make_unique<oxButtonCtl>(GetDlgItem(w, buttonId)));
                numberField.attach(GetDlgItem(w, keypadNumberField));
                return 0;
            }
            return 0;
        };
    }
    // The wrappers are owned here and live as long as the PhoneWindow.
    std::vector<std::unique_ptr<oxButtonCtl>> buttons;
    oxEditCtl numberField;
};

class KeypadTest : public GuiTest {
protected:
    // Creates, shows and activates the phone window, then waits for it to be active so key events
    // reach it. Then it focuses the number field and clears the recorded messages, so only the
    // test's own input is checked.
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_NE(phone.create(nullptr), 0);
        window = phone.handle();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        field = static_cast<QLineEdit*>(GetDlgItem(window, keypadNumberField));
        SetFocus(field);
        phone.messages.clear();
    }
    // Skipped when a test has already destroyed the window and cleared the pointer.
    void TearDown() override
    {
        if (window && IsWindow(window)) {
            DestroyWindow(window);
            delete window;
        }
    }
    // Recorded commands as (id, code) pairs, in arrival order, for comparison with clicked.
    std::vector<std::pair<int, int>> clicks() const
    {
        std::vector<std::pair<int, int>> out;
        for (auto [id, code] : phone.commands())
            out.emplace_back(id, code);
        return out;
    }
    // The list expected when each id sends one BN_CLICKED, in the given order.
    static std::vector<std::pair<int, int>> clicked(std::initializer_list<int> ids)
    {
        std::vector<std::pair<int, int>> out;
        for (int id : ids)
            out.emplace_back(id, BN_CLICKED);
        return out;
    }

    PhoneWindow phone;
    HWND window = nullptr;
    QLineEdit* field = nullptr;
};

TEST_F(KeypadTest, TypingADigitClicksItsKeyOnce)
{
    QTest::keyClick(field, Qt::Key_5);
    EXPECT_EQ(clicks(), clicked({1006}));
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(KeypadTest, EveryDialCharacterClicksItsKey)
{
    QTest::keyClicks(field, "1234567890*#");
    // Digits 1 to 9 click 1002 to 1010, 0 clicks 1011, * clicks 1012 and # clicks 1013. Each
    // character clicks exactly once.
    EXPECT_EQ(clicks(), clicked({1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013}));
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(KeypadTest, ALetterClicksNothing)
{
    // Neither a letter nor + is a dial character, so neither sends a command nor reaches the
    // field.
    QTest::keyClick(field, Qt::Key_A);
    QTest::keyClick(field, Qt::Key_Plus);
    EXPECT_TRUE(clicks().empty());
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(KeypadTest, PasteAndTheRightButtonDoNothing)
{
    // Ctrl+V, Shift+Insert and WM_PASTE are all tried. None of them fills the field, and the right
    // click opens no popup menu.
    QGuiApplication::clipboard()->setText("0891234");
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);
    SendMessage(field, WM_PASTE, 0, 0);
    QTest::mouseClick(field, Qt::RightButton);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(clicks().empty());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(KeypadTest, DeleteKeyUpAndBackspaceBothClickC)
{
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClick(field, Qt::Key_Backspace);
    // Delete and Backspace each click keypadDelete once, so the field never deletes text on its
    // own.
    EXPECT_EQ(clicks(), clicked({keypadDelete, keypadDelete}));
}

struct CaretKey {
    Qt::Key key;
    int clicks;
};

void PrintTo(const CaretKey& c, std::ostream* out) { *out << "key " << int(c.key); }

class CaretKeys : public KeypadTest, public ::testing::WithParamInterface<CaretKey> {};

// The key is tried on the field, then released on keypad button 1006. Both give one click of the
// mapped key, so the release alone triggers it on a subclassed button.
TEST_P(CaretKeys, ClickTheirKeyFromTheFieldAndFromAKeypadButton)
{
    QTest::keyClick(field, GetParam().key);
    EXPECT_EQ(clicks(), clicked({GetParam().clicks}));
    phone.messages.clear();
    QWidget* five = GetDlgItem(window, 1006);
    QTest::keyRelease(five, GetParam().key);
    EXPECT_EQ(clicks(), clicked({GetParam().clicks}));
}

// Up acts like Left, Down like Right, and End hangs up.
INSTANTIATE_TEST_SUITE_P(Keys, CaretKeys,
                         ::testing::Values(CaretKey{Qt::Key_End, keypadHangUp}, CaretKey{Qt::Key_Left, keypadLeft},
                                           CaretKey{Qt::Key_Up, keypadLeft}, CaretKey{Qt::Key_Right, keypadRight},
                                           CaretKey{Qt::Key_Down, keypadRight}));

TEST_F(KeypadTest, ReturnKeyUpClicksTheMissingOkAndTheDialogGetsItsDefaultCommand)
{
    QTest::keyClick(field, Qt::Key_Return);
    // The dialog manager turns the press into IDOK; the key-up clicks control 1, which this
    // window lacks.
    EXPECT_EQ(clicks(), clicked({IDOK}));
}

// On a subclassed keypad button, a double click counts as a second BN_CLICKED, with no
// BN_DOUBLECLICKED.
TEST_F(KeypadTest, DoubleClickOnAKeypadButtonGivesTwoClicks)
{
    QWidget* seven = GetDlgItem(window, 1008);
    QTest::mouseClick(seven, Qt::LeftButton);
    QTest::mouseDClick(seven, Qt::LeftButton);
    QTest::mouseRelease(seven, Qt::LeftButton);
    EXPECT_EQ(clicks(), clicked({1008, 1008}));
}

// A button without the keypad wrapper reports the click and then BN_DOUBLECLICKED for the double
// click.
TEST_F(KeypadTest, DoubleClickOnAPlainOwnerDrawnButtonIsOneClickAndADoubleClick)
{
    QWidget* menu = GetDlgItem(window, 1025);  // not subclassed
    QTest::mouseClick(menu, Qt::LeftButton);
    QTest::mouseDClick(menu, Qt::LeftButton);
    QTest::mouseRelease(menu, Qt::LeftButton);
    EXPECT_EQ(clicks(), (std::vector<std::pair<int, int>>{{1025, BN_CLICKED}, {1025, BN_DOUBLECLICKED}}));
}

// A key pressed on a keypad button only moves focus to the number field; the press itself clicks
// nothing.
TEST_F(KeypadTest, AKeyPressedOnAKeypadButtonMovesTheFocusToTheNumberField)
{
    QWidget* three = GetDlgItem(window, 1004);
    SetFocus(three);
    ASSERT_EQ(QApplication::focusWidget(), three);
    QTest::keyPress(three, Qt::Key_3);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_TRUE(clicks().empty());
}

TEST_F(KeypadTest, ControlsDetachWhenTheirWindowsGo)
{
    // Destroying the window detaches every wrapper, leaving their handles null. Clearing the
    // pointer keeps TearDown from destroying it again.
    DestroyWindow(window);
    delete window;
    window = nullptr;
    for (const auto& button : phone.buttons)
        EXPECT_EQ(button->handle(), nullptr);
    EXPECT_EQ(phone.numberField.handle(), nullptr);
}

}  // namespace
