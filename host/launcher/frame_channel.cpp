/*
 * Serves a movie's frames to pxhost.exe through slots in shared memory, with small messages over
 * two FIFOs. OpenInputChannel lays out and maps the memory, makes the FIFOs, hands the slots to
 * the provider and last starts a thread, which loops over NextMessage and replies with SendAnswer.
 * At most one slot is pinned at a time, and while the thread runs it alone touches the pin and the
 * outcome. Closing therefore stops and joins the thread first, and only then copies the outcome
 * and unmaps the memory.
 */
#include "frame_channel.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

std::string Errno(const std::string& what) { return what + ": " + strerror(errno); }

// The -1 makes a second call do nothing: Answer closes end.answers itself and CloseChannelEnd
// comes by again later, when the old number may already belong to another open file.
void CloseFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// Rounds up to whole MB: 1 byte and 1048576 bytes both give 1 MB, 1048577 bytes give 2 MB.
std::string MegabytesText(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

}  // namespace

void KeepWritesToAGoneReader() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

bool MakeChannelFolder(std::string* folder, std::string* problem) {
    char name[] = "/dev/shm/pxhost-XXXXXX";
    if (!mkdtemp(name)) {
        *problem = Errno("cannot make a folder in /dev/shm for the frames' channels");
        return false;
    }
    *folder = name;
    return true;
}

void RemoveChannelFolder(const std::string& folder) {
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") unlink((folder + "/" + n).c_str());
        }
        closedir(d);
    }
    rmdir(folder.c_str());
}

// --- the FIFOs -------------------------------------------------------------------

bool OpenChannelEnd(const std::string& base, ChannelEnd* end, std::string* problem) {
    *end = ChannelEnd();
    std::string asks = base + kServedAsksSuffix, answers = base + kServedAnswersSuffix;
    // While end->base is still empty CloseChannelEnd unlinks nothing, so a failure here leaves a
    // FIFO that already had this name alone.
    if (mkfifo(asks.c_str(), 0600) != 0) {
        *problem = Errno("cannot make the channel's pipe " + asks);
        return false;
    }
    if (mkfifo(answers.c_str(), 0600) != 0) {
        *problem = Errno("cannot make the channel's pipe " + answers);
        unlink(asks.c_str());
        return false;
    }
    end->base = base;  // from here on the FIFOs are the end's to remove
    // With O_NONBLOCK a FIFO opens for reading though no writer has come yet; a blocking open
    // would wait here for pxhost.exe, which is started only later.
    end->asks = open(asks.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    end->answers = open(answers.c_str(), O_RDWR | O_CLOEXEC);
    end->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (end->asks < 0 || end->answers < 0 || end->wake < 0) {
        *problem = Errno("cannot open the channel's pipes " + base + ".*");
        CloseChannelEnd(end);
        return false;
    }
    return true;
}

ChannelRead NextMessage(ChannelEnd* end, bool drainBeforeStop, ServedMessage* message, std::string* problem) {
    for (;;) {
        size_t used = 0;
        // Bytes already in pending are tried before waiting, since one read can bring several
        // messages and poll knows nothing of those. A message that is complete in pending is thus
        // returned even after StopChannelEnd.
        ServedTake take = TakeServedMessage(reinterpret_cast<const uint8_t*>(end->pending.data()),
                                            end->pending.size(), message, &used, problem);
        if (take == SERVED_TAKE_BROKEN) return CHANNEL_BROKEN;
        if (take == SERVED_TAKE_ONE) {
            end->pending.erase(0, used);
            return CHANNEL_MESSAGE;
        }
        // Linux reports no hang-up on a FIFO that has had no writer since it was opened, so this
        // waits until pxhost.exe first opens its end; a bare read would return 0 and look like a
        // close.
        pollfd fds[2] = {{end->asks, POLLIN, 0}, {end->wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            *problem = Errno("the channel " + end->base + " cannot be waited for");
            return CHANNEL_BROKEN;
        }
        bool readable = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        // The eventfd is never read, so a stop stays set for every later call. With
        // drainBeforeStop and both descriptors ready, the read goes first, and CHANNEL_STOPPED
        // comes once asks has nothing more; without it the stop wins.
        if ((fds[1].revents & POLLIN) && !(drainBeforeStop && readable)) return CHANNEL_STOPPED;
        char buffer[8192];
        ssize_t n = read(end->asks, buffer, sizeof buffer);
        if (n > 0) {
            end->pending.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // The end of the asks: pxhost.exe closed them. A message it left
        // half-written is no message.
        return CHANNEL_CLOSED;
    }
}

bool SendAnswer(ChannelEnd* end, const ServedMessage& message) {
    std::string bytes;
    AppendServedMessage(message, &bytes);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(end->answers, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void StopChannelEnd(ChannelEnd* end) {
    uint64_t one = 1;
    // Adding 1 makes the eventfd readable, which ends the poll in NextMessage. The result can be
    // ignored: a nonblocking eventfd refuses the add only when its counter is full, and then it is
    // readable already.
    if (end->wake >= 0) {
        ssize_t ignored = write(end->wake, &one, sizeof one);
        (void)ignored;
    }
}

void CloseChannelEnd(ChannelEnd* end) {
    CloseFd(&end->asks);
    CloseFd(&end->answers);
    CloseFd(&end->wake);
    if (!end->base.empty()) {
        unlink((end->base + kServedAsksSuffix).c_str());
        unlink((end->base + kServedAnswersSuffix).c_str());
    }
    end->pending.clear();
}

// --- the shared memory ------------------------------------------------------------

bool MakeChannelMemory(const std::string& base, const ServedLayout& layout, uint8_t** memory,
                       std::string* problem) {
    std::string path = base + kServedMemorySuffix;
    // O_EXCL refuses a name that is already taken, so the unlinks on the failures below can only
    // remove the file made here.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *problem = Errno("cannot make the channel's shared memory " + path);
        return false;
    }
    // posix_fallocate returns the error number and does not set errno, hence strerror(reserved)
    // and not Errno. Without the reservation, the first write to a page for which there is no room
    // would raise SIGBUS.
    int reserved = posix_fallocate(fd, 0, static_cast<off_t>(layout.totalBytes));
    if (reserved != 0) {
        *problem = "no room in /dev/shm for the channel's " + std::to_string(layout.slotCount) + " frames of " +
                   std::to_string(layout.width) + "x" + std::to_string(layout.height) + " (" +
                   MegabytesText(layout.totalBytes) + "): " + strerror(reserved);
        close(fd);
        unlink(path.c_str());
        return false;
    }
    void* mapped = mmap(nullptr, static_cast<size_t>(layout.totalBytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) {
        *problem = Errno("cannot map the channel's shared memory " + path);
        unlink(path.c_str());
        return false;
    }
    *memory = static_cast<uint8_t*>(mapped);
    WriteServedHeader(layout, *memory);
    return true;
}

void UnmapChannelMemory(uint8_t* memory, const ServedLayout& layout) {
    if (memory) munmap(memory, static_cast<size_t>(layout.totalBytes));
}

// --- the input channel -------------------------------------------------------------

namespace {

// The channel's memory in pxhost.exe's 32-bit address space stays within this.
const uint64_t kMostChannelBytes = 256ull << 20;

}  // namespace

struct InputChannel {
    ChannelMovie movie;
    ServedLayout layout;
    std::string memoryPath;
    uint8_t* memory = nullptr;
    std::vector<uint8_t*> slots;
    ChannelEnd end;
    const FrameProvider* provider = nullptr;
    void* providerState = nullptr;
    std::thread answerer;
    // The answerer's own until it ends.
    int pinned = -1;  // the slot pxhost.exe has, acquired from the provider
    InputChannelOutcome outcome;
};

namespace {

// Does nothing when no slot is pinned, so the next ask, the copied message and the end of Answer
// can each call it and the slot is still released once.
void GiveBackPinned(InputChannel* c) {
    if (c->pinned < 0) return;
    c->provider->release(c->providerState, c->pinned);
    c->pinned = -1;
}

ServedMessage Failure(int32_t frame, const std::string& line) {
    ServedMessage m;
    m.kind = SERVED_FAILED;
    m.frame = frame;
    m.body = line;
    return m;
}

// One ask: the frame's slot, or the line why it cannot be had.
bool AnswerAsk(InputChannel* c, int32_t n) {
    GiveBackPinned(c);  // an ask for the next frame says the last one is copied
    if (n >= c->movie.frameCount) {
        c->outcome.framesRefused++;
        return SendAnswer(&c->end, Failure(n, "frame " + std::to_string(n) + " is beyond the movie's frames 0 to " +
                                                  std::to_string(c->movie.frameCount - 1)));
    }
    std::string line;
    int slot = c->provider->acquire(c->providerState, n, &line);
    // The provider's number is checked against the layout before pxhost.exe hears of it: with 4
    // slots, 0 to 3 pass, while 4 is released again and answered as a failure.
    if (slot >= static_cast<int>(c->layout.slotCount)) {
        c->provider->release(c->providerState, slot);
        slot = -1;
        line = "frame " + std::to_string(n) + " was put in a slot the channel does not have";
    }
    if (slot < 0) {
        c->outcome.framesRefused++;
        return SendAnswer(&c->end, Failure(n, line.empty() ? "frame " + std::to_string(n) + " cannot be had" : line));
    }
    // Pinned before the answer is sent, so that when SendAnswer fails, the GiveBackPinned after
    // Answer's loop still releases the slot.
    c->pinned = slot;
    if (c->outcome.framesGiven++ == 0) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        c->outcome.firstFrameMs = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }
    ServedMessage frame;
    frame.kind = SERVED_FRAME;
    frame.frame = n;
    frame.slot = slot;
    return SendAnswer(&c->end, frame);
}

void Answer(InputChannel* c) {
    KeepWritesToAGoneReader();  // pxhost.exe gone while an answer is written
    for (;;) {
        ServedMessage m;
        std::string problem;
        ChannelRead read = NextMessage(&c->end, false, &m, &problem);
        if (read == CHANNEL_BROKEN) c->outcome.problem = "pxhost.exe broke the input channel: " + problem;
        if (read != CHANNEL_MESSAGE) break;
        bool answered = true;
        if (m.kind == SERVED_ASK) {
            answered = AnswerAsk(c, m.frame);
        } else if (m.kind == SERVED_COPIED) {
            // A slot other than the one pxhost.exe has is an answer it gave
            // up on, already given back.
            if (m.slot == c->pinned) GiveBackPinned(c);
        } else {
            c->outcome.problem = "pxhost.exe sent the input channel a message of kind " + std::to_string(m.kind);
            break;
        }
        if (!answered) break;
    }
    GiveBackPinned(c);
    // pxhost.exe, if it still waits, sees the end of the answers.
    CloseFd(&c->end.answers);
}

// The answerer must be joined or never started, since destroying a joinable std::thread ends the
// process. memory is null unless MakeChannelMemory succeeded, so the file is removed only when
// this channel made it.
void FreeChannel(InputChannel* c) {
    CloseChannelEnd(&c->end);
    UnmapChannelMemory(c->memory, c->layout);
    if (c->memory) unlink(c->memoryPath.c_str());
    delete c;
}

}  // namespace

bool OpenInputChannel(const std::string& base, const ChannelMovie& movie, int wantedSlots,
                      const FrameProvider* provider, void* providerState, InputChannel** opened,
                      std::string* problem) {
    InputChannel* c = new InputChannel();
    c->movie = movie;
    c->provider = provider;
    c->providerState = providerState;
    c->memoryPath = base + kServedMemorySuffix;
    // A count below 1 becomes 1 before the cast, which would turn -1 into 4294967295.
    uint32_t slots = wantedSlots < 1 ? 1 : static_cast<uint32_t>(wantedSlots);
    if (!PlanServedLayout(SERVED_INPUT, movie.width, movie.height, 24, movie.frameCount, movie.rateNum, movie.rateDen,
                          slots, kMostChannelBytes, &c->layout, problem) ||
        !MakeChannelMemory(base, c->layout, &c->memory, problem)) {
        c->memory = nullptr;
        FreeChannel(c);
        return false;
    }
    for (uint32_t i = 0; i < c->layout.slotCount; ++i) c->slots.push_back(c->memory + ServedSlotOffset(c->layout, i));
    FrameStore store;
    store.slots = c->slots.data();
    store.count = static_cast<int>(c->slots.size());
    store.slotBytes = static_cast<size_t>(c->layout.frameBytes);
    // attach is called only once the FIFOs are open, and the thread starts after both, so the
    // provider has its slots before the first acquire.
    if (!OpenChannelEnd(base, &c->end, problem) || !provider->attach(providerState, store, problem)) {
        FreeChannel(c);
        return false;
    }
    c->answerer = std::thread(Answer, c);
    *opened = c;
    return true;
}

const ServedLayout& InputChannelLayout(const InputChannel* channel) { return channel->layout; }

void StopInputChannel(InputChannel* c) {
    if (!c) return;
    StopChannelEnd(&c->end);
    // After the first join the thread is no longer joinable, so CloseInputChannel can come through
    // here again after an earlier stop.
    if (c->answerer.joinable()) c->answerer.join();
}

void CloseInputChannel(InputChannel* c, InputChannelOutcome* outcome) {
    if (!c) return;
    StopInputChannel(c);
    if (outcome) *outcome = c->outcome;
    FreeChannel(c);
}
