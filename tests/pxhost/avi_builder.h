// Small uncompressed AVI files built byte by byte for the reader's tests
// and its fuzz target: AVI 1.0 with idx1 (offsets from the frame list or
// from the file's start), OpenDML parts with a super index, or no index at
// all; rows bottom-up or top-down, padded or not; an audio stream and a
// second video stream around the first. Each frame's rows are returned as
// the reader must hand them to the plug-in.
#pragma once

#include <stdint.h>

#include <vector>

enum TestAviIndex { TEST_INDEX_IDX1, TEST_INDEX_IDX1_ABSOLUTE, TEST_INDEX_OPENDML, TEST_INDEX_NONE };

struct TestAviSpec {
    int32_t width = 5;
    int32_t height = 3;
    uint32_t bits = 24;
    uint32_t compression = 0;      // 0 BI_RGB, 3 BI_BITFIELDS
    bool topDown = false;          // a negative height in strf
    bool packedRows = false;       // chunks of rows without padding
    int frames = 3;
    TestAviIndex index = TEST_INDEX_IDX1;
    int framesPerPart = 0;         // OpenDML: frames in each RIFF part (0: all in the first)
    bool audio = false;            // an audio stream before the video, with a chunk before each frame
    bool secondVideo = false;      // a second video stream after the first
    bool records = false;          // frames inside 'rec ' lists
    uint32_t seed = 1;
};

// The file, and in `expected` each frame's bottom-up padded rows.
std::vector<uint8_t> BuildTestAvi(const TestAviSpec& spec, std::vector<std::vector<uint8_t>>* expected);
