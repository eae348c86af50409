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
