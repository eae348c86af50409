// The row copies of the engine.
//
// The keyed copy goes through a row sixteen pixels (48 bytes, three
// vectors) at a time and stores each block straight from the registers it
// was loaded into, so the overlay is read once. Every pixel holds one whole
// 16-bit word at an even offset of the block (its blue and green, or its
// green and red): a block in which no such word equals the key's word at
// that place holds no transparent pixel, and that one compare per word is
// all the keys cost in most blocks of an overlay with few key pixels. A
// block that may hold some is compared pixel by pixel; the base pixels
// under its transparent ones are kept and put back after the block is
// stored. Rows shorter than a block, and the last pixels of a row, go pixel
// by pixel.
#include <stddef.h>
#include <string.h>

#include "superimpose.h"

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

const int BLOCK_PIXELS = 16;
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

void StoreBlock(uint8_t* to, const __m128i part[3]) {
    for (int k = 0; k < 3; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * k), part[k]);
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

// Out of line, so that the loop over the blocks keeps its values in the few
// registers of the 32-bit build.
__attribute__((noinline)) void CopyBlockWithKeys(uint8_t* to, const uint8_t* from, const KeyPatterns& keys) {
    __m128i part[3];
    LoadBlock(from, part);
    uint64_t transparent = TransparentInBlock(part, keys);
    // Bit 3i is also the byte offset of pixel i.
    uint8_t kept[BLOCK_PIXELS][3];
    int count = 0;
    for (uint64_t t = transparent; t; t &= t - 1) memcpy(kept[count++], to + LowestBit(t), 3);
    StoreBlock(to, part);
    count = 0;
    for (uint64_t t = transparent; t; t &= t - 1) memcpy(to + LowestBit(t), kept[count++], 3);
}

// The blocks of one row; gives the number of pixels done.
template <int COLOURS>
int32_t CopyBlocksKeyed(uint8_t* to, const uint8_t* from, int32_t width, const KeyPatterns& keys) {
    __m128i words[COLOURS][3];
    for (int c = 0; c < COLOURS; ++c)
        for (int k = 0; k < 3; ++k) words[c][k] = keys.colour[c].part[k];
    int32_t blocks = width / BLOCK_PIXELS;
    const uint8_t* end = from + blocks * BLOCK_BYTES;
    for (; from != end; from += BLOCK_BYTES, to += BLOCK_BYTES) {
        __m128i part[3];
        LoadBlock(from, part);
        __m128i maybe = _mm_setzero_si128();
        for (int c = 0; c < COLOURS; ++c)
            for (int k = 0; k < 3; ++k) maybe = _mm_or_si128(maybe, _mm_cmpeq_epi16(part[k], words[c][k]));
        if (__builtin_expect(_mm_movemask_epi8(maybe) != 0, 0)) CopyBlockWithKeys(to, from, keys);
        else StoreBlock(to, part);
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

// One row; reads only the row's 3 x width pixel bytes.
void CopyRowKeyed(uint8_t* base, const uint8_t* overlay, int32_t width, const KeyScan& scan) {
    int32_t i = 0;
#ifdef __SSE2__
    i = scan.colours.count == 1 ? CopyBlocksKeyed<1>(base, overlay, width, scan.patterns)
                                : CopyBlocksKeyed<2>(base, overlay, width, scan.patterns);
#endif
    for (; i < width; ++i) {
        size_t at = 3 * static_cast<size_t>(i);
        if (!IsTransparent(overlay + at, scan.colours)) memcpy(base + at, overlay + at, 3);
    }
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
