#include "superimpose_frame_order.h"

int32_t NextOverlayFrame(int32_t current, FrameRange overlay) {
    // current + 1 > last, written so that a last frame of INT32_MAX does
    // not wrap.
    return current >= overlay.last ? overlay.first : current + 1;
}
