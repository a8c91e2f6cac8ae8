// Input controls keep a visible frame whatever the theme's brush: the frame of every edit, list,
// drop-down list and check box is drawn in a grey that stands out from the control's background.
#pragma once

#include "ui/framework/oxTypes.h"

// The frame colour drawn around input controls on a background of `background`.
COLORREF inputFrameColor(COLORREF background);

// Gives every edit, list box, combo box and check box among the window's controls (child pages
// included) the framed look.
void frameInputControls(HWND window);
