// The colour themes: four records ("Default", "Black", "Pink" and "Windows", the last one
// following the desktop's colours) and the per-dialog copy ZavolyTheme.
#pragma once

#include "core/oxStr.h"
#include "ui/framework/oxTypes.h"

#pragma pack(push, 1)
struct _theme_t {
    COLORREF background;
    COLORREF logoText;
    COLORREF captionBackground;
    COLORREF captionText;
    COLORREF buttonBorder;
    COLORREF buttonDarkShadow;
    COLORREF buttonFace;
    COLORREF buttonText;
    COLORREF infoBackground;
    COLORREF infoText;
    COLORREF grayText;
};
#pragma pack(pop)
static_assert(sizeof(_theme_t) == 44);

class ZavolyTheme {
public:
    ZavolyTheme();
    virtual ~ZavolyTheme() = default;
    virtual void assign(const _theme_t& record) { theme = record; }
    _theme_t theme;
};

int themeCount();
// Record i; record 0 for i outside the table.
const _theme_t& themeByIndex(int i);
// "Default", "Black", "Pink", "Windows"; empty outside the table.
oxStr themeName(int i);
// The index of the theme named exactly so (case-sensitive); 0 when none is.
int themeIndexByName(const char16_t* name);
// Re-reads the desktop's colours into the "Windows" record.
void refreshSystemTheme();

// The desktop's colour for a system colour index (COLOR_*).
COLORREF systemColor(int index);
