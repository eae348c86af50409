// The memory probe on real mappings: guarded blocks, read-only pages, a
// block whose second page is read-only, released memory, null, ranges that
// wrap. Natively each way of reading the mapping table is asked too.
#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "guarded_memory.h"
#include "memory_probe.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Two pages: the first readable and writable, the second read-only.
struct SplitPages {
    // Base address of the mapping; releasing the pages needs exactly this value.
    uint8_t* start;
    // Size of one page, asked of the system at run time. The border between the two pages lies at
    // start + pageBytes.
    size_t pageBytes;
};

// Maps both pages in one call so that they are adjacent, then takes write access from the second.
// The caller releases them with FreeSplitPages.
SplitPages MakeSplitPages() {
    SplitPages pages;
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    pages.pageBytes = info.dwPageSize;
    pages.start = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, 2 * pages.pageBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    // VirtualProtect fails without a place to store the old protection, though the value is not
    // used afterwards.
    DWORD old;
    VirtualProtect(pages.start + pages.pageBytes, pages.pageBytes, PAGE_READONLY, &old);
#else
    pages.pageBytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    pages.start = static_cast<uint8_t*>(
        mmap(nullptr, 2 * pages.pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(pages.start + pages.pageBytes, pages.pageBytes, PROT_READ);
#endif
    return pages;
}

void FreeSplitPages(SplitPages* pages) {
#ifdef _WIN32
    // With MEM_RELEASE the size must be 0, and the whole reservation goes; munmap below needs the
    // full length of both pages.
    VirtualFree(pages->start, 0, MEM_RELEASE);
#else
    munmap(pages->start, 2 * pages->pageBytes);
#endif
}

// The common signature lets CheckProbe put the same cases to MemoryAllows and to the two wrappers
// below. The length is 64-bit, so a case can exceed the address space even in a 32-bit program.
typedef bool (*Probe)(const void* start, uint64_t bytes, MemoryAccess access);

struct ProbeCase {
    const char* name;
    const void* start;
    uint64_t bytes;
    MemoryAccess access;
    bool allowed;
};

// An array, not a pointer, so sizeof gives the length of the text with its terminating zero.
const char READ_ONLY_TEXT[] = "constant data lies in a read-only section";

// Runs every case against one probe. The blocks are made here, so each
// probe sees fresh mappings.
void CheckProbe(Probe probe) {
    std::vector<uint8_t> pattern(100, 0x5A);
    GuardedBlock block = MakeGuarded(pattern.data(), 100);
    GuardedBlock readOnly = MakeGuarded(pattern.data(), 100);
    MakeGuardedReadOnly(&readOnly);
    GuardedBlock released = MakeGuarded(pattern.data(), 100);
    SplitPages split = MakeSplitPages();
    // Released last, so that no mapping made here takes its place.
    const void* releasedStart = released.data;
    FreeGuarded(&released);
    uint8_t onStack[64] = {};
    // Added to a user address, this length does not wrap 64 bits, unlike UINT64_MAX, so it tests
    // an oversized range apart from a wrapping one.
    const uint64_t HUGE_RANGE = uint64_t(1) << 62;

    // Neighbouring rows pin each limit: byte 99 is allowed, byte 100 is refused. The border case
    // takes 8 bytes from each page, so a probe that looks only at the first page fails it. A
    // length of zero is allowed anywhere, even at null or on the guard page.
    const ProbeCase cases[] = {
        {"a whole block", block.data, 100, MEMORY_READ_WRITE, true},
        {"a whole block, read", block.data, 100, MEMORY_READ, true},
        {"the block's last byte", block.data + 99, 1, MEMORY_READ_WRITE, true},
        {"one byte past the block", block.data, 101, MEMORY_READ, false},
        {"the guard page alone", block.data + 100, 1, MEMORY_READ, false},
        {"a read-only block, read", readOnly.data, 100, MEMORY_READ, true},
        {"a read-only block, written", readOnly.data, 100, MEMORY_READ_WRITE, false},
        {"released memory", releasedStart, 40, MEMORY_READ, false},
        {"writable page then read-only page, read", split.start, 2 * split.pageBytes, MEMORY_READ, true},
        {"writable page then read-only page, written", split.start, 2 * split.pageBytes, MEMORY_READ_WRITE,
         false},
        {"the writable page alone", split.start, split.pageBytes, MEMORY_READ_WRITE, true},
        {"across the border into the read-only page", split.start + split.pageBytes - 8, 16, MEMORY_READ_WRITE,
         false},
        {"the stack", onStack, sizeof onStack, MEMORY_READ_WRITE, true},
        {"constant data, read", READ_ONLY_TEXT, sizeof READ_ONLY_TEXT, MEMORY_READ, true},
        {"constant data, written", READ_ONLY_TEXT, sizeof READ_ONLY_TEXT, MEMORY_READ_WRITE, false},
        {"null", nullptr, 40, MEMORY_READ, false},
        {"nothing at null", nullptr, 0, MEMORY_READ, true},
        {"nothing past the block", block.data + 100, 0, MEMORY_READ_WRITE, true},
        {"wrapping the address space", reinterpret_cast<const void*>(UINTPTR_MAX - 15), 32, MEMORY_READ, false},
        {"longer than the address space", block.data, HUGE_RANGE, MEMORY_READ, false},
        {"the last 64-bit size", block.data, UINT64_MAX, MEMORY_READ, false},
    };
    for (const ProbeCase& c : cases) EXPECT_EQ(probe(c.start, c.bytes, c.access), c.allowed) << c.name;

    // The cases hold plain pointers into these mappings, so they are released only after the loop.
    // EXPECT_EQ does not leave the function, so a failed case still gets here.
    FreeSplitPages(&split);
    FreeGuarded(&block);
    FreeGuarded(&readOnly);
}

TEST(MemoryProbe, AnswersForRealMappings) { CheckProbe(MemoryAllows); }

#ifndef _WIN32

bool ByQuery(const void* start, uint64_t bytes, MemoryAccess access) {
    // PROBE_UNAVAILABLE also becomes false here, indistinguishable from a refusal; the test using
    // this wrapper therefore rules it out first.
    return QueryMappings(start, bytes, access) == PROBE_ALLOWED;
}

bool ByText(const void* start, uint64_t bytes, MemoryAccess access) {
    return ScanMappingsText(start, bytes, access) == PROBE_ALLOWED;
}

TEST(MemoryProbe, QueryOfTheMappingTable) {
    uint8_t byte = 0;
    // One byte on the stack is certainly readable, so the call shows whether the query works at
    // all before the cases are run.
    if (QueryMappings(&byte, 1, MEMORY_READ) == PROBE_UNAVAILABLE)
        GTEST_SKIP() << "this kernel answers no mapping queries";
    CheckProbe(ByQuery);
}

// There is no skip here: if the text could not be read, the cases expected to be allowed would
// fail.
TEST(MemoryProbe, TextOfTheMappingTable) { CheckProbe(ByText); }

#endif

}  // namespace
