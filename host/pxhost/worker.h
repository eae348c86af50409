// One worker thread and the lock and signal it shares with the plug-in's
// thread: the frames of an input are read ahead, and those of the output
// written behind, on threads of their own, so that the plug-in's thread
// pays only for handing frames over. The state a worker serves is kept by
// its owner and touched only under `lock`; `changed` is signalled whenever
// it changes. Windows build only.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

struct Worker {
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
    bool stopping = false;  // under lock: the thread is to finish and end
};

// Starts `run(context)` on a thread of its own; false if none can be made.
bool StartWorker(Worker* worker, LPTHREAD_START_ROUTINE run, void* context);

// Asks the thread to stop, wakes it and waits for its end. Safe to call
// again, and for a worker that never started.
void StopWorker(Worker* worker);

// Whether the calling thread is the worker's own.
bool OnWorker(const Worker* worker);

// Waits under the held lock for the next change.
inline void WaitForChange(Worker* worker) {
    SleepConditionVariableSRW(&worker->changed, &worker->lock, INFINITE, 0);
}
inline void Lock(Worker* worker) { AcquireSRWLockExclusive(&worker->lock); }
inline void Unlock(Worker* worker) { ReleaseSRWLockExclusive(&worker->lock); }
inline void Changed(Worker* worker) { WakeAllConditionVariable(&worker->changed); }

// A worker and a few slots of frame bytes between it and one other
// thread, used in one of two ways. In order (write-behind): the producing
// side fills the slots in turn and hands each over, the consuming side
// takes them in the same order and hands them back; so written frames go
// from the plug-in's thread to the writer. By request (read-ahead): the
// plug-in's thread asks for a frame by its number and names the frames it
// expects next; the worker fills the wanted slots, the one waited for
// first. Either side can break the queue (a failed write, a stop), after
// which neither waits for the other any more.
enum { MAX_SLOTS = 4 };

// What a slot holds when the queue is used by request; the queue in order
// counts its slots instead.
enum SlotState {
    SLOT_FREE,
    SLOT_WANTED,   // to be filled: one waited for first, else in the order asked
    SLOT_FILLING,
    SLOT_FULL,
    SLOT_FAILED,   // `problem` says why
    SLOT_TAKEN,    // the requester's, untouched until its next request
};

struct ReleaseSlotBytes {
    void operator()(uint8_t* bytes) const { VirtualFree(bytes, 0, MEM_RELEASE); }
};

struct Slot {
    // Writable pages of their own, as the host contract promises frames.
    std::unique_ptr<uint8_t[], ReleaseSlotBytes> bytes;
    size_t size = 0;
    int32_t index = 0;  // the frame it holds
    // By request, under lock:
    SlotState state = SLOT_FREE;
    bool urgent = false;  // a request waits for it
    uint64_t asked = 0;   // the order of the requests
    std::string problem;
};

struct SlotQueue {
    Worker worker;
    Slot slots[MAX_SLOTS];
    int count = 0;
    uint64_t filled = 0;   // under lock: slots handed to the consumer so far
    uint64_t emptied = 0;  // under lock: slots handed back so far
    uint64_t requests = 0; // under lock: slots asked for so far, by request
    bool broken = false;   // under lock
};

// Up to MAX_SLOTS slots of `bytes` each, as many as `budget` bytes hold
// and memory allows; before the worker starts. False when not even one
// can be had.
bool SetUpSlots(SlotQueue* queue, size_t bytes, uint64_t budget);

// Producer: the next slot to fill, once the consumer has emptied it; null
// when the queue is broken or its worker is stopping.
Slot* WaitForEmptySlot(SlotQueue* queue);
void HandOverSlot(SlotQueue* queue);  // the slot of WaitForEmptySlot is full

// Consumer: the next full slot; null when the queue is broken, or when the
// worker is stopping and no full slot is left.
Slot* WaitForFullSlot(SlotQueue* queue);
void HandBackSlot(SlotQueue* queue);  // the slot of WaitForFullSlot is empty again

void BreakSlots(SlotQueue* queue);

// By request. Requester: the slot taken last is free again; frame `index`
// is asked for and waited for, and the frames of `ahead` (the ones
// expected next) are asked for as slots allow, taking the place of frames
// asked for earlier and expected no more.
// Returns the slot of `index`, taken: untouched until the next request.
// Null when it could not be filled (`problem` from the worker), when the
// queue is broken, or when no slot is free (`problem` empty).
Slot* RequestSlot(SlotQueue* queue, int32_t index, const int32_t* ahead, int aheadCount, std::string* problem);

// Worker: the next wanted slot, now being filled; null once the worker is
// stopping or the queue broken.
Slot* WaitForWantedSlot(SlotQueue* queue);
void FinishSlot(SlotQueue* queue, Slot* slot, bool filled, const std::string& problem);
