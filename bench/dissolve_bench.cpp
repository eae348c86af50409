// The dissolve's per-frame work natively (Google Benchmark): the blend of
// one 24-bit output frame from the copy of A and frame B, turn about with
// memcpy of frame A into the same output, for small N and the largest N,
// on the fastest path of this processor and on SSE2 alone. A third row
// moves the blend's bytes with no arithmetic (out = a | b): two frames
// read, one written, the floor of any blend when the three frames do not
// all stay in the cache that memcpy's two do.
#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <vector>

#include "dissolve_kernel.h"
#include "side_by_side.h"

namespace {

struct Frames {
    size_t bytes;
    std::vector<uint8_t> a, b, out;
    explicit Frames(size_t n) : bytes(n), a(n), b(n), out(n) {
        for (size_t k = 0; k < n; ++k) {
            a[k] = static_cast<uint8_t>(k * 7 + k / 5760);
            b[k] = static_cast<uint8_t>(255 - k * 3);
        }
    }
};

// Frames of one size, made once: stride x height of a 24-bit frame.
Frames& FramesOf(int width, int height) {
    static Frames full(static_cast<size_t>((3 * 1920 + 3) / 4 * 4) * 1080);
    static Frames small(static_cast<size_t>((3 * 640 + 3) / 4 * 4) * 480);
    (void)height;
    return width == 1920 ? full : small;
}

void CopyA(Frames& f) {
    memcpy(f.out.data(), f.a.data(), f.bytes);
    benchmark::DoNotOptimize(f.out.data());
    benchmark::ClobberMemory();
}

// Through restrict pointers, so that the compiler vectorises it.
void OrBytes(const uint8_t* __restrict a, const uint8_t* __restrict b, uint8_t* __restrict out, size_t bytes) {
    for (size_t k = 0; k < bytes; ++k) out[k] = a[k] | b[k];
}

void ThreeStreams(benchmark::State& state, int width, int height) {
    Frames& f = FramesOf(width, height);
    SideBySideLoop(state, [&] {
        OrBytes(f.a.data(), f.b.data(), f.out.data(), f.bytes);
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }, [&] { CopyA(f); });
}

void Blend(benchmark::State& state, int width, int height, BlendPath path, int32_t frames, int32_t i) {
    Frames& f = FramesOf(width, height);
    SideBySideLoop(state, [&] {
        BlendBytesUsing(path, f.a.data(), f.b.data(), f.out.data(), f.bytes, frames - i, i + 1);
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }, [&] { CopyA(f); });
}

void RegisterAll() {
    struct { int32_t frames, i; } cases[] = {{1, 0}, {3, 1}, {200, 0}, {9999999, 0}, {9999999, 4999999}};
    std::vector<BlendPath> paths = {FastestBlendPath()};
    if (paths[0] != BLEND_SSE2) paths.push_back(BLEND_SSE2);
    for (int width : {1920, 640}) {
        int height = width == 1920 ? 1080 : 480;
        std::string size = std::to_string(width) + "x" + std::to_string(height);
        benchmark::RegisterBenchmark(("a|b/" + size).c_str(), ThreeStreams, width, height)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        for (BlendPath path : paths) {
            for (const auto& c : cases) {
                std::string name = "blend/" + size + (path == BLEND_AVX2 ? "/AVX2" : "/SSE2") +
                                   "/N=" + std::to_string(c.frames) + "/i=" + std::to_string(c.i);
                benchmark::RegisterBenchmark(name.c_str(), Blend, width, height, path, c.frames, c.i)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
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
