#include "memory_access.h"

#include <windows.h>

bool IsReadableWritable(const void* p, uint64_t bytes) {
    if (!p) return false;
    if (bytes == 0) return true;
    // The probes take a pointer-sized count; a range that does not fit the
    // address space, or would wrap it, cannot be memory of ours.
    uintptr_t begin = reinterpret_cast<uintptr_t>(p);
    if (bytes - 1 > UINTPTR_MAX - begin) return false;
    UINT_PTR count = static_cast<UINT_PTR>(bytes);
    if (IsBadReadPtr(p, count)) return false;
    return !IsBadWritePtr(const_cast<void*>(p), count);
}

uint8_t* AllocScratchRow(size_t bytes) {
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void FreeScratchRow(uint8_t* row, size_t) {
    if (row) VirtualFree(row, 0, MEM_RELEASE);
}
