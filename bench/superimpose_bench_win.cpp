// The superimpose engine in the Windows build (run under Wine, with the
// Windows memory probes), on 1920x1080 24-bit frames, each operation turn
// about with what it is compared with, on the same pictures. The same
// operations as superimpose_bench.cpp; the second column is what each is
// compared with (memcpy of the same bytes into the same picture, or for
// the keyed rows the plain superimpose).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "side_by_side.h"
#include "overlay.h"
#include "superimpose_frames.h"

namespace {

void Run(SuperimposeArgs args, int expected) {
    if (Superimpose(args) != expected) abort();
    KeepAlive(args.base);
}

// One scroll output frame as PXPAN makes it (the background copied into
// the work picture, then B laid on at the middle frame of a left-to-right
// scroll, x = -width/2, covering half of it), turn about with memcpy of
// the background into the same work picture.
void ScrollRow(int32_t width, int32_t height, int reps, const char* label) {
    std::vector<uint8_t> background = BenchFrame(width, height, 1, 0), b = BenchFrame(width, height, 2, 0);
    std::vector<uint8_t> work(background.size());
    PrintRow(label, TimeSideBySide([&] {
        memcpy(work.data(), background.data(), background.size());
        Run(BenchArgs(&work, b, -width / 2, 0, 0), SUPERIMPOSE_DONE);
    }, [&] {
        memcpy(work.data(), background.data(), background.size());
        KeepAlive(work.data());
    }, reps));
}

}  // namespace

int main() {
    const int32_t W = 1920, H = 1080;
    const int REPS = 300;
    std::vector<uint8_t> base = BenchFrame(W, H, 1, 0), overlay = BenchFrame(W, H, 2, 0);
    std::vector<uint8_t> scattered = BenchFrame(W, H, 3, 1), patch = BenchFrame(W, H, 4, 0);
    AddKeyPatch(&patch, 800, 400, 192, 108);
    size_t overlapBytes = BenchStride(W) * H;

    PrintHeading("Superimpose engine, 32-bit Windows build, 1920x1080 24-bit", "baseline");
    auto plain = [&] { Run(BenchArgs(&base, overlay, 0, 0, 0), SUPERIMPOSE_DONE); };
    // The rows of a full-size overlap, copied into the same base picture.
    auto copyOverlap = [&] {
        memcpy(base.data() + 40, overlay.data() + 40, overlapBytes);
        KeepAlive(base.data());
    };
    PrintRow("plain, full-size overlay (vs memcpy of the overlap)", TimeSideBySide(plain, copyOverlap, REPS));
    PrintRow("keyed, 1% key pixels scattered (vs plain)",
             TimeSideBySide([&] { Run(BenchArgs(&base, scattered, 0, 0, 1), SUPERIMPOSE_DONE); }, plain, REPS));
    PrintRow("keyed, 1% key pixels in one patch (vs plain)",
             TimeSideBySide([&] { Run(BenchArgs(&base, patch, 0, 0, 1), SUPERIMPOSE_DONE); }, plain, REPS));
    PrintRow("checks only, no overlap (vs memcpy of the overlap)",
             TimeSideBySide([&] { Run(BenchArgs(&base, overlay, W, 0, 0), SUPERIMPOSE_NO_OVERLAP); }, copyOverlap,
                            REPS));

    ScrollRow(W, H, REPS, "scroll output frame (vs memcpy of a frame)");
    ScrollRow(1280, 720, REPS, "the same at 1280x720");
    return 0;
}
