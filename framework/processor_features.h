// Which vector instructions the processor has, for the pixel kernels that
// are compiled for several instruction sets. The one way they choose: each
// kernel asks here once, in the initialiser of a function-local static that
// holds its chosen routine, and calls that routine from then on. The
// kernels are built with -fno-threadsafe-statics (px_processor_features):
// a plug-in runs on its host's thread alone, and the guard of a thread-safe
// static would link the threads library into it.
// Header only; pure, built natively too.
#pragma once

enum ProcessorFeature { PROCESSOR_SSE2, PROCESSOR_AVX2 };

inline bool ProcessorHas(ProcessorFeature feature) {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    switch (feature) {
    case PROCESSOR_SSE2: return __builtin_cpu_supports("sse2");
    case PROCESSOR_AVX2: return __builtin_cpu_supports("avx2");
    }
#endif
    (void)feature;
    return false;
}
