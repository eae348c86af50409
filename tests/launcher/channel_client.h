// pxhost.exe's end of a channel, natively, for the tests of the command's
// end: it opens the FIFOs and the shared memory by their Unix paths and
// speaks the messages of served_channel.h, or any bytes a test gives it.
// Every wait is bounded, so that a channel that fails to answer fails its
// test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "served_channel.h"

struct ChannelClient {
    int asks = -1;
    int answers = -1;
    uint8_t* memory = nullptr;
    size_t memoryBytes = 0;
    ServedLayout layout;
    std::string pending;

    ~ChannelClient() {
        CloseAsks();
        if (answers >= 0) close(answers);
        Unmap();
    }

    bool Open(const std::string& base) {
        asks = open((base + kServedAsksSuffix).c_str(), O_WRONLY | O_CLOEXEC);
        answers = open((base + kServedAnswersSuffix).c_str(), O_RDONLY | O_CLOEXEC);
        return asks >= 0 && answers >= 0;
    }

    bool Map(const std::string& base, uint32_t direction, std::string* problem) {
        int fd = open((base + kServedMemorySuffix).c_str(), O_RDWR | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            *problem = "no shared memory";
            if (fd >= 0) close(fd);
            return false;
        }
        memoryBytes = static_cast<size_t>(st.st_size);
        void* m = mmap(nullptr, memoryBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (m == MAP_FAILED) {
            *problem = "cannot map";
            return false;
        }
        memory = static_cast<uint8_t*>(m);
        return ReadServedHeader(memory, memoryBytes, direction, &layout, problem);
    }

    void Unmap() {
        if (memory) munmap(memory, memoryBytes);
        memory = nullptr;
    }

    uint8_t* Slot(int slot) const { return memory + ServedSlotOffset(layout, static_cast<uint32_t>(slot)); }

    bool SendBytes(const std::string& bytes) {
        return write(asks, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    bool Send(uint32_t kind, int32_t frame, int32_t slot, const std::string& body = std::string()) {
        ServedMessage m;
        m.kind = kind;
        m.frame = frame;
        m.slot = slot;
        m.body = body;
        std::string bytes;
        AppendServedMessage(m, &bytes);
        return SendBytes(bytes);
    }

    void CloseAsks() {
        if (asks >= 0) close(asks);
        asks = -1;
    }

    enum Got { GOT_MESSAGE, GOT_END, GOT_NOTHING };

    // The next answer; GOT_END when the command closed its end, GOT_NOTHING
    // when none came within `seconds`.
    Got Receive(ServedMessage* message, int seconds = 30) {
        for (;;) {
            size_t used = 0;
            std::string problem;
            ServedTake take = TakeServedMessage(reinterpret_cast<const uint8_t*>(pending.data()), pending.size(),
                                                message, &used, &problem);
            if (take == SERVED_TAKE_ONE) {
                pending.erase(0, used);
                return GOT_MESSAGE;
            }
            if (take == SERVED_TAKE_BROKEN) return GOT_END;
            pollfd p = {answers, POLLIN, 0};
            if (poll(&p, 1, seconds * 1000) <= 0) return GOT_NOTHING;
            char buffer[4096];
            ssize_t n = read(answers, buffer, sizeof buffer);
            if (n <= 0) return GOT_END;
            pending.append(buffer, static_cast<size_t>(n));
        }
    }
};
