/*
 * Keeps menus as trees of oxMenuData items, each popup item owning its submenu, so DestroyMenu
 * frees a whole tree from its root. oxParseMenu builds such a tree from resource text, and
 * LoadMenu finds that text among the program's files. The item functions read and insert entries
 * by id or by position, and TrackPopupMenu copies the tree into a QMenu for one modal choice.
 * oxMenuItem keeps a MENUITEMINFOW whose text pointer is either null or points into its own oxStr.
 * oxMenu adds ownership of a menu handle and gives it up once the handle is appended into another
 * menu or taken as a submenu.
 */
#include "ui/framework/oxMenu.h"

#include <QMenu>

#include <charconv>

#include "core/oxModule.h"
#include "core/oxText.h"
#include "ui/framework/oxResourceText.h"
#include "ui/framework/oxUser.h"

HMENU CreatePopupMenu() { return new oxMenuData; }

// Frees the submenus first, depth-first, because each item owns its submenu; a null menu fails
// without effect.
bool DestroyMenu(HMENU menu)
{
    if (!menu)
        return false;
    for (auto& item : menu->items)
        DestroyMenu(item.subMenu);
    delete menu;
    return true;
}

namespace {

// Reads the optional words from `from` onward into state bits, and any word other than grayed or
// checked fails the whole statement. Popup statements use this as well, so they accept checked
// too.
bool flags(const std::vector<std::string>& w, size_t from, UINT& state)
{
    for (size_t i = from; i < w.size(); ++i) {
        if (w[i] == "grayed") state |= MFS_GRAYED;
        else if (w[i] == "checked") state |= MFS_CHECKED;
        else return false;
    }
    return true;
}

}  // namespace

// Builds the tree line by line with a stack of open menus: the root sits at the bottom, popup
// pushes its new submenu and end pops it. Each popup is attached to its parent before its items
// are read, so fail only has to destroy the root to free everything built so far. Example: menu 5,
// popup "File", item 100 "Open", end gives a root with one popup holding command 100, and leaves
// only the root on the stack.
HMENU oxParseMenu(std::string_view source, int* number, std::string* error)
{
    HMENU root = nullptr;
    std::vector<HMENU> stack;
    oxResourceLine line;
    // Puts the current line number in front of the reason and returns null, so every error path
    // ends the parse and frees the partial tree.
    auto fail = [&](const std::string& why) -> HMENU {
        if (error)
            *error = "line " + std::to_string(line.number) + ": " + why;
        DestroyMenu(root);
        return nullptr;
    };
    size_t pos = 0;
    bool broken = false;
    while (oxNextResourceLine(source, pos, line, broken)) {
        if (broken)
            return fail("unterminated text");
        const std::vector<std::string>& w = line.words;
        const std::vector<bool>& quoted = line.quoted;
        // Blank lines and comment-only lines have no words.
        if (w.empty())
            continue;
        if (w[0] == "menu") {
            int n = 0;
            // A second menu statement, or anything other than exactly one number after it, fails
            // here.
            if (root || w.size() != 2 || std::from_chars(w[1].data(), w[1].data() + w[1].size(), n).ec != std::errc())
                return fail("menu <number>, once");
            if (number)
                *number = n;
            root = CreatePopupMenu();
            stack.push_back(root);
            continue;
        }
        // Every other statement needs a menu statement before it.
        if (stack.empty())
            return fail("statement outside the menu");
        HMENU current = stack.back();
        oxMenuData::Item item;
        if (w[0] == "popup") {
            if (w.size() < 2 || !quoted[1] || !flags(w, 2, item.state))
                return fail("popup \"<text>\" [grayed]");
            item.text = wideFromUtf8(w[1]);
            item.subMenu = CreatePopupMenu();
            current->items.push_back(item);
            stack.push_back(item.subMenu);
        } else if (w[0] == "item") {
            int id = 0;
            if (w.size() < 3 || std::from_chars(w[1].data(), w[1].data() + w[1].size(), id).ec != std::errc() ||
                !quoted[2] || !flags(w, 3, item.state))
                return fail("item <command> \"<text>\" [grayed] [checked]");
            item.id = UINT(id);
            item.text = wideFromUtf8(w[2]);
            current->items.push_back(item);
        } else if (w[0] == "separator") {
            item.type = MFT_SEPARATOR;
            current->items.push_back(item);
        } else if (w[0] == "end") {
            // The root is never popped, so each end needs an open popup above it.
            if (stack.size() < 2)
                return fail("end without popup");
            stack.pop_back();
        } else {
            return fail("unknown statement " + w[0]);
        }
    }
    // Reaching the end with popups still open, or with no menu statement at all, is an error; an
    // empty source gives no root.
    if (!root || stack.size() != 1)
        return fail("menu not complete");
    return root;
}

HMENU LoadMenu(int number)
{
    std::string_view source = oxModule::program().file("menus/" + std::to_string(number) + ".menu");
    int found = 0;
    HMENU menu = source.empty() ? nullptr : oxParseMenu(source, &found);
    // The number written inside the file must match the one asked for, and a mismatch counts as
    // not found.
    if (menu && found != number) {
        DestroyMenu(menu);
        menu = nullptr;
    }
    if (!menu)
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return menu;
}

int GetMenuItemCount(HMENU menu) { return menu ? int(menu->items.size()) : -1; }

namespace {

// By position, only the top level is indexed. By id, the search goes depth-first through submenus
// and matches only items without a submenu, so a popup whose id equals the command is passed over.
oxMenuData::Item* findItem(HMENU menu, UINT item, bool byPosition)
{
    if (!menu)
        return nullptr;
    if (byPosition)
        return item < menu->items.size() ? &menu->items[item] : nullptr;
    for (auto& entry : menu->items) {
        if (entry.id == item && !entry.subMenu)
            return &entry;
        if (entry.subMenu)
            if (auto* inner = findItem(entry.subMenu, item, false))
                return inner;
    }
    return nullptr;
}

}  // namespace

bool GetMenuItemInfo(HMENU menu, UINT item, bool byPosition, MENUITEMINFOW* info)
{
    oxMenuData::Item* entry = findItem(menu, item, byPosition);
    if (!entry || !info) {
        // A null menu reports a bad handle; a missing item or a null info reports a bad parameter.
        SetLastError(menu ? ERROR_INVALID_PARAMETER : ERROR_INVALID_MENU_HANDLE);
        return false;
    }
    if (info->fMask & (MIIM_FTYPE | MIIM_TYPE))
        info->fType = entry->type;
    if (info->fMask & MIIM_STATE)
        info->fState = entry->state;
    if (info->fMask & MIIM_ID)
        info->wID = entry->id;
    if (info->fMask & MIIM_SUBMENU)
        info->hSubMenu = entry->subMenu;
    // With a buffer, copies at most cch - 1 units plus a terminator and leaves the copied length
    // in cch. Without a buffer, cch gets the full length, so callers can size a buffer first.
    // Example: text Open with cch 3 copies Op and sets cch to 2.
    if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
        if (info->dwTypeData && info->cch > 0) {
            size_t n = std::min<size_t>(entry->text.size(), info->cch - 1);
            std::copy_n(entry->text.data(), n, info->dwTypeData);
            info->dwTypeData[n] = 0;
            info->cch = UINT(n);
        } else {
            info->cch = UINT(entry->text.size());
        }
    }
    return true;
}

// Copies only the fields the mask names, so the new entry keeps its defaults elsewhere (string
// type, state 0, id 0). The submenu handle is stored as given, so the inserted item owns it from
// then on.
bool InsertMenuItem(HMENU menu, UINT item, bool byPosition, const MENUITEMINFOW* info)
{
    if (!menu || !info) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return false;
    }
    oxMenuData::Item entry;
    if (info->fMask & (MIIM_FTYPE | MIIM_TYPE))
        entry.type = info->fType;
    if (info->fMask & MIIM_STATE)
        entry.state = info->fState;
    if (info->fMask & MIIM_ID)
        entry.id = info->wID;
    if (info->fMask & MIIM_SUBMENU)
        entry.subMenu = info->hSubMenu;
    // Separators keep no text even when one is given.
    if ((info->fMask & (MIIM_STRING | MIIM_TYPE)) && info->dwTypeData && !(entry.type & MFT_SEPARATOR))
        entry.text = std::u16string(wideView(info->dwTypeData));
    // By position, a position past the end appends. By id, the entry goes before the last item
    // with that id; UINT(-1), or an id that isn't found, appends.
    size_t at = menu->items.size();
    if (byPosition && item < at)
        at = item;
    else if (!byPosition)
        for (size_t i = 0; i < menu->items.size(); ++i)
            if (menu->items[i].id == item && item != UINT(-1))
                at = i;
    menu->items.insert(menu->items.begin() + ptrdiff_t(at), entry);
    return true;
}

namespace {

// Mirrors the tree into QMenu objects, with each command action carrying its id as data, which is
// how TrackPopupMenu reads the choice back. Grayed maps to disabled, and checked maps to a
// checkable action that is checked.
void fill(QMenu* qmenu, HMENU menu)
{
    for (const auto& item : menu->items) {
        if (item.type & MFT_SEPARATOR) {
            qmenu->addSeparator();
            continue;
        }
        QString text = QString::fromStdU16String(item.text);
        if (item.subMenu) {
            QMenu* sub = qmenu->addMenu(text);
            sub->setEnabled(!(item.state & MFS_GRAYED));
            fill(sub, item.subMenu);
        } else {
            QAction* action = qmenu->addAction(text);
            action->setData(item.id);
            action->setEnabled(!(item.state & MFS_GRAYED));
            action->setCheckable(item.state & MFS_CHECKED);
            action->setChecked(item.state & MFS_CHECKED);
        }
    }
}

}  // namespace

// Shows the popup modally at the screen point and blocks until something is chosen or the popup is
// dismissed. Without TPM_RETURNCMD the result only tells whether anything was chosen (1 or 0). The
// last error is cleared so callers can tell a dismissal from a null menu.
int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner)
{
    if (!menu) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return 0;
    }
    QMenu popup(owner);
    popup.setObjectName(QStringLiteral("oxPopupMenu"));
    fill(&popup, menu);
    QAction* chosen = popup.exec(QPoint(x, y));
    SetLastError(0);
    if (!chosen || !(flags & TPM_RETURNCMD))
        return chosen ? 1 : 0;
    return int(chosen->data().toUInt());
}

oxMenuItem::oxMenuItem() { clear(); }

// After this the mask names exactly the id and the string, and setText also sets the type.
oxMenuItem::oxMenuItem(const char16_t* text, UINT commandId)
{
    clear();
    info_.fMask |= MIIM_ID;
    info_.wID = commandId;
    setText(text);
}

oxMenuItem::oxMenuItem(const oxMenuItem& other) { *this = other; }

// Copies the record but never the text pointer: the text goes into this item's own buffer through
// setText, so the copy stays valid after other is gone. The submenu handle is copied as a plain
// value.
oxMenuItem& oxMenuItem::operator=(const oxMenuItem& other)
{
    if (this == &other)
        return *this;
    info_ = other.info_;
    info_.dwTypeData = nullptr;
    info_.cch = 0;
    text_.assign(u"");
    // setText sets MIIM_STRING again, so the flag is removed first and comes back only when the
    // source had text.
    if (other.info_.fMask & MIIM_STRING) {
        info_.fMask &= ~MIIM_STRING;
        setText(other.text_.text() ? other.text_.text() : u"");
    }
    return *this;
}

void oxMenuItem::clear()
{
    info_ = MENUITEMINFOW{};
    // cbSize must hold the record's size, as for any MENUITEMINFOW.
    info_.cbSize = sizeof(MENUITEMINFOW);
    text_.assign(u"");
}

int oxMenuItem::setText(const char16_t* text)
{
    // Null text is refused with ERROR_INVALID_DATA, and the item is left as it was.
    if (!text)
        return ERROR_INVALID_DATA;
    info_.fMask |= MIIM_STRING;
    info_.fType = MFT_STRING;
    text_.assign(text);
    info_.dwTypeData = text_.text();
    info_.cch = text_.length();
    return 0;
}

int oxMenuItem::setState(UINT state)
{
    info_.fMask |= MIIM_STATE;
    info_.fState = state;
    return 0;
}

// Reads in two passes: the first, with no buffer, learns the text length, and the second reads
// into a buffer of length + 1. Example: for the text Open, cch is 4, the buffer has 5 units, and
// after the second pass cch is 4 and the text is cut to that. On failure the item is cleared and
// the last error, or ERROR_INVALID_PARAMETER, is returned.
int oxMenuItem::loadFrom(HMENU menu, UINT item, bool byPosition)
{
    clear();
    info_.fMask = MIIM_STRING | MIIM_SUBMENU | MIIM_ID | MIIM_FTYPE;
    info_.fType = 0;
    if (!GetMenuItemInfo(menu, item, byPosition, &info_)) {
        int error = GetLastError();
        clear();
        return error ? error : ERROR_INVALID_PARAMETER;
    }
    if (info_.cch > 0) {
        UINT units = info_.cch + 1;
        char16_t* buffer = text_.reserve(units, false);
        info_.cch = units;
        info_.dwTypeData = buffer;
        if (!GetMenuItemInfo(menu, item, byPosition, &info_)) {
            int error = GetLastError();
            clear();
            return error ? error : ERROR_INVALID_PARAMETER;
        }
        text_.truncate(info_.cch);
        info_.dwTypeData = text_.text();
    }
    return 0;
}

// The base copy constructor duplicates the record and the text; then other forgets the handle, so
// only this object releases it.
oxMenu::oxMenu(oxMenu&& other) noexcept : oxMenuItem(other), owner_(other.owner_)
{
    other.info_.hSubMenu = nullptr;
    other.owner_ = nullptr;
}

oxMenu::~oxMenu() { release(); }

// Destroys the menu only when no other menu owns it; a submenu taken with subMenu, or a menu that
// has been appended, has owner_ set.
void oxMenu::release()
{
    if (info_.hSubMenu && !owner_)
        DestroyMenu(info_.hSubMenu);
    info_.hSubMenu = nullptr;
    owner_ = nullptr;
}

int oxMenu::load(int menuId)
{
    release();
    HMENU menu = LoadMenu(menuId);
    if (!menu)
        return GetLastError();
    // The id is derived from the handle's value, so an oxMenu appended elsewhere carries both a
    // submenu and an id.
    info_.fMask |= MIIM_SUBMENU | MIIM_ID;
    info_.hSubMenu = menu;
    info_.wID = UINT(reinterpret_cast<uintptr_t>(menu));
    return 0;
}

oxMenu oxMenu::subMenu(UINT position)
{
    oxMenu result;
    // Failing to find a submenu at that position is fatal rather than an error code.
    if (result.loadFrom(handle(), position, true) != 0 || !result.info_.hSubMenu)
        oxFatal("oxMenu::subMenu: no submenu at that position");
    // Marks the result as borrowed, so its destructor leaves the submenu to this menu's tree.
    result.owner_ = handle();
    return result;
}

oxMenuItem oxMenu::item(UINT idOrPosition, bool byPosition)
{
    oxMenuItem result;
    if (result.loadFrom(handle(), idOrPosition, byPosition) != 0)
        oxFatal("oxMenu::item: no such item");
    return result;
}

// Appends at the end (UINT(-1) by id). Once inserted, an appended oxMenu's submenu belongs to this
// menu's tree, so its owner_ is set to stop it from destroying the submenu as well.
int oxMenu::appendItem(oxMenuItem& item)
{
    if (!InsertMenuItem(handle(), UINT(-1), false, &item.info()))
        return GetLastError();
    if (auto* menu = dynamic_cast<oxMenu*>(&item); menu && menu->handle())
        menu->owner_ = handle();
    return 0;
}

int oxMenu::appendSeparator()
{
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE;
    info.fType = MFT_SEPARATOR;
    return InsertMenuItem(handle(), UINT(-1), false, &info) ? 0 : GetLastError();
}

int oxMenu::trackPopup(HWND owner, POINT screenPosition)
{
    int chosen = TrackPopupMenu(handle(), TPM_RETURNCMD, screenPosition.x, screenPosition.y, owner);
    // A zero counts as a dismissal only when the handle exists and the last error was cleared;
    // otherwise the menu could not be shown and -1 is returned.
    if (chosen == 0 && (!handle() || GetLastError() != 0))
        return -1;
    return chosen;
}
