// The row copies of the engine.
//
// The keyed copy walks each row as runs: a run is a maximal stretch of
// overlay pixels that are not transparent, and each run is written into the
// base with one block copy; the base pixels under transparent overlay
// pixels are never written. Finding the runs is the part that must be fast,
// since most overlays have few transparent pixels: the row is scanned
// sixteen pixels (48 bytes, three vectors) at a time. Every pixel holds one
// whole 16-bit word at an even offset of the block (its blue and green, or
// its green and red), so a block in which no such word equals the key's
// word at that place holds no transparent pixel, and one compare per word
// passes over it. Only a block that may hold one is compared pixel by pixel
// (all three bytes), which gives the ends of the runs in it. In an overlay
// with scattered key pixels most runs are a few hundred bytes long: those
// are copied inline rather than by a call per run.
#include <stddef.h>
#include <string.h>

#include "overlay.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The colours that make a pixel transparent. key1 decides whenever it
// matches, so key2 adds a colour only when it is switched on and differs
// from key1; with useKey1 0 and key2 equal to key1 nothing is transparent.
struct TransparentColours {
    int count;
    uint8_t bgr[2][3];
};

bool SameColour(KeyColour a, KeyColour b) {
    return a.blue == b.blue && a.green == b.green && a.red == b.red;
}

TransparentColours TransparentColoursOf(uint16_t useKey1, uint16_t useKey2, KeyColour key1,
                                        KeyColour key2) {
    TransparentColours t = {};
    KeyColour chosen[2];
    if (useKey1 == 1) chosen[t.count++] = key1;
    if (useKey2 == 1 && !SameColour(key2, key1)) chosen[t.count++] = key2;
    for (int i = 0; i < t.count; ++i) {
        t.bgr[i][0] = chosen[i].blue;
        t.bgr[i][1] = chosen[i].green;
        t.bgr[i][2] = chosen[i].red;
    }
    return t;
}

bool IsTransparent(const uint8_t* pixel, const TransparentColours& t) {
    for (int i = 0; i < t.count; ++i) {
        if (pixel[0] == t.bgr[i][0] && pixel[1] == t.bgr[i][1] && pixel[2] == t.bgr[i][2]) return true;
    }
    return false;
}

#ifdef __SSE2__
inline void Copy16(uint8_t* to, const uint8_t* from) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}
#endif

// One run: `bytes` bytes from the overlay row to the base row, and not a
// byte outside it. Long runs go to memcpy. Shorter ones, most runs of an
// overlay with scattered key pixels, are copied here: sixteen bytes at a
// time, the last piece ending at the run's end (overlapping the one before
// it), or for 3 to 15 bytes two overlapping pieces of 8, 4 or 2 bytes.
// (Copying long runs here as well makes whole rows slower than memcpy.)
inline void CopyRun(uint8_t* to, const uint8_t* from, size_t bytes) {
#ifdef __SSE2__
    const size_t LONG_RUN_BYTES = 512;
#else
    const size_t LONG_RUN_BYTES = 16;
#endif
    if (bytes >= LONG_RUN_BYTES) {
        memcpy(to, from, bytes);
        return;
    }
#ifdef __SSE2__
    if (bytes >= 16) {
        // 32 bytes a turn, then up to 47 more in three pieces of 16 that
        // may overlap, chosen without a branch: the lengths of the runs
        // cannot be predicted.
        size_t last = bytes - 16, at = 0;
        for (; at + 32 <= last; at += 32) {
            Copy16(to + at, from + at);
            Copy16(to + at + 16, from + at + 16);
        }
        size_t middle = at + 16 < last ? at + 16 : last;
        Copy16(to + at, from + at);
        Copy16(to + middle, from + middle);
        Copy16(to + last, from + last);
        return;
    }
#endif
    if (bytes >= 8) {
        uint64_t head, tail;
        memcpy(&head, from, 8);
        memcpy(&tail, from + bytes - 8, 8);
        memcpy(to, &head, 8);
        memcpy(to + bytes - 8, &tail, 8);
    } else if (bytes >= 4) {
        uint32_t head, tail;
        memcpy(&head, from, 4);
        memcpy(&tail, from + bytes - 4, 4);
        memcpy(to, &head, 4);
        memcpy(to + bytes - 4, &tail, 4);
    } else if (bytes >= 2) {
        uint16_t head;
        memcpy(&head, from, 2);
        uint8_t tail = from[bytes - 1];
        memcpy(to, &head, 2);
        to[bytes - 1] = tail;
    } else if (bytes == 1) {
        to[0] = from[0];
    }
}

// The runs of one row, as the scan finds their ends: every transparent
// pixel ends the run before it (if it is not empty) and starts the next one
// behind itself; the end of the row ends the last.
struct RowRuns {
    uint8_t* base;
    const uint8_t* overlay;
    int32_t runStart;  // pixel where the pending run begins
};

void EndRunAt(RowRuns* runs, int32_t transparentPixel) {
    if (transparentPixel > runs->runStart) {
        size_t at = 3 * static_cast<size_t>(runs->runStart);
        CopyRun(runs->base + at, runs->overlay + at, 3 * static_cast<size_t>(transparentPixel - runs->runStart));
    }
    runs->runStart = transparentPixel + 1;
}

#ifdef __SSE2__

const int32_t BLOCK_PIXELS = 16;
const size_t BLOCK_BYTES = 3 * BLOCK_PIXELS;

// A colour repeated over a block: three vectors, the second and third
// starting one and two bytes into the blue-green-red cycle.
struct ColourPattern {
    __m128i part[3];
};

ColourPattern PatternOf(const uint8_t bgr[3]) {
    alignas(16) uint8_t bytes[BLOCK_BYTES];
    for (size_t i = 0; i < BLOCK_BYTES; ++i) bytes[i] = bgr[i % 3];
    ColourPattern p;
    for (int k = 0; k < 3; ++k) p.part[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
    return p;
}

struct KeyPatterns {
    int count;
    ColourPattern colour[2];
};

void LoadBlock(const uint8_t* from, __m128i part[3]) {
    for (int k = 0; k < 3; ++k) part[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * k));
}

// Bit 3i set when pixel i of the block is transparent: all three of its
// bytes equal those of a transparent colour.
uint64_t TransparentInBlock(const __m128i part[3], const KeyPatterns& keys) {
    uint64_t found = 0;
    for (int c = 0; c < keys.count; ++c) {
        const __m128i* pattern = keys.colour[c].part;
        uint64_t bytes = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(part[0], pattern[0]))) |
                         static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(part[1], pattern[1]))) << 16 |
                         static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(part[2], pattern[2]))) << 32;
        found |= bytes & bytes >> 1 & bytes >> 2 & 0x249249249249ull;
    }
    return found;
}

// Index of the lowest set bit of a nonzero mask, in 32-bit halves: the
// 32-bit build has no 64-bit instruction for it.
int LowestBit(uint64_t mask) {
    uint32_t low = static_cast<uint32_t>(mask);
    return low ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<uint32_t>(mask >> 32));
}

// Out of line, so that the scan over the blocks keeps its values in the
// few registers of the 32-bit build: the transparent pixels of a block that
// may hold some, each ending a run.
__attribute__((noinline)) void EndRunsInBlock(RowRuns* runs, const uint8_t* block, int32_t firstPixel,
                                              const KeyPatterns& keys) {
    __m128i part[3];
    LoadBlock(block, part);
    // Bit 3i is pixel i.
    for (uint64_t t = TransparentInBlock(part, keys); t; t &= t - 1)
        EndRunAt(runs, firstPixel + LowestBit(t) / 3);
}

// Scans the whole blocks of one row; gives the number of pixels scanned.
template <int COLOURS>
int32_t ScanBlocks(RowRuns* runs, int32_t width, const KeyPatterns& keys) {
    __m128i words[COLOURS][3];
    for (int c = 0; c < COLOURS; ++c)
        for (int k = 0; k < 3; ++k) words[c][k] = keys.colour[c].part[k];
    int32_t blocks = width / BLOCK_PIXELS;
    const uint8_t* block = runs->overlay;
    for (int32_t b = 0; b < blocks; ++b, block += BLOCK_BYTES) {
        __m128i part[3];
        LoadBlock(block, part);
        __m128i maybe = _mm_setzero_si128();
        for (int c = 0; c < COLOURS; ++c)
            for (int k = 0; k < 3; ++k) maybe = _mm_or_si128(maybe, _mm_cmpeq_epi16(part[k], words[c][k]));
        if (__builtin_expect(_mm_movemask_epi8(maybe) != 0, 0))
            EndRunsInBlock(runs, block, b * BLOCK_PIXELS, keys);
    }
    return blocks * BLOCK_PIXELS;
}

#endif

struct KeyScan {
    TransparentColours colours;
#ifdef __SSE2__
    KeyPatterns patterns;
#endif
};

// One row; reads only the row's 3 x width pixel bytes of the overlay and
// writes only the runs into the base.
void CopyRowKeyed(uint8_t* base, const uint8_t* overlay, int32_t width, const KeyScan& scan) {
    RowRuns runs = {base, overlay, 0};
    int32_t i = 0;
#ifdef __SSE2__
    i = scan.colours.count == 1 ? ScanBlocks<1>(&runs, width, scan.patterns)
                                : ScanBlocks<2>(&runs, width, scan.patterns);
#endif
    for (; i < width; ++i)
        if (IsTransparent(overlay + 3 * static_cast<size_t>(i), scan.colours)) EndRunAt(&runs, i);
    EndRunAt(&runs, width);  // the end of the row, as if a transparent pixel lay behind it
}

}  // namespace

void CopyRowsPlain(uint8_t* base, const uint8_t* overlay, int32_t width, int32_t height,
                   int64_t baseStride, int64_t overlayStride) {
    size_t rowBytes = 3 * static_cast<size_t>(width);
    for (int32_t r = 0; r < height; ++r) {
        memcpy(base, overlay, rowBytes);
        base += baseStride;
        overlay += overlayStride;
    }
}

void CopyRowsKeyed(uint8_t* base, const uint8_t* overlay, int32_t width, int32_t height,
                   int64_t baseStride, int64_t overlayStride, uint16_t useKey1, uint16_t useKey2,
                   KeyColour key1, KeyColour key2) {
    KeyScan scan = {};
    scan.colours = TransparentColoursOf(useKey1, useKey2, key1, key2);
    if (scan.colours.count == 0) {
        CopyRowsPlain(base, overlay, width, height, baseStride, overlayStride);
        return;
    }
#ifdef __SSE2__
    scan.patterns.count = scan.colours.count;
    for (int i = 0; i < scan.colours.count; ++i) scan.patterns.colour[i] = PatternOf(scan.colours.bgr[i]);
#endif
    for (int32_t r = 0; r < height; ++r) {
        CopyRowKeyed(base, overlay, width, scan);
        base += baseStride;
        overlay += overlayStride;
    }
}
