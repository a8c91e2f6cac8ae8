// Dialogs from templates: binding at WM_INITDIALOG, modal results, pages forwarding to their
// dialog, the dialog manager's keys, and the templates themselves.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWindow>

#include "GuiTest.h"
#include "core/oxModule.h"
#include "ui/framework/oxTemplate.h"

namespace {

// A private message number above WM_USER, used only by runModal to start a test's script.
constexpr UINT runScript = WM_USER + 100;

// Runs `script` inside the dialog's modal loop, once it is up.
intptr_t runModal(RecordingDialog& dialog, std::function<void(HWND)> script, HWND parent = nullptr)
{
    // The handler already installed is kept and chained to, so tests that set onMessage before
    // calling runModal still see their messages.
    auto previous = dialog.onMessage;
    dialog.onMessage = [&dialog, script, previous](HWND w, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        // Posting instead of calling the script makes it run from the modal loop after
        // initialization has finished; the handle check keeps a WM_INITDIALOG from another window
        // from posting the script again.
        if (msg == WM_INITDIALOG && w == dialog.handle())
            PostMessage(w, runScript, 0, 0);
        if (msg == runScript) {
            script(w);
            // Returning 1 marks the script message as handled.
            return 1;
        }
        return previous ? previous(w, msg, wp, lp) : 0;
    };
    return dialog.doModal(parent);
}

using DialogTest = GuiTest;

TEST_F(DialogTest, MessagesBeforeInitDialogReachNoObject)
{
    RecordingDialog dialog(102);
    QWidget window;
    oxRegisterWindow(&window, oxWindowKind::Dialog, 102, 0, nullptr);
    // Before WM_INITDIALOG the window is bound to no object, so the message is answered with 0 and
    // nothing is recorded.
    EXPECT_EQ(dialogProc(&window, WM_COMMAND, IDOK, 0), 0);
    EXPECT_TRUE(dialog.messages.empty());
    EXPECT_EQ(oxWindow::fromHandle(&window), nullptr);

    // The LPARAM of WM_INITDIALOG carries the object, and handling it binds the window, which
    // boundAtInit confirms from inside the handler.
    dialogProc(&window, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&dialog));
    ASSERT_EQ(dialog.messages.size(), 1u);
    EXPECT_TRUE(dialog.boundAtInit);
    EXPECT_EQ(dialog.handle(), &window);
    dialogProc(&window, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(dialog.messages.size(), 2u);
    // The binding is ended before `window`, which is declared later and so destroyed first, goes
    // away.
    dialog.detach();
}

TEST_F(DialogTest, ModalDialogSeesInitDialogFirstAndReturnsTheEndDialogValue)
{
    RecordingDialog dialog(102);
    dialog.onMessage = [&](HWND w, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        if (msg == WM_COMMAND && LOWORD(wp) == IDOK) {
            // doModal returns the value passed to EndDialog, here 42.
            EndDialog(w, 42);
            return 1;
        }
        return 0;
    };
    intptr_t result = runModal(dialog, [&](HWND w) { QTest::mouseClick(GetDlgItem(w, IDOK), Qt::LeftButton); });
    EXPECT_EQ(result, 42);
    ASSERT_FALSE(dialog.messages.empty());
    EXPECT_EQ(dialog.messages.front().msg, WM_INITDIALOG);  // WM_SETFONT came earlier and reached no object
    EXPECT_TRUE(dialog.boundAtInit);
    // The click must give exactly one command, the OK button's BN_CLICKED.
    EXPECT_EQ(dialog.commands(), (std::vector<std::pair<int, int>>{{IDOK, BN_CLICKED}}));
}

// A modal dialog takes input from the windows it should: over a shown owner from every other
// window (as Qt's modality does), over the application's hidden owner from none of the windows
// that owner keeps beside it (a service page beside the phone window takes clicks). The clicks go
// through the window system's path, where Qt applies modality.
TEST_F(DialogTest, ModalDialogOverAHiddenOwnerLeavesItsSiblingsUsable)
{
    const struct {
        bool ownerShown;
        bool siblingClicked;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ownerShown ? "shown owner" : "hidden owner");
        QWidget owner;
        oxRegisterWindow(&owner, oxWindowKind::Generic, 0, 0);
        if (c.ownerShown)
            owner.show();
        // The button is a child of the owner but flagged as its own window, so it stands beside
        // the owner as a separate window, placed clear of the dialog.
        auto* sibling = new QPushButton(QStringLiteral("page"), &owner);
        sibling->setWindowFlag(Qt::Window);
        sibling->setGeometry(400, 50, 120, 40);
        sibling->show();
        // The click needs a mapped window; waiting for exposure keeps it from being lost.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sibling));
        bool clicked = false;
        QObject::connect(sibling, &QPushButton::clicked, [&] { clicked = true; });
        RecordingDialog dialog(102);
        runModal(dialog, [&](HWND w) {
            // Clicking through the QWindow instead of the widget sends the event along the window
            // system's path, where Qt applies modality; (60, 20) is the centre of the 120 × 40
            // button.
            QTest::mouseClick(sibling->windowHandle(), Qt::LeftButton, {}, QPoint(60, 20));
            // The dialog is ended in both cases, so the modal loop returns whether the click got
            // through or not.
            EndDialog(w, 1);
        }, &owner);
        EXPECT_EQ(clicked, c.siblingClicked);
    }
}

TEST_F(DialogTest, MissingTemplateGivesMinusOne)
{
    RecordingDialog dialog(9999);
    // An unknown template makes doModal return -1 and create return 0, and no message reaches the
    // object.
    EXPECT_EQ(dialog.doModal(nullptr), -1);
    EXPECT_EQ(dialog.create(nullptr), 0);
    EXPECT_TRUE(dialog.messages.empty());
}

class RecordingPage : public oxPageDialog {
public:
    using oxPageDialog::oxPageDialog;
    // WM_DESTROY is noted and then passed on, so the page's own handling, including its detaching,
    // still runs.
    LRESULT handleMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_DESTROY)
            sawDestroy = true;
        return oxPageDialog::handleMessage(window, msg, wParam, lParam);
    }
    bool sawDestroy = false;
};

TEST_F(DialogTest, PageCommandReachesTheDialogWithThePageHandle)
{
    RecordingDialog dialog(105);
    RecordingPage page(101);
    HWND pageWindow = nullptr;
    dialog.onMessage = [&](HWND w, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        // The page is created while the dialog initializes, so its controls exist before the
        // script clicks them.
        if (msg == WM_INITDIALOG && w == dialog.handle()) {
            EXPECT_NE(page.create(w), 0);
            pageWindow = page.handle();
            ShowWindow(pageWindow, SW_SHOW);
        }
        // Control 1033 lies on the page, yet its command must reach the dialog's handler, carrying
        // the page's window handle.
        if (msg == WM_COMMAND && LOWORD(wp) == 1033) {
            EndDialog(dialog.handle(), 11);
            return 1;
        }
        return 0;
    };
    intptr_t result = runModal(dialog, [&](HWND) { QTest::mouseClick(GetDlgItem(pageWindow, 1033), Qt::LeftButton); });
    EXPECT_EQ(result, 11);
    ASSERT_NE(pageWindow, nullptr);
    auto command = std::find_if(dialog.messages.begin(), dialog.messages.end(),
                                [](const Message& m) { return m.msg == WM_COMMAND; });
    ASSERT_NE(command, dialog.messages.end());
    EXPECT_EQ(command->window, pageWindow);
    EXPECT_EQ(LOWORD(command->wParam), 1033);
    // The page detached itself when its window went with the dialog.
    EXPECT_TRUE(page.sawDestroy);
    EXPECT_EQ(page.handle(), nullptr);
}

struct KeyCase {
    const char* name;
    std::function<void(HWND)> act;
    int expected;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class DialogKeys : public GuiTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeys, EndTheDialogWithTheirCommand)
{
    RecordingDialog dialog(153);
    // Any command ends the dialog with its control id, so the modal result names the command a key
    // produced.
    dialog.onMessage = [&](HWND w, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        if (msg == WM_COMMAND) {
            EndDialog(w, LOWORD(wp));
            return 1;
        }
        return 0;
    };
    EXPECT_EQ(runModal(dialog, GetParam().act), GetParam().expected);
}

// Enter on the edit or on the dialog presses the default OK; Enter on a focused No button gives
// IDNO; Escape and a close request both give IDCANCEL.
INSTANTIATE_TEST_SUITE_P(
    Manager, DialogKeys,
    ::testing::Values(
        KeyCase{"EnterOnTheText", [](HWND w) { QTest::keyClick(GetDlgItem(w, 1073), Qt::Key_Return); }, IDOK},
        KeyCase{"EnterOnTheDialog", [](HWND w) { QTest::keyClick(w, Qt::Key_Enter); }, IDOK},
        KeyCase{"EnterOnAFocusedButton", [](HWND w) {
                    // Focusing No first makes it the button that Enter presses, instead of the
                    // default OK.
                    SetFocus(GetDlgItem(w, IDNO));
                    QTest::keyClick(GetDlgItem(w, IDNO), Qt::Key_Return);
                }, IDNO},
        KeyCase{"Escape", [](HWND w) { QTest::keyClick(w, Qt::Key_Escape); }, IDCANCEL},
        KeyCase{"CloseRequest", [](HWND w) { w->close(); }, IDCANCEL}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(DialogTest, EscapeDoesNothingWhileCancelIsDisabled)
{
    RecordingDialog dialog(153);
    dialog.onMessage = [&](HWND w, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        if (msg == WM_COMMAND) {
            EndDialog(w, LOWORD(wp));
            return 1;
        }
        return 0;
    };
    // With Cancel disabled, Escape produces no command, so the dialog stays open until Return ends
    // it with IDOK.
    intptr_t result = runModal(dialog, [](HWND w) {
        EnableWindow(GetDlgItem(w, IDCANCEL), false);
        QTest::keyClick(w, Qt::Key_Escape);
        QTest::keyClick(w, Qt::Key_Return);
    });
    EXPECT_EQ(result, IDOK);
}

TEST_F(DialogTest, PressOnADisabledControlReachesTheDialogInClientCoordinates)
{
    RecordingDialog dialog(102);
    // The first button release ends the dialog; the press before it is what the test examines.
    dialog.onMessage = [&](HWND w, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_LBUTTONUP)
            EndDialog(w, 1);
        return 0;
    };
    QPoint inCaption;
    runModal(dialog, [&](HWND w) {
        HWND caption = GetDlgItem(w, 1054);
        // Control 1054 is disabled in the template, so its press must go to the dialog instead.
        ASSERT_FALSE(caption->isEnabled());
        inCaption = QPoint(caption->width() / 2, caption->height() / 2);
        QTest::mouseClick(caption, Qt::LeftButton, Qt::NoModifier, inCaption);
    });
    auto down = std::find_if(dialog.messages.begin(), dialog.messages.end(),
                             [](const Message& m) { return m.msg == WM_LBUTTONDOWN; });
    ASSERT_NE(down, dialog.messages.end());
    EXPECT_EQ(down->window, dialog.handle());
    QPoint expected = inCaption;  // the caption bar lies at the dialog's origin
    // The press reaches the dialog with x in the low word and y in the high word of lParam, in the
    // dialog's client coordinates.
    EXPECT_EQ(LOWORD(uintptr_t(down->lParam)), expected.x());
    EXPECT_EQ(HIWORD(uintptr_t(down->lParam)), expected.y());
}

TEST_F(DialogTest, ItemTextAndRectangles)
{
    RecordingDialog dialog(104);
    runModal(dialog, [&](HWND w) {
        // Control 1027 starts empty and takes new text; 1057 holds its text from the template.
        EXPECT_EQ(dialog.getItemText(1027).view(), u"");
        EXPECT_EQ(dialog.setItemText(1027, u"sip.example.org"), 0);
        EXPECT_EQ(dialog.getItemText(1027).view(), u"sip.example.org");
        EXPECT_EQ(dialog.getItemText(1057).view(), u"Login to your IP phone provider");
        RECT r{};
        ASSERT_EQ(dialog.getItemRect(1066, r), 0);
        oxDialogTemplate t;
        ASSERT_TRUE(oxLoadDialogTemplate(104, t));
        // The control's rectangle equals its template position (7, 180) and size (45 × 14) in
        // dialog units, converted to pixels.
        EXPECT_EQ(r, oxUnitsOf(t).toPixels(7, 180, 45, 14));
        dialog.enableItem(1066, false);
        EXPECT_FALSE(GetDlgItem(w, 1066)->isEnabled());
        EndDialog(w, 2);
    });
}

TEST_F(DialogTest, CenterOnPlacesTheWindowInTheMiddle)
{
    RecordingDialog dialog(108);
    runModal(dialog, [&](HWND w) {
        RECT desktop{}, own{};
        oxWindow::desktopRect(desktop);
        dialog.centerOn(nullptr);
        dialog.getWindowRect(own);
        // centerOn(nullptr) centres on the desktop: with a desktop 1920 wide and a window 400
        // wide, left is (1920 − 400) / 2 = 760.
        EXPECT_EQ(own.left, (desktop.right - (own.right - own.left)) / 2);
        EXPECT_EQ(own.top, (desktop.bottom - (own.bottom - own.top)) / 2);
        // moveTo places the window's top-left corner exactly at (10, 20).
        dialog.moveTo({10, 20});
        dialog.getWindowRect(own);
        EXPECT_EQ(own.left, 10);
        EXPECT_EQ(own.top, 20);
        EndDialog(w, 1);
    });
}

// Every template of the program builds, and its controls lie inside it.
class EveryTemplate : public GuiTest, public ::testing::WithParamInterface<int> {};

// Each template builds into a window the size of its dialog units, and every control with an id
// sits where the template puts it, named by its id.
TEST_P(EveryTemplate, BuildsWithItsControlsInside)
{
    oxDialogTemplate t;
    ASSERT_TRUE(oxLoadDialogTemplate(GetParam(), t));
    ASSERT_FALSE(t.controls.empty());
    HWND w = oxBuildDialog(t, nullptr, oxBuiltinProc);
    ASSERT_NE(w, nullptr);
    oxDialogUnits units = oxUnitsOf(t);
    RECT box = units.toPixels(0, 0, t.cx, t.cy);
    EXPECT_EQ(w->width(), box.right);
    EXPECT_EQ(w->height(), box.bottom);
    for (const auto& c : t.controls) {
        // Controls with id -1 cannot be looked up by id, so only their presence in the template
        // counts.
        if (c.id == -1)
            continue;
        HWND control = GetDlgItem(w, c.id);
        ASSERT_NE(control, nullptr) << "control " << c.id;
        // A combo box is placed with the fixed field height instead of the template's height.
        RECT r = units.toPixels(c.x, c.y, c.cx, c.kind == oxWindowKind::ComboBox ? oxComboFieldHeight : c.cy);
        EXPECT_EQ(control->geometry(), QRect(r.left, r.top, r.right - r.left, r.bottom - r.top)) << c.id;
        // One pixel of slack allows for rounding when dialog units are converted to pixels.
        EXPECT_LE(r.right, box.right + 1) << c.id;
        EXPECT_LE(r.bottom, box.bottom + 1) << c.id;
        EXPECT_EQ(control->objectName(), QString::number(c.id));
    }
    // The built window has no parent, so the test destroys it and then frees it itself.
    DestroyWindow(w);
    delete w;
}

INSTANTIATE_TEST_SUITE_P(Resources, EveryTemplate, ::testing::Values(101, 102, 103, 104, 105, 106, 107, 108, 151, 153));

struct BadTemplate {
    const char* name;
    const char* source;
};

void PrintTo(const BadTemplate& c, std::ostream* out) { *out << c.name; }

class BrokenTemplate : public ::testing::TestWithParam<BadTemplate> {};

// Each broken source must be refused, with an error message that names the line at fault.
TEST_P(BrokenTemplate, IsRefusedWithItsLine)
{
    oxDialogTemplate t;
    std::string error;
    EXPECT_FALSE(oxParseDialogTemplate(GetParam().source, t, &error));
    EXPECT_NE(error.find("line"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Parser, BrokenTemplate,
    ::testing::Values(BadTemplate{"NoSize", "dialog 5\n"},
                      BadTemplate{"NoNumber", "size 10 10\n"},
                      BadTemplate{"UnterminatedText", "dialog 5\nsize 10 10\ncontrol 1 static \"abc 1 1 1 1\n"},
                      BadTemplate{"UnknownClass", "dialog 5\nsize 10 10\ncontrol 1 gadget \"\" 1 1 1 1\n"},
                      BadTemplate{"UnknownStyle", "dialog 5\nsize 10 10\ncontrol 1 edit \"\" 1 1 1 1 sparkly\n"},
                      BadTemplate{"ShortControl", "dialog 5\nsize 10 10\ncontrol 1 edit \"\" 1 1\n"},
                      BadTemplate{"NegativeSize", "dialog 5\nsize -3 10\n"},
                      BadTemplate{"HugeFont", "dialog 5\nsize 10 10\nfont 5000 \"X\"\n"},
                      BadTemplate{"NumberWithJunk", "dialog 5x\nsize 10 10\n"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The parser skips '#' comments, unescapes \" inside quoted text, records a position, and combines
// named styles; "hidden" leaves WS_VISIBLE clear.
TEST(TemplateParser, ReadsTextsStylesAndPosition)
{
    oxDialogTemplate t;
    ASSERT_TRUE(oxParseDialogTemplate("dialog 7 # seven\nsize 20 30\nposition 3 4\nfont 9 \"Verdana\"\n"
                                      "style popup caption\ncaption \"Say \\\"hi\\\"\"\n"
                                      "control 12 edit \"\" 1 2 3 4 password disabled hidden\n",
                                      t));
    EXPECT_EQ(t.id, 7);
    EXPECT_TRUE(t.positioned);
    EXPECT_EQ(t.caption, u"Say \"hi\"");
    EXPECT_EQ(t.fontFace, u"Verdana");
    EXPECT_EQ(t.style, WS_POPUP | WS_CAPTION);
    ASSERT_EQ(t.controls.size(), 1u);
    EXPECT_EQ(t.controls[0].kind, oxWindowKind::Edit);
    EXPECT_EQ(t.controls[0].style & (ES_PASSWORD | WS_DISABLED | WS_VISIBLE), ES_PASSWORD | WS_DISABLED);
}

}  // namespace

namespace {

// Control notifications reach the dialog as WM_COMMAND / WM_VSCROLL; programmatic changes of a
// selection notify nothing.
TEST_F(DialogTest, ControlsNotifyTheirDialog)
{
    RecordingDialog login(104);
    runModal(login, [&](HWND w) {
        QTest::keyClicks(GetDlgItem(w, 1027), "x");
        // Typing into edit 1027 gives EN_CHANGE as its latest command.
        EXPECT_EQ(login.commands().back(), (std::pair<int, int>{1027, EN_CHANGE}));

        HWND list = GetDlgItem(w, 1030);
        // The list keeps the order of adding: item 0 stays "b.example.org", although '<' and 'a'
        // would sort ahead of it.
        for (const char16_t* entry : {u"b.example.org", u"a.example.org", u"<new entry>"})
            SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
        EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);
        // The record is cleared so that only commands after this point count; LB_SETCURSEL returns
        // the index and notifies nothing.
        login.messages.clear();
        EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 1, 0), 1);
        EXPECT_TRUE(login.commands().empty());
        auto* view = static_cast<QListWidget*>(list);
        QRect first = view->visualItemRect(view->item(0));
        // A click on item 0 selects it, and a double-click there must give both LBN_SELCHANGE and
        // LBN_DBLCLK.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
        EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
        auto commands = login.commands();
        EXPECT_NE(std::find(commands.begin(), commands.end(), std::pair<int, int>{1030, LBN_SELCHANGE}), commands.end());
        EXPECT_NE(std::find(commands.begin(), commands.end(), std::pair<int, int>{1030, LBN_DBLCLK}), commands.end());
        char16_t text[64] = {};
        // LB_GETTEXT returns the length of the copied text, 13 for "b.example.org".
        EXPECT_EQ(SendMessage(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text)), 13);
        EXPECT_EQ(std::u16string_view(text), u"b.example.org");
        EndDialog(w, 2);
    });

    RecordingDialog audio(151);
    runModal(audio, [&](HWND w) {
        HWND combo = GetDlgItem(w, 1065);
        // A sorted combo box: positions differ from the order of adding; the data stays with its item.
        for (auto [name, index] : {std::pair{u"Wave Mapper", 7}, {u"ALSA default", 3}}) {
            LRESULT at = SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
            SendMessage(combo, CB_SETITEMDATA, WPARAM(at), index);
        }
        // "ALSA default" sorts ahead of "Wave Mapper", so position 0 holds data 3 and position 1
        // holds data 7; nothing is selected yet, hence CB_ERR.
        EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, 0, 0), 3);
        EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, 1, 0), 7);
        EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
        audio.messages.clear();
        // Setting the selection in code notifies nothing; the Down key then moves it to 1 with
        // exactly one CBN_SELCHANGE.
        SendMessage(combo, CB_SETCURSEL, 0, 0);
        EXPECT_TRUE(audio.commands().empty());
        QTest::keyClick(combo, Qt::Key_Down);
        EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(audio.commands(), (std::vector<std::pair<int, int>>{{1065, CBN_SELCHANGE}}));

        HWND bar = GetDlgItem(w, 1069);
        SendMessage(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 20));
        SendMessage(bar, PBM_SETPOS, 5, 0);
        // PBM_DELTAPOS returns the old position, 5; the new position, 5 + 30 = 35, is held at the
        // range's top of 20.
        EXPECT_EQ(SendMessage(bar, PBM_DELTAPOS, 30, 0), 5);
        EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 20);  // held at the top of the range
        EndDialog(w, 2);
    });
}

TEST_F(DialogTest, ScrollBarAsksItsDialogToScroll)
{
    RecordingDialog contacts(105);
    RecordingPage page(106);
    HWND pageWindow = nullptr;
    // Page 106 is created inside dialog 105 during the script, so the scroll bar's notification
    // must reach the dialog through the page.
    runModal(contacts, [&](HWND w) {
        ASSERT_NE(page.create(w), 0);
        pageWindow = page.handle();
        ShowWindow(page.handle(), SW_SHOW);
        HWND bar = GetDlgItem(page.handle(), 1061);
        SendMessage(bar, SBM_SETRANGE, 0, 10);
        // A click 3 px above the bar's bottom edge falls on its lower arrow, which gives
        // SB_LINEDOWN.
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->height() - 3));
        EndDialog(w, 1);
    });
    auto scroll = std::find_if(contacts.messages.begin(), contacts.messages.end(),
                               [](const Message& m) { return m.msg == WM_VSCROLL; });
    ASSERT_NE(scroll, contacts.messages.end());
    EXPECT_EQ(LOWORD(scroll->wParam), SB_LINEDOWN);
    EXPECT_EQ(scroll->window, pageWindow);
}

TEST_F(DialogTest, TimersReachTheDialog)
{
    RecordingDialog dialog(102);
    int ticks = 0;
    dialog.onMessage = [&](HWND w, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        // On the second tick the timer is killed before the dialog ends, and ticks staying at 2
        // shows that no tick came after KillTimer.
        if (msg == WM_TIMER && wp == 51000 && ++ticks == 2) {
            KillTimer(w, 51000);
            EndDialog(w, 1);
        }
        return 0;
    };
    // The timer is started from within the modal loop, firing every 10 ms with id 51000.
    EXPECT_EQ(runModal(dialog, [](HWND w) { SetTimer(w, 51000, 10); }), 1);
    EXPECT_EQ(ticks, 2);
}

}  // namespace
