// The extraction's per-frame work natively (Google Benchmark). Every
// iteration times one memcpy of the output bytes and one ExtractRect, one
// right after the other, so that the shared machine's noise falls on both
// alike; the iteration time is the extraction's, the counters give both
// means and their ratio. The window's rows copied by plain memcpy calls
// are timed the same way: the floor for a window of a wider frame.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>

#include "extract_rect_frames.h"

namespace {

double Microseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Times `work` and memcpy of the output bytes, in turn in every iteration.
template <typename Work>
void BesideMemcpy(benchmark::State& state, const char* what, Work work) {
    ExtractCase c = MakeBenchCase(static_cast<int>(state.range(0)));
    state.SetLabel(std::string(what) + ": " + c.name + (c.sources.size() > 1 ? ", from memory" : ", in cache"));
    double copyTotal = 0, workTotal = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        c.Copy();
        benchmark::ClobberMemory();
        c.Advance();
        auto t1 = std::chrono::steady_clock::now();
        work(c);
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        c.Advance();
        copyTotal += Microseconds(t1 - t0);
        workTotal += Microseconds(t2 - t1);
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["memcpy_us"] = benchmark::Counter(copyTotal, benchmark::Counter::kAvgIterations);
    state.counters["us"] = benchmark::Counter(workTotal, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = workTotal / copyTotal;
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
