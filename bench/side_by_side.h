// A small timing harness for the Windows build, where Google Benchmark is
// not at hand: each operation is timed many times and the median is
// printed beside that of memcpy of the same bytes, measured in the same
// run, so that noise of the shared machine touches both alike.
#pragma once

#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <vector>

// Median milliseconds of one call of fn over `reps` timed calls (after one
// untimed warm-up call).
template <typename F>
double MedianMilliseconds(F fn, int reps) {
    fn();
    std::vector<double> times;
    times.reserve(static_cast<size_t>(reps));
    for (int i = 0; i < reps; ++i) {
        auto start = std::chrono::steady_clock::now();
        fn();
        auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The same for two operations timed in turn, call after call, so that the
// noise of the shared machine falls on both alike: the medians of each.
template <typename A, typename B>
void MedianPairMilliseconds(A first, B second, int reps, double* firstMs, double* secondMs) {
    first();
    second();
    std::vector<double> a, b;
    a.reserve(static_cast<size_t>(reps));
    b.reserve(static_cast<size_t>(reps));
    for (int i = 0; i < reps; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        first();
        auto t1 = std::chrono::steady_clock::now();
        second();
        auto t2 = std::chrono::steady_clock::now();
        a.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        b.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    *firstMs = a[a.size() / 2];
    *secondMs = b[b.size() / 2];
}

inline void PrintHeading(const char* title) {
    printf("%s\n%-56s %10s %10s %8s\n", title, "operation", "ms", "memcpy ms", "ratio");
}

inline void PrintRow(const char* operation, double ms, double memcpyMs) {
    printf("%-56s %10.4f %10.4f %7.2fx\n", operation, ms, memcpyMs, ms / memcpyMs);
    fflush(stdout);
}

// Keeps the compiler from dropping work whose result is never read.
inline void KeepAlive(const void* p) {
#if defined(__GNUC__)
    asm volatile("" : : "g"(p) : "memory");
#endif
}
