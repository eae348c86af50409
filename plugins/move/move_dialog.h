// The move dialog: the direction in which the window moves over the frame,
// the window's size and the number of frames. Windows build only.
#pragma once

#include <windows.h>

#include <stdint.h>

// The parameters of a move. The caller presets width and height to the
// source frame's size: they bound the window for the whole dialog. Written
// by the dialog only on OK; then frameCount is 2 or more and the window is
// 1 x 1 to the frame's size.
struct MoveParams {
    int32_t frameCount;
    int32_t direction;  // MoveDirection
    int32_t width;
    int32_t height;
};

// Bit 1 set: a horizontal movement, in which only the width can be chosen;
// in a vertical one only the height. The window keeps the frame's full size
// across the movement.
enum MoveDirection : int32_t {
    MOVE_TOP_TO_BOTTOM = 0,
    MOVE_BOTTOM_TO_TOP = 1,
    MOVE_LEFT_TO_RIGHT = 2,
    MOVE_RIGHT_TO_LEFT = 3,
};

inline bool IsHorizontalMove(int32_t direction) { return (direction & 2) != 0; }

// Dialog resource 1's procedure; the creation parameter is the caller's
// MoveParams.
INT_PTR CALLBACK MoveDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
