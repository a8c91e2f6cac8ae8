// Dialog templates: the program's dialogs in dialog units, read from the resource files
// "dialogs/<number>.dlg", and the windows built from them.
//
// Format, one statement a line ('#' starts a comment, texts in double quotes with \" \\ \n \r):
//   dialog <number>
//   size <width> <height>            in dialog units
//   position <x> <y>                 optional
//   font <points> "<face>"
//   style <word>...                  popup child caption sysmenu modalframe border setforeground control visible
//   caption "<text>"
//   control <id> <class> "<text>" <x> <y> <width> <height> [<style word>...]
// Control classes: button edit static listbox combobox scrollbar progress. Style words:
// ownerdraw default checkbox groupbox disabled hidden tabstop group password autohscroll nohidesel
// readonly center noprefix sunken icon notify sort wantkeys vscroll dropdownlist vertical.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/framework/oxTypes.h"
#include "ui/framework/oxUser.h"

struct oxTemplateControl {
    int id = -1;
    oxWindowKind kind = oxWindowKind::Static;
    std::u16string text;
    int x = 0, y = 0, cx = 0, cy = 0;
    uint32_t style = 0;
};

struct oxDialogTemplate {
    int id = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    bool positioned = false;
    uint32_t style = 0;
    std::u16string caption;
    std::u16string fontFace = u"MS Shell Dlg";
    int pointSize = 8;
    std::vector<oxTemplateControl> controls;
};

// On a malformed line: false, with its 1-based number and a reason in *error.
bool oxParseDialogTemplate(std::string_view source, oxDialogTemplate& out, std::string* error = nullptr);
// The template of that number among the program's resources; false when it is missing or broken.
bool oxLoadDialogTemplate(int number, oxDialogTemplate& out);

// The font of a template and its dialog base units (horizontal, vertical) in pixels.
struct oxDialogUnits {
    int baseX = 6, baseY = 13;
    RECT toPixels(int x, int y, int cx, int cy) const;
};
// The height of a combo box's field in dialog units (the template's height includes its list).
inline constexpr int oxComboFieldHeight = 13;

oxDialogUnits oxUnitsOf(const oxDialogTemplate& dialogTemplate);

// Builds the dialog window and its controls, hidden; its procedure is `dialogWindowProc`.
HWND oxBuildDialog(const oxDialogTemplate& dialogTemplate, HWND parent, oxWndProc dialogWindowProc);
