// The colour dialog of the plug-in dialogs that take a colour. Windows
// build only; a plug-in that uses it links comdlg32.
#pragma once

#include <windows.h>

// Opens the colour dialog owned by `dialog`, starting from *colour, with
// the plug-in's sixteen custom colours, which the user may change there and
// which the plug-in keeps while it is loaded (the table lives in the
// plug-in). A chosen colour replaces *colour; a cancelled dialog, or one
// that cannot open, leaves it. True when a colour was chosen.
bool PickColour(HWND dialog, COLORREF* colour, COLORREF customColours[16]);
