// The cross-dissolve of two frames' bytes. Pure: no host, no allocation;
// builds natively for sanitizers, exhaustive tests and benchmarks.
//
// Every byte becomes (a x weightA + b x weightB) / (weightA + weightB),
// truncated, exactly as in 64-bit integers. The vector paths use that the
// result is min(a, b) + floor(t x r), t = |a - b| and r the share of the
// larger byte's frame; for t up to 255 that staircase is reproduced exactly
// by a 16-bit fixed-point multiplier found per frame. Shares whose lowest
// terms have a denominator of 128 or less are divided exactly in 16 bits
// instead (dissolve_kernel.cpp gives the identities).
#pragma once

#include <stddef.h>
#include <stdint.h>

enum BlendPath {
    BLEND_PLAIN,  // one byte at a time, in 64-bit integers
    BLEND_SSE2,   // 16 bytes at a time
    BLEND_AVX2,   // 32 bytes at a time, where the processor has AVX2
};

// AVX2 when this processor and system run it, else SSE2.
BlendPath FastestBlendPath(void);

// out[k] = (a[k] x weightA + b[k] x weightB) / (weightA + weightB) for k
// below `bytes`. Weights are 0 or more with a positive sum below 2^31.
// out may not overlap a or b.
void BlendBytes(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes, int32_t weightA,
                int32_t weightB);

// The same on a chosen path (a path the processor lacks falls back to SSE2).
void BlendBytesUsing(BlendPath path, const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes,
                     int32_t weightA, int32_t weightB);

// The multiplier M below 65536 with (t x M) >> 16 == t x weight / total for
// every t from 0 to 255, if there is one; there is whenever 0 <= weight <
// total. False otherwise (the blend then takes the plain path).
bool FindStaircaseMultiplier(int64_t weight, int64_t total, uint16_t* multiplier);
