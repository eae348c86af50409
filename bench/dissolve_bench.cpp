// The dissolve's per-frame work natively (Google Benchmark): the blend of
// one 1920x1080 24-bit output frame from the copy of A and frame B, beside
// memcpy of one such frame, in the same run. Small N and the largest N;
// the fastest path of this processor and SSE2 alone.
#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <vector>

#include "dissolve_kernel.h"

namespace {

const size_t FRAME_BYTES = 5760 * 1080;  // stride 5760, 1080 rows

struct Frames {
    std::vector<uint8_t> a, b, out;
    Frames() : a(FRAME_BYTES), b(FRAME_BYTES), out(FRAME_BYTES) {
        for (size_t k = 0; k < FRAME_BYTES; ++k) {
            a[k] = static_cast<uint8_t>(k * 7 + k / 5760);
            b[k] = static_cast<uint8_t>(255 - k * 3);
        }
    }
};

Frames& SharedFrames() {
    static Frames frames;
    return frames;
}

void Memcpy(benchmark::State& state) {
    Frames& f = SharedFrames();
    for (auto _ : state) {
        memcpy(f.out.data(), f.a.data(), FRAME_BYTES);
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FRAME_BYTES));
}

void Blend(benchmark::State& state, BlendPath path, int32_t frames, int32_t i) {
    Frames& f = SharedFrames();
    for (auto _ : state) {
        BlendBytesUsing(path, f.a.data(), f.b.data(), f.out.data(), FRAME_BYTES, frames - i, i + 1);
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FRAME_BYTES));
}

void RegisterAll() {
    benchmark::RegisterBenchmark("memcpy/1920x1080", Memcpy)->Unit(benchmark::kMillisecond);
    struct { int32_t frames, i; } cases[] = {{1, 0}, {3, 1}, {9999999, 0}, {9999999, 4999999}};
    BlendPath paths[] = {FastestBlendPath(), BLEND_SSE2};
    for (BlendPath path : paths) {
        for (const auto& c : cases) {
            std::string name = std::string("blend/") + (path == BLEND_AVX2 ? "AVX2" : "SSE2") +
                               "/N=" + std::to_string(c.frames) + "/i=" + std::to_string(c.i);
            benchmark::RegisterBenchmark(name.c_str(), Blend, path, c.frames, c.i)->Unit(benchmark::kMillisecond);
        }
        if (path == BLEND_SSE2) break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
