// Blocks placed directly before an inaccessible page, so that reading or
// writing one byte past their end faults at once. Windows (VirtualAlloc)
// and POSIX (mmap) alike.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct GuardedBlock {
    uint8_t* data = nullptr;   // `bytes` bytes ending at the guard page
    size_t bytes = 0;
    void* region = nullptr;    // whole mapping, released by FreeGuarded
    size_t regionBytes = 0;
};

// Copies `bytes` bytes into a fresh guarded block (readable and writable).
// bytes may be 0: data then points at the guard page itself.
GuardedBlock MakeGuarded(const void* source, size_t bytes);
void FreeGuarded(GuardedBlock* block);

// Makes the block readable only: a write faults too.
void MakeGuardedReadOnly(GuardedBlock* block);
