// POSIX has no IsBadReadPtr: we do what it does. One byte of every page of
// the range is read and written back unchanged while a fault handler of our
// own is in place; a fault jumps back out of the probe and the range counts
// as unusable. The previous handlers are restored before returning, so the
// sanitizers' and libFuzzer's own handlers are back in place for everything
// else. Process-wide handlers make the probe single-threaded, which the
// extraction is (it runs on the host's one calling thread).
#include "memory_access.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

sigjmp_buf* g_probeEscape = nullptr;

void LeaveProbe(int) { siglongjmp(*g_probeEscape, 1); }

size_t PageBytes() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// The loads and stores are the probe itself: no sanitizer may judge them
// (AddressSanitizer would report a heap block's redzone, which the kernel
// lets us read). The first byte, the first byte of every later page and
// the last byte.
__attribute__((no_sanitize("address", "undefined"), noinline))
void TouchEveryPage(uintptr_t first, uintptr_t last) {
    uintptr_t page = PageBytes();
    for (uintptr_t at = first;;) {
        volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(at);
        uint8_t value = *p;
        *p = value;
        if (at == last) return;
        uintptr_t nextPage = (at / page + 1) * page;
        // nextPage is 0 past the address space's last page.
        at = (nextPage == 0 || nextPage > last) ? last : nextPage;
    }
}

}  // namespace

bool IsReadableWritable(const void* p, uint64_t bytes) {
    if (!p) return false;
    if (bytes == 0) return true;
    uintptr_t begin = reinterpret_cast<uintptr_t>(p);
    if (bytes - 1 > UINTPTR_MAX - begin) return false;

    // SA_NODEFER keeps the signal unblocked while the handler runs, so the
    // jump out of it leaves the signal mask as it was without saving it.
    struct sigaction onFault = {}, oldSegv, oldBus;
    onFault.sa_handler = LeaveProbe;
    onFault.sa_flags = SA_NODEFER;
    sigemptyset(&onFault.sa_mask);
    sigjmp_buf escape;
    g_probeEscape = &escape;
    sigaction(SIGSEGV, &onFault, &oldSegv);
    sigaction(SIGBUS, &onFault, &oldBus);
    volatile bool ok = false;
    if (sigsetjmp(escape, 0) == 0) {
        TouchEveryPage(begin, begin + static_cast<uintptr_t>(bytes - 1));
        ok = true;
    }
    sigaction(SIGSEGV, &oldSegv, nullptr);
    sigaction(SIGBUS, &oldBus, nullptr);
    g_probeEscape = nullptr;
    return ok;
}

uint8_t* AllocScratchRow(size_t bytes) {
    void* row = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return row == MAP_FAILED ? nullptr : static_cast<uint8_t*>(row);
}

void FreeScratchRow(uint8_t* row, size_t bytes) {
    if (row) munmap(row, bytes);
}
