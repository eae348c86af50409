// The crop effect's background colour as a fill value in the pixel format
// of one frame. Pure but for a memory probe: builds natively as well as
// for Windows.
#pragma once

#include <stdint.h>

#include "packed_dib.h"

// `background` is a COLORREF: red in the low byte, green, then blue.
//  - 8 bits or less: the index of the nearest colour-table entry, by the sum
//    of the squared differences of green, blue and red; the lowest index
//    wins a tie. An entry at the largest distance there is (3 x 255^2) is
//    never taken: when every entry is that far, all are equally near and
//    the answer is 0, the lowest of them. Entries read: biClrUsed, or 2^bits
//    when it is 0, but never beyond 2^bits nor beyond the table the frame
//    carries by the frame rules (DibColorTableBytes). A table that the
//    frame's memory does not hold is not read, and gives 0.
//  - 16 bits: a 5-5-5 pixel (red in bits 10 to 14, green 5 to 9, blue 0 to
//    4), each component cut to its top five bits, whatever the compression.
//  - otherwise (24 and 32 bits): the bytes blue, green, red, 0xFF, lowest first.
// The frame need not be aligned.
uint32_t CropFillValue(const PackedDib* frame, uint32_t background);
