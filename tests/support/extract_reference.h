// A plain model of the rectangle extraction, written apart from the
// library: it reads and writes one pixel at a time through test_frames.h
// and decides acceptance by its own reading of the format table. The tests
// and the fuzzer compare the library with it.
#pragma once

#include <stdint.h>

#include <vector>

#include "extract_rect.h"

// Bytes of a picture by its header: 40 + table or masks + rows; -1 when the
// header gives no such size (a width or height of 0 or less, or a table the
// model does not know) or when it is 2 GiB or more.
int64_t ReferencePictureBytes(const uint8_t* header);

// Whether the extraction should take this source header (format table,
// sizes, biSizeImage, and a whole picture below 2 GiB).
bool ReferenceAcceptsSource(const uint8_t* header);

// Bytes the destination of `rect` needs for this source, or -1 when there
// is no such destination: an inverted rectangle, or one too large to exist
// (width or height beyond 2^31 - 1, or 2 GiB and more in all).
int64_t ReferenceDestBytes(const uint8_t* sourceHeader, InclusiveRect rect);

// The destination a successful extraction must leave, every byte of it:
// the source's header and table with the new size, each pixel copied or
// set to the fill, row padding bytes 0. In 1- and 4-bit rows the unused
// bits of the last pixel byte are 0 where the copied pixels reach that
// byte, else the fill.
std::vector<uint8_t> ReferenceExtract(const uint8_t* source, InclusiveRect rect, uint32_t fill);
