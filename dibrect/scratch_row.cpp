/*
 * Takes the scratch block from VirtualAlloc or mmap, turning either one's failure into null for
 * the caller.
 */
#include "scratch_row.h"

#ifdef _WIN32
#include <windows.h>

uint8_t* AllocScratchRow(size_t bytes) {
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void FreeScratchRow(uint8_t* row, size_t) {
    // MEM_RELEASE demands size 0 and frees the whole reservation, so the byte count goes unused.
    if (row) VirtualFree(row, 0, MEM_RELEASE);
}

#else
#include <sys/mman.h>

uint8_t* AllocScratchRow(size_t bytes) {
    void* row = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return row == MAP_FAILED ? nullptr : static_cast<uint8_t*>(row);
}

void FreeScratchRow(uint8_t* row, size_t bytes) {
    if (row) munmap(row, bytes);
}
#endif
