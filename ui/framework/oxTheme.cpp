/*
 * Keeps four colour themes in one function-local static table and answers lookups by index or
 * name, falling back to entry 0 for any unknown index or name. The fourth entry is read from the
 * desktop's colours at first use and rebuilt in place by refreshSystemTheme. References from
 * themeByIndex(3) therefore see the new values, while ZavolyTheme copies made earlier keep the old
 * ones.
 */
#include "ui/framework/oxTheme.h"

#include <array>

#include "core/oxText.h"

namespace {

// Takes a 0xRRGGBB literal and reorders it into COLORREF's layout: hex(0x123456) gives RGB(0x12,
// 0x34, 0x56) = 0x563412, and RGB masks off the bits above each byte.
constexpr COLORREF hex(uint32_t rrggbb) { return RGB(rrggbb >> 16, rrggbb >> 8, rrggbb); }

_theme_t systemTheme()
{
    return {
        systemColor(COLOR_BTNFACE),      systemColor(COLOR_BTNTEXT),   systemColor(COLOR_ACTIVECAPTION),
        systemColor(COLOR_CAPTIONTEXT),  systemColor(COLOR_BTNSHADOW), systemColor(COLOR_3DDKSHADOW),
        systemColor(COLOR_BTNFACE),      systemColor(COLOR_BTNTEXT),   systemColor(COLOR_INFOBK),
        systemColor(COLOR_INFOTEXT),     systemColor(COLOR_GRAYTEXT),
    };
}

std::array<_theme_t, 4>& table()
{
    static std::array<_theme_t, 4> themes = {
        _theme_t{hex(0xFFFFFF), hex(0x465C00), hex(0x465C00), hex(0xFFFFFF), hex(0xD2D896), hex(0x465C00),
                 hex(0xFFFFFF), hex(0x465C00), hex(0xD2D896), hex(0x465C00), hex(0x9FCC16)},
        _theme_t{hex(0x000000), hex(0x8FBC06), hex(0xFFFFFF), hex(0x000000), hex(0x8FBC06), hex(0x222222),
                 hex(0x000000), hex(0x8FBC06), hex(0x000000), hex(0x8FBC06), hex(0x000000)},
        _theme_t{hex(0xE983B8), hex(0xFFFFFF), hex(0xFFFFFF), hex(0xE983B8), hex(0xFFFFFF), hex(0xA31D63),
                 hex(0xE983B8), hex(0xFFFFFF), hex(0xF3BEDA), hex(0xA31D63), hex(0xCCCCCC)},
        systemTheme(),
    };
    return themes;
}

constexpr const char16_t* names[] = {u"Default", u"Black", u"Pink", u"Windows"};

}  // namespace

ZavolyTheme::ZavolyTheme() : theme(themeByIndex(0)) {}

int themeCount() { return 4; }

const _theme_t& themeByIndex(int i) { return table()[i >= 0 && i < 4 ? size_t(i) : 0]; }

oxStr themeName(int i) { return oxStr(i >= 0 && i < 4 ? names[i] : u""); }

int themeIndexByName(const char16_t* name)
{
    for (int i = 0; i < 4; ++i)
        if (name && wideCompare(name, names[i]) == 0)
            return i;
    return 0;
}

void refreshSystemTheme() { table()[3] = systemTheme(); }
