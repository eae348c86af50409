// Rows of 1- and 4-bit pictures: whole bytes are shifted, only the two edge
// bytes are merged bit by bit.
#include <string.h>

#include "extract_steps.h"
#include "memory_access.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void ShiftBitsInPlace(uint8_t* buffer, size_t n, unsigned s) {
    // New byte j is (old j >> s) | (old j-1 << 8-s). Working from the end
    // down, every byte is rewritten only after the byte above it has read
    // it, so no copy of the old bytes is needed.
    buffer[n] = static_cast<uint8_t>(buffer[n] | (buffer[n - 1] << (8 - s)));
    size_t j = n - 1;
#if defined(__SSE2__)
    // Sixteen bytes at a time. SSE2 has no byte shifts: 16-bit lanes are
    // shifted and the bits that crossed into the neighbouring byte masked off.
    const __m128i keepLow = _mm_set1_epi8(static_cast<char>(0xFF >> s));
    const __m128i keepHigh = _mm_set1_epi8(static_cast<char>(0xFF << (8 - s)));
    const __m128i right = _mm_cvtsi32_si128(static_cast<int>(s));
    const __m128i left = _mm_cvtsi32_si128(static_cast<int>(8 - s));
    for (; j >= 16; j -= 16) {
        __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + j - 15));
        __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + j - 16));
        __m128i moved = _mm_or_si128(_mm_and_si128(_mm_srl_epi16(own, right), keepLow),
                                     _mm_and_si128(_mm_sll_epi16(before, left), keepHigh));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + j - 15), moved);
    }
#endif
    for (; j >= 1; --j) buffer[j] = static_cast<uint8_t>((buffer[j] >> s) | (buffer[j - 1] << (8 - s)));
    buffer[0] = static_cast<uint8_t>(buffer[0] >> s);
}

int ShiftBitsRight(uint8_t* buffer, uint32_t n, uint16_t s) {
    if (n == 0 || s == 0 || s > 7) return 1;
    if (!IsReadableWritable(buffer, static_cast<uint64_t>(n) + 1)) return 1;
    ShiftBitsInPlace(buffer, n, s);
    return 0;
}

void CopyPackedRow(const uint8_t* srcRow, uint8_t* dstRow, uint8_t* scratch, uint8_t fillByte,
                   const RowCopyPlan& plan) {
    memcpy(scratch, srcRow, plan.srcBytes);
    uint8_t* work = scratch;
    if (plan.shift) {
        // The byte past the row collects the bits pushed out of it.
        scratch[plan.srcBytes] = 0;
        // The scratch row is ours and one byte longer than the row: the
        // checked ShiftBitsRight would only probe it again, on every row.
        ShiftBitsInPlace(scratch, plan.srcBytes, plan.shift);
        work = scratch + plan.skip;
    }
    uint8_t& first = work[0];
    uint8_t& last = work[plan.dstBytes - 1];
    if (plan.leadBits) {
        uint8_t top = static_cast<uint8_t>(0xFF << (8 - plan.leadBits));
        first = static_cast<uint8_t>((first & ~top) | (fillByte & top));
    }
    if (plan.trailBits) {
        uint8_t low = static_cast<uint8_t>((1u << plan.trailBits) - 1);
        last = static_cast<uint8_t>((last & ~low) | (fillByte & low));
    }
    if (plan.padBits) last = static_cast<uint8_t>(last & ~((1u << plan.padBits) - 1));
    memcpy(dstRow, work, plan.dstBytes);
}
