// The one model of the superimpose engine: what laying one picture on
// another must leave in the base, worked out pixel by pixel from the rule
// itself, apart from the engine. Each base pixel that lies under the
// overlay placed with its top-left pixel at column x, row y (rows from the
// top) takes the overlay's pixel unless that one is transparent, and every
// other byte of the base stays as it was. Pictures are read by the engine's
// 24-bit layout: rows directly behind the 40-byte header, bottom row first,
// whatever biClrUsed says. The engine's tests and fuzzer compare the engine
// with it, and the tests of PXLAY and PXPAN, which use the engine, their
// frames. Pure: builds natively as well as for Windows.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "overlay.h"

// The overlay pixel's transparency as the keys decide it: key1 first; key2
// only for a pixel that is not key1's colour.
bool ReferenceTransparent(uint32_t bgr, uint16_t useKey1, uint16_t useKey2, KeyColour key1,
                          KeyColour key2);

// The base bytes after laying `overlay` on `base` at (x, y); both valid
// 24-bit pictures by the engine's rules.
std::vector<uint8_t> ReferenceSuperimpose(const uint8_t* base, size_t baseBytes, const uint8_t* overlay,
                                          int64_t x, int64_t y, uint16_t useKey1, uint16_t useKey2,
                                          KeyColour key1, KeyColour key2);

// The output frame of PXLAY or PXPAN: `overlay` laid on a copy of `base`
// at (x, y), with the overlay's pixels of *transparentBgr (blue | green <<
// 8 | red << 16) left out when it is given. Both 24-bit without a table.
std::vector<uint8_t> LaidOn(const std::vector<uint8_t>& base, const std::vector<uint8_t>& overlay, int64_t x,
                            int64_t y, const uint32_t* transparentBgr = nullptr);

// One pixel as blue | green << 8 | red << 16, rows from the top.
uint32_t ReferencePixel(const uint8_t* picture, int32_t column, int32_t rowFromTop);
