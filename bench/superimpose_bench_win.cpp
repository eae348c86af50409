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
    double copyFrame = MedianMilliseconds([&] {
        memcpy(work.data(), base.data(), base.size());
        KeepAlive(work.data());
    }, REPS);
    double scroll = MedianMilliseconds([&] {
        memcpy(work.data(), base.data(), base.size());
        Run(BenchArgs(&work, overlay, -W / 2, 0, 0), SUPERIMPOSE_DONE);
    }, REPS);

    PrintRow("plain, full-size overlay", plain, copyOverlap);
    PrintRow("keyed, 1% key pixels scattered", keyedScattered, copyOverlap);
    PrintRow("keyed, 1% key pixels in one patch", keyedPatch, copyOverlap);
    PrintRow("checks only (no overlap)", checks, copyOverlap);
    PrintRow("scroll output frame (vs memcpy of a frame)", scroll, copyFrame);
    printf("keyed against plain: scattered %.2fx, patch %.2fx\n", keyedScattered / plain, keyedPatch / plain);
    return 0;
}
