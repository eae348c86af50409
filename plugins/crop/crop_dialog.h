// The crop dialog: the rectangle cut out of every frame, and the colour of
// whatever part of it lies outside a frame. Windows build only.
#pragma once

#include <windows.h>

#include <stdint.h>

// Columns from the left, rows from the top of the picture; right and
// bottom are inclusive, so the width is right - left + 1. Written by the
// dialog only on OK; then left <= right and top <= bottom.
struct CropParams {
    COLORREF background;  // 0x00BBGGRR
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Dialog resource 1's procedure; the creation parameter is the caller's
// CropParams.
INT_PTR CALLBACK CropDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
