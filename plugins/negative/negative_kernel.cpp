#include "negative_kernel.h"

#include "processor_features.h"

namespace {

// Blocks of a fixed count let the compiler fill whole vector registers
// without a run-time trip count; the tail goes byte by byte. The same loop
// is compiled twice: for the SSE2 baseline every 32-bit Windows runs on,
// and for AVX2, taken when the processor has it.
const size_t kBlock = 64;

#define PX_INVERT_BYTES_BODY                                                              \
    size_t i = 0;                                                                         \
    for (; i + kBlock <= n; i += kBlock) {                                                \
        for (size_t j = 0; j < kBlock; ++j) dst[i + j] = static_cast<uint8_t>(~src[i + j]); \
    }                                                                                     \
    for (; i < n; ++i) dst[i] = static_cast<uint8_t>(~src[i]);

void InvertBytesBaseline(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n) {
    PX_INVERT_BYTES_BODY
}

#if defined(__i386__) || defined(__x86_64__)
__attribute__((target("avx2"))) void InvertBytesAvx2(const uint8_t* __restrict src,
                                                     uint8_t* __restrict dst, size_t n) {
    PX_INVERT_BYTES_BODY
}
#endif

typedef void (*InvertBytesFn)(const uint8_t*, uint8_t*, size_t);

InvertBytesFn ChooseInvertBytes() {
#if defined(__i386__) || defined(__x86_64__)
    if (ProcessorHas(PROCESSOR_AVX2)) return InvertBytesAvx2;
#endif
    return InvertBytesBaseline;
}

}  // namespace

void InvertRows(const uint8_t* src, uint8_t* dst, size_t stride, size_t rowBytes, size_t rows) {
    static const InvertBytesFn invertBytes = ChooseInvertBytes();
    for (size_t r = 0; r < rows; ++r) invertBytes(src + r * stride, dst + r * stride, rowBytes);
}
