// PXPAN's positions of B, frame by frame, against worked examples.
#include <gtest/gtest.h>

#include <limits.h>

#include <vector>

#include "slide_position.h"

namespace {

// Checks SlideInPosition against positions worked out by hand, for a picture B that moves in over
// A. Positions gathers one whole slide, and the table test compares it with a list for each
// direction, frame count and size. The other tests call the function directly at its extremes:
// more frames than columns, and products too large for 32 bits.
std::vector<int32_t> Positions(uint16_t frameCount, int32_t size, uint8_t direction) {
    std::vector<int32_t> positions;
    // Steps run from 1 to frameCount inclusive. The counter is wider than uint16_t, which would
    // wrap at 65535 and never end the loop.
    for (int32_t step = 1; step <= frameCount; ++step)
        positions.push_back(SlideInPosition(step, frameCount, size, direction));
    return positions;
}

TEST(SlideInPosition, FrameByFrame) {
    struct {
        const char* name;
        uint16_t frameCount;
        int32_t size;
        uint8_t direction;
        std::vector<int32_t> positions;
    } cases[] = {
        {"one frame from the left: the right half of B over the left half", 1, 320, SLIDE_FROM_START, {-160}},
        {"three frames from the right", 3, 320, SLIDE_FROM_END, {240, 160, 80}},
        {"three frames from the left", 3, 320, SLIDE_FROM_START, {-240, -160, -80}},
        {"two frames from the top", 2, 240, SLIDE_FROM_START, {-160, -80}},
        {"two frames from the bottom", 2, 240, SLIDE_FROM_END, {160, 80}},
        {"rounded down", 2, 100, SLIDE_FROM_START, {-67, -34}},  // 33, 66 come in
        {"rounded down, from the end", 2, 100, SLIDE_FROM_END, {67, 34}},
        {"no movement", 3, 320, SLIDE_NONE, {0, 0, 0}},
        {"an unknown direction is none", 2, 320, 7, {0, 0}},
    };
    // With 3 frames of 320, step 1 brings in 320 * 1 / 4 = 80, so B is at -240 from the start side
    // or 240 from the end side.
    for (const auto& c : cases) EXPECT_EQ(Positions(c.frameCount, c.size, c.direction), c.positions) << c.name;
}

TEST(SlideInPosition, AsManyFramesAsColumnsLeaveBOutsideAtFirst) {
    // 320 / 10000 is 0: B lies wholly left of A, and the engine finds no overlap.
    EXPECT_EQ(SlideInPosition(1, 9999, 320, SLIDE_FROM_START), -320);
    EXPECT_EQ(SlideInPosition(1, 9999, 320, SLIDE_FROM_END), 320);
    // 9999 * 320 / 10000 rounds down to 319, one column short of the resting place at 0.
    EXPECT_EQ(SlideInPosition(9999, 9999, 320, SLIDE_FROM_START), -1);
}

TEST(SlideInPosition, ProductsBeyond32BitsDoNotWrap) {
    // 9999 x 1,000,000 passes 2^31.
    EXPECT_EQ(SlideInPosition(9999, 9999, 1000000, SLIDE_FROM_START), 9999LL * 1000000 / 10000 - 1000000);
    // The product divided by 65536 rounds down to 2147450879, so 32768 is expected.
    EXPECT_EQ(SlideInPosition(65535, 65535, INT32_MAX, SLIDE_FROM_END),
              static_cast<int32_t>(INT32_MAX - 65535LL * INT32_MAX / 65536));
}

}  // namespace
