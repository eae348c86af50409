// The scroll dialog: how many frames the scroll takes, and from which side
// picture B comes in. Windows build only.
#pragma once

#include <windows.h>

#include <stdint.h>

// Written by the dialog only on OK, all three fields together; frameCount
// is then 1 to 9999 and at least one direction is not 0 (SLIDE_NONE).
struct ScrollParams {
    uint16_t frameCount;
    uint8_t horizontal;  // 0 none, 1 left to right, 2 right to left
    uint8_t vertical;    // 0 none, 1 top to bottom, 2 bottom to top
};

// Dialog resource 1's procedure; the creation parameter is the caller's
// ScrollParams.
INT_PTR CALLBACK ScrollDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
