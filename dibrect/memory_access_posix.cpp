// POSIX has no IsBadReadPtr. We let the kernel do the touching: writev()
// of one byte of every page of the range into a pipe fails with EFAULT (or
// stops short) at the first page that cannot be read, and readv() of those
// bytes back into their own places stops at the first page that cannot be
// written. Neither faults in our process, and the range ends up unchanged.
// The raw system calls keep the sanitizers' interceptors out of it: they
// would judge the range themselves instead of asking the kernel.
#include "memory_access.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// One batch of touched bytes: IOV_MAX is at least 1024 on Linux, and 1024
// bytes stay far below a pipe's capacity, so a write never blocks.
const size_t kBatch = 1024;

size_t PageBytes() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

long RetryCall(long number, int fd, iovec* iov, size_t count) {
    long done;
    do {
        done = syscall(number, fd, iov, count);
    } while (done < 0 && errno == EINTR);
    return done;
}

// Moves the batch's bytes through the pipe and back; true when every byte
// went both ways.
bool BounceThroughPipe(const int fds[2], iovec* iov, size_t count) {
    long wrote = RetryCall(SYS_writev, fds[1], iov, count);
    if (wrote != static_cast<long>(count)) return false;
    long read = RetryCall(SYS_readv, fds[0], iov, count);
    return read == static_cast<long>(count);
}

}  // namespace

bool IsReadableWritable(const void* p, uint64_t bytes) {
    if (!p) return false;
    if (bytes == 0) return true;
    uintptr_t begin = reinterpret_cast<uintptr_t>(p);
    if (bytes - 1 > UINTPTR_MAX - begin) return false;
    uintptr_t last = begin + static_cast<uintptr_t>(bytes - 1);

    int fds[2];
    // Without a pipe nothing can be established: the range counts as unusable.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    iovec iov[kBatch];
    size_t count = 0;
    bool ok = true;
    size_t page = PageBytes();
    // The first byte, the first byte of every later page, and the last byte.
    uintptr_t at = begin;
    for (;;) {
        iov[count].iov_base = reinterpret_cast<void*>(at);
        iov[count].iov_len = 1;
        ++count;
        if (count == kBatch) {
            ok = BounceThroughPipe(fds, iov, count);
            count = 0;
            if (!ok) break;
        }
        if (at == last) break;
        uintptr_t nextPage = (at / page + 1) * page;
        // nextPage is 0 when the page is the address space's last.
        at = (nextPage == 0 || nextPage > last) ? last : nextPage;
    }
    if (ok && count) ok = BounceThroughPipe(fds, iov, count);
    close(fds[0]);
    close(fds[1]);
    return ok;
}

uint8_t* AllocScratchRow(size_t bytes) {
    void* row = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return row == MAP_FAILED ? nullptr : static_cast<uint8_t*>(row);
}

void FreeScratchRow(uint8_t* row, size_t bytes) {
    if (row) munmap(row, bytes);
}
