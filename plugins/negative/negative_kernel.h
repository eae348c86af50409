// The photographic negative of 24-bit pixel rows. Pure: no host, no
// allocation; builds natively for sanitizers and benchmarks.
#pragma once

#include <stddef.h>
#include <stdint.h>

// dst = 255 - src (the bitwise complement) for the first rowBytes bytes of
// each of `rows` rows; rows lie `stride` bytes apart in both. The bytes
// between rowBytes and stride (row filler) are neither read nor written.
void InvertRows(const uint8_t* src, uint8_t* dst, size_t stride, size_t rowBytes, size_t rows);
