// Where picture B stands in each output frame of PXPAN. Pure: built
// natively too.
#pragma once

#include <stdint.h>

enum : uint8_t {
    SLIDE_NONE = 0,
    SLIDE_FROM_START = 1,  // left to right, or top to bottom
    SLIDE_FROM_END = 2,    // right to left, or bottom to top
};

// The column (width, horizontal direction) or row (height, vertical
// direction) of B's left or top edge in output frame `step` of
// `frameCount`, 1 <= step <= frameCount: B has come in step x size /
// (frameCount + 1) pixels, rounded down, from just outside its edge:
//   from the start: step x size / (frameCount + 1) - size
//   from the end:   size - step x size / (frameCount + 1)
//   none:           0
// The product is taken in 64 bits. A movement works only for frameCount <
// size: otherwise the first frame has B wholly outside.
int32_t SlideInPosition(int32_t step, uint16_t frameCount, int32_t size, uint8_t direction);
