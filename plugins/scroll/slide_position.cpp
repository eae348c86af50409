/*
 * Turns a step number into one coordinate of the sliding picture.
 */
#include "slide_position.h"

int32_t SlideInPosition(int32_t step, uint16_t frameCount, int32_t size, uint8_t direction) {
    // Size 100, 4 frames, step 1: come is 20, giving -80 or 80.
    int64_t come = static_cast<int64_t>(step) * size / (static_cast<int64_t>(frameCount) + 1);
    switch (direction) {
    case SLIDE_FROM_START: return static_cast<int32_t>(come - size);
    case SLIDE_FROM_END: return static_cast<int32_t>(size - come);
    default: return 0;
    }
}
