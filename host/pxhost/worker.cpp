/*
 * Runs one worker thread per Worker and passes frame slots between it and another thread under the
 * worker's single lock. In order, WaitForEmptySlot and HandOverSlot form the producing half and
 * WaitForFullSlot and HandBackSlot the consuming half, with the counters `filled` and `emptied` as
 * the only bookkeeping. By request, RequestSlot marks slots as wanted, WaitForWantedSlot picks one
 * for the worker and FinishSlot reports the outcome through the slot's state. SetUpSlots comes
 * before either use, because the modulo by `count` needs at least one slot. Frame bytes are filled
 * and read outside the lock; the counters or the state say whose they are meanwhile.
 */
#include "worker.h"

bool StartWorker(Worker* worker, LPTHREAD_START_ROUTINE run, void* context) {
    // Set without the lock, which is enough because the thread that will read it does not exist
    // yet.
    worker->stopping = false;
    worker->thread = CreateThread(nullptr, 0, run, context, 0, &worker->threadId);
    return worker->thread != nullptr;
}

void StopWorker(Worker* worker) {
    if (!worker->thread) return;
    Lock(worker);
    worker->stopping = true;
    Changed(worker);
    Unlock(worker);
    // The lock must be released by now: the thread needs it to see `stopping`, so waiting with it
    // held would never end.
    WaitForSingleObject(worker->thread, INFINITE);
    CloseHandle(worker->thread);
    worker->thread = nullptr;
    worker->threadId = 0;
}

bool OnWorker(const Worker* worker) { return worker->thread && GetCurrentThreadId() == worker->threadId; }

bool SetUpSlots(SlotQueue* queue, size_t bytes, uint64_t budget) {
    // A size of 0 counts as 1 here, which avoids dividing by zero. With a budget of 100 and slots
    // of 30 bytes, `fit` is 3; a budget of 20 gives 0, which the next line raises to one slot.
    uint64_t fit = budget / (bytes ? bytes : 1);
    int wanted = fit >= MAX_SLOTS ? MAX_SLOTS : fit < 1 ? 1 : static_cast<int>(fit);
    queue->count = 0;
    for (int i = 0; i < wanted; ++i) {
        void* block = VirtualAlloc(nullptr, bytes ? bytes : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (!block) break;  // fewer slots run less far ahead
        queue->slots[i].bytes.reset(static_cast<uint8_t*>(block));
        queue->slots[i].size = bytes;
        queue->count++;
    }
    for (Slot& slot : queue->slots) slot.state = SLOT_FREE;
    queue->filled = queue->emptied = queue->requests = 0;
    queue->broken = false;
    return queue->count > 0;
}

Slot* WaitForEmptySlot(SlotQueue* queue) {
    Worker* w = &queue->worker;
    Lock(w);
    // `filled - emptied` is the number of slots the consumer has yet to hand back. With 3 slots, 5
    // filled and 2 emptied, all are in use and the producer waits; one more handed back lets it go
    // on with slot 5 % 3 = 2.
    while (!queue->broken && !w->stopping && queue->filled - queue->emptied >= static_cast<uint64_t>(queue->count))
        WaitForChange(w);
    bool go = !queue->broken && !w->stopping;
    Slot* slot = &queue->slots[queue->filled % queue->count];
    Unlock(w);
    return go ? slot : nullptr;
}

void HandOverSlot(SlotQueue* queue) {
    Lock(&queue->worker);
    queue->filled++;
    Changed(&queue->worker);
    Unlock(&queue->worker);
}

Slot* WaitForFullSlot(SlotQueue* queue) {
    Worker* w = &queue->worker;
    Lock(w);
    while (!queue->broken && !w->stopping && queue->filled == queue->emptied) WaitForChange(w);
    // `stopping` is left out on purpose: a stop ends the waiting, but slots already handed over
    // are still given out until the two counters meet. A broken queue drops them at once.
    bool go = !queue->broken && queue->filled != queue->emptied;
    Slot* slot = &queue->slots[queue->emptied % queue->count];
    Unlock(w);
    return go ? slot : nullptr;
}

void HandBackSlot(SlotQueue* queue) {
    Lock(&queue->worker);
    queue->emptied++;
    Changed(&queue->worker);
    Unlock(&queue->worker);
}

void BreakSlots(SlotQueue* queue) {
    Lock(&queue->worker);
    queue->broken = true;
    Changed(&queue->worker);
    Unlock(&queue->worker);
}

namespace {

// The slot holding frame `index`, or about to, by request.
Slot* SlotHolding(SlotQueue* queue, int32_t index) {
    for (int i = 0; i < queue->count; ++i) {
        Slot* s = &queue->slots[i];
        if (s->index == index && (s->state == SLOT_WANTED || s->state == SLOT_FILLING || s->state == SLOT_FULL))
            return s;
    }
    return nullptr;
}

// A slot to fill with frame `index`: a free one, else one asked for
// earlier (the oldest first) for a frame not among `keep`. A slot being
// filled or waited for is never taken over.
Slot* ClaimSlot(SlotQueue* queue, int32_t index, const int32_t* keep, int keepCount) {
    // The first free or failed slot wins outright, even over an older candidate found earlier in
    // the loop; otherwise the smallest `asked` is taken over.
    Slot* chosen = nullptr;
    for (int i = 0; i < queue->count; ++i) {
        Slot* s = &queue->slots[i];
        if (s->state == SLOT_FREE || s->state == SLOT_FAILED) {
            chosen = s;
            break;
        }
        if ((s->state != SLOT_FULL && s->state != SLOT_WANTED) || s->urgent) continue;
        bool kept = false;
        for (int k = 0; k < keepCount; ++k) kept |= s->index == keep[k];
        if (!kept && (!chosen || s->asked < chosen->asked)) chosen = s;
    }
    if (chosen) {
        chosen->state = SLOT_WANTED;
        chosen->index = index;
        chosen->urgent = false;
        // Counting up under the lock gives every claim its own number, so age comparisons have no
        // ties.
        chosen->asked = ++queue->requests;
    }
    return chosen;
}

}  // namespace

Slot* RequestSlot(SlotQueue* queue, int32_t index, const int32_t* ahead, int aheadCount, std::string* problem) {
    Worker* w = &queue->worker;
    Lock(w);
    // Freed before any claim, so the frame just used makes room. With four slots holding frames 10
    // to 13 and 10 taken, a request for 11 with 12, 13 and 14 ahead puts 14 where 10 was.
    for (int i = 0; i < queue->count; ++i)
        if (queue->slots[i].state == SLOT_TAKEN) queue->slots[i].state = SLOT_FREE;
    Slot* slot = SlotHolding(queue, index);
    if (!slot) slot = ClaimSlot(queue, index, ahead, aheadCount);
    // The second try names no frames to keep: when the expected ones occupy the slots, the frame
    // needed now may displace one of them.
    if (!slot) slot = ClaimSlot(queue, index, nullptr, 0);
    if (!slot) {  // every slot is being filled: cannot happen with one worker
        Unlock(w);
        problem->clear();
        return nullptr;
    }
    // Set before the frames ahead are claimed, or ClaimSlot could take this very slot over for one
    // of them.
    slot->urgent = true;
    for (int k = 0; k < aheadCount; ++k)
        if (!SlotHolding(queue, ahead[k]) && !ClaimSlot(queue, ahead[k], ahead, aheadCount)) break;
    Changed(w);
    while (!queue->broken && (slot->state == SLOT_WANTED || slot->state == SLOT_FILLING)) WaitForChange(w);
    Slot* taken = nullptr;
    if (slot->state == SLOT_FULL) {
        slot->state = SLOT_TAKEN;
        taken = slot;
    } else if (slot->state == SLOT_FAILED) {
        *problem = slot->problem;
        // A failure is reported once; the freed slot lets a later request for the same frame try
        // again.
        slot->state = SLOT_FREE;
    } else {
        problem->clear();
    }
    slot->urgent = false;
    Unlock(w);
    return taken;
}

Slot* WaitForWantedSlot(SlotQueue* queue) {
    Worker* w = &queue->worker;
    Lock(w);
    Slot* next = nullptr;
    while (!next && !w->stopping && !queue->broken) {
        for (int i = 0; i < queue->count; ++i) {
            Slot* s = &queue->slots[i];
            if (s->state != SLOT_WANTED) continue;
            // Urgent slots come before others, and among equals the one asked for first.
            if (!next || (s->urgent && !next->urgent) || (s->urgent == next->urgent && s->asked < next->asked))
                next = s;
        }
        if (!next) WaitForChange(w);
    }
    // Marked before the lock is released, so that ClaimSlot will not give the slot to another
    // frame while the worker writes into it.
    if (next) next->state = SLOT_FILLING;
    Unlock(w);
    return next;
}

void FinishSlot(SlotQueue* queue, Slot* slot, bool filled, const std::string& problem) {
    Lock(&queue->worker);
    slot->state = filled ? SLOT_FULL : SLOT_FAILED;
    slot->problem = problem;
    Changed(&queue->worker);
    Unlock(&queue->worker);
}
