// The scratch row of the packed formats: a zero-filled block from the
// system's page allocator (VirtualAlloc on Windows, mmap natively), taken
// once per extraction and released whole.
#pragma once

#include <stddef.h>
#include <stdint.h>

// `bytes` zero bytes from the page allocator, or null.
uint8_t* AllocScratchRow(size_t bytes);
void FreeScratchRow(uint8_t* row, size_t bytes);
