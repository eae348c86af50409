// Frames and runs the effects' tests share: frames unlike a reference,
// sizes too large to buffer, and the runs a host stops or cancels. The
// frame pairs of the two-frame effects are in frame_pair_cases.h.
#pragma once

#include <stdint.h>

#include <vector>

#include "frame_pair_cases.h"
#include "plugin_fixture.h"

// Frames unlike an 8 x 6 24-bit reference frame, in size or depth, each
// with the text of the course that refuses it ("a frame image cannot be
// had" for a size, "the number of colours is wrong" for a depth), for
// effects that take later frames to be like the first.
struct UnlikeFrame {
    const char* what;
    DibSpec spec;
    const char* text;  // UTF-8
};
DibSpec ReferenceFrameSpec();  // 8 x 6, 24 bits
std::vector<UnlikeFrame> FramesUnlikeTheReference();

// A width and height of a 24-bit frame too large to buffer.
struct FrameSize {
    int32_t width, height;
};

// Frame sizes whose 24-bit stride or image size, formed in 32 bits, would
// wrap to a small block, and the plainly too large 40000 x 40000.
std::vector<FrameSize> SizesTooLargeToBuffer();

// The header of a frame of `spec` that says it is width x height, without
// any pixels: a frame too large to buffer for an effect that reads only
// the header before it sizes its buffers.
std::vector<uint8_t> HeaderClaimingSize(const DibSpec& spec, int32_t width, int32_t height);

// The host stops the run at the third progress report (`steps` ask for
// three frames or more): no text, the movie closed with two frames.
void ExpectStopAtTheThirdProgressReport(const DialogRun& plugin, const std::vector<DialogStep>& steps);

// Two GMEM_FIXED buffers of `bytes` each were taken, and released in the
// order they were taken.
void ExpectTwoBuffersReleasedInOrder(int32_t bytes);

// For the effects of a frame pair: a name the host cancels (0, or less)
// ends the run quietly before any buffer is taken and before frame B is
// fetched.
void ExpectCancelledNameStopsBeforeFrameB(const DialogRun& plugin, const std::vector<DialogStep>& steps);
