// The superimpose engine against a per-pixel reference: placements at and
// across every edge, key colours, and the result codes in the order of the
// checks, with the base unchanged by every failure. Pictures lie in guarded
// blocks, so a read or write past one faults.
#include <gtest/gtest.h>

#include <limits.h>

#include <functional>
#include <vector>

#include "cp932_text.h"
#include "guarded_memory.h"
#include "overlay_call.h"
#include "superimpose_reference.h"
#include "overlay.h"
#include "test_frames.h"

namespace {

// Expected picture for a call, computed by the reference from the same pictures, position,
// switches and keys. The tests ask for it after RunSuperimpose, so it rests on call still holding
// the pictures as they were before the run. The overlay is passed without its length, so call only
// with an overlay that is complete for its header.
std::vector<uint8_t> ExpectedBase(const OverlayCall& call) {
    return ReferenceSuperimpose(call.base.data(), call.base.size(), call.overlay.data(), call.x, call.y,
                                call.useKey1, call.useKey2, call.key1, call.key2);
}

// Base 7x5 has 3 filler bytes a row, overlay 5x3 one.
const int32_t BW = 7, BH = 5, OW = 5, OH = 3;

// Pixel x of the overlay lands on column x + position, so the copied columns run from max(0, x) up
// to, but not including, min(baseWidth, x + overlayWidth); rows work alike, with y counted from
// the top. With 7 and 5 columns, x = 6 leaves column 6, x = 7 nothing; x = -4 leaves column 0, x =
// -5 nothing. The INT32_MAX rows need a sum wider than 32 bits: INT32_MAX + 5 would wrap to a
// negative right edge.
TEST(SuperimposePlacement, MatchesTheReferenceAtAndAcrossEveryEdge) {
    struct {
        const char* name;
        int32_t baseWidth, baseHeight, overlayWidth, overlayHeight, x, y;
        int expected;
    } cases[] = {
        {"smaller overlay at the origin", BW, BH, OW, OH, 0, 0, SUPERIMPOSE_DONE},
        {"inside", BW, BH, OW, OH, 1, 1, SUPERIMPOSE_DONE},
        {"one column at the right", BW, BH, OW, OH, BW - 1, 1, SUPERIMPOSE_DONE},
        {"touching the right edge", BW, BH, OW, OH, BW, 1, SUPERIMPOSE_NO_OVERLAP},
        {"last overlay column at the left", BW, BH, OW, OH, -OW + 1, 1, SUPERIMPOSE_DONE},
        {"touching the left edge", BW, BH, OW, OH, -OW, 1, SUPERIMPOSE_NO_OVERLAP},
        {"one row at the bottom", BW, BH, OW, OH, 1, BH - 1, SUPERIMPOSE_DONE},
        {"touching the bottom edge", BW, BH, OW, OH, 1, BH, SUPERIMPOSE_NO_OVERLAP},
        {"last overlay row at the top", BW, BH, OW, OH, 1, -OH + 1, SUPERIMPOSE_DONE},
        {"touching the top edge", BW, BH, OW, OH, 1, -OH, SUPERIMPOSE_NO_OVERLAP},
        {"one pixel at the bottom-right corner", BW, BH, OW, OH, BW - 1, BH - 1, SUPERIMPOSE_DONE},
        {"one pixel at the top-left corner", BW, BH, OW, OH, -OW + 1, -OH + 1, SUPERIMPOSE_DONE},
        {"above and left", BW, BH, OW, OH, -2, -1, SUPERIMPOSE_DONE},
        {"beyond the bottom and right", BW, BH, OW, OH, 4, 3, SUPERIMPOSE_DONE},
        {"larger on all four sides", BW, BH, 11, 9, -2, -3, SUPERIMPOSE_DONE},
        {"larger, beyond every side by one", BW, BH, BW + 2, BH + 2, -1, -1, SUPERIMPOSE_DONE},
        {"the same size", BW, BH, BW, BH, 0, 0, SUPERIMPOSE_DONE},
        {"one pixel on one pixel", 1, 1, 1, 1, 0, 0, SUPERIMPOSE_DONE},
        {"rows without filler", 4, 3, 8, 2, -3, 1, SUPERIMPOSE_DONE},
        {"far right", BW, BH, OW, OH, INT32_MAX, 0, SUPERIMPOSE_NO_OVERLAP},
        {"far left", BW, BH, OW, OH, INT32_MIN, 0, SUPERIMPOSE_NO_OVERLAP},
        {"far below", BW, BH, OW, OH, 0, INT32_MAX, SUPERIMPOSE_NO_OVERLAP},
        {"far above", BW, BH, OW, OH, 0, INT32_MIN, SUPERIMPOSE_NO_OVERLAP},
        {"wide rows", 61, 4, 50, 3, 7, 1, SUPERIMPOSE_DONE},
    };
    // Every row runs on freshly built pictures, and the checks are EXPECTs, so one wrong placement
    // does not hide the ones after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayCall call;
        call.base = Picture24(c.baseWidth, c.baseHeight, 1);
        call.overlay = Picture24(c.overlayWidth, c.overlayHeight, 2);
        call.x = c.x;
        call.y = c.y;
        OverlayOutcome outcome = RunSuperimpose(call);
        EXPECT_EQ(outcome.result, c.expected);
        // Checked for the SUPERIMPOSE_NO_OVERLAP rows too, where the reference has no pixel to
        // place. Whole pictures are compared, so a change to the header or to the filler at the
        // end of a row counts as a difference just as a wrong pixel does.
        EXPECT_TRUE(SameBytes(outcome.base, ExpectedBase(call)));
        EXPECT_TRUE(SameBytes(outcome.overlay, call.overlay));
    }
}

// Checks the vertical direction with single pixels, without help from the reference. Lining up the
// rows in stored order instead would put the 3 overlay rows on base rows 2 to 4: pixel (0, 0)
// would keep the base colour and (0, 3) would be overwritten, and both are probed below.
TEST(SuperimposePlacement, TopRowOfTheOverlayLandsOnTopRowOfTheBase) {
    // Both top rows are stored last; the bottom rows of the base stay.
    OverlayCall call;
    call.base = Picture24(BW, BH, 1);
    call.overlay = Picture24(OW, OH, 2);
    OverlayOutcome outcome = RunSuperimpose(call);
    ASSERT_EQ(outcome.result, SUPERIMPOSE_DONE);
    EXPECT_EQ(GetPixel(outcome.base.data(), 0, 0), GetPixel(call.overlay.data(), 0, 0));
    // The overlay's last pixel, (4, 2). The two probes after it lie just outside the overlay, one
    // column to the right at (5, 0) and one row below at (0, 3), and must still show the base.
    EXPECT_EQ(GetPixel(outcome.base.data(), OW - 1, OH - 1), GetPixel(call.overlay.data(), OW - 1, OH - 1));
    EXPECT_EQ(GetPixel(outcome.base.data(), OW, 0), GetPixel(call.base.data(), OW, 0));
    EXPECT_EQ(GetPixel(outcome.base.data(), 0, OH), GetPixel(call.base.data(), 0, OH));
}

// Overlay pixels for the key tests: the two key colours, colours that share
// two of a key's three bytes, and pairs whose bytes spell a key across the
// border of two pixels, so that only a comparison of whole pixels matches.
const uint32_t A = 0x30A0F0, B = 0x000000, C = 0x123456, D = 0xFFFFFF;
// Each differs from A in the lowest bit of one byte: 0x30A0F1, 0x30A1F0 and 0x31A0F0. A comparison
// that skips one of the three bytes would take one of them for the key.
const uint32_t A_BLUE = A ^ 0x000001, A_GREEN = A ^ 0x000100, A_RED = A ^ 0x010000;
// SPLIT_1 is 0xA0F011 and SPLIT_2 is 0x332230. Side by side they are stored as 11 F0 A0 30 22 33,
// so bytes 1 to 3 read F0 A0 30, the stored form of A, although neither pixel is A.
const uint32_t SPLIT_1 = (A & 0xFFFF) << 8 | 0x11, SPLIT_2 = 0x332200 | A >> 16;  // ..F0 A0 | 30..
// 18 colours. Keys occur singly, in pairs and next to near misses; as the pattern repeats, its
// last A meets its first, which makes another pair. SPLIT_1 must stay directly before SPLIT_2, or
// the key across their border is lost.
const uint32_t ROW_PATTERN[] = {A, C, SPLIT_1, SPLIT_2, B, A, A, D, A_BLUE, A_GREEN, A_RED,
                                SPLIT_1, SPLIT_2, C, B, B, D, A};

// Builds an overlay whose first row is all A and whose last row alternates D and C, with the
// shifted pattern in the rows between. The key tests rely on those two special rows; with a height
// of 1 the last-row rule wins, as it is applied second.
std::vector<uint8_t> KeyedOverlay(int32_t width, int32_t height) {
    std::vector<uint8_t> overlay = Picture24(width, height, 3);
    const int patternLength = sizeof ROW_PATTERN / sizeof ROW_PATTERN[0];
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Each row starts 5 colours further on, so the same colour falls on different places
            // of a sixteen-pixel block from row to row. For y = 2, x = 10 the index is 20 % 18 =
            // 2, which is SPLIT_1.
            uint32_t colour = ROW_PATTERN[(x + 5 * y) % patternLength];
            if (y == 0) colour = A;                   // a row all of one key
            if (y == height - 1) colour = x % 2 ? C : D;  // a row without keys
            SetPixel(overlay.data(), x, y, colour);
        }
    }
    return overlay;
}

// A key counts only while its own switch is 1. With key1 on and key2 off, the black pixels must be
// copied although key2 holds black; with both keys set to A and only key2 on, A must still be
// transparent. Black as an active key shows that a key of zero does not mean "no key".
TEST(SuperimposeKeys, TransparentPixelsLeaveTheBase) {
    struct {
        const char* name;
        uint16_t useKey1, useKey2;
        uint32_t key1, key2;
    } cases[] = {
        {"both off", 0, 0, A, B},
        {"key1 on", 1, 0, A, B},
        {"key2 on", 0, 1, A, B},
        {"both on", 1, 1, A, B},
        {"both on, the other way round", 1, 1, B, A},
        {"the same colour, key1 off decides", 0, 1, A, A},
        {"the same colour, both on", 1, 1, A, A},
        {"key1 on, off colour in key2", 1, 0, A, A},
        {"black keyed", 1, 0, B, C},
        {"a colour that does not occur", 1, 1, 0x010203, 0x040506},
    };
    // Overlaps cut into the overlay from the left and from the top, wider
    // than two blocks of sixteen pixels and with a tail.
    struct { int32_t x, y; } placements[] = {{-3, 1}, {5, -1}, {0, 0}};
    for (const auto& c : cases) {
        // In the 40x6 base the 37x5 overlay leaves 34 columns at (-3, 1), 35 at (5, -1) and 37 at
        // (0, 0): two blocks of sixteen plus a tail of 2, 3 or 5 pixels. At (5, -1) the overlay's
        // top row, the one all of A, is cut off.
        for (const auto& at : placements) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << at.x << "," << at.y);
            OverlayCall call;
            call.base = Picture24(40, 6, 1);
            call.overlay = KeyedOverlay(37, 5);
            call.x = at.x;
            call.y = at.y;
            call.useKey1 = c.useKey1;
            call.useKey2 = c.useKey2;
            call.key1 = KeyOf(c.key1);
            call.key2 = KeyOf(c.key2);
            OverlayOutcome outcome = RunSuperimpose(call);
            EXPECT_EQ(outcome.result, SUPERIMPOSE_DONE);
            // Both outcomes of the key test are covered here: a key pixel that was copied and an
            // ordinary pixel that was left out each make the base differ from the reference.
            EXPECT_TRUE(SameBytes(outcome.base, ExpectedBase(call)));
            EXPECT_TRUE(SameBytes(outcome.overlay, call.overlay));
        }
    }
}

// States the two extreme rows directly, without the reference: in row 0 no pixel may be taken from
// the overlay, in row 4 all 37 must be. The position is left at its default, so overlay and base
// coordinates agree.
TEST(SuperimposeKeys, RowOfKeyPixelsLeavesItsBaseRowAndRowWithoutKeysIsCopied) {
    OverlayCall call;
    call.base = Picture24(40, 6, 1);
    call.overlay = KeyedOverlay(37, 5);
    call.useKey1 = 1;
    call.key1 = KeyOf(A);
    OverlayOutcome outcome = RunSuperimpose(call);
    // Stops here if the call failed, since the pixel checks below would then only repeat that
    // failure 37 times over.
    ASSERT_EQ(outcome.result, SUPERIMPOSE_DONE);
    for (int32_t x = 0; x < 37; ++x) {
        EXPECT_EQ(GetPixel(outcome.base.data(), x, 0), GetPixel(call.base.data(), x, 0)) << x;
        EXPECT_EQ(GetPixel(outcome.base.data(), x, 4), GetPixel(call.overlay.data(), x, 4)) << x;
    }
}

// Only key2 is switched on; key1 holds a different colour and stays off, so the match has to come
// from the second key alone. The widths give whole blocks only (16, 32, 48), a tail of one pixel
// (17, 33), a tail of fifteen (31), and longer rows with tails of 2 (50) and 14 (190).
TEST(SuperimposeKeys, KeyPixelsAtEveryPositionOfALongRow) {
    // One key pixel, then two in a row, at each position in turn: the
    // borders of the sixteen-pixel blocks and of the tail included, and
    // runs of every length up to 570 bytes on either side.
    for (int32_t width : {16, 17, 31, 32, 33, 48, 50, 190}) {
        for (int32_t at = 0; at < width; ++at) {
            for (int32_t count : {1, 2}) {
                SCOPED_TRACE(::testing::Message() << "width " << width << ", key at " << at << " x" << count);
                OverlayCall call;
                call.base = Picture24(width, 1, 1);
                call.overlay = Picture24(width, 1, 2);
                // The bound on width clips the pair at the end of the row: with at = width - 1 a
                // count of 2 sets one pixel, and nothing is written past the picture.
                for (int32_t i = at; i < at + count && i < width; ++i) SetPixel(call.overlay.data(), i, 0, C);
                call.useKey2 = 1;
                call.key1 = KeyOf(A);
                call.key2 = KeyOf(C);
                OverlayOutcome outcome = RunSuperimpose(call);
                EXPECT_EQ(outcome.result, SUPERIMPOSE_DONE);
                EXPECT_TRUE(SameBytes(outcome.base, ExpectedBase(call)));
            }
        }
    }
}

// Under a transparent pixel the base is left alone, not written back: the
// rows of a base that cannot be written at all take an overlay whose every
// pixel is transparent (whole blocks of sixteen and a tail, both keys).
TEST(SuperimposeKeys, NeverWritesUnderTransparentPixels) {
    // A row is 111 bytes of pixels and 1 of filler. The 37 pixels make two blocks of sixteen and a
    // tail of 5.
    const int32_t width = 37, height = 3;
    std::vector<uint8_t> overlay = Picture24(width, height, 2);
    // Colours run C, A, A, C, A, A along a row, so every block mixes both keys. A pixel is
    // transparent when it equals either one; a routine that needed a block to be all of one key
    // before skipping it would write here and fault.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) SetPixel(overlay.data(), x, y, (x + y) % 3 ? A : C);
    std::vector<uint8_t> base = Picture24(width, height, 1);
    GuardedBlock block = MakeGuarded(base.data(), base.size());
    // From here on a write into the base faults, even one that stores the value already there.
    // Comparing bytes alone could not tell such a write from none.
    MakeGuardedReadOnly(&block);
    int64_t stride = TestStride(width, 24);
    // Called directly because Superimpose refuses a read-only base with SUPERIMPOSE_BAD_BASE
    // before it copies anything. The 40 skips the header; both pictures have the same size, so
    // their stored rows correspond from the first one on and share one stride.
    CopyRowsKeyed(block.data + 40, overlay.data() + 40, width, height, stride, stride, 1, 1, KeyOf(A), KeyOf(C));
    EXPECT_TRUE(SameBytes(std::vector<uint8_t>(block.data, block.data + block.bytes), base));
    FreeGuarded(&block);
}

// Header fields by offset.
const int BI_SIZE = 0, BI_WIDTH = 4, BI_HEIGHT = 8, BI_PLANES = 12, BI_BIT_COUNT = 14,
          BI_COMPRESSION = 16, BI_SIZE_IMAGE = 20, BI_CLR_USED = 32;

// An 8-bit picture with a colour table. A clrUsed of 0 gives the full table the engine counts on;
// with 16 the block is shorter than the engine's extent and the picture is refused.
std::vector<uint8_t> Picture8(int32_t width, int32_t height, uint32_t clrUsed) {
    return Picture(width, height, 8, 1, clrUsed);
}

using Change = std::function<void(OverlayCall*)>;

// Returns a change to be applied later, once the case's pictures exist. The captures are copies
// because the lambda outlives this call. Only the header field is altered, not the length of the
// picture, so a header can claim more pixels than the block holds.
Change Base32(int offset, uint32_t value) {
    return [=](OverlayCall* c) { SetField32(&c->base, offset, value); };
}
Change Overlay32(int offset, uint32_t value) {
    return [=](OverlayCall* c) { SetField32(&c->overlay, offset, value); };
}
Change Base16(int offset, uint16_t value) {
    return [=](OverlayCall* c) { SetField16(&c->base, offset, value); };
}
Change Overlay16(int offset, uint16_t value) {
    return [=](OverlayCall* c) { SetField16(&c->overlay, offset, value); };
}
// Applies first, then second, to the same call. Nested, it combines three or more changes, as the
// cases with altered width, height and image size do.
Change Both(Change first, Change second) {
    return [=](OverlayCall* c) { first(c); second(c); };
}
// 40 bytes is the least that passes the argument check; 39 gives SUPERIMPOSE_BAD_ARGUMENTS. A base
// with pixels is then refused as SUPERIMPOSE_BAD_BASE, while one of width or height 0 is complete.
Change HeaderOnlyBase() {
    return [](OverlayCall* c) { c->baseBlockBytes = 40; };
}
// Also serves as a marker for the order of the checks: behind an 8-bit base this overlay must go
// unnoticed, and SUPERIMPOSE_NOT_24_BIT comes back instead of SUPERIMPOSE_BAD_OVERLAY.
Change HeaderOnlyOverlay() {
    return [](OverlayCall* c) { c->overlayBlockBytes = 40; };
}

// The order is arguments, base, overlay, overlap, and for each picture its validity before its
// depth. Cases with two faults pin it down: the code of the earlier check must win, so an 8-bit
// overlay one byte short is SUPERIMPOSE_BAD_OVERLAY, not SUPERIMPOSE_NOT_24_BIT. A new case with
// one fault says nothing about order.
TEST(SuperimposeChecks, ResultCodesInTheOrderOfTheChecks) {
    const uint32_t BASE_IMAGE = 24 * 6;  // 8x6: stride 24
    // Width 2^30 gives a stride of 3 x 2^30; 4 rows of it are 3 x 2^32,
    // which is 0 in 32 bits.
    const uint32_t WRAPS_TO_ZERO = 0x40000000;
    // Width 2^30 + 1 over 4 rows: the image size's low 32 bits.
    const uint32_t LOW_BITS = static_cast<uint32_t>(4 * ((3ull * 0x40000001 + 3) / 4 * 4));
    // For LOW_BITS the stride is 0xC0000004, four rows take 0x300000010 bytes, and the low 32 bits
    // are 16. Sizes worked out in 32 bits would accept that header, as 16 bytes of pixels do fit
    // the block; likewise WRAPS_TO_ZERO would make a bare header look complete.
    struct {
        const char* name;
        Change change;
        int expected;
    } cases[] = {
        {"valid", [](OverlayCall*) {}, SUPERIMPOSE_DONE},
        // Arguments, before either picture is examined.
        {"null base", [](OverlayCall* c) { c->baseNull = true; c->useKey1 = 7; }, SUPERIMPOSE_BAD_ARGUMENTS},
        {"null overlay", [](OverlayCall* c) { c->overlayNull = true; }, SUPERIMPOSE_BAD_ARGUMENTS},
        {"base header cut short", [](OverlayCall* c) { c->baseBlockBytes = 39; }, SUPERIMPOSE_BAD_ARGUMENTS},
        {"overlay header cut short", [](OverlayCall* c) { c->overlayBlockBytes = 20; },
         SUPERIMPOSE_BAD_ARGUMENTS},
        {"useKey1 2", [](OverlayCall* c) { c->useKey1 = 2; }, SUPERIMPOSE_BAD_ARGUMENTS},
        {"useKey2 0xFFFF", [](OverlayCall* c) { c->useKey2 = 0xFFFF; }, SUPERIMPOSE_BAD_ARGUMENTS},
        {"useKey1 2 with an invalid base and no overlap",
         Both(Base32(BI_SIZE, 12), [](OverlayCall* c) { c->useKey1 = 2; c->x = 1000; }),
         SUPERIMPOSE_BAD_ARGUMENTS},
        {"key1 reserved byte", [](OverlayCall* c) { c->key1.reserved = 1; }, SUPERIMPOSE_BAD_ARGUMENTS},
        {"key2 reserved byte with both keys off", [](OverlayCall* c) { c->key2.reserved = 0x80; },
         SUPERIMPOSE_BAD_ARGUMENTS},
        {"key reserved byte with an 8-bit base",
         [](OverlayCall* c) { c->base = Picture8(8, 6, 0); c->key2.reserved = 1; }, SUPERIMPOSE_BAD_ARGUMENTS},
        // The base, before the overlay.
        {"base biSize 41", Base32(BI_SIZE, 41), SUPERIMPOSE_BAD_BASE},
        {"base biSize 124", Base32(BI_SIZE, 124), SUPERIMPOSE_BAD_BASE},
        {"base 2 planes", Base16(BI_PLANES, 2), SUPERIMPOSE_BAD_BASE},
        {"base 16 bits", Base16(BI_BIT_COUNT, 16), SUPERIMPOSE_BAD_BASE},
        {"base 32 bits", Base16(BI_BIT_COUNT, 32), SUPERIMPOSE_BAD_BASE},
        {"base 1 bit", Base16(BI_BIT_COUNT, 1), SUPERIMPOSE_BAD_BASE},
        {"base BI_BITFIELDS", Base32(BI_COMPRESSION, 3), SUPERIMPOSE_BAD_BASE},
        {"base BI_RLE8", Base32(BI_COMPRESSION, 1), SUPERIMPOSE_BAD_BASE},
        {"base biSizeImage too large", Base32(BI_SIZE_IMAGE, BASE_IMAGE + 4), SUPERIMPOSE_BAD_BASE},
        {"base biSizeImage too small", Base32(BI_SIZE_IMAGE, BASE_IMAGE - 1), SUPERIMPOSE_BAD_BASE},
        {"base biSizeImage 0", Base32(BI_SIZE_IMAGE, 0), SUPERIMPOSE_DONE},
        {"base negative width", Base32(BI_WIDTH, static_cast<uint32_t>(-8)), SUPERIMPOSE_BAD_BASE},
        {"base negative height (top-down)", Base32(BI_HEIGHT, static_cast<uint32_t>(-6)), SUPERIMPOSE_BAD_BASE},
        {"base height -1 with biSizeImage 0", Both(Base32(BI_HEIGHT, static_cast<uint32_t>(-1)), Base32(BI_SIZE_IMAGE, 0)),
         SUPERIMPOSE_BAD_BASE},
        {"base one byte short", [](OverlayCall* c) { c->baseBlockBytes = c->base.size() - 1; },
         SUPERIMPOSE_BAD_BASE},
        {"base header only", HeaderOnlyBase(), SUPERIMPOSE_BAD_BASE},
        {"base read-only", [](OverlayCall* c) { c->baseReadOnly = true; }, SUPERIMPOSE_BAD_BASE},
        {"base image size wrapping 32 bits",
         Both(Both(Base32(BI_WIDTH, WRAPS_TO_ZERO), Base32(BI_HEIGHT, 4)),
              Both(Base32(BI_SIZE_IMAGE, 0), HeaderOnlyBase())),
         SUPERIMPOSE_BAD_BASE},
        {"base biSizeImage the low 32 bits of a larger size",
         Both(Both(Base32(BI_WIDTH, 0x40000001), Base32(BI_HEIGHT, 4)), Base32(BI_SIZE_IMAGE, LOW_BITS)),
         SUPERIMPOSE_BAD_BASE},
        {"invalid base and invalid overlay", Both(Base32(BI_SIZE, 0), Overlay32(BI_SIZE, 0)),
         SUPERIMPOSE_BAD_BASE},
        {"8-bit base, overlay not examined",
         Both([](OverlayCall* c) { c->base = Picture8(8, 6, 0); }, HeaderOnlyOverlay()), SUPERIMPOSE_NOT_24_BIT},
        {"8-bit base with a 16-entry table is shorter than its engine extent",
         [](OverlayCall* c) { c->base = Picture8(8, 6, 16); }, SUPERIMPOSE_BAD_BASE},
        {"8-bit base, biSizeImage wrong",
         [](OverlayCall* c) { c->base = Picture8(8, 6, 0); SetField32(&c->base, BI_SIZE_IMAGE, 1); },
         SUPERIMPOSE_BAD_BASE},
        // The overlay.
        {"overlay biSize 41", Overlay32(BI_SIZE, 41), SUPERIMPOSE_BAD_OVERLAY},
        {"overlay 0 planes", Overlay16(BI_PLANES, 0), SUPERIMPOSE_BAD_OVERLAY},
        {"overlay 16 bits", Overlay16(BI_BIT_COUNT, 16), SUPERIMPOSE_BAD_OVERLAY},
        {"overlay 32 bits", Overlay16(BI_BIT_COUNT, 32), SUPERIMPOSE_BAD_OVERLAY},
        {"overlay BI_BITFIELDS", Overlay32(BI_COMPRESSION, 3), SUPERIMPOSE_BAD_OVERLAY},
        {"overlay biSizeImage wrong", Overlay32(BI_SIZE_IMAGE, 1), SUPERIMPOSE_BAD_OVERLAY},
        {"overlay biSizeImage 0", Overlay32(BI_SIZE_IMAGE, 0), SUPERIMPOSE_DONE},
        {"overlay negative width", Overlay32(BI_WIDTH, static_cast<uint32_t>(-4)), SUPERIMPOSE_BAD_OVERLAY},
        {"overlay negative height", Overlay32(BI_HEIGHT, static_cast<uint32_t>(-4)), SUPERIMPOSE_BAD_OVERLAY},
        {"overlay height -1 with biSizeImage 0",
         Both(Overlay32(BI_HEIGHT, static_cast<uint32_t>(-1)), Overlay32(BI_SIZE_IMAGE, 0)), SUPERIMPOSE_BAD_OVERLAY},
        {"overlay one byte short", [](OverlayCall* c) { c->overlayBlockBytes = c->overlay.size() - 1; },
         SUPERIMPOSE_BAD_OVERLAY},
        {"overlay readable but not writable", [](OverlayCall* c) { c->overlayReadOnly = true; },
         SUPERIMPOSE_BAD_OVERLAY},
        {"overlay image size wrapping 32 bits",
         Both(Both(Overlay32(BI_WIDTH, WRAPS_TO_ZERO), Overlay32(BI_SIZE_IMAGE, 0)), HeaderOnlyOverlay()),
         SUPERIMPOSE_BAD_OVERLAY},
        {"invalid overlay and no overlap",
         Both(Overlay32(BI_SIZE, 0), [](OverlayCall* c) { c->x = 100; }), SUPERIMPOSE_BAD_OVERLAY},
        {"8-bit overlay", [](OverlayCall* c) { c->overlay = Picture8(4, 4, 0); }, SUPERIMPOSE_NOT_24_BIT},
        {"8-bit overlay and no overlap", [](OverlayCall* c) { c->overlay = Picture8(4, 4, 0); c->x = 100; },
         SUPERIMPOSE_NOT_24_BIT},
        {"8-bit overlay one byte short",
         [](OverlayCall* c) { c->overlay = Picture8(4, 4, 0); c->overlayBlockBytes = c->overlay.size() - 1; },
         SUPERIMPOSE_BAD_OVERLAY},
        // The overlap.
        {"no overlap", [](OverlayCall* c) { c->x = 8; }, SUPERIMPOSE_NO_OVERLAP},
        // A size of 0 is valid: a header and no pixels.
        {"base width 0", Both(Both(Base32(BI_WIDTH, 0), Base32(BI_SIZE_IMAGE, 0)), HeaderOnlyBase()),
         SUPERIMPOSE_NO_OVERLAP},
        {"base height 0", Both(Both(Base32(BI_HEIGHT, 0), Base32(BI_SIZE_IMAGE, 0)), HeaderOnlyBase()),
         SUPERIMPOSE_NO_OVERLAP},
        {"overlay width 0", Both(Both(Overlay32(BI_WIDTH, 0), Overlay32(BI_SIZE_IMAGE, 0)), HeaderOnlyOverlay()),
         SUPERIMPOSE_NO_OVERLAP},
        {"overlay height 0 at the origin",
         Both(Both(Overlay32(BI_HEIGHT, 0), Overlay32(BI_SIZE_IMAGE, 0)),
              [](OverlayCall* c) { c->overlayBlockBytes = 40; c->x = c->y = 0; }),
         SUPERIMPOSE_NO_OVERLAP},
        // Fields the engine does not look at.
        {"biClrUsed 256 on 24 bits: pixels still right behind the header",
         Both(Base32(BI_CLR_USED, 256), Overlay32(BI_CLR_USED, 256)), SUPERIMPOSE_DONE},
        {"resolution and biClrImportant",
         Both(Both(Base32(24, 0xFFFFFFFF), Base32(28, 0x80000000)), Overlay32(36, 77)), SUPERIMPOSE_DONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayCall call;
        // Unchanged, this call succeeds: the 4x4 overlay at (2, 1) covers columns 2 to 5 and rows
        // 1 to 4 of the 8x6 base. Whatever code a case yields therefore comes from its change.
        call.base = Picture24(8, 6, 1);
        call.overlay = Picture24(4, 4, 2);
        call.x = 2;
        call.y = 1;
        // Runs after all defaults are set, so a change can replace a picture, the position or the
        // block sizes. It must come before RunSuperimpose, which takes the call as it then stands.
        c.change(&call);
        OverlayOutcome outcome = RunSuperimpose(call);
        EXPECT_EQ(outcome.result, c.expected);
        // The part of the base that lies in the block: 40 bytes for a header-only case, otherwise
        // at most the whole picture. The smaller of the two lengths keeps the end iterator inside
        // call.base.
        std::vector<uint8_t> baseBlock(call.base.begin(),
                                       call.base.begin() + std::min(call.base.size(), call.baseBlockBytes));
        // The reference is asked only when success is expected. Several failing cases carry sizes
        // far beyond the bytes they have, and it gets no overlay length by which to notice.
        if (c.expected == SUPERIMPOSE_DONE) {
            EXPECT_TRUE(SameBytes(outcome.base, ExpectedBase(call)));
            // Guards against an engine and a reference that both do nothing, which the comparison
            // above would let pass.
            EXPECT_FALSE(SameBytes(outcome.base, call.base)) << "nothing was copied";
        } else {
            EXPECT_TRUE(SameBytes(outcome.base, baseBlock)) << "a failing call wrote into the base";
        }
    }
}

// The one text the plug-ins show for every failure, against our own
// spelling of it.
TEST(SuperimposeText, GivesOneTextForEveryFailure) {
    // Success has no text, and neither do numbers that are not result codes, whether above the
    // known ones or negative. A caller can thus take a null pointer as "nothing to show".
    EXPECT_EQ(SuperimposeText(SUPERIMPOSE_DONE), nullptr);
    EXPECT_EQ(SuperimposeText(6), nullptr);
    EXPECT_EQ(SuperimposeText(-1), nullptr);
    for (int result : {SUPERIMPOSE_BAD_BASE, SUPERIMPOSE_BAD_OVERLAY, SUPERIMPOSE_NO_OVERLAP, SUPERIMPOSE_NOT_24_BIT,
                       SUPERIMPOSE_BAD_ARGUMENTS}) {
        // ASSERT, not EXPECT: it ends the test before a null pointer reaches the text comparison
        // on the next line.
        ASSERT_NE(SuperimposeText(result), nullptr) << result;
        EXPECT_EQ(SuperimposeText(result), Cp932Of("重ね合わせできません")) << result;
    }
}

}  // namespace
