#include "stream_copy.h"

#include <emmintrin.h>
#include <stdint.h>
#include <string.h>

namespace {

// Below this a copy stays in the cache, where the writer reads it soon.
const size_t kStreamFrom = 1u << 20;

}  // namespace

void StreamCopy(void* destination, const void* source, size_t bytes) {
    uint8_t* d = static_cast<uint8_t*>(destination);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    if (bytes < kStreamFrom) {
        memcpy(d, s, bytes);
        return;
    }
    // Non-temporal stores need a 16-byte aligned destination.
    size_t head = (16 - reinterpret_cast<uintptr_t>(d) % 16) % 16;
    memcpy(d, s, head);
    d += head;
    s += head;
    bytes -= head;
    for (; bytes >= 64; bytes -= 64, d += 64, s += 64) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
    }
    // The writer thread reads the buffer next: the stores are made
    // visible before the buffer is handed over.
    _mm_sfence();
    memcpy(d, s, bytes);
}
