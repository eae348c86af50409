// The one model of the rectangle extraction, written apart from the
// library: it reads and writes one pixel at a time through test_frames.h
// and decides acceptance by its own reading of the format table. The
// library's tests and fuzzer compare the library with it, and the tests of
// the move and crop effects, which cut with the library, their frames.
// Rows count from the top. Pure: builds natively as well as for Windows.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "extract_rect.h"
#include "test_frames.h"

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

// "" when `made` is ReferenceExtract's cut of `frame`: its size, its header
// and colour table or masks, its pixels (row padding is not compared);
// else the first differences, one per line. For an effect's output frame.
std::string CutDifferences(const std::vector<uint8_t>& made, const std::vector<uint8_t>& frame, InclusiveRect rect,
                           uint32_t fill);

// The fill a pixel of this depth keeps: 1 bit, 4, 8, 16, 24 or all 32.
uint32_t FillMaskOf(int32_t bitCount);

// Every format the rectangle extraction takes, width x height: 1, 4 and 8
// bits with the depth's table and with fewer colours listed, 16 and 32 bits
// plain and with masks, 24 bits plain and with a table.
struct NamedSpec {
    const char* name;
    DibSpec spec;
};
std::vector<NamedSpec> EveryCutFormat(int32_t width, int32_t height);
