// The row copies of the engine. The keyed copy looks for transparent pixels
// sixteen at a time (48 bytes, three vector loads) and copies everything
// between two of them with one block copy, so that an overlay with few key
// pixels costs little more than the plain copy.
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

// A colour repeated over 48 bytes: three vectors, the second and third
// starting one and two bytes into the blue-green-red cycle.
struct ColourPattern {
    __m128i part[3];
};

ColourPattern PatternOf(const uint8_t bgr[3]) {
    alignas(16) uint8_t bytes[48];
    for (int i = 0; i < 48; ++i) bytes[i] = bgr[i % 3];
    ColourPattern p;
    for (int k = 0; k < 3; ++k) p.part[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
    return p;
}

// Bit 3i set when pixel i of the 16 at `pixels` has the pattern's colour:
// all three of its bytes equal.
uint64_t MatchingPixels(const __m128i part[3], const ColourPattern& colour) {
    uint64_t equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(part[0], colour.part[0]))) |
                     static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(part[1], colour.part[1]))) << 16 |
                     static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(part[2], colour.part[2]))) << 32;
    return equal & equal >> 1 & equal >> 2 & 0x249249249249ull;
}

#endif

struct KeyScan {
    TransparentColours colours;
#ifdef __SSE2__
    ColourPattern patterns[2];
#endif
};

// Index of the first transparent pixel at or after `from`, or width.
// Reads only the row's 3 x width pixel bytes.
int32_t NextTransparent(const uint8_t* row, int32_t from, int32_t width, const KeyScan& scan) {
    int32_t i = from;
#ifdef __SSE2__
    for (; width - i >= BLOCK_PIXELS; i += BLOCK_PIXELS) {
        const uint8_t* p = row + 3 * static_cast<ptrdiff_t>(i);
        __m128i part[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))};
        uint64_t found = MatchingPixels(part, scan.patterns[0]);
        if (scan.colours.count == 2) found |= MatchingPixels(part, scan.patterns[1]);
        if (found) return i + __builtin_ctzll(found) / 3;
    }
#endif
    for (; i < width; ++i) {
        if (IsTransparent(row + 3 * static_cast<ptrdiff_t>(i), scan.colours)) return i;
    }
    return width;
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
    for (int i = 0; i < scan.colours.count; ++i) scan.patterns[i] = PatternOf(scan.colours.bgr[i]);
#endif
    for (int32_t r = 0; r < height; ++r) {
        // A run ends at each transparent pixel and at the end of the row.
        for (int32_t start = 0; start < width;) {
            int32_t end = NextTransparent(overlay, start, width, scan);
            if (end > start) {
                size_t offset = 3 * static_cast<size_t>(start);
                memcpy(base + offset, overlay + offset, 3 * static_cast<size_t>(end - start));
            }
            start = end + 1;
        }
        base += baseStride;
        overlay += overlayStride;
    }
}
