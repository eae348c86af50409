// pxhost.exe's end of a channel of the pxhost command (served_channel.h):
// its two FIFOs and its shared memory. Windows build only.
//
// Under Wine a read of a FIFO cannot be cancelled or waited for with a
// time limit (no overlapped reads, no CancelSynchronousIo on it), so the
// answers are read by a thread of the link's own, which hands each
// message to whoever waits for it; a wait can then give up at Ctrl-C. The
// command ends that thread by closing its end of the answers when
// pxhost.exe closes its asks (or when it goes away).
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>

#include "served_channel.h"

struct ServedLink;

// Opens BASE.asks for writing and BASE.answers for reading, and starts the
// reader of the answers. `label` names the channel in messages. False with
// one line.
bool OpenServedLink(const std::string& base, const std::string& label, ServedLink** link, std::string* problem);

bool SendServed(ServedLink* link, const ServedMessage& message, std::string* problem);

// The next answer. Waits until one comes, the command's end closes (a line
// saying so), the link is cancelled, or with `stopAtCtrlC` Ctrl-C is
// pressed (`*stopped` is then set, with a line).
bool ReceiveServed(ServedLink* link, bool stopAtCtrlC, ServedMessage* message, bool* stopped, std::string* problem);

// From another thread: a wait gives up, and every later one.
void CancelServedLink(ServedLink* link);

// Closes the asks, lets the reader end, frees the link; null is ignored.
void CloseServedLink(ServedLink* link);

// The channel's shared memory, mapped whole and its header checked.
struct ServedMemory {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    uint8_t* view = nullptr;
    uint64_t bytes = 0;
    ServedLayout layout;
};

bool MapServedMemory(const std::string& base, uint32_t direction, const std::string& label, ServedMemory* memory,
                     std::string* problem);
void UnmapServedMemory(ServedMemory* memory);
inline uint8_t* ServedSlot(const ServedMemory& memory, uint32_t slot) {
    return memory.view + ServedSlotOffset(memory.layout, slot);
}
