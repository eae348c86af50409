// The superimpose engine in the Windows build (run under Wine, with the
// Windows memory probes), beside memcpy of the bytes each operation stands
// for, on 1920x1080 24-bit frames. The same operations as
// superimpose_bench.cpp.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "side_by_side.h"
#include "superimpose.h"
#include "superimpose_frames.h"

namespace {

void Run(SuperimposeArgs args, int expected) {
    if (Superimpose(args) != expected) abort();
    KeepAlive(args.base);
}

// memcpy of a frame, then one scroll output frame: the background copied
// into the work picture and B laid on half of it.
void ScrollFrame(const std::vector<uint8_t>& background, const std::vector<uint8_t>& b, std::vector<uint8_t>* work,
                 int32_t width, int reps, double* copyMs, double* scrollMs) {
    *copyMs = MedianMilliseconds([&] {
        memcpy(work->data(), background.data(), background.size());
        KeepAlive(work->data());
    }, reps);
    *scrollMs = MedianMilliseconds([&] {
        memcpy(work->data(), background.data(), background.size());
        Run(BenchArgs(work, b, -width / 2, 0, 0), SUPERIMPOSE_DONE);
    }, reps);
}

}  // namespace

int main() {
    const int32_t W = 1920, H = 1080;
    const int REPS = 300;
    std::vector<uint8_t> base = BenchFrame(W, H, 1, 0), overlay = BenchFrame(W, H, 2, 0);
    std::vector<uint8_t> scattered = BenchFrame(W, H, 3, 1), patch = BenchFrame(W, H, 4, 0);
    AddKeyPatch(&patch, 800, 400, 192, 108);
    std::vector<uint8_t> work(base.size());
    size_t overlapBytes = BenchStride(W) * H;

    PrintHeading("Superimpose engine, 32-bit Windows build, 1920x1080 24-bit");
    double copyOverlap = MedianMilliseconds([&] {
        memcpy(base.data() + 40, overlay.data() + 40, overlapBytes);
        KeepAlive(base.data());
    }, REPS);
    double plain = MedianMilliseconds([&] { Run(BenchArgs(&base, overlay, 0, 0, 0), SUPERIMPOSE_DONE); }, REPS);
    double keyedScattered =
        MedianMilliseconds([&] { Run(BenchArgs(&base, scattered, 0, 0, 1), SUPERIMPOSE_DONE); }, REPS);
    double keyedPatch = MedianMilliseconds([&] { Run(BenchArgs(&base, patch, 0, 0, 1), SUPERIMPOSE_DONE); }, REPS);
    double checks =
        MedianMilliseconds([&] { Run(BenchArgs(&base, overlay, W, 0, 0), SUPERIMPOSE_NO_OVERLAP); }, REPS);
    double copyFrame = 0, scroll = 0, copySmall = 0, scrollSmall = 0;
    ScrollFrame(base, overlay, &work, W, REPS, &copyFrame, &scroll);
    std::vector<uint8_t> smallBackground = BenchFrame(1280, 720, 1, 0), smallB = BenchFrame(1280, 720, 2, 0);
    std::vector<uint8_t> smallWork(smallBackground.size());
    ScrollFrame(smallBackground, smallB, &smallWork, 1280, REPS, &copySmall, &scrollSmall);

    PrintRow("plain, full-size overlay", plain, copyOverlap);
    PrintRow("keyed, 1% key pixels scattered", keyedScattered, copyOverlap);
    PrintRow("keyed, 1% key pixels in one patch", keyedPatch, copyOverlap);
    PrintRow("checks only (no overlap)", checks, copyOverlap);
    PrintRow("scroll output frame (vs memcpy of a frame)", scroll, copyFrame);
    PrintRow("the same at 1280x720", scrollSmall, copySmall);
    printf("keyed against plain: scattered %.2fx, patch %.2fx\n", keyedScattered / plain, keyedPatch / plain);
    return 0;
}
