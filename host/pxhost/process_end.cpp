#include "process_end.h"

#include <stdio.h>
#include <string.h>

#include "console.h"
#include "crash_report.h"
#include "options.h"

namespace {

// The output being written, under the output lock, and what a fault
// handler needs to know, kept where it reads it without the heap.
SRWLOCK g_outputLock = SRWLOCK_INIT;
OutputMovie* g_output = nullptr;
bool g_abandoned = false;                      // under g_outputLock
bool g_keepPartial = false;
char g_pluginLabel[MAX_PATH] = "the plug-in";  // its file name, ANSI
char g_partialPath[MAX_PATH * 2] = "";         // ANSI; empty: no output prepared yet
CodeRange g_pluginCode;
CodeRange g_hostCode;
volatile DWORD g_pluginThread = 0;             // the thread in EffectMovie, while it runs
volatile LONG g_endingThread = 0;              // the thread that ends the process
volatile DWORD g_cleanupThread = 0;

void CopyInto(char* buffer, size_t bytes, const std::string& text) {
    size_t n = text.size() < bytes - 1 ? text.size() : bytes - 1;
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

bool LockOutputWithin(DWORD milliseconds) {
    ULONGLONG until = GetTickCount64() + milliseconds;
    while (!TryAcquireSRWLockExclusive(&g_outputLock)) {
        if (GetTickCount64() >= until) return false;
        Sleep(5);
    }
    return true;
}

// How the output was left when the process ends at once.
enum OutputLeft { LEFT_NOTHING, LEFT_REMOVED, LEFT_KEPT, LEFT_ON_STREAM, LEFT_BEHIND };

struct EndJob {
    bool keep = false;
    DWORD waitMs = 0;
    volatile bool done = false;
    OutputLeft left = LEFT_BEHIND;
    int32_t written = 0;
};

DWORD WINAPI EndOutputThread(void* context) {
    EndJob* job = static_cast<EndJob*>(context);
    g_cleanupThread = GetCurrentThreadId();
    // The lock stays held: the process ends before anyone else needs it.
    if (!LockOutputWithin(job->waitMs)) return 0;
    g_abandoned = true;
    if (!g_output) {
        job->left = LEFT_NOTHING;
    } else {
        std::string ignored;
        bool keep = job->keep && g_output->created;
        bool ok = FinishOutput(g_output, keep, &ignored);
        job->written = g_output->written;
        job->left = g_output->toStream ? LEFT_ON_STREAM
                    : !ok                      ? LEFT_BEHIND
                    : keep                     ? LEFT_KEPT
                                               : LEFT_REMOVED;
    }
    job->done = true;
    return 0;
}

// Finishes the output from a thread of its own, so that a fault on a
// thread that holds a lock of the output's (its writer, the plug-in's
// thread inside a call) cannot stop the process from ending: after
// `waitMs` it gives up and removes the partial file by name if it can.
OutputLeft EndOutputAtOnce(bool keep, DWORD waitMs, int32_t* written) {
    EndJob job;
    job.keep = keep;
    job.waitMs = waitMs;
    HANDLE thread = CreateThread(nullptr, 0, EndOutputThread, &job, 0, nullptr);
    if (thread) {
        WaitForSingleObject(thread, waitMs + 3000);
        CloseHandle(thread);
    }
    *written = job.written;
    if (job.done) return job.left;
    if (!g_partialPath[0]) return LEFT_NOTHING;
    DeleteFileA(g_partialPath);
    return GetFileAttributesA(g_partialPath) == INVALID_FILE_ATTRIBUTES ? LEFT_REMOVED : LEFT_BEHIND;
}

// The last line, written without the heap: `ansi` in the ANSI code page.
void SayAtTheEnd(const char* ansi) {
    wchar_t wide[1024];
    char utf8[3072];
    int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, sizeof wide / sizeof wide[0]);
    if (n <= 0 || WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr) <= 0)
        PrintLineUnbuffered("pxhost: ", ansi);
    else
        PrintLineUnbuffered("pxhost: ", utf8);
}

// What became of the output, to close the last line.
void AppendOutputLeft(char* line, size_t bytes, OutputLeft left, int32_t written) {
    size_t used = strlen(line);
    if (used >= bytes) return;
    switch (left) {
    case LEFT_NOTHING: snprintf(line + used, bytes - used, "; nothing was written"); break;
    case LEFT_REMOVED: snprintf(line + used, bytes - used, "; nothing was written"); break;
    case LEFT_KEPT:
        snprintf(line + used, bytes - used, "; kept the %ld frames written so far", static_cast<long>(written));
        break;
    case LEFT_ON_STREAM:
        snprintf(line + used, bytes - used, "; %ld frames were written to %s", static_cast<long>(written),
                 g_output && !g_output->toStandardOutput ? "the pipe" : "standard output");
        break;
    case LEFT_BEHIND:
        snprintf(line + used, bytes - used, "; the unfinished output could not be removed: %s", g_partialPath);
        break;
    }
}

// Only one thread ends the process; any other that gets here waits for it.
void BecomeTheEndingThread(UINT exitCode) {
    LONG self = static_cast<LONG>(GetCurrentThreadId());
    LONG first = InterlockedCompareExchange(&g_endingThread, self, 0);
    if (first == 0) return;
    if (first == self) TerminateProcess(GetCurrentProcess(), exitCode);  // a fault while ending
    Sleep(INFINITE);
}

// The fault being reported, for the thread that reports it.
EXCEPTION_RECORD g_fault;
FaultOwner g_faultOwner = FAULT_OWNER_HOST;
volatile DWORD g_reportThread = 0;

DWORD WINAPI ReportFault(void*) {
    g_reportThread = GetCurrentThreadId();
    char what[MAX_PATH + 160];
    DescribeExceptionInto(&g_fault, what, sizeof what);
    int32_t written = 0;
    OutputLeft left = EndOutputAtOnce(false, 2000, &written);
    char line[sizeof what + sizeof g_partialPath + 200];
    if (g_faultOwner == FAULT_OWNER_PLUGIN)
        snprintf(line, sizeof line, "%s: the plug-in crashed (%s)", g_pluginLabel, what);
    else
        snprintf(line, sizeof line, "internal error (%s)", what);
    AppendOutputLeft(line, sizeof line, left, written);
    SayAtTheEnd(line);
    return 0;
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
    // A fault of a thread that is ending the process: it goes on without it.
    DWORD self = GetCurrentThreadId();
    if (self == g_cleanupThread || self == g_reportThread) ExitThread(1);
    // Decided here: the stack walk reads the faulting thread's own stack.
    FaultOwner owner = OwnerOfFault(info, g_pluginCode, g_hostCode, g_pluginThread == self);
    UINT code = owner == FAULT_OWNER_PLUGIN ? EXIT_PLUGIN_CRASHED : EXIT_INTERNAL_ERROR;
    BecomeTheEndingThread(code);
    g_fault = *info->ExceptionRecord;
    g_faultOwner = owner;
    // Reported from a fresh thread: this one may have no stack left, or
    // hold a lock that the report needs.
    HANDLE thread = CreateThread(nullptr, 0, ReportFault, nullptr, 0, nullptr);
    if (thread) WaitForSingleObject(thread, 10000);
    else ReportFault(nullptr);
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

// A second Ctrl-C: the run ends now, not at the plug-in's next report.
void StopAtOnce() {
    BecomeTheEndingThread(EXIT_CANCELLED);
    int32_t written = 0;
    OutputLeft left = EndOutputAtOnce(g_keepPartial, 2000, &written);
    char line[sizeof g_partialPath + 200];
    snprintf(line, sizeof line, "stopped at once (a second Ctrl-C)");
    AppendOutputLeft(line, sizeof line, left, written);
    SayAtTheEnd(line);
    TerminateProcess(GetCurrentProcess(), EXIT_CANCELLED);
}

}  // namespace

void InstallProcessEnd() {
    InstallStopHandler(StopAtOnce);
    g_hostCode = CodeRangeOf(GetModuleHandleA(nullptr));
    SetUnhandledExceptionFilter(OnCrash);
}

void KeepPartialWhenStoppedAtOnce(bool keep) { g_keepPartial = keep; }

void SetOutputBeingWritten(OutputMovie* out) {
    LockOutput();
    g_output = out;
    CopyInto(g_partialPath, sizeof g_partialPath, out && !out->toStream ? out->commit.partialPath : std::string());
    UnlockOutput();
}

void SetPluginBeingRun(const std::string& fileName, HMODULE module) {
    CopyInto(g_pluginLabel, sizeof g_pluginLabel, fileName);
    g_pluginCode = CodeRangeOf(module);
}

void PluginRunsOnThisThread(bool runs) { g_pluginThread = runs ? GetCurrentThreadId() : 0; }

void LockOutput() { AcquireSRWLockExclusive(&g_outputLock); }
void UnlockOutput() { ReleaseSRWLockExclusive(&g_outputLock); }

bool LockOutputUnlessAbandoned() {
    LockOutput();
    if (!g_abandoned) return true;
    UnlockOutput();
    return false;
}
