// The standard colour dialog, opened from a plug-in's parameter dialog.
// Kept apart from param_dialog.h so that only the plug-ins that offer a
// colour import COMDLG32 (link them with comdlg32). Windows build only.
#pragma once

#include <windows.h>

// Opens the colour dialog owned by `dialog` on *colour (CHOOSECOLOR with
// lStructSize 36, CC_RGBINIT and nothing else set), offering the sixteen
// custom colours of `customColours`, which the user may redefine there.
// True when a colour was chosen: *colour is then that colour. A cancel, or
// a colour dialog that cannot open, leaves it as it was, without a text.
bool ChooseDialogColour(HWND dialog, COLORREF* colour, COLORREF* customColours);
