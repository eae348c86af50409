// Rectangle extraction: copies an axis-aligned rectangle of a frame image
// into a picture exactly the size of the rectangle. The rectangle may reach
// beyond the frame on any side or miss it entirely; destination pixels
// without a source pixel get the caller's fill value. Pixels are never
// converted: the destination keeps the source's bit depth, compression,
// colour table or masks and every other header field; only biWidth,
// biHeight and biSizeImage change. 1, 4, 8, 16, 24 and 32 bits per pixel.
//
// Stateless and pure apart from the memory probes and the scratch row of
// the packed formats (memory_probe.h, scratch_row.h); builds natively and for Windows.
#pragma once

#include <stdint.h>

#include "packed_dib.h"

enum ExtractResult : int {
    EXTRACT_OK = 0,
    EXTRACT_BAD_SOURCE = 1,   // source unusable: null, unsupported, inconsistent, not accessible
    EXTRACT_BAD_DEST = 2,     // destination null, not accessible, or too large to represent
    EXTRACT_BAD_RECT = 3,     // left > right or top > bottom
    EXTRACT_NO_MEMORY = 4,    // no scratch row; the destination is then all fill
};

// The text the plug-ins show for a nonzero result (code page 932, one of
// texts.h), or null for EXTRACT_OK and for codes the library never returns.
const char* ExtractRectText(int result);

// Columns from the left edge, rows from the TOP edge of the picture as it is
// seen (row 0 is the last stored row). Unlike a Windows RECT all four values
// are inclusive: the whole of a 320 x 240 picture is {0, 0, 319, 239}.
struct InclusiveRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Copies `rect` of `source` into `destination`, a caller-owned buffer of at
// least the source's header and colour table or masks plus rect height x
// the destination stride bytes (nothing in it needs to be initialised).
// `fill` is in the destination's own pixel encoding (a palette index, the
// raw 16-bit pixel, or a 24/32-bit pixel's bytes read little-endian) and is
// cut to the pixel's width. The source is only read, but its whole extent
// must be writable memory too. Returns an ExtractResult.
//
// Sizes: a picture (header, table and rows) must stay below 2 GiB; a
// source beyond that gives 1, a rectangle whose destination would be
// beyond it 2, before any pixel is written. Pictures with a width or
// height of 0 or less are refused as a bad source.
int ExtractRect(const PackedDib* source, PackedDib* destination, InclusiveRect rect, uint32_t fill);

// ExtractRect into a destination block of `destinationBytes` bytes: a
// rectangle whose picture (the source's header and colour table or masks,
// then its rows) would not fit is refused as a bad destination (2), after
// the checks of the rectangle and the source and before anything is
// written. For a buffer sized from another frame than the one cut, whose
// colour table or depth may differ.
int ExtractRectInto(const PackedDib* source, PackedDib* destination, uint32_t destinationBytes,
                    InclusiveRect rect, uint32_t fill);
