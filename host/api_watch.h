// Watching the plug-in's own calls of Windows: its import table entries of
// MessageBoxA, GlobalAlloc, GlobalFree and of the dialog calls
// (GetModuleHandleA, SetDlgItemInt, GetDlgItem, EndDialog, CheckRadioButton,
// GetDlgCtrlID, ChooseColorA) are pointed at recorders that keep each call
// in the host's record (memory_host.h) and fail it when the script says
// so. The colour dialog is never shown: the script's ColourAnswer stands
// for the user. Only the plug-in's calls are seen; the host's and
// Windows' own go on as before. Windows build only.
#pragma once

#include <windows.h>

// Patches the module; safe to call again for the same module. Returns
// false if the module imports none of the watched functions.
bool WatchPluginCalls(HMODULE plugin);

// Message boxes are recorded and answered IDOK without being shown,
// unless this is switched on (for pictures under a display).
void ShowMessageBoxes(bool show);

// Fills every block the plug-in allocates with this byte, so that a test
// can see which bytes of a buffer the plug-in never wrote.
void SetAllocationFill(int byte);
