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

// The sixteen custom colours the colour dialog offers until the user
// redefines them. Each plug-in that offers a colour keeps its own copy,
// started from these, whose changes last while the plug-in is loaded.
struct CustomColours {
    COLORREF colours[16];
};
constexpr CustomColours PRESET_CUSTOM_COLOURS = {{
    0x00404040, 0x00FF8000, 0x0080FF00, 0x00FF0080, 0x0000FF80, 0x008000FF, 0x000080FF, 0x00FF8080,
    0x0080FF80, 0x008080FF, 0x00FFFF80, 0x00FF80FF, 0x0080FFFF, 0x00FFFFC0, 0x00FFC0FF, 0x00C0FFFF,
}};
