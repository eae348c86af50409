// The superimpose engine natively (Google Benchmark), on 1920x1080 24-bit
// frames, each operation turn about with what it is compared with, in
// every iteration, on the same pictures:
//   plain, full-size overlay            vs memcpy of the overlap bytes
//   keyed, 1% key pixels scattered at random, or in one patch
//                                       vs the plain superimpose
//   the checks alone (no overlap): the memory probes and header checks
//                                       vs memcpy of the overlap bytes
//   one scroll output frame (the background copied into the work picture,
//   then B laid on half of it)          vs memcpy of one frame, also at
//   1280x720, where the three frames it touches stay in the cache
// The counters give both medians and the ratio; with
// --benchmark_repetitions compare their medians.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "overlay.h"
#include "side_by_side.h"
#include "superimpose_frames.h"

namespace {

const int32_t W = 1920, H = 1080;

struct Frames {
    std::vector<uint8_t> base = BenchFrame(W, H, 1, 0);
    std::vector<uint8_t> overlay = BenchFrame(W, H, 2, 0);
    std::vector<uint8_t> scattered = BenchFrame(W, H, 3, 1);
    std::vector<uint8_t> patch = [] {
        std::vector<uint8_t> f = BenchFrame(W, H, 4, 0);
        AddKeyPatch(&f, 800, 400, 192, 108);
        return f;
    }();
};

Frames& TheFrames() {
    static Frames frames;
    return frames;
}

void KeepWritten(const void* written) {
    benchmark::DoNotOptimize(written);
    benchmark::ClobberMemory();
}

// The rows of a full-size overlap, copied into the same base picture.
void CopyOverlap(Frames& f) {
    memcpy(f.base.data() + 40, f.overlay.data() + 40, BenchStride(W) * H);
    KeepWritten(f.base.data());
}

void Superimposes(Frames& f, const std::vector<uint8_t>& overlay, int32_t x, uint16_t useKey, int expected) {
    if (Superimpose(BenchArgs(&f.base, overlay, x, 0, useKey)) != expected) abort();
    KeepWritten(f.base.data());
}

void Plain(Frames& f) { Superimposes(f, f.overlay, 0, 0, SUPERIMPOSE_DONE); }

void BM_SuperimposePlain(benchmark::State& state) {
    Frames& f = TheFrames();
    SideBySideLoop(state, [&] { Plain(f); }, [&] { CopyOverlap(f); });
}
void BM_SuperimposeKeyedScattered(benchmark::State& state) {
    Frames& f = TheFrames();
    SideBySideLoop(state, [&] { Superimposes(f, f.scattered, 0, 1, SUPERIMPOSE_DONE); }, [&] { Plain(f); });
}
void BM_SuperimposeKeyedPatch(benchmark::State& state) {
    Frames& f = TheFrames();
    SideBySideLoop(state, [&] { Superimposes(f, f.patch, 0, 1, SUPERIMPOSE_DONE); }, [&] { Plain(f); });
}
void BM_SuperimposeChecksOnly(benchmark::State& state) {
    Frames& f = TheFrames();
    SideBySideLoop(state, [&] { Superimposes(f, f.overlay, W, 0, SUPERIMPOSE_NO_OVERLAP); },
                   [&] { CopyOverlap(f); });
}

// The two frames of a scroll of the given size: background and B.
struct ScrollFrames {
    int32_t width, height;
    std::vector<uint8_t> background, b, work;
};

ScrollFrames& ScrollFramesOf(int64_t width) {
    static ScrollFrames full = {W, H, BenchFrame(W, H, 1, 0), BenchFrame(W, H, 2, 0), {}};
    static ScrollFrames small = {1280, 720, BenchFrame(1280, 720, 1, 0), BenchFrame(1280, 720, 2, 0), {}};
    ScrollFrames& f = width == W ? full : small;
    f.work.resize(f.background.size());
    return f;
}

// As PXPAN makes each frame: the background copied into the work picture,
// then picture B laid on at the position of the middle frame of a
// left-to-right scroll (x = -W/2), covering half of it; turn about with
// the background's copy alone.
void BM_ScrollOutputFrame(benchmark::State& state) {
    ScrollFrames& f = ScrollFramesOf(state.range(0));
    SuperimposeArgs args = BenchArgs(&f.work, f.b, -f.width / 2, 0, 0);
    auto copy = [&] {
        memcpy(f.work.data(), f.background.data(), f.background.size());
        KeepWritten(f.work.data());
    };
    SideBySideLoop(state, [&] {
        copy();
        if (Superimpose(args) != SUPERIMPOSE_DONE) abort();
        KeepWritten(f.work.data());
    }, copy);
}

}  // namespace

BENCHMARK(BM_SuperimposePlain)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuperimposeKeyedScattered)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuperimposeKeyedPatch)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuperimposeChecksOnly)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollOutputFrame)->Arg(1920)->Arg(1280)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
