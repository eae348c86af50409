#include "negative_kernel.h"

namespace {

// Blocks of a fixed count let the compiler use whole vector registers
// without a run-time trip count; the tail goes byte by byte.
const size_t kBlock = 64;

void InvertBytes(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n) {
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        for (size_t j = 0; j < kBlock; ++j) dst[i + j] = static_cast<uint8_t>(~src[i + j]);
    }
    for (; i < n; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
}

}  // namespace

void InvertRows(const uint8_t* src, uint8_t* dst, size_t stride, size_t rowBytes, size_t rows) {
    for (size_t r = 0; r < rows; ++r) InvertBytes(src + r * stride, dst + r * stride, rowBytes);
}
