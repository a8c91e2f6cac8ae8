// Menus: menu handles with items and submenus (built from the resource files
// "menus/<number>.menu" or at run time), the item records of oxMenuItem and the popup of oxMenu.
//
// Menu resource format, one statement a line ('#' starts a comment):
//   menu <number>
//   popup "<text>" [grayed]   ...   end
//   item <command> "<text>" [grayed] [checked]
//   separator
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/oxStr.h"
#include "ui/framework/oxTypes.h"

struct oxMenuData {
    struct Item {
        UINT type = MFT_STRING;
        UINT state = 0;
        UINT id = 0;
        std::u16string text;
        HMENU subMenu = nullptr;  // owned by this menu
        uintptr_t data = 0;
    };
    std::vector<Item> items;
};

HMENU CreatePopupMenu();
bool DestroyMenu(HMENU menu);
// The menu of that number among the program's resources; null when missing or malformed.
HMENU LoadMenu(int number);
HMENU oxParseMenu(std::string_view source, int* number = nullptr, std::string* error = nullptr);
int GetMenuItemCount(HMENU menu);
bool GetMenuItemInfo(HMENU menu, UINT item, bool byPosition, MENUITEMINFOW* info);
bool InsertMenuItem(HMENU menu, UINT item, bool byPosition, const MENUITEMINFOW* info);
inline constexpr UINT TPM_RETURNCMD = 0x100;
// Shows the menu at the screen position; with TPM_RETURNCMD the chosen command, 0 when dismissed.
int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner);

class oxMenuItem {
public:
    oxMenuItem();
    oxMenuItem(const char16_t* text, UINT commandId);
    oxMenuItem(const oxMenuItem& other);
    oxMenuItem& operator=(const oxMenuItem& other);
    virtual ~oxMenuItem() = default;

    int setText(const char16_t* text);
    int setState(UINT state);
    int loadFrom(HMENU menu, UINT item, bool byPosition);

    const MENUITEMINFOW& info() const { return info_; }
    const char16_t* text() const { return text_.text(); }

protected:
    void clear();

    oxStr text_;
    MENUITEMINFOW info_{};
};

class oxMenu : public oxMenuItem {
public:
    oxMenu() = default;
    oxMenu(const oxMenu&) = delete;
    oxMenu& operator=(const oxMenu&) = delete;
    oxMenu(oxMenu&& other) noexcept;
    ~oxMenu() override;

    int load(int menuId);
    HMENU handle() const { return info_.hSubMenu; }
    // The submenu at that position; it belongs to this menu and is not destroyed through the result.
    oxMenu subMenu(UINT position);
    oxMenuItem item(UINT idOrPosition, bool byPosition);
    int appendItem(oxMenuItem& item);
    int appendSeparator();
    // The chosen command id; 0 when the menu was dismissed; -1 when it could not be shown.
    int trackPopup(HWND owner, POINT screenPosition);

private:
    void release();
    HMENU owner_ = nullptr;
};
