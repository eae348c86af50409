/*
 * Scales the free space between frame and window by the pass number and returns the window as
 * inclusive edges, in 64 bits until they are stored.
 */
#include "move_window.h"

namespace {

int32_t HeldTo32Bits(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

}  // namespace

InclusiveRect MoveWindowForPass(int32_t direction, int32_t frameWidth, int32_t frameHeight, int32_t width,
                                int32_t height, int32_t pass, int32_t lastPass) {
    // Without steps the window stays at its starting edge: pass 0 of 1.
    int64_t steps = lastPass > 0 ? lastPass : 1;
    int64_t forward = lastPass > 0 ? pass : 0;
    // Counts down to 0, so directions 1 and 3 start at the far edge.
    int64_t backward = steps - forward;
    int64_t across = static_cast<int64_t>(frameWidth) - width, down = static_cast<int64_t>(frameHeight) - height;
    int64_t left = 0, top = 0;
    switch (direction) {
    // Height 480, window 100, pass 1, lastPass 3: 380 x 1 / 3 gives top 126.
    case 0: top = down * forward / steps; break;
    case 1: top = down * backward / steps; break;
    case 2: left = across * forward / steps; break;
    case 3: left = across * backward / steps; break;
    }
    InclusiveRect window;
    window.left = HeldTo32Bits(left);
    window.top = HeldTo32Bits(top);
    // Inclusive, hence the 1 less: left 0 and width 100 give right 99.
    window.right = HeldTo32Bits(left + width - 1);
    window.bottom = HeldTo32Bits(top + height - 1);
    return window;
}
