// The crop's background colour as a fill value, natively: the cases of
// crop_fill_cases.h, and the tables it must not read beyond. Palette frames
// lie in guarded blocks that end with the last entry the value may be drawn
// from.
#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "crop_fill.h"
#include "crop_fill_cases.h"
#include "guarded_memory.h"

namespace {

// A 1 x 1 frame's header with no pixels, followed by the given
// colour-table entries: the fill is worked out from the header and the
// table alone.
std::vector<uint8_t> HeaderAndTable(uint16_t bits, uint32_t compression, uint32_t clrUsed,
                                    const std::vector<TableEntry>& entries) {
    PackedDib h = {};
    h.biSize = 40;
    h.biWidth = 1;
    h.biHeight = 1;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = compression;
    h.biClrUsed = clrUsed;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&h);
    std::vector<uint8_t> frame(bytes, bytes + 40);
    for (const TableEntry& e : entries) frame.insert(frame.end(), {e.blue, e.green, e.red, 0});
    return frame;
}

uint32_t FillOfGuarded(const std::vector<uint8_t>& frame, uint32_t background) {
    GuardedBlock block = MakeGuarded(frame.data(), frame.size());
    uint32_t fill = CropFillValue(reinterpret_cast<const PackedDib*>(block.data), background);
    FreeGuarded(&block);
    return fill;
}

// The table's frames end with their last entry, so a read beyond faults.
TEST(CropFillValue, GivesEachCasesFill) {
    for (const CropFillCase& c : CropFillCases()) {
        std::vector<uint8_t> frame = HeaderAndTable(c.bits, c.compression, c.clrUsed, c.entries);
        EXPECT_EQ(FillOfGuarded(frame, c.background), c.fill) << c.name;
    }
}

// A table that claims more entries than the depth has: only the first 2^bits
// are looked at. The block ends after them, so a read beyond faults.
TEST(CropFillValue, ReadsNoEntryBeyondTheDepth) {
    std::vector<TableEntry> sixteen = Grey(16, 0);
    sixteen[3] = {40, 40, 40};
    std::vector<uint8_t> frame = HeaderAndTable(4, DIB_BI_RGB, 20, sixteen);
    EXPECT_EQ(FillOfGuarded(frame, ColorRef(200, 200, 200)), 3u);
    std::vector<uint8_t> twoColours = HeaderAndTable(1, DIB_BI_RGB, 300, {{0, 0, 0}, {90, 90, 90}});
    EXPECT_EQ(FillOfGuarded(twoColours, ColorRef(255, 255, 255)), 1u);
}

// A header that claims more entries than its block holds (256 for a
// biClrUsed of 0, here 4 held): nothing past the block is read, and the
// fill is 0, for a frame the extraction refuses anyway.
TEST(CropFillValue, ReadsNoTableThePictureDoesNotHold) {
    std::vector<TableEntry> four = Grey(4, 0);
    four[2] = {200, 200, 200};
    EXPECT_EQ(FillOfGuarded(HeaderAndTable(8, DIB_BI_RGB, 0, four), ColorRef(200, 200, 200)), 0u);
    EXPECT_EQ(FillOfGuarded(HeaderAndTable(4, DIB_BI_RGB, 16, four), ColorRef(200, 200, 200)), 0u);
    // The same entries, all held, give the nearest.
    EXPECT_EQ(FillOfGuarded(HeaderAndTable(8, DIB_BI_RGB, 4, four), ColorRef(200, 200, 200)), 2u);
}

}  // namespace
