// The negative's per-frame work natively (Google Benchmark), beside memcpy
// of the same frame in the same run.
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "negative_kernel.h"

namespace {

struct Frame {
    size_t width, height, stride, bytes;
    std::vector<uint8_t> src, dst;
    Frame(size_t w, size_t h)
        : width(w), height(h), stride((3 * w + 3) / 4 * 4), bytes(stride * h), src(bytes, 0x3C), dst(bytes) {}
};

void BM_Memcpy(benchmark::State& state) {
    Frame f(state.range(0), state.range(1));
    for (auto _ : state) {
        memcpy(f.dst.data(), f.src.data(), f.bytes);
        benchmark::DoNotOptimize(f.dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}

void BM_InvertRows(benchmark::State& state) {
    Frame f(state.range(0), state.range(1));
    for (auto _ : state) {
        InvertRows(f.src.data(), f.dst.data(), f.stride, 3 * f.width, f.height);
        benchmark::DoNotOptimize(f.dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}

}  // namespace

// memcpy and the kernel alternate, size by size, so each pair is timed
// under the same load.
BENCHMARK(BM_Memcpy)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InvertRows)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Args({640, 480})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InvertRows)->Args({640, 480})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
