// One worker thread and the lock and signal it shares with the plug-in's
// thread: the frames of an input are read ahead, and those of the output
// written behind, on threads of their own, so that the plug-in's thread
// pays only for handing frames over. The state a worker serves is kept by
// its owner and touched only under `lock`; `changed` is signalled whenever
// it changes. Windows build only.
#pragma once

#include <windows.h>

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
