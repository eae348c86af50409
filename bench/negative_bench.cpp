// The negative's per-frame work natively (Google Benchmark), turn about
// with memcpy of the same frame between the same two buffers.
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "negative_kernel.h"
#include "side_by_side.h"

namespace {

struct Frame {
    size_t width, height, stride, bytes;
    std::vector<uint8_t> src, dst;
    Frame(size_t w, size_t h)
        : width(w), height(h), stride((3 * w + 3) / 4 * 4), bytes(stride * h), src(bytes, 0x3C), dst(bytes) {}
};

void BM_InvertRowsBesideMemcpy(benchmark::State& state) {
    Frame f(state.range(0), state.range(1));
    SideBySideLoop(state, [&] {
        InvertRows(f.src.data(), f.dst.data(), f.stride, 3 * f.width, f.height);
        benchmark::DoNotOptimize(f.dst.data());
        benchmark::ClobberMemory();
    }, [&] {
        memcpy(f.dst.data(), f.src.data(), f.bytes);
        benchmark::DoNotOptimize(f.dst.data());
        benchmark::ClobberMemory();
    });
}

}  // namespace

BENCHMARK(BM_InvertRowsBesideMemcpy)->Args({1920, 1080})->Args({640, 480})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
