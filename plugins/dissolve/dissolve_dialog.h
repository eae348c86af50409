// The dissolve dialog: how many frames the new movie gets. Windows build
// only.
#pragma once

#include <windows.h>

#include <stdint.h>

// Written by the dialog only on OK; frameCount is then 1 to 9,999,999.
struct DissolveParams {
    int32_t frameCount;
};

// Dialog resource 1's procedure; the creation parameter is the caller's
// DissolveParams.
INT_PTR CALLBACK DissolveDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
