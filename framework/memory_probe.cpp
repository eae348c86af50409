#include "memory_probe.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// The address of the range's last byte; false when the range starts at
// null, wraps the address space or is longer than it.
bool LastByteOf(const void* start, uint64_t bytes, uintptr_t* last) {
    uintptr_t first = reinterpret_cast<uintptr_t>(start);
    if (first == 0 || bytes - 1 > UINTPTR_MAX - first) return false;
    *last = first + static_cast<uintptr_t>(bytes - 1);
    return true;
}

}  // namespace

#ifdef _WIN32

bool MemoryAllows(const void* start, uint64_t bytes, MemoryAccess access) {
    if (bytes == 0) return true;
    uintptr_t last;
    if (!LastByteOf(start, bytes, &last)) return false;
    UINT_PTR size = static_cast<UINT_PTR>(bytes);
    if (IsBadReadPtr(start, size)) return false;
    // IsBadWritePtr rewrites one byte of every page with its own value.
    return access == MEMORY_READ || !IsBadWritePtr(const_cast<void*>(start), size);
}

#else

namespace {

// struct procmap_query of the kernel's uapi (linux/fs.h, Linux 6.11): the
// layout is the same on every architecture. Older headers lack it.
struct ProcmapQuery {
    uint64_t size;
    uint64_t queryFlags;
    uint64_t queryAddr;
    uint64_t vmaStart;
    uint64_t vmaEnd;
    uint64_t vmaFlags;
    uint64_t vmaPageSize;
    uint64_t vmaOffset;
    uint64_t inode;
    uint32_t devMajor;
    uint32_t devMinor;
    uint32_t vmaNameSize;
    uint32_t buildIdSize;
    uint64_t vmaNameAddr;
    uint64_t buildIdAddr;
};
static_assert(sizeof(ProcmapQuery) == 104, "procmap_query is 104 bytes");

// _IOWR('f', 17, struct procmap_query)
const unsigned long PROCMAP_QUERY_REQUEST = 0xC0686611ul;
const uint64_t VMA_READABLE = 1;
const uint64_t VMA_WRITABLE = 2;

bool ProtectionAllows(bool readable, bool writable, MemoryAccess access) {
    return readable && (access == MEMORY_READ || writable);
}

int OpenMappings() { return open("/proc/self/maps", O_RDONLY | O_CLOEXEC); }

}  // namespace

ProbeAnswer QueryMappings(const void* start, uint64_t bytes, MemoryAccess access) {
    if (bytes == 0) return PROBE_ALLOWED;
    uintptr_t last;
    if (!LastByteOf(start, bytes, &last)) return PROBE_DENIED;
    int fd = OpenMappings();
    if (fd < 0) return PROBE_UNAVAILABLE;
    // Mapping after mapping from the start, until one reaches past the
    // last byte; no mapping at an address (ENOENT) is a hole.
    ProbeAnswer answer = PROBE_DENIED;
    uint64_t address = reinterpret_cast<uintptr_t>(start);
    for (;;) {
        ProcmapQuery query = {};
        query.size = sizeof query;
        query.queryAddr = address;
        if (ioctl(fd, PROCMAP_QUERY_REQUEST, &query) != 0) {
            if (errno == ENOTTY || errno == EINVAL) answer = PROBE_UNAVAILABLE;
            break;
        }
        if (!ProtectionAllows(query.vmaFlags & VMA_READABLE, query.vmaFlags & VMA_WRITABLE, access)) break;
        if (query.vmaEnd > last) {
            answer = PROBE_ALLOWED;
            break;
        }
        address = query.vmaEnd;
    }
    close(fd);
    return answer;
}

namespace {

// Reads "start-end perms ..." lines of the mapping table one character at
// a time, in ascending order of address.
struct MappingsScan {
    uint64_t next;       // first byte not yet seen covered
    uintptr_t last;
    MemoryAccess access;
    int field;           // 0 start, 1 end, 2 protection, 3 rest of line
    uint64_t lineStart, lineEnd;
    int protectionChars;
    bool readable, writable;
};

enum ScanVerdict { SCAN_GOES_ON, SCAN_DENIES, SCAN_ALLOWS };

ScanVerdict TakeMapping(MappingsScan* scan) {
    if (scan->lineEnd <= scan->next) return SCAN_GOES_ON;   // wholly before
    if (scan->lineStart > scan->next) return SCAN_DENIES;   // a hole
    if (!ProtectionAllows(scan->readable, scan->writable, scan->access)) return SCAN_DENIES;
    if (scan->lineEnd > scan->last) return SCAN_ALLOWS;
    scan->next = scan->lineEnd;
    return SCAN_GOES_ON;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

ScanVerdict ScanCharacter(MappingsScan* scan, char c) {
    if (c == '\n') {
        ScanVerdict verdict = scan->field >= 3 ? TakeMapping(scan) : SCAN_DENIES;
        scan->field = 0;
        scan->lineStart = scan->lineEnd = 0;
        scan->protectionChars = 0;
        return verdict;
    }
    switch (scan->field) {
    case 0:
    case 1: {
        int digit = HexDigit(c);
        uint64_t* value = scan->field == 0 ? &scan->lineStart : &scan->lineEnd;
        if (digit >= 0) *value = *value << 4 | static_cast<uint64_t>(digit);
        else if ((scan->field == 0 && c == '-') || (scan->field == 1 && c == ' ')) ++scan->field;
        else return SCAN_DENIES;  // not the format we read
        break;
    }
    case 2:
        if (scan->protectionChars == 0) scan->readable = c == 'r';
        if (scan->protectionChars == 1) scan->writable = c == 'w';
        if (++scan->protectionChars == 4) scan->field = 3;
        break;
    default:
        break;
    }
    return SCAN_GOES_ON;
}

}  // namespace

ProbeAnswer ScanMappingsText(const void* start, uint64_t bytes, MemoryAccess access) {
    if (bytes == 0) return PROBE_ALLOWED;
    MappingsScan scan = {};
    if (!LastByteOf(start, bytes, &scan.last)) return PROBE_DENIED;
    scan.next = reinterpret_cast<uintptr_t>(start);
    scan.access = access;
    int fd = OpenMappings();
    if (fd < 0) return PROBE_UNAVAILABLE;
    ScanVerdict verdict = SCAN_GOES_ON;
    char chunk[4096];
    ssize_t got;
    while (verdict == SCAN_GOES_ON && (got = read(fd, chunk, sizeof chunk)) > 0) {
        for (ssize_t i = 0; i < got && verdict == SCAN_GOES_ON; ++i) verdict = ScanCharacter(&scan, chunk[i]);
    }
    close(fd);
    // A table that ends before the range does leaves it denied.
    return verdict == SCAN_ALLOWS ? PROBE_ALLOWED : PROBE_DENIED;
}

bool MemoryAllows(const void* start, uint64_t bytes, MemoryAccess access) {
    ProbeAnswer answer = QueryMappings(start, bytes, access);
    if (answer == PROBE_UNAVAILABLE) answer = ScanMappingsText(start, bytes, access);
    return answer == PROBE_ALLOWED;
}

#endif
