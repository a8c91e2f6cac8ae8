// Framework-private: the translation of Qt's input events into messages.
#pragma once

#include "ui/framework/oxTypes.h"

class QEvent;

// While a Qt event is being translated, the message it stands for. A built-in procedure that
// receives exactly that message lets the original event through instead of building a new one.
struct oxTranslation {
    HWND window;
    UINT msg;
    bool passed = false;
};
oxTranslation* oxCurrentTranslation();

// Sends a Qt event built by the framework to the widget itself, bypassing the translation.
bool oxSendNative(HWND hwnd, QEvent* event);

// The WM_CTLCOLOR* message a control asks its parent with, or 0 for none.
UINT oxColorMessageFor(HWND control);
// Asks the parent for the control's colours and applies the answer to the widget.
void oxApplyControlColors(HWND control);
void oxApplyDialogColors(HWND dialog);
