// Whether a range of memory can be read, or read and written, without
// faulting. The rectangle extraction and the superimpose engine ask before
// they touch a picture, so that a header that claims more bytes than its
// block holds is refused instead of read.
//
// Windows: IsBadReadPtr, then IsBadWritePtr for a write. Linux: the
// process's own mapping table, which names every mapping's protection, so
// that nothing is touched while asking. A null start, a range that wraps
// the address space or one longer than the address space is never
// accessible; an empty range always is.
#pragma once

#include <stdint.h>

enum MemoryAccess {
    MEMORY_READ,
    MEMORY_READ_WRITE,
};

bool MemoryAllows(const void* start, uint64_t bytes, MemoryAccess access);

#ifndef _WIN32
// The two ways of reading the mapping table behind MemoryAllows, which uses
// the first the kernel offers: one query per mapping (PROCMAP_QUERY, Linux
// 6.11 and later), else a walk over the text of /proc/self/maps.
enum ProbeAnswer {
    PROBE_DENIED,
    PROBE_ALLOWED,
    PROBE_UNAVAILABLE,  // this way cannot answer here
};
ProbeAnswer QueryMappings(const void* start, uint64_t bytes, MemoryAccess access);
ProbeAnswer ScanMappingsText(const void* start, uint64_t bytes, MemoryAccess access);
#endif
