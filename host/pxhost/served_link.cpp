#include "served_link.h"

#include <deque>

#include "console.h"
#include "file_paths.h"

namespace {

// How often a wait looks for Ctrl-C: it reaches a plug-in only through its
// next progress report, so a wait for the command gives up by itself.
const DWORD kStopLookMs = 100;
// How long closing waits for the reader to see the command close its end:
// at once when the command answers, never when it is busy (a frame that
// takes long to decode), which must not hold pxhost.exe's end.
const DWORD kReaderEndMs = 250;

}  // namespace

struct ServedLink {
    std::string label;
    HANDLE asks = INVALID_HANDLE_VALUE;
    HANDLE answers = INVALID_HANDLE_VALUE;
    HANDLE reader = nullptr;
    // Shared with the reader under `lock`.
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
    std::deque<ServedMessage> waiting;
    bool ended = false;       // no more answers: `why` says how they ended
    std::string why;
    bool cancelled = false;
};

namespace {

void EndAnswers(ServedLink* link, const std::string& why) {
    AcquireSRWLockExclusive(&link->lock);
    link->ended = true;
    link->why = why;
    WakeAllConditionVariable(&link->changed);
    ReleaseSRWLockExclusive(&link->lock);
}

DWORD WINAPI ReadAnswers(void* context) {
    ServedLink* link = static_cast<ServedLink*>(context);
    std::string bytes;
    char buffer[8192];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(link->answers, buffer, sizeof buffer, &got, nullptr) || got == 0) {
            EndAnswers(link, link->label + ": the pxhost command's end of the channel closed");
            return 0;
        }
        bytes.append(buffer, got);
        size_t at = 0;
        for (;;) {
            ServedMessage message;
            size_t used = 0;
            std::string problem;
            ServedTake take = TakeServedMessage(reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                                                bytes.size() - at, &message, &used, &problem);
            if (take == SERVED_TAKE_MORE) break;
            if (take == SERVED_TAKE_BROKEN) {
                EndAnswers(link, link->label + ": the pxhost command answered out of turn (" + problem + ")");
                return 0;
            }
            at += used;
            AcquireSRWLockExclusive(&link->lock);
            link->waiting.push_back(message);
            WakeAllConditionVariable(&link->changed);
            ReleaseSRWLockExclusive(&link->lock);
        }
        bytes.erase(0, at);
    }
}

HANDLE OpenFifo(const std::string& path, DWORD access) {
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

void FreeLink(ServedLink* link) {
    if (link->asks != INVALID_HANDLE_VALUE) CloseHandle(link->asks);
    if (link->answers != INVALID_HANDLE_VALUE) CloseHandle(link->answers);
    delete link;
}

}  // namespace

bool OpenServedLink(const std::string& base, const std::string& label, ServedLink** opened, std::string* problem) {
    ServedLink* link = new ServedLink();
    link->label = label;
    // Each is a FIFO the command holds open already, so neither open waits.
    link->asks = OpenFifo(base + kServedAsksSuffix, GENERIC_WRITE);
    if (link->asks != INVALID_HANDLE_VALUE) link->answers = OpenFifo(base + kServedAnswersSuffix, GENERIC_READ);
    if (link->answers == INVALID_HANDLE_VALUE) {
        *problem = label + ": the pxhost command's channel cannot be opened (" + WindowsErrorText(GetLastError()) + ")";
        FreeLink(link);
        return false;
    }
    link->reader = CreateThread(nullptr, 0, ReadAnswers, link, 0, nullptr);
    if (!link->reader) {
        *problem = label + ": no thread can be started to read the channel (" + WindowsErrorText(GetLastError()) + ")";
        FreeLink(link);
        return false;
    }
    *opened = link;
    return true;
}

bool SendServed(ServedLink* link, const ServedMessage& message, std::string* problem) {
    std::string bytes;
    AppendServedMessage(message, &bytes);
    DWORD done = 0;
    // A message is smaller than a FIFO's atomic write: it goes whole or not at all.
    if (WriteFile(link->asks, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) && done == bytes.size())
        return true;
    *problem = link->label + ": the pxhost command's end of the channel is gone (" +
               WindowsErrorText(GetLastError()) + ")";
    return false;
}

bool ReceiveServed(ServedLink* link, bool stopAtCtrlC, ServedMessage* message, bool* stopped, std::string* problem) {
    *stopped = false;
    AcquireSRWLockExclusive(&link->lock);
    for (;;) {
        // Before any answer: a command that never stops answering must not
        // keep a Ctrl-C from stopping the wait.
        if (stopAtCtrlC && StopRequested()) {
            *stopped = true;
            break;
        }
        if (!link->waiting.empty()) {
            *message = link->waiting.front();
            link->waiting.pop_front();
            ReleaseSRWLockExclusive(&link->lock);
            return true;
        }
        if (link->ended || link->cancelled) break;
        SleepConditionVariableSRW(&link->changed, &link->lock, stopAtCtrlC ? kStopLookMs : INFINITE, 0);
    }
    *problem = link->ended ? link->why
               : *stopped  ? link->label + ": stopped (Ctrl-C) while waiting for the pxhost command"
                           : link->label + ": stopped while waiting for the pxhost command";
    ReleaseSRWLockExclusive(&link->lock);
    return false;
}

void CancelServedLink(ServedLink* link) {
    AcquireSRWLockExclusive(&link->lock);
    link->cancelled = true;
    WakeAllConditionVariable(&link->changed);
    ReleaseSRWLockExclusive(&link->lock);
}

void CloseServedLink(ServedLink* link) {
    if (!link) return;
    CloseHandle(link->asks);
    link->asks = INVALID_HANDLE_VALUE;
    // The command closes the answers when the asks close; if it does not,
    // its reader and what it uses are left to it.
    bool ended = WaitForSingleObject(link->reader, kReaderEndMs) == WAIT_OBJECT_0;
    CloseHandle(link->reader);
    if (ended) FreeLink(link);
}

bool MapServedMemory(const std::string& base, uint32_t direction, const std::string& label, ServedMemory* memory,
                     std::string* problem) {
    ServedMemory m;
    std::string path = base + kServedMemorySuffix;
    m.file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size = {};
    if (m.file == INVALID_HANDLE_VALUE || !GetFileSizeEx(m.file, &size)) {
        *problem = label + ": the channel's shared memory cannot be opened (" + WindowsErrorText(GetLastError()) + ")";
        UnmapServedMemory(&m);
        return false;
    }
    // The whole of it in pxhost's 32-bit address space: the command keeps
    // it to a few frames.
    m.bytes = static_cast<uint64_t>(size.QuadPart);
    if (m.bytes < SERVED_HEADER_BYTES || m.bytes > (1ull << 30)) {
        *problem = label + ": the channel's shared memory has " + std::to_string(m.bytes) + " bytes";
        UnmapServedMemory(&m);
        return false;
    }
    m.mapping = CreateFileMappingA(m.file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (m.mapping) m.view = static_cast<uint8_t*>(MapViewOfFile(m.mapping, FILE_MAP_WRITE, 0, 0, 0));
    if (!m.view) {
        *problem = label + ": the channel's shared memory cannot be mapped (" + WindowsErrorText(GetLastError()) + ")";
        UnmapServedMemory(&m);
        return false;
    }
    std::string why;
    if (!ReadServedHeader(m.view, m.bytes, direction, &m.layout, &why)) {
        *problem = label + ": " + why;
        UnmapServedMemory(&m);
        return false;
    }
    *memory = m;
    return true;
}

void UnmapServedMemory(ServedMemory* memory) {
    if (memory->view) UnmapViewOfFile(memory->view);
    if (memory->mapping) CloseHandle(memory->mapping);
    if (memory->file != INVALID_HANDLE_VALUE) CloseHandle(memory->file);
    *memory = ServedMemory();
}
