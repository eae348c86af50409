// The frame pair of the two-frame effects (PickFramePair, movie_info.h),
// case by case: the frame rules' own test reads the table, and the tests
// of PXDSV and PXPAN run every case that fits their test movie on the real
// plug-in. Header only; pure.
#pragma once

#include <stdint.h>

#include <vector>

#include "movie_info.h"

struct FramePairCase {
    const char* what;
    uint32_t flags;  // the MovieInfo flags of the case; MIF_NAME is added for a movie
    int32_t firstFrame, current, selectionFirst, selectionLast;
    int32_t a, b;    // the pair
    // The case fits the plug-in tests' movie: frames 0 to 24, the range
    // (MIF_RANGE) from firstFrame to 22, both frames of the pair in it.
    bool inTestMovie;
};

inline const std::vector<FramePairCase>& FramePairCases() {
    const uint32_t SEL = MIF_SELECTION, CUR = MIF_CURRENT, RANGE = MIF_RANGE;
    static const std::vector<FramePairCase> cases = {
        {"selection", SEL | CUR | RANGE, 3, 5, 10, 20, 10, 20, true},
        {"selection, the range from 0", SEL | CUR | RANGE, 0, 7, 10, 20, 10, 20, true},
        {"a selection of 20 frames: its ends alone", SEL | CUR | RANGE, 3, 5, 4, 23, 4, 23, true},
        {"reversed selection", SEL | CUR | RANGE, 3, 5, 20, 10, 20, 10, true},
        {"reversed selection, no current frame", SEL | RANGE, 3, 0, 20, 10, 20, 10, true},
        {"reversed selection, a current frame not flagged", SEL | RANGE, 0, 7, 20, 10, 20, 10, true},
        {"one-frame selection: around the current frame", SEL | CUR | RANGE, 3, 7, 7, 7, 6, 7, true},
        {"one-frame selection elsewhere: around the current frame", SEL | CUR | RANGE, 0, 7, 5, 5, 6, 7, true},
        {"one-frame selection, no current frame", SEL | RANGE, 3, 0, 9, 9, 3, 4, true},
        {"current frame", CUR | RANGE, 3, 7, 0, 0, 6, 7, true},
        {"current frame at the first", CUR | RANGE, 3, 3, 0, 0, 3, 4, true},
        {"current frame at the movie's first", CUR | RANGE, 0, 0, 0, 0, 0, 1, true},
        {"current frame before the first", CUR | RANGE, 3, 1, 0, 0, 1, 2, true},
        {"current frame just before the first", CUR | RANGE, 5, 4, 0, 0, 4, 5, true},
        {"neither", RANGE, 3, 0, 0, 0, 3, 4, true},
        {"neither, the range from 12", RANGE, 12, 0, 0, 0, 12, 13, true},
        {"no flag at all", 0, 0, 0, 0, 0, 0, 1, false},
        {"current frame at the lowest number", CUR, INT32_MIN, INT32_MIN, 0, 0, INT32_MIN, INT32_MIN + 1, false},
        {"current frame at the highest number: B wraps", CUR, INT32_MAX, INT32_MAX, 0, 0, INT32_MAX, INT32_MIN,
         false},
    };
    return cases;
}
