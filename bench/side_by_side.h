// The one way every benchmark times an operation against its baseline:
// the two run turn about, call after call in the same loop, on the same
// bytes, so that the noise of the shared machine (other work, frequency
// changes, a neighbour's memory traffic) falls on both alike. Printed are
// both medians and their ratio; compare the ratio, not the milliseconds.
//
// Three ways in, one recorder behind them:
//   TimeSideBySide(op, baseline, reps)   the Windows harness (no Google
//                                        Benchmark there);
//   SideBySideLoop(state, op, baseline)  a Google Benchmark loop natively
//                                        (register it with UseManualTime());
//   SideBySide::Add(opMs, baselineMs)    a loop of its own that times the
//                                        two itself (pxhost's passes).
#pragma once

#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

// Paired samples, one pair per turn of the loop.
struct SideBySide {
    std::vector<double> op, baseline, ratio;

    void Add(double opMs, double baselineMs) {
        op.push_back(opMs);
        baseline.push_back(baselineMs);
        ratio.push_back(baselineMs > 0 ? opMs / baselineMs : 0);
    }
    static double Median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    double OpMs() const { return Median(op); }
    double BaselineMs() const { return Median(baseline); }
    // The ratio of the medians: what the tables report.
    double Ratio() const { return BaselineMs() > 0 ? OpMs() / BaselineMs() : 0; }
    // The median of each turn's own ratio: steadier when the load changes
    // during the loop, printed beside the other as a check.
    double TurnRatio() const { return Median(ratio); }
};

inline double MillisecondsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// One turn: op, then baseline, each timed on its own.
template <typename Op, typename Baseline>
void TimeOneTurn(Op& op, Baseline& baseline, SideBySide* pairs) {
    auto t0 = std::chrono::steady_clock::now();
    op();
    auto t1 = std::chrono::steady_clock::now();
    baseline();
    auto t2 = std::chrono::steady_clock::now();
    pairs->Add(MillisecondsBetween(t0, t1), MillisecondsBetween(t1, t2));
}

// `reps` turns after one untimed call of each.
template <typename Op, typename Baseline>
SideBySide TimeSideBySide(Op op, Baseline baseline, int reps) {
    op();
    baseline();
    SideBySide pairs;
    pairs.op.reserve(static_cast<size_t>(reps));
    pairs.baseline.reserve(static_cast<size_t>(reps));
    pairs.ratio.reserve(static_cast<size_t>(reps));
    for (int i = 0; i < reps; ++i) TimeOneTurn(op, baseline, &pairs);
    return pairs;
}

// A Google Benchmark loop (State is benchmark::State; this header does not
// include Google Benchmark so that the Windows build can use the rest):
// every iteration is one turn; the iteration time is the operation's, and
// the counters give both medians and the ratio.
template <typename State, typename Op, typename Baseline>
void SideBySideLoop(State& state, Op op, Baseline baseline) {
    SideBySide pairs;
    for (auto _ : state) {
        TimeOneTurn(op, baseline, &pairs);
        state.SetIterationTime(pairs.op.back() / 1000.0);
    }
    state.counters["ms"] = pairs.OpMs();
    state.counters["base_ms"] = pairs.BaselineMs();
    state.counters["ratio"] = pairs.Ratio();
}

inline void PrintHeading(const char* title, const char* baseline = "memcpy") {
    std::string column = std::string(baseline) + " ms";
    printf("%s\n%-58s %10s %12s %8s %8s\n", title, "operation", "ms", column.c_str(), "ratio", "by turn");
}

inline void PrintRow(const char* operation, const SideBySide& pairs) {
    printf("%-58s %10.4f %12.4f %7.2fx %7.2fx\n", operation, pairs.OpMs(), pairs.BaselineMs(), pairs.Ratio(),
           pairs.TurnRatio());
    fflush(stdout);
}

// Keeps the compiler from dropping work whose result is never read.
inline void KeepAlive(const void* p) {
#if defined(__GNUC__)
    asm volatile("" : : "g"(p) : "memory");
#endif
}
