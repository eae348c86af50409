// The crop's background colour as a fill value, natively. Palette frames lie
// in guarded blocks that end with the last entry the value may be drawn from.
#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "crop_fill.h"
#include "guarded_memory.h"

namespace {

uint32_t ColorRef(uint8_t red, uint8_t green, uint8_t blue) { return red | green << 8 | blue << 16; }

struct Entry { uint8_t red, green, blue; };

// A 1 x 1 frame's header with no pixels: the fill is worked out from the
// header and the colour table alone.
std::vector<uint8_t> FrameHeader(uint16_t bits, uint32_t compression, uint32_t clrUsed) {
    PackedDib h = {};
    h.biSize = 40;
    h.biWidth = 1;
    h.biHeight = 1;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = compression;
    h.biClrUsed = clrUsed;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&h);
    return std::vector<uint8_t>(bytes, bytes + 40);
}

// The header followed by the given colour-table entries.
std::vector<uint8_t> PaletteFrame(uint16_t bits, uint32_t clrUsed, const std::vector<Entry>& entries) {
    std::vector<uint8_t> frame = FrameHeader(bits, DIB_BI_RGB, clrUsed);
    for (const Entry& e : entries) frame.insert(frame.end(), {e.blue, e.green, e.red, 0});
    return frame;
}

uint32_t FillOfGuarded(const std::vector<uint8_t>& frame, uint32_t background) {
    GuardedBlock block = MakeGuarded(frame.data(), frame.size());
    uint32_t fill = CropFillValue(reinterpret_cast<const PackedDib*>(block.data), background);
    FreeGuarded(&block);
    return fill;
}

std::vector<Entry> Grey(size_t count, uint8_t level) { return std::vector<Entry>(count, Entry{level, level, level}); }

TEST(CropFillValue, PaletteFramesTakeTheNearestEntry) {
    struct Case { const char* name; uint16_t bits; uint32_t clrUsed; std::vector<Entry> entries; uint32_t background; uint32_t fill; };
    std::vector<Entry> exactAt200 = Grey(256, 0);
    exactAt200[200] = {10, 200, 30};
    exactAt200[201] = {10, 200, 31};
    std::vector<Entry> tie = Grey(16, 0);
    tie[5] = {100, 100, 102};   // 4 away
    tie[9] = {100, 102, 100};   // 4 away too
    std::vector<Entry> oneCloser = Grey(16, 0);
    oneCloser[7] = {1, 0, 0};   // 254^2 + 255^2 + 255^2: just below the largest distance
    const Case cases[] = {
        {"8-bit, the exact colour at 200", 8, 0, exactAt200, ColorRef(10, 200, 30), 200},
        {"4-bit, two equally near: the lower", 4, 16, tie, ColorRef(100, 100, 100), 5},
        {"4-bit, all at the largest distance: 0", 4, 0, Grey(16, 0), ColorRef(255, 255, 255), 0},
        {"4-bit, one entry just closer than that", 4, 0, oneCloser, ColorRef(255, 255, 255), 7},
        {"1-bit, white of black and white", 1, 0, {{0, 0, 0}, {255, 255, 255}}, ColorRef(250, 250, 250), 1},
        {"1-bit listing one entry: only that one is read", 1, 1, {{0, 0, 0}}, ColorRef(255, 255, 250), 0},
        {"8-bit listing 3 entries", 8, 3, {{0, 0, 0}, {9, 9, 9}, {60, 60, 60}}, ColorRef(50, 50, 50), 2},
    };
    for (const Case& c : cases) EXPECT_EQ(FillOfGuarded(PaletteFrame(c.bits, c.clrUsed, c.entries), c.background), c.fill) << c.name;
}

// A table that claims more entries than the depth has: only the first 2^bits
// are looked at. The block ends after them, so a read beyond faults.
TEST(CropFillValue, ReadsNoEntryBeyondTheDepth) {
    std::vector<Entry> sixteen = Grey(16, 0);
    sixteen[3] = {40, 40, 40};
    std::vector<uint8_t> frame = PaletteFrame(4, 20, sixteen);
    EXPECT_EQ(FillOfGuarded(frame, ColorRef(200, 200, 200)), 3u);
    std::vector<uint8_t> twoColours = PaletteFrame(1, 300, {{0, 0, 0}, {90, 90, 90}});
    EXPECT_EQ(FillOfGuarded(twoColours, ColorRef(255, 255, 255)), 1u);
}

// A header that claims more entries than its block holds (256 for a
// biClrUsed of 0, here 4 held): nothing past the block is read, and the
// fill is 0, for a frame the extraction refuses anyway.
TEST(CropFillValue, ReadsNoTableThePictureDoesNotHold) {
    std::vector<Entry> four = Grey(4, 0);
    four[2] = {200, 200, 200};
    EXPECT_EQ(FillOfGuarded(PaletteFrame(8, 0, four), ColorRef(200, 200, 200)), 0u);
    EXPECT_EQ(FillOfGuarded(PaletteFrame(4, 16, four), ColorRef(200, 200, 200)), 0u);
    // The same entries, all held, give the nearest.
    EXPECT_EQ(FillOfGuarded(PaletteFrame(8, 4, four), ColorRef(200, 200, 200)), 2u);
}

uint32_t DirectFill(uint16_t bits, uint32_t compression, uint32_t background) {
    return FillOfGuarded(FrameHeader(bits, compression, 0), background);
}

TEST(CropFillValue, DirectColourFramesEncodeTheColour) {
    struct Case { const char* name; uint16_t bits; uint32_t compression; uint32_t background; uint32_t fill; };
    const Case cases[] = {
        {"16-bit black", 16, DIB_BI_RGB, ColorRef(0, 0, 0), 0},
        {"16-bit white", 16, DIB_BI_RGB, ColorRef(255, 255, 255), 0x7FFF},
        {"16-bit red", 16, DIB_BI_RGB, ColorRef(255, 0, 0), 0x7C00},
        {"16-bit green", 16, DIB_BI_RGB, ColorRef(0, 255, 0), 0x03E0},
        {"16-bit blue", 16, DIB_BI_RGB, ColorRef(0, 0, 255), 0x001F},
        {"16-bit: each component cut to its top five bits", 16, DIB_BI_RGB, ColorRef(0x87, 0x0F, 0x10), 0x4022},
        {"16-bit with masks: the same 5-5-5 layout", 16, DIB_BI_BITFIELDS, ColorRef(255, 255, 255), 0x7FFF},
        {"24-bit red: blue, green, red, 0xFF", 24, DIB_BI_RGB, ColorRef(255, 0, 0), 0xFFFF0000},
        {"32-bit", 32, DIB_BI_RGB, ColorRef(0x11, 0x22, 0x33), 0xFF112233},
        {"32-bit with masks", 32, DIB_BI_BITFIELDS, ColorRef(1, 2, 3), 0xFF010203},
    };
    for (const Case& c : cases) EXPECT_EQ(DirectFill(c.bits, c.compression, c.background), c.fill) << c.name;
}

}  // namespace
