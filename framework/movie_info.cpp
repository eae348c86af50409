/*
 * Chooses the frames an effect works on from the flags of a movie record and does the arithmetic
 * for walking them. The Pick functions test the flags in a fixed order; the functions after them
 * turn a range into counts, frame numbers and percentages. No choice is checked against the
 * movie's real length, and no state is kept.
 */
#include "movie_info.h"

namespace {

// Adds in 32-bit two's complement without the undefined behaviour of a
// signed overflow: INT32_MAX + 1 gives INT32_MIN, as the host would see it.
int32_t WrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

FrameRange PickFrameRange(const MovieInfo* info) {
    if (info->flags & MIF_SELECTION) return {info->selectionFirst, info->selectionLast};
    if (info->flags & MIF_RANGE) return {info->firstFrame, info->lastFrame};
    if (info->flags & MIF_CURRENT) return {info->currentFrame, info->currentFrame};
    return {0, 0};
}

FrameRange PickFramePair(const MovieInfo* info) {
    if ((info->flags & MIF_SELECTION) && info->selectionFirst != info->selectionLast) {
        return {info->selectionFirst, info->selectionLast};
    }
    if (info->flags & MIF_CURRENT) {
        int32_t current = info->currentFrame;
        // With firstFrame 0, current 5 gives (4, 5) and current 0 gives (0, 1). The 64-bit
        // subtraction keeps INT32_MIN from wrapping to a large number that would pass the test.
        if (static_cast<int64_t>(current) - 1 >= info->firstFrame) {
            return {WrappingAdd(current, -1), current};
        }
        return {current, WrappingAdd(current, 1)};
    }
    return {info->firstFrame, WrappingAdd(info->firstFrame, 1)};
}

int32_t PickSingleFrame(const MovieInfo* info) {
    if ((info->flags & MIF_SELECTION) && info->selectionFirst == info->selectionLast) {
        return info->selectionFirst;
    }
    if (info->flags & MIF_CURRENT) return info->currentFrame;
    return 0;
}

int32_t FrameCountOf(FrameRange range) {
    // 3..7 gives 5 and 7..3 gives -3, but INT32_MIN..INT32_MAX wraps to 0 where PassesOf gives
    // 2^32.
    return static_cast<int32_t>(static_cast<uint32_t>(range.last) -
                                static_cast<uint32_t>(range.first) + 1u);
}

int64_t PassesOf(FrameRange range) {
    return static_cast<int64_t>(range.last) - range.first + 1;
}

int32_t FrameOfPass(int32_t first, int32_t pass) {
    return static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(pass));
}

int32_t ProgressPercent(int64_t done, int64_t total) {
    if (total <= 0) return 0;  // no pass runs then; never divide by it
    return static_cast<int32_t>(done * 100 / total);
}
