// The frame rules and frame choices, natively under the sanitizers.
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include <vector>

#include "frame_pair_cases.h"
#include "movie_info.h"
#include "packed_dib.h"

namespace {

// Checks size and layout arithmetic on packed DIB headers, then the rules that choose frames from
// a movie record. Header and Info build zero-filled inputs with a few fields set, and the tests
// hand them to the functions under test, mostly through tables of worked cases. The tests share no
// state and can run in any order. Results are compared with literal numbers or short formulas, so
// a changed rounding, limit or priority shows up as a failed row.
PackedDib Header(int32_t width, int32_t height, uint16_t bits, uint32_t compression = DIB_BI_RGB,
                 uint32_t clrUsed = 0) {
    // Zeroing leaves biSizeImage and biClrImportant at 0; a test that needs them nonzero sets them
    // itself.
    PackedDib h = {};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = compression;
    h.biClrUsed = clrUsed;
    return h;
}

TEST(DibStride, RowsArePaddedToFourBytes) {
    // The row's bits are rounded up to whole 32-bit units: 33 pixels of 1 bit need two units, 8
    // bytes, while 32 pixels need one. Three pixels of 24 bits are 72 bits, so three units, 12
    // bytes.
    struct { int32_t width, bits; int64_t stride; } cases[] = {
        {1, 24, 4}, {2, 24, 8}, {3, 24, 12}, {4, 24, 12}, {5, 24, 16},
        {1, 1, 4}, {32, 1, 4}, {33, 1, 8}, {7, 4, 4}, {9, 4, 8},
        {3, 8, 4}, {5, 8, 8}, {3, 16, 8}, {3, 32, 12}, {1920, 24, 5760},
    };
    for (const auto& c : cases) EXPECT_EQ(DibStride(c.width, c.bits), c.stride) << c.width << "x" << c.bits;
}

TEST(DibStride, WidthsBeyondThe32BitProductDoNotWrap) {
    // The cast makes the expected product 64-bit. It comes to 8589934588 bytes, which neither a
    // signed nor an unsigned 32-bit result could hold.
    EXPECT_EQ(DibStride(INT32_MAX, 32), (static_cast<int64_t>(INT32_MAX) * 32 + 31) / 32 * 4);
}

TEST(DibRowFromTop, TheTopRowIsStoredLast) {
    alignas(4) uint8_t rows[3 * 8] = {};
    // 2 x 3 pixels of 24 bits: 8-byte rows, the top one at 16.
    EXPECT_EQ(DibRowOffset(0, 3, 8), 16);
    EXPECT_EQ(DibRowOffset(2, 3, 8), 0);
    // Row 1 of 3 lies (3 - 1 - 1) * 8 = 8 bytes in. The middle row alone would not reveal a
    // reversed order, so rows 0 and 2 are checked too.
    EXPECT_EQ(DibRowFromTop(rows, 8, 3, 1), rows + 8);
    const uint8_t* constRows = rows;
    EXPECT_EQ(DibRowFromTop(constRows, 8, 3, 0), rows + 16);
    // Offsets past 2 GiB are not wrapped.
    EXPECT_EQ(DibRowOffset(0, 40000, 65536), static_cast<int64_t>(39999) * 65536);
}

TEST(DibFitsBlock, HeaderTableAndRowsEndBelow2GiB) {
    // The sum is 40 header bytes, 4 per table entry and 12 * 3 = 36 for the rows. With 0x1FFFFFEC
    // entries that is 0x7FFFFFFC and fits; one entry more makes exactly 0x80000000, which is
    // already refused. With 0x1FFFFFF6 entries, header and table reach that limit without rows.
    struct { PackedDib header; bool fits; } cases[] = {
        {Header(4, 3, 24), true},
        {Header(4, 3, 24, DIB_BI_RGB, 0x1FFFFFECu), true},   // the last row ends at 2 GiB - 4
        {Header(4, 3, 24, DIB_BI_RGB, 0x1FFFFFEDu), false},  // the rows pass 2 GiB
        {Header(4, 3, 24, DIB_BI_RGB, 0x1FFFFFF6u), false},  // the table alone passes it
        {Header(0, 3, 24, DIB_BI_RGB, 0x1FFFFFEDu), true},   // no rows: the table alone counts
        {Header(-4, 3, 24, DIB_BI_RGB, 0x1FFFFFF6u), false},
        {Header(40000, 40000, 24), true},                   // rows beyond any block are not counted
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DibFitsBlock(&c.header), c.fits)
            << c.header.biWidth << "x" << c.header.biHeight << ", " << std::hex << c.header.biClrUsed;
    }
}

TEST(DibColorTableBytes, FollowsCompressionThenClrUsedThenDepth) {
    // Bit fields give three 4-byte masks, 12 bytes, whatever biClrUsed says. Otherwise a nonzero
    // biClrUsed counts 4 bytes per entry, even at 24 bits. With biClrUsed 0 the depth decides: 2
    // to the power of 8 entries make 1024 bytes, and 16 or 32 bits have no table.
    struct { PackedDib header; int64_t bytes; } cases[] = {
        {Header(4, 4, 8), 1024},
        {Header(4, 4, 8, DIB_BI_RGB, 16), 64},
        {Header(4, 4, 1), 8},
        {Header(4, 4, 4), 64},
        {Header(4, 4, 16), 0},
        {Header(4, 4, 32), 0},
        {Header(4, 4, 16, DIB_BI_BITFIELDS), 12},
        {Header(4, 4, 16, DIB_BI_BITFIELDS, 200), 12},  // masks win over biClrUsed
        {Header(4, 4, 24, DIB_BI_RGB, 256), 1024},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DibColorTableBytes(&c.header), c.bytes) << c.header.biBitCount << " bits";
    }
}

TEST(DibPixels, LieBehindHeaderAndTable) {
    alignas(4) uint8_t block[2048] = {};
    struct { PackedDib header; ptrdiff_t offset; } cases[] = {
        {Header(4, 4, 8, DIB_BI_RGB, 16), 104},
        {Header(4, 4, 8), 1064},
        {Header(4, 4, 16, DIB_BI_BITFIELDS), 52},
        {Header(4, 4, 16), 40},
        {Header(4, 4, 24, DIB_BI_RGB, 256), 1064},
    };
    for (const auto& c : cases) {
        // Only the header is filled in, since the pixel offset follows from its fields: 40 + 16 *
        // 4 = 104 for the first row.
        memcpy(block, &c.header, 40);
        const PackedDib* dib = reinterpret_cast<const PackedDib*>(block);
        EXPECT_EQ(DibPixels(dib) - block, c.offset);
    }
}

TEST(OutputBuffers, SizesOfTheThreeWays) {
    uint32_t bytes = 0;
    // A 24-bit frame carrying a table: the header copy drops it.
    PackedDib withTable = Header(2, 3, 24, DIB_BI_RGB, 256);
    // Two pixels of 24 bits take 6 bytes, padded to 8 per row. The table's 256 * 4 = 1024 bytes
    // appear only in the whole copy below.
    ASSERT_TRUE(DibHeaderCopyBytes(&withTable, &bytes));
    EXPECT_EQ(bytes, 40u + 8 * 3);
    ASSERT_TRUE(DibWholeCopyBytes(&withTable, &bytes));
    EXPECT_EQ(bytes, 40u + 1024 + 8 * 3);
    // The resized copy keeps the table and takes the new size.
    PackedDib palette = Header(100, 100, 8, DIB_BI_RGB, 16);
    ASSERT_TRUE(DibResizedCopyBytes(&palette, 5, 2, &bytes));
    EXPECT_EQ(bytes, 40u + 64 + 8 * 2);
    // A new width of 0 is accepted here and leaves just header and table, whereas the header copy
    // and the whole copy refuse an empty source.
    ASSERT_TRUE(DibResizedCopyBytes(&palette, 0, 7, &bytes));
    EXPECT_EQ(bytes, 40u + 64);
}

TEST(OutputBuffers, SizesThatDoNotFitAreRefused) {
    uint32_t bytes = 0;
    // Rows of 3000000 bytes times 1000000 rows are far beyond what the 32-bit result can hold, so
    // the functions must report failure instead of a wrapped size.
    PackedDib huge = Header(1000000, 1000000, 24);
    EXPECT_FALSE(DibHeaderCopyBytes(&huge, &bytes));
    EXPECT_FALSE(DibWholeCopyBytes(&huge, &bytes));
    EXPECT_FALSE(DibImageBytes(&huge, &bytes));
    PackedDib small = Header(10, 10, 32);
    EXPECT_FALSE(DibResizedCopyBytes(&small, 1000000, 1000000, &bytes));
    EXPECT_FALSE(DibResizedCopyBytes(&small, INT32_MAX, 1, &bytes));
    EXPECT_FALSE(DibResizedCopyBytes(&small, -1, 5, &bytes));
    // 0x40000000 entries of 4 bytes are exactly 4 GiB. In 32 bits that product would wrap to 0 and
    // the table would seem to take no room.
    PackedDib hugeTable = Header(10, 10, 8, DIB_BI_RGB, 0x40000000);
    EXPECT_FALSE(DibWholeCopyBytes(&hugeTable, &bytes));
    for (PackedDib empty : {Header(0, 5, 24), Header(5, 0, 24), Header(-3, 5, 24), Header(5, -3, 24)}) {
        EXPECT_FALSE(DibHeaderCopyBytes(&empty, &bytes));
        EXPECT_FALSE(DibWholeCopyBytes(&empty, &bytes));
    }
}

TEST(OutputBuffers, HeadersOfTheCopies) {
    alignas(4) uint8_t source[40 + 64] = {};
    PackedDib h = Header(10, 20, 4, DIB_BI_RGB, 16);
    h.biClrImportant = 9;
    h.biSizeImage = 1234;
    memcpy(source, &h, 40);
    // The bytes run from 1 to 64, so none is zero: a copied table differs from an untouched one,
    // and a shifted copy fails the comparison.
    for (int i = 0; i < 64; ++i) source[40 + i] = static_cast<uint8_t>(i + 1);

    alignas(4) uint8_t copy[40 + 64] = {};
    // The header copy clears both colour counts, because no table follows it, but carries
    // biSizeImage over unchanged.
    DibWriteHeaderCopy(reinterpret_cast<PackedDib*>(copy), reinterpret_cast<PackedDib*>(source));
    const PackedDib* c = reinterpret_cast<const PackedDib*>(copy);
    EXPECT_EQ(c->biClrUsed, 0u);
    EXPECT_EQ(c->biClrImportant, 0u);
    EXPECT_EQ(c->biSizeImage, 1234u);
    EXPECT_EQ(copy[40], 0) << "no colour table is copied";

    memset(copy, 0, sizeof copy);
    DibWriteResizedHeader(reinterpret_cast<PackedDib*>(copy), reinterpret_cast<PackedDib*>(source), 9, 2, true);
    EXPECT_EQ(c->biWidth, 9);
    EXPECT_EQ(c->biHeight, 2);
    // The size is computed afresh, not taken from the source's 1234: 9 pixels of 4 bits are 36
    // bits, padded to 8 bytes, times 2 rows.
    EXPECT_EQ(c->biSizeImage, 8u * 2);
    EXPECT_EQ(c->biClrUsed, 16u);
    EXPECT_EQ(c->biClrImportant, 9u);
    EXPECT_EQ(memcmp(copy + 40, source + 40, 64), 0);

    // A table the frame's block does not hold is left zero, the header the same.
    memset(copy, 0xEE, sizeof copy);
    DibWriteResizedHeader(reinterpret_cast<PackedDib*>(copy), reinterpret_cast<PackedDib*>(source), 9, 2, false);
    EXPECT_EQ(c->biWidth, 9);
    EXPECT_EQ(c->biSizeImage, 8u * 2);
    EXPECT_EQ(c->biClrUsed, 16u);
    EXPECT_EQ(std::vector<uint8_t>(copy + 40, copy + 104), std::vector<uint8_t>(64, 0));
}

// Sets all the frame fields to different values whatever the flags say, so a result shows which
// field it came from and a field without its flag must be ignored.
MovieInfo Info(uint32_t flags) {
    MovieInfo info = {};
    info.size = MOVIE_INFO_BYTES;
    info.flags = flags;
    info.firstFrame = 3;
    info.lastFrame = 30;
    info.currentFrame = 7;
    info.selectionFirst = 10;
    info.selectionLast = 19;
    return info;
}

TEST(PickFrameRange, SelectionThenRangeThenCurrentThenZero) {
    struct { uint32_t flags; int32_t first, last; } cases[] = {
        {MIF_SELECTION | MIF_RANGE | MIF_CURRENT, 10, 19},
        {MIF_RANGE | MIF_CURRENT, 3, 30},
        {MIF_CURRENT, 7, 7},
        {0, 0, 0},
        {MIF_NAME | MIF_AREA, 0, 0},
    };
    for (const auto& c : cases) {
        MovieInfo info = Info(c.flags);
        FrameRange r = PickFrameRange(&info);
        EXPECT_EQ(r.first, c.first) << std::hex << c.flags;
        EXPECT_EQ(r.last, c.last) << std::hex << c.flags;
    }
    // A reversed selection is passed on as it stands, neither swapped nor clamped: 10 - 20 + 1 =
    // -9.
    MovieInfo reversed = Info(MIF_SELECTION);
    reversed.selectionFirst = 20;
    reversed.selectionLast = 10;
    FrameRange r = PickFrameRange(&reversed);
    EXPECT_EQ(r.first, 20);
    EXPECT_EQ(FrameCountOf(r), -9);
}

TEST(PickFramePair, SelectionEndsElseAroundTheCurrentFrame) {
    for (const FramePairCase& c : FramePairCases()) {
        // The row replaces the flags and the four frame numbers set below; lastFrame keeps Info's
        // 30.
        MovieInfo info = Info(c.flags);
        info.selectionFirst = c.selectionFirst;
        info.selectionLast = c.selectionLast;
        info.currentFrame = c.current;
        info.firstFrame = c.firstFrame;
        FrameRange pair = PickFramePair(&info);
        EXPECT_EQ(pair.first, c.a) << c.what;
        EXPECT_EQ(pair.last, c.b) << c.what;
    }
}

TEST(PickSingleFrame, OneFrameSelectionElseCurrentElseZero) {
    MovieInfo info = Info(MIF_SELECTION | MIF_CURRENT);
    EXPECT_EQ(PickSingleFrame(&info), 7) << "a selection of several frames is passed over";
    // First and last are now both 10, so the selection counts as a single frame and wins over the
    // current frame 7.
    info.selectionLast = info.selectionFirst;
    EXPECT_EQ(PickSingleFrame(&info), 10);
    info = Info(MIF_RANGE);
    EXPECT_EQ(PickSingleFrame(&info), 0) << "the range is not consulted";
}

TEST(FrameCounts, TheAnnouncedCountWrapsThePassesDoNot) {
    // Both are last - first + 1, but the count is cut to 32 bits. From 0 to INT32_MAX there are
    // 2^31 frames, which reads as INT32_MIN; the full range has 2^32 and reads as 0. The passes
    // keep the 64-bit value.
    struct { int32_t first, last, count; int64_t passes; } cases[] = {
        {10, 12, 3, 3},
        {5, 5, 1, 1},
        {20, 10, -9, -9},
        {0, INT32_MAX, INT32_MIN, 0x80000000LL},
        {INT32_MIN, INT32_MAX, 0, 0x100000000LL},
        {INT32_MAX, INT32_MIN, 2, -0xFFFFFFFELL},
    };
    for (const auto& c : cases) {
        FrameRange range = {c.first, c.last};
        EXPECT_EQ(FrameCountOf(range), c.count) << c.first << ".." << c.last;
        EXPECT_EQ(PassesOf(range), c.passes) << c.first << ".." << c.last;
    }
}

TEST(ProgressPercent, TruncatesAndNeverOverflows) {
    EXPECT_EQ(ProgressPercent(0, 3), 0);
    EXPECT_EQ(ProgressPercent(1, 3), 33);
    EXPECT_EQ(ProgressPercent(2, 3), 66);
    EXPECT_EQ(ProgressPercent(9999998, 9999999), 99);
    // This numerator times 100 does not fit 32 bits. The exact share is just under 100, and
    // truncation must keep it at 99.
    EXPECT_EQ(ProgressPercent(INT32_MAX - 1, INT32_MAX), 99);
    // A total of zero must give 0 and not divide.
    EXPECT_EQ(ProgressPercent(1, 0), 0);
}

}  // namespace
