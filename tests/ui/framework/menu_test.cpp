// Menus from the resources, run-time items, and the popup.
#include <QMenu>
#include <QTimer>

#include "GuiTest.h"
#include "ui/framework/oxMenu.h"

namespace {

using MenuTest = GuiTest;

// Clicks the command in the popup once it is up.
void clickInPopup(UINT command)
{
    // The timer polls every 10 ms because trackPopup blocks in its own loop until the popup
    // closes, so the timer has to be armed before that call; it has no parent and frees itself.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, command] {
        // activePopupWidget is null until the popup opens; returning keeps the timer polling.
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup)
            return;
        // Stopping first means the lambda acts only once, even while the click closes the popup.
        timer->stop();
        // Actions are matched by the command id in their data; with no match nothing is clicked
        // and the popup stays open.
        for (QAction* action : popup->actions())
            if (action->data().toUInt() == command)
                QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, popup->actionGeometry(action).center());
        // deleteLater, because the timer is still inside its own timeout signal here.
        timer->deleteLater();
    });
    timer->start(10);
}

// Presses `keys` in the popup once it is up.
void pressInPopup(std::vector<Qt::Key> keys)
{
    auto* timer = new QTimer;
    // The keys are captured by value, so they outlive this call.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, keys] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            timer->stop();
            for (Qt::Key key : keys)
                QTest::keyClick(popup, key);
            timer->deleteLater();
        }
    });
    timer->start(10);
}

TEST_F(MenuTest, PopupDismissedWithEscapeReturnsZero)
{
    oxMenu menu;
    ASSERT_EQ(menu.load(1001), 0);
    oxMenu popup = menu.subMenu(0);
    // Armed before trackPopup, which returns only after Escape closes the popup.
    pressInPopup({Qt::Key_Escape});
    EXPECT_EQ(popup.trackPopup(nullptr, {100, 100}), 0);
}

TEST_F(MenuTest, PopupReturnsTheChosenCommand)
{
    oxMenu menu;
    ASSERT_EQ(menu.load(1001), 0);
    oxMenu popup = menu.subMenu(0);
    // Position 5 is the Themes submenu; the appended separator and item must not shift the command
    // 32776 ("SIP Login ..." at position 3) that the click picks.
    oxMenu themes = popup.subMenu(5);
    themes.appendSeparator();
    oxMenuItem first(u"Default", 50401);
    themes.appendItem(first);
    clickInPopup(32776);
    EXPECT_EQ(popup.trackPopup(nullptr, {50, 50}), 32776);
}

TEST_F(MenuTest, ResourceMenuHasTheItemsOfThePopup)
{
    oxMenu menu;
    ASSERT_EQ(menu.load(1001), 0);
    oxMenu popup = menu.subMenu(0);
    // Only six of the 13 positions are checked below.
    EXPECT_EQ(GetMenuItemCount(popup.handle()), 13);
    struct Expected { UINT position; const char16_t* text; UINT id; bool submenu; };
    for (auto e : {Expected{0, u"Contacts", 0, true}, Expected{1, u"Call History", 0, true},
                   Expected{3, u"SIP Login ...", 32776, false}, Expected{5, u"Themes", 0, true},
                   Expected{7, u"Audio settings...", 32787, false}, Expected{12, u"E&xit", 32770, false}}) {
        // Here the first argument is a position; in the grayed lookup below, with false, it is the
        // command id 32781.
        oxMenuItem item = popup.item(e.position, true);
        EXPECT_EQ(std::u16string_view(item.text()), e.text);
        EXPECT_EQ(item.info().hSubMenu != nullptr, e.submenu);
        if (!e.submenu) {
            // Submenu entries are checked for their text only, not their id.
            EXPECT_EQ(item.info().wID, e.id);
        }
    }
    oxMenuItem grayed = popup.subMenu(1).item(32781, false);
    EXPECT_EQ(std::u16string_view(grayed.text()), u"Click number to call");
    // A resource id with no menu gives nullptr; resource 1000 loads as well.
    EXPECT_EQ(LoadMenu(4242), nullptr);
    oxMenu top;
    EXPECT_EQ(top.load(1000), 0);
}

// The submenu handle must stay valid after both oxMenu wrappers that reached it are destroyed.
TEST_F(MenuTest, SubMenuSurvivesItsOxMenu)
{
    oxMenu menu;
    ASSERT_EQ(menu.load(1001), 0);
    HMENU contacts = nullptr;
    {
        oxMenu popup = menu.subMenu(0);
        oxMenu sub = popup.subMenu(0);
        contacts = sub.handle();
    }
    // Still alive: readable through the top menu.
    EXPECT_EQ(GetMenuItemCount(contacts), 2);
    oxMenuItem list = menu.subMenu(0).subMenu(0).item(0, true);
    EXPECT_EQ(std::u16string_view(list.text()), u"List Contacts ...");
}

TEST_F(MenuTest, CopiedItemKeepsItsText)
{
    // Freed before the checks, so the copy must hold its own text, both in text() and in
    // dwTypeData.
    auto* source = new oxMenuItem(u"0891234 | OK", 50301);
    oxMenuItem copy(*source);
    delete source;
    EXPECT_EQ(std::u16string_view(copy.text()), u"0891234 | OK");
    EXPECT_EQ(std::u16string_view(copy.info().dwTypeData), u"0891234 | OK");
    EXPECT_EQ(copy.info().wID, 50301u);
    oxMenuItem item;
    // A null text is refused and leaves fMask at 0.
    EXPECT_EQ(item.setText(nullptr), ERROR_INVALID_DATA);
    EXPECT_EQ(item.info().fMask, 0u);
}

TEST_F(MenuTest, AppendedItemsAndStates)
{
    oxMenu menu;
    ASSERT_EQ(menu.load(1001), 0);
    oxMenu services = menu.subMenu(0).subMenu(4);
    services.appendSeparator();
    oxMenuItem offline(u"Closed service", 50501);
    // Both flags together read back as fState 3 below.
    offline.setState(MFS_GRAYED | MFS_DISABLED);
    services.appendItem(offline);
    // One existing item, then the separator at position 1 and the new item at position 2.
    ASSERT_EQ(GetMenuItemCount(services.handle()), 3);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE | MIIM_FTYPE;
    // The same info is reused; fMask stays set for the second query.
    ASSERT_TRUE(GetMenuItemInfo(services.handle(), 2, true, &info));
    EXPECT_EQ(info.fState, 3u);
    ASSERT_TRUE(GetMenuItemInfo(services.handle(), 1, true, &info));
    EXPECT_EQ(info.fType, MFT_SEPARATOR);
}

struct BadMenu {
    const char* name;
    const char* source;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const BadMenu& c, std::ostream* out) { *out << c.name; }

class BrokenMenu : public ::testing::TestWithParam<BadMenu> {};

TEST_P(BrokenMenu, IsRefused)
{
    std::string error;
    EXPECT_EQ(oxParseMenu(GetParam().source, nullptr, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

// Test names take the case name, for example Parser/BrokenMenu.IsRefused/Empty.
INSTANTIATE_TEST_SUITE_P(Parser, BrokenMenu,
                         ::testing::Values(BadMenu{"Empty", ""}, BadMenu{"Unclosed", "menu 1\npopup \"a\"\n"},
                                           BadMenu{"StrayEnd", "menu 1\nend\n"},
                                           BadMenu{"BadId", "menu 1\nitem x \"a\"\n"},
                                           BadMenu{"ItemOutside", "item 1 \"a\"\nmenu 1\n"},
                                           BadMenu{"Unterminated", "menu 1\nitem 1 \"a\n"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
