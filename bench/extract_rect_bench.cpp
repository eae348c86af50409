// The extraction's per-frame work natively (Google Benchmark), turn about
// with memcpy of the output bytes in every iteration; the iteration time
// is the extraction's, the counters give both medians and their ratio.
// The window's rows copied by plain memcpy calls are timed the same way:
// the floor for a window of a wider frame.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include "extract_rect_frames.h"
#include "side_by_side.h"

namespace {

template <typename Work>
void BesideMemcpy(benchmark::State& state, const char* what, Work work) {
    ExtractCase c = MakeBenchCase(static_cast<int>(state.range(0)));
    state.SetLabel(std::string(what) + ": " + c.name + (c.sources.size() > 1 ? ", from memory" : ", in cache"));
    SideBySideLoop(state, [&] {
        work(c);
        benchmark::ClobberMemory();
        c.Advance();
    }, [&] {
        c.Copy();
        benchmark::ClobberMemory();
        c.Advance();
    });
}

void BM_ExtractRect(benchmark::State& state) {
    BesideMemcpy(state, "ExtractRect", [](ExtractCase& c) {
        if (c.Extract() != EXTRACT_OK) abort();
    });
}

void BM_WindowRows(benchmark::State& state) {
    BesideMemcpy(state, "window rows", [](ExtractCase& c) { c.CopyWindowRows(); });
}

}  // namespace

BENCHMARK(BM_ExtractRect)->DenseRange(0, kBenchCases - 1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowRows)->DenseRange(0, kBenchCases - 1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
