// PXLAY's pure rules: alignment values, the OK rule (in the Windows build
// also against IntersectRect itself), the key colour and the overlay frame
// sequence.
#include <gtest/gtest.h>

#include <limits.h>

#include <vector>

#include "superimpose_rules.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The far edge position is base minus overlay and the centred one half of that, cut toward zero
// rather than rounded down. For 100 under 103 the difference is -3 and its half -1, not -2. An
// overlay larger than the base therefore gets a negative position. In the last row 1 - INT32_MAX
// is -2147483646, which still fits in 32 bits.
TEST(OverlayPosition, AlignmentValues) {
    struct { int32_t base, overlay, centre, farEdge; } cases[] = {
        {320, 100, 110, 220},
        {240, 50, 95, 190},
        {100, 103, -1, -3},   // -1.5 truncated toward zero
        {100, 105, -2, -5},
        {101, 100, 0, 1},
        {100, 100, 0, 0},
        {1, INT32_MAX, -1073741823, -2147483646},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CentredPosition(c.base, c.overlay), c.centre) << c.base << " " << c.overlay;
        EXPECT_EQ(FarEdgePosition(c.base, c.overlay), c.farEdge) << c.base << " " << c.overlay;
    }
}

// An overlay at x covers columns x to x + width - 1, and the base columns 0 to width - 1; rows
// work alike. With W = 320, x = 318 shares columns 318 and 319, while x = 319 shares only one.
// With w = 100, x = -98 still leaves columns 98 and 99 of the overlay on the base.
TEST(OverlayPosition, OkNeedsTwoColumnsAndTwoRowsInCommon) {
    const int32_t W = 320, H = 240, w = 100, h = 50;
    struct {
        const char* name;
        // x and y place the overlay's top left corner on the base and may be negative.
        int32_t baseWidth, baseHeight, overlayWidth, overlayHeight, x, y;
        bool enabled;
    } cases[] = {
        {"at the origin", W, H, w, h, 0, 0, true},
        {"two columns at the right", W, H, w, h, W - 2, 0, true},
        {"one column at the right", W, H, w, h, W - 1, 0, false},
        {"two columns at the left", W, H, w, h, -(w - 2), 0, true},
        {"one column at the left", W, H, w, h, -(w - 1), 0, false},
        {"two rows at the bottom", W, H, w, h, 0, H - 2, true},
        {"one row at the bottom", W, H, w, h, 0, H - 1, false},
        {"two rows at the top", W, H, w, h, 0, -(h - 2), true},
        {"one row at the top", W, H, w, h, 0, -(h - 1), false},
        {"outside", W, H, w, h, W + 5, 0, false},
        {"larger than the base on all sides", W, H, 1000, 1000, -300, -300, true},
        {"2x2 movie on itself", 2, 2, 2, 2, 0, 0, true},
        {"movie 1 pixel wide on itself", 1, 5, 1, 5, 0, 0, false},
        {"movie 1 pixel high on itself", 5, 1, 5, 1, 0, 0, false},
        {"overlay 1 pixel wide", W, H, 1, h, 5, 5, false},
        {"typed far right", W, H, w, h, 999999, 0, false},
        {"typed far left", W, H, w, h, -99999, 0, false},
        {"right edge beyond 32 bits", W, H, INT32_MAX, h, 999999, 0, false},
        {"wide overlay from far left", W, H, INT32_MAX, h, -99999, 0, true},
    };
    for (const auto& c : cases) {
        // The row named for its right edge has 999999 + INT32_MAX, which a 32-bit sum can't hold;
        // a wrapped, negative edge could give the wrong answer for the wrong reason.
        EXPECT_EQ(SharesTwoColumnsAndTwoRows(c.baseWidth, c.baseHeight, c.overlayWidth, c.overlayHeight, c.x, c.y),
                  c.enabled)
            << c.name;
    }
}

#ifdef _WIN32
// Sweeps small sizes over positions from clear of the base on one side to clear of it on the
// other, so that zero, one and more shared columns and rows all occur.
TEST(OverlayPosition, AgreesWithIntersectRect) {
    struct { int32_t baseWidth, baseHeight, overlayWidth, overlayHeight; } sizes[] = {
        {7, 5, 3, 2}, {4, 4, 9, 9}, {1, 3, 2, 2}, {3, 1, 1, 3}, {2, 2, 2, 2}, {6, 6, 1, 1},
    };
    for (const auto& s : sizes) {
        for (int32_t x = -s.overlayWidth - 2; x <= s.baseWidth + 2; ++x) {
            for (int32_t y = -s.overlayHeight - 2; y <= s.baseHeight + 2; ++y) {
                // Right and bottom are the last column and row, yet IntersectRect takes them as
                // exclusive edges, and that is where the need for two comes from. A base 7 wide
                // gives 0 to 6. An overlay 3 wide at x = 5 gives 5 to 7, which meets it in 5 to 6;
                // at x = 6 it gives 6 to 8, and nothing is left. A side of 1 makes an empty
                // rectangle.
                RECT base = {0, 0, s.baseWidth - 1, s.baseHeight - 1};
                RECT overlay = {x, y, x + s.overlayWidth - 1, y + s.overlayHeight - 1};
                RECT common;
                bool windows = IntersectRect(&common, &base, &overlay) != 0;
                EXPECT_EQ(SharesTwoColumnsAndTwoRows(s.baseWidth, s.baseHeight, s.overlayWidth, s.overlayHeight, x, y),
                          windows)
                    << s.baseWidth << "x" << s.baseHeight << " under " << s.overlayWidth << "x" << s.overlayHeight
                    << " at " << x << "," << y;
            }
        }
    }
}
#endif

// The colour has red in its lowest byte, then green, then blue, so 0x00123456 splits into blue
// 0x12, green 0x34 and red 0x56. With the flag at 0 the key is all zero whatever colour is passed.
TEST(KeyColour, FromTheDialogsColour) {
    struct {
        uint16_t useTransparent;
        uint32_t colour;
        uint8_t blue, green, red;
    } cases[] = {
        {1, 0x00FF0000, 0xFF, 0x00, 0x00},  // pure blue
        {1, 0x000000FF, 0x00, 0x00, 0xFF},  // pure red
        {1, 0x00123456, 0x12, 0x34, 0x56},
        {1, 0x02ABCDEF, 0xAB, 0xCD, 0xEF},  // the high byte is no colour
        {0, 0x00FF0000, 0, 0, 0},
        {0, 0x00000000, 0, 0, 0},
    };
    for (const auto& c : cases) {
        KeyColour key = KeyColourOf(c.useTransparent, c.colour);
        EXPECT_EQ(key.blue, c.blue) << std::hex << c.colour;
        EXPECT_EQ(key.green, c.green) << std::hex << c.colour;
        EXPECT_EQ(key.red, c.red) << std::hex << c.colour;
        EXPECT_EQ(key.reserved, 0) << std::hex << c.colour;
    }
}

// The overlay frames of `count` output frames, as the effect steps them.
std::vector<int32_t> OverlayFrames(FrameRange overlay, int32_t count) {
    std::vector<int32_t> frames;
    int32_t j = overlay.first;
    for (int32_t k = 0; k < count; ++k) {
        // The frame is recorded before the step, so the list starts at overlay.first, even for a
        // range that ends before it starts. A count of 0 gives an empty list.
        frames.push_back(j);
        j = NextOverlayFrame(j, overlay);
    }
    return frames;
}

TEST(OverlayFrames, ShorterRangesRepeatLongerOnesAreCutOff) {
    struct {
        const char* name;
        // Both ends belong to the range: {5, 7} plays 5, 6, 7 and starts again at 5. With
        // INT32_MAX as the last frame, the step has to wrap before it adds 1, or the addition
        // overflows.
        FrameRange overlay;
        int32_t baseFrames;
        std::vector<int32_t> frames;
    } cases[] = {
        {"base 10, overlay 3", {5, 7}, 10, {5, 6, 7, 5, 6, 7, 5, 6, 7, 5}},
        {"base 3, overlay 10", {0, 9}, 3, {0, 1, 2}},
        {"overlay of one frame", {4, 4}, 3, {4, 4, 4}},
        {"equal lengths", {2, 4}, 3, {2, 3, 4}},
        {"a range that ends before it starts", {7, 5}, 3, {7, 7, 7}},
        {"at the end of the 32-bit range", {INT32_MAX - 1, INT32_MAX}, 4,
         {INT32_MAX - 1, INT32_MAX, INT32_MAX - 1, INT32_MAX}},
    };
    for (const auto& c : cases) EXPECT_EQ(OverlayFrames(c.overlay, c.baseFrames), c.frames) << c.name;
}

}  // namespace
