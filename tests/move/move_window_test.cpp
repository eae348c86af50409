// The windows of the move effect, pass by pass, natively.
#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "move_window.h"

namespace {

struct MoveRun {
    const char* name;
    int32_t direction, frameWidth, frameHeight, width, height, frameCount;
    // The loop reads one entry per pass, so a row needs at least frameCount of them. Each is
    // (frame - window) x step / last pass, cut toward zero: 50 x 1 / 3 gives 16, 50 x 2 / 3 gives
    // 33. The reversed directions count the step down before dividing, hence 33 on their second
    // pass and not 50 - 16 = 34.
    std::vector<int32_t> starts;  // the moving coordinate of each pass
};

TEST(MoveWindowForPass, MovesInEqualStepsFromEdgeToEdge) {
    const MoveRun runs[] = {
        {"left to right, 320 wide, window 160, 5 frames", 2, 320, 240, 160, 240, 5, {0, 40, 80, 120, 160}},
        {"left to right, 100 wide, window 50, 4 frames", 2, 100, 80, 50, 80, 4, {0, 16, 33, 50}},
        {"right to left, the same", 3, 100, 80, 50, 80, 4, {50, 33, 16, 0}},
        {"top to bottom, 240 high, window 200, 3 frames", 0, 320, 240, 320, 200, 3, {0, 20, 40}},
        {"bottom to top, 240 high, window 200, 3 frames", 1, 320, 240, 320, 200, 3, {40, 20, 0}},
        {"two frames: the two edges", 0, 64, 99, 64, 10, 2, {0, 89}},
        {"a window as high as the frame stays put", 0, 64, 48, 64, 48, 4, {0, 0, 0, 0}},
        {"a window larger than the frame moves the other way", 2, 10, 10, 13, 10, 4, {0, -1, -2, -3}},
    };
    for (const MoveRun& run : runs) {
        SCOPED_TRACE(run.name);
        // Directions 0 and 1 move the window vertically, 2 and 3 horizontally; the other
        // coordinate must stay 0.
        bool horizontal = run.direction >= 2;
        for (int32_t k = 0; k < run.frameCount; ++k) {
            // The last argument is the index of the final pass, not the count, so that pass lands
            // exactly on the far edge.
            InclusiveRect w = MoveWindowForPass(run.direction, run.frameWidth, run.frameHeight, run.width, run.height,
                                                k, run.frameCount - 1);
            int32_t start = run.starts[static_cast<size_t>(k)];
            EXPECT_EQ(w.left, horizontal ? start : 0) << "pass " << k;
            EXPECT_EQ(w.top, horizontal ? 0 : start) << "pass " << k;
            // Both edges are inclusive: a window 160 wide starting at 160 ends at 319.
            EXPECT_EQ(w.right, w.left + run.width - 1) << "pass " << k;
            EXPECT_EQ(w.bottom, w.top + run.height - 1) << "pass " << k;
        }
    }
}

// (W - width) x k would wrap 32 bits here: 2,000,000,000 x 99,998.
TEST(MoveWindowForPass, LargeFramesDoNotWrap) {
    const int32_t lastPass = 99998;
    // The exact quotients are cut, not rounded: pass 1 gives 20000.4 and pass 99997 gives
    // 1999979999.6.
    struct { int32_t pass, left; } cases[] = {{1, 20000}, {49999, 1000000000}, {99997, 1999979999}, {99998, 2000000000}};
    for (const auto& c : cases) {
        InclusiveRect w = MoveWindowForPass(2, 2000000001, 10, 1, 10, c.pass, lastPass);
        EXPECT_EQ(w.left, c.left) << "pass " << c.pass;
        EXPECT_EQ(w.right, c.left);
    }
}

// A single frame makes the last pass 0, which cannot be a divisor. The reversed directions still
// start at the far edge: 80 - 30 = 50 and 100 - 40 = 60.
TEST(MoveWindowForPass, WithoutStepsTheWindowStaysAtItsStart) {
    for (int32_t lastPass : {0, -1}) {
        EXPECT_EQ(MoveWindowForPass(0, 100, 80, 100, 30, 0, lastPass).top, 0);
        EXPECT_EQ(MoveWindowForPass(1, 100, 80, 100, 30, 0, lastPass).top, 50);
        EXPECT_EQ(MoveWindowForPass(2, 100, 80, 40, 80, 0, lastPass).left, 0);
        EXPECT_EQ(MoveWindowForPass(3, 100, 80, 40, 80, 0, lastPass).left, 60);
    }
}

TEST(MoveWindowForPass, SizesBelowOneGiveAnInvertedWindow) {
    // The extraction then refuses it; the window itself is only placed.
    InclusiveRect w = MoveWindowForPass(0, 100, 80, 100, 0, 1, 2);
    // Half of the way 80 - 0 is 40, and a height of 0 puts the inclusive bottom one above the top.
    EXPECT_EQ(w.top, 40);
    EXPECT_EQ(w.bottom, 39);
    w = MoveWindowForPass(2, 100, 80, -5, 80, 2, 2);
    // The way is 100 - (-5) = 105, walked in full on the last pass; the right edge is 105 - 5 - 1
    // = 99.
    EXPECT_EQ(w.left, 105);
    EXPECT_EQ(w.right, 99);
}

// Pass 1 of 2 would put a moving window at left 25 or top 20, so the zeros show that neither axis
// moves.
TEST(MoveWindowForPass, AnUnknownDirectionStaysAtTheTopLeft) {
    InclusiveRect w = MoveWindowForPass(4, 100, 80, 50, 40, 1, 2);
    EXPECT_EQ(w.left, 0);
    EXPECT_EQ(w.top, 0);
    EXPECT_EQ(w.right, 49);
    EXPECT_EQ(w.bottom, 39);
}

}  // namespace
