// Rows of 1- and 4-bit pictures: whole bytes are shifted, only the two edge
// bytes are merged bit by bit.
#include "extract_steps.h"
#include "memory_probe.h"
#include "processor_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// out[j] = (in[j] >> s) | (in[j-1] << 8-s) for 0 < j < n, out[0] = in[0] >> s,
// and the bits pushed out of in[n-1] ORed into out[n]. Worked from the end
// down, each byte is written only after the byte above it has read it, so
// in and out may be the same buffer.
inline void ShiftTail(const uint8_t* in, uint8_t* out, size_t j, unsigned s) {
    for (; j >= 1; --j) out[j] = static_cast<uint8_t>((in[j] >> s) | (in[j - 1] << (8 - s)));
    out[0] = static_cast<uint8_t>(in[0] >> s);
}

void ShiftBytesPlain(const uint8_t* in, uint8_t* out, size_t n, unsigned s) {
    out[n] = static_cast<uint8_t>(out[n] | (in[n - 1] << (8 - s)));
    ShiftTail(in, out, n - 1, s);
}

#if defined(__i386__) || defined(__x86_64__)
// There are no byte shifts: 16-bit lanes are shifted and the bits that
// crossed into the neighbouring byte masked off. A step ending at byte j
// reads the bytes j-15..j and, one byte lower, j-16..j-1.
__attribute__((target("sse2"))) inline void ShiftStep16(const uint8_t* in, uint8_t* out, size_t j, unsigned s) {
    const __m128i keepLow = _mm_set1_epi8(static_cast<char>(0xFF >> s));
    const __m128i keepHigh = _mm_set1_epi8(static_cast<char>(0xFF << (8 - s)));
    __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j - 15));
    __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j - 16));
    __m128i moved = _mm_or_si128(_mm_and_si128(_mm_srl_epi16(own, _mm_cvtsi32_si128(static_cast<int>(s))), keepLow),
                                 _mm_and_si128(_mm_sll_epi16(before, _mm_cvtsi32_si128(static_cast<int>(8 - s))), keepHigh));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j - 15), moved);
}

// What the wide steps leave, bytes j (below 32) down to 0. Into another
// buffer, a step ending at byte 16 covers bytes 1 to 16 at once, rewriting
// some with the values they already hold; in place that would read bytes
// already shifted, so there the last bytes go one by one.
__attribute__((target("sse2"))) inline void ShiftRest(const uint8_t* in, uint8_t* out, size_t n, size_t j,
                                                      unsigned s) {
    if (in != out && n > 16) {
        if (j > 16) ShiftStep16(in, out, j, s);
        ShiftStep16(in, out, 16, s);
        out[0] = static_cast<uint8_t>(in[0] >> s);
        return;
    }
    if (j >= 16) {
        ShiftStep16(in, out, j, s);
        j -= 16;
    }
    ShiftTail(in, out, j, s);
}

// The SSE2 baseline every 32-bit Windows runs on.
__attribute__((target("sse2"))) void ShiftBytesSse2(const uint8_t* in, uint8_t* out, size_t n, unsigned s) {
    out[n] = static_cast<uint8_t>(out[n] | (in[n - 1] << (8 - s)));
    size_t j = n - 1;
    for (; j >= 16; j -= 16) ShiftStep16(in, out, j, s);
    ShiftRest(in, out, n, j, s);
}

// Taken when the processor has it.
__attribute__((target("avx2"))) void ShiftBytesAvx2(const uint8_t* in, uint8_t* out, size_t n, unsigned s) {
    out[n] = static_cast<uint8_t>(out[n] | (in[n - 1] << (8 - s)));
    const __m256i keepLow = _mm256_set1_epi8(static_cast<char>(0xFF >> s));
    const __m256i keepHigh = _mm256_set1_epi8(static_cast<char>(0xFF << (8 - s)));
    const __m128i right = _mm_cvtsi32_si128(static_cast<int>(s));
    const __m128i left = _mm_cvtsi32_si128(static_cast<int>(8 - s));
    size_t j = n - 1;
    for (; j >= 32; j -= 32) {
        __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + j - 31));
        __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + j - 32));
        __m256i moved = _mm256_or_si256(_mm256_and_si256(_mm256_srl_epi16(own, right), keepLow),
                                        _mm256_and_si256(_mm256_sll_epi16(before, left), keepHigh));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j - 31), moved);
    }
    ShiftRest(in, out, n, j, s);
}
#endif

ShiftBytesFn ChooseShiftBytes() {
#if defined(__i386__) || defined(__x86_64__)
    if (ProcessorHas(PROCESSOR_AVX2)) return ShiftBytesAvx2;
    if (ProcessorHas(PROCESSOR_SSE2)) return ShiftBytesSse2;
#endif
    return ShiftBytesPlain;
}

// n >= 1, 1 <= s <= 7; out holds n + 1 bytes.
void ShiftBytes(const uint8_t* in, uint8_t* out, size_t n, unsigned s) {
    static const ShiftBytesFn shiftBytes = ChooseShiftBytes();
    shiftBytes(in, out, n, s);
}

// A packed row is a few hundred bytes: copied inline rather than through
// the C library's memcpy, whose call costs as much as the copy (the Windows
// one more than the copy).
void CopyRowBytes(uint8_t* dst, const uint8_t* src, size_t n) {
#if defined(__SSE2__)
    if (n >= 16) {
        size_t i = 0;
        for (; i + 16 <= n; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
        if (i < n)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 16)));
        return;
    }
#endif
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
}

}  // namespace

void ListShiftBytesVersions(ShiftBytesVersion versions[SHIFT_BYTES_VERSIONS]) {
    versions[0] = {"plain", ShiftBytesPlain};
    versions[1] = {"SSE2", nullptr};
    versions[2] = {"AVX2", nullptr};
#if defined(__i386__) || defined(__x86_64__)
    if (ProcessorHas(PROCESSOR_SSE2)) versions[1].shift = ShiftBytesSse2;
    if (ProcessorHas(PROCESSOR_AVX2)) versions[2].shift = ShiftBytesAvx2;
#endif
}

void ShiftBitsInPlace(uint8_t* buffer, size_t n, unsigned s) { ShiftBytes(buffer, buffer, n, s); }

int ShiftBitsRight(uint8_t* buffer, uint32_t n, uint16_t s) {
    if (n == 0 || s == 0 || s > 7) return 1;
    if (!MemoryAllows(buffer, static_cast<uint64_t>(n) + 1, MEMORY_READ_WRITE)) return 1;
    ShiftBitsInPlace(buffer, n, s);
    return 0;
}

void CopyPackedRow(const uint8_t* srcRow, uint8_t* dstRow, uint8_t* scratch, uint8_t fillByte,
                   const RowCopyPlan& plan) {
    uint8_t* work = scratch;
    if (plan.shift) {
        // Copying the row into the scratch row and shifting it there, in one
        // pass. The byte past the row collects the bits pushed out of it.
        // (The scratch row is ours and a byte longer than the row: the
        // checked ShiftBitsRight would only probe it again, on every row.)
        scratch[plan.srcBytes] = 0;
        ShiftBytes(srcRow, scratch, plan.srcBytes, plan.shift);
        work = scratch + plan.skip;
    } else {
        CopyRowBytes(scratch, srcRow, plan.srcBytes);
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
    CopyRowBytes(dstRow, work, plan.dstBytes);
}
