// The superimpose engine natively (Google Benchmark), each operation beside
// memcpy of the bytes it stands for, in the same run on 1920x1080 24-bit
// frames:
//   plain, full-size overlay            vs memcpy of the overlap bytes
//   keyed, 1% key pixels scattered at random, or in one patch
//                                       vs the plain superimpose
//   the checks alone (no overlap): the memory probes and header checks
//   one scroll output frame (the background copied into the work picture,
//   then B laid on half of it)          vs memcpy of one frame, also at
//   1280x720, where the three frames it touches stay in the cache
// The pair of each comparison runs back to back; with --benchmark_repetitions
// compare medians.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "overlay.h"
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

void CountBytes(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_MemcpyOverlap(benchmark::State& state) {
    Frames& f = TheFrames();
    size_t bytes = BenchStride(W) * H;  // the rows of a full-size overlap
    for (auto _ : state) {
        memcpy(f.base.data() + 40, f.overlay.data() + 40, bytes);
        KeepWritten(f.base.data());
    }
    CountBytes(state, bytes);
}

void Superimposes(benchmark::State& state, const std::vector<uint8_t>& overlay, int32_t x, uint16_t useKey,
                  int expected) {
    Frames& f = TheFrames();
    SuperimposeArgs args = BenchArgs(&f.base, overlay, x, 0, useKey);
    for (auto _ : state) {
        if (Superimpose(args) != expected) abort();
        KeepWritten(f.base.data());
    }
    CountBytes(state, BenchStride(W) * H);
}

void BM_SuperimposePlain(benchmark::State& state) {
    Superimposes(state, TheFrames().overlay, 0, 0, SUPERIMPOSE_DONE);
}
void BM_SuperimposeKeyedScattered(benchmark::State& state) {
    Superimposes(state, TheFrames().scattered, 0, 1, SUPERIMPOSE_DONE);
}
void BM_SuperimposeKeyedPatch(benchmark::State& state) {
    Superimposes(state, TheFrames().patch, 0, 1, SUPERIMPOSE_DONE);
}
void BM_SuperimposeChecksOnly(benchmark::State& state) {
    Superimposes(state, TheFrames().overlay, W, 0, SUPERIMPOSE_NO_OVERLAP);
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

void BM_MemcpyFrame(benchmark::State& state) {
    ScrollFrames& f = ScrollFramesOf(state.range(0));
    for (auto _ : state) {
        memcpy(f.work.data(), f.background.data(), f.background.size());
        KeepWritten(f.work.data());
    }
    CountBytes(state, f.background.size());
}

// As PXPAN makes each frame: the background copied into the work picture,
// then picture B laid on at the position of the middle frame of a
// left-to-right scroll (x = -W/2), covering half of it.
void BM_ScrollOutputFrame(benchmark::State& state) {
    ScrollFrames& f = ScrollFramesOf(state.range(0));
    SuperimposeArgs args = BenchArgs(&f.work, f.b, -f.width / 2, 0, 0);
    for (auto _ : state) {
        memcpy(f.work.data(), f.background.data(), f.background.size());
        if (Superimpose(args) != SUPERIMPOSE_DONE) abort();
        KeepWritten(f.work.data());
    }
    CountBytes(state, f.background.size());
}

}  // namespace

BENCHMARK(BM_MemcpyOverlap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuperimposePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuperimposeKeyedScattered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuperimposeKeyedPatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuperimposeChecksOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrame)->Arg(1920)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollOutputFrame)->Arg(1920)->Arg(1280)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
