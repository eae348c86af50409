// Which vector instructions the processor has, for the pixel kernels that
// are compiled for several instruction sets. The one way they choose: each
// kernel asks here once, in the initialiser of a function-local static that
// holds its chosen routine, and calls that routine from then on. The
// kernels are built with -fno-threadsafe-statics (px_processor_features):
// a plug-in runs on its host's thread alone, and the guard of a thread-safe
// static would link the threads library into it.
// Header only; pure, built natively too.
#pragma once

inline bool ProcessorHasSse2() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
#else
    return false;
#endif
}

inline bool ProcessorHasAvx2() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
