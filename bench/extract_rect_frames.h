// The frames the extraction benchmarks time: a 1920 x 1080 window cut from
// the inside of a larger frame (so that no fill is needed), 24-bit and
// 1-bit at an odd left offset, each with a memcpy of the same output bytes
// to time beside it: from the source frame's own rows into the
// destination's, so that both work on the same buffers. A pool of several frames, larger together than the
// processor's caches, gives the case of frames fresh from memory, as a host
// hands them over; a pool of one keeps everything in the caches.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "extract_rect.h"
#include "test_frames.h"

struct ExtractCase {
    const char* name;
    InclusiveRect window;
    size_t outputBytes;                          // the destination's pixel rows
    size_t headerBytes;                          // header and colour table
    std::vector<std::vector<uint8_t>> sources;   // the pool
    std::vector<uint8_t> dest;
    size_t next = 0;

    const PackedDib* Source() const { return reinterpret_cast<const PackedDib*>(sources[next].data()); }
    PackedDib* Dest() { return reinterpret_cast<PackedDib*>(dest.data()); }
    // From memory, each operation takes the next frame of the pool, so that
    // neither finds the other's frame in the caches.
    void Advance() { next = (next + 1) % sources.size(); }
    int Extract() { return ExtractRect(Source(), Dest(), window, 0); }
    void Copy() { memcpy(dest.data() + headerBytes, sources[next].data() + headerBytes, outputBytes); }
    // The floor of any extraction from a wider frame: the window's rows, one
    // memcpy each, whole bytes, nothing checked, filled or shifted.
    void CopyWindowRows() {
        const PackedDib* h = Source();
        size_t srcStride = (static_cast<size_t>(h->biWidth) * h->biBitCount + 31) / 32 * 4;
        size_t dstStride = outputBytes / 1080;
        const uint8_t* from = sources[next].data() + headerBytes +
                              (h->biHeight - 1 - window.bottom) * srcStride + window.left * h->biBitCount / 8;
        for (size_t r = 0; r < 1080; ++r) memcpy(dest.data() + headerBytes + r * dstStride, from + r * srcStride, dstStride);
    }
};

inline std::vector<uint8_t> BenchFrame(int32_t width, int32_t height, uint16_t bits, uint32_t seed) {
    DibSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitCount = bits;
    spec.seed = 0;  // pixels 0: set below a byte at a time, far faster
    std::vector<uint8_t> dib = MakeDib(spec);
    for (size_t i = static_cast<size_t>(TestPixelOffset(dib.data())); i < dib.size(); ++i)
        dib[i] = static_cast<uint8_t>((i + seed) * 2654435761u >> 13);
    return dib;
}

// A window of 1920 x 1080 at (left, 50) of a frame of frameWidth x 1200;
// `poolBytes` of frames in all (at least one frame).
inline ExtractCase MakeExtractCase(const char* name, uint16_t bits, int32_t frameWidth, int32_t left,
                                   size_t poolBytes) {
    ExtractCase c;
    c.name = name;
    c.window = {left, 50, left + 1919, 50 + 1079};
    c.headerBytes = 40 + (bits <= 8 ? 4u << bits : 0);
    c.outputBytes = (1920u * bits + 31) / 32 * 4 * 1080;
    c.dest.assign(c.headerBytes + c.outputBytes, 0);
    do {
        uint32_t seed = static_cast<uint32_t>(c.sources.size());
        c.sources.push_back(BenchFrame(frameWidth, 1200, bits, seed));
    } while (c.sources.size() * c.sources[0].size() < poolBytes);
    return c;
}

// Beyond the 32 MiB of last-level cache of the machines we measure on.
const size_t kFromMemoryBytes = 160u << 20;

// The cases, hot (one frame) and from memory. `which`: 0 24-bit inside a
// wider frame, 1 24-bit of a frame as wide as the window, 2 1-bit at an odd
// left offset; +3 for the pool from memory.
inline ExtractCase MakeBenchCase(int which) {
    size_t pool = which >= 3 ? kFromMemoryBytes : 0;
    switch (which % 3) {
    case 0: return MakeExtractCase("24-bit, window of a 2240x1200 frame", 24, 2240, 160, pool);
    case 1: return MakeExtractCase("24-bit, window of a 1920x1200 frame", 24, 1920, 0, pool);
    default: return MakeExtractCase("1-bit, window of a 2240x1200 frame, left 163", 1, 2240, 163, pool);
    }
}
const int kBenchCases = 6;
