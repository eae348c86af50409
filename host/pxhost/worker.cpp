#include "worker.h"

bool StartWorker(Worker* worker, LPTHREAD_START_ROUTINE run, void* context) {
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
    WaitForSingleObject(worker->thread, INFINITE);
    CloseHandle(worker->thread);
    worker->thread = nullptr;
    worker->threadId = 0;
}

bool OnWorker(const Worker* worker) { return worker->thread && GetCurrentThreadId() == worker->threadId; }

bool SetUpSlots(SlotQueue* queue, size_t bytes, uint64_t budget) {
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
    queue->filled = queue->emptied = 0;
    queue->broken = false;
    return queue->count > 0;
}

Slot* WaitForEmptySlot(SlotQueue* queue) {
    Worker* w = &queue->worker;
    Lock(w);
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
