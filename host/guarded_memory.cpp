/*
 * Places a block at the end of whole pages and closes the page after them, with a Windows and a
 * POSIX branch for each system call. The region fields that MakeGuarded fills in are what the
 * other two functions work from.
 */
#include "guarded_memory.h"

#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

size_t PageBytes() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

GuardedBlock MakeGuarded(const void* source, size_t bytes) {
    size_t page = PageBytes();
    // Rounded up: with 4096-byte pages, 5000 bytes take 2 pages and 0 bytes take none.
    size_t dataPages = (bytes + page - 1) / page;
    GuardedBlock block;
    block.regionBytes = (dataPages + 1) * page;
#ifdef _WIN32
    block.region = VirtualAlloc(nullptr, block.regionBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!block.region) return GuardedBlock();
    DWORD old;
    VirtualProtect(static_cast<uint8_t*>(block.region) + dataPages * page, page, PAGE_NOACCESS, &old);
#else
    block.region = mmap(nullptr, block.regionBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block.region == MAP_FAILED) return GuardedBlock();
    mprotect(static_cast<uint8_t*>(block.region) + dataPages * page, page, PROT_NONE);
#endif
    // Those 5000 bytes start at offset 3192 of 8192, so `data` is only as aligned as the size
    // happens to allow.
    block.data = static_cast<uint8_t*>(block.region) + dataPages * page - bytes;
    block.bytes = bytes;
    if (bytes) memcpy(block.data, source, bytes);
    return block;
}

void FreeGuarded(GuardedBlock* block) {
    if (!block->region) return;
#ifdef _WIN32
    VirtualFree(block->region, 0, MEM_RELEASE);
#else
    munmap(block->region, block->regionBytes);
#endif
    *block = GuardedBlock();
}

void MakeGuardedReadOnly(GuardedBlock* block) {
    if (!block->region) return;
    size_t page = PageBytes();
    // Leaves out the guard page, which the new protection would otherwise make readable.
    size_t dataBytes = block->regionBytes - page;
#ifdef _WIN32
    DWORD old;
    VirtualProtect(block->region, dataBytes, PAGE_READONLY, &old);
#else
    mprotect(block->region, dataBytes, PROT_READ);
#endif
}
