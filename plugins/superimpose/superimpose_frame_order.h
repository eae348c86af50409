// Which overlay frame PXLAY lays on each base frame: the overlay's range
// from its first frame on, started again from the first after its last, so
// a shorter overlay range repeats and a longer one is cut off.
// Pure: built natively too.
#pragma once

#include <stdint.h>

#include "movie_info.h"

// The overlay frame after `current`. Nothing ensures first <= last: a range
// that ends before it starts gives its first frame every time.
int32_t NextOverlayFrame(int32_t current, FrameRange overlay);
