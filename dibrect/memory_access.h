// The two things the extraction asks of the platform: whether a range of
// memory can be read and written, and a zero-filled scratch block from the
// page allocator. Windows answers with IsBadReadPtr/IsBadWritePtr and
// VirtualAlloc/VirtualFree; POSIX systems with a method of their own that
// gives the same answers (memory_access_posix.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

// True when every byte of [p, p + bytes) can be read and then written.
// A null p is never accessible; 0 bytes always are (as the Windows probes
// answer). The probe reads one byte of every page in the range and writes
// each back unchanged, as the Windows probes do: the memory must not be
// changed by another thread meanwhile.
bool IsReadableWritable(const void* p, uint64_t bytes);

// `bytes` zero bytes from the page allocator, or null.
uint8_t* AllocScratchRow(size_t bytes);
void FreeScratchRow(uint8_t* row, size_t bytes);
