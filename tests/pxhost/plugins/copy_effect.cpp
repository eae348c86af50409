// PXCPY, a plug-in for the tests only: copies every frame of the chosen
// range whole (header, colour table and rows), in any depth, so that a
// host's reading and writing can be checked frame by frame. Two settings
// from the environment serve the tests of the host's own limits:
// PXCPY_DELAY_MS slows each pass (time to press Ctrl-C), PXCPY_ANNOUNCE
// announces another frame count to CreateMovie, PXCPY_BEYOND=k goes on k
// frames past the end of the range (as a plug-in with a rule of its own
// may ask for frames the movie lacks), PXCPY_CRASH_AT=k faults
// in pass k: in its own code, or with PXCPY_CRASH_IN=system inside a
// system DLL it calls, with PXCPY_CRASH_IN=nowhere by a call through a
// pointer to no code at all; PXCPY_DIALOG asks for a dialog first and stops unless it
// ends with OK.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "effect_course.h"
#include "plugin.h"

const char* const ShortName = "PXCPY";
const char* const DisplayName = "copy";
const char* const VersionText = "PXCPY version 1.0  test plug-in";

namespace {

struct CopyJob {
    int32_t first;
    uint32_t bytes;
    PackedDib* output;
    DWORD delayMs;
    int32_t crashAt;
    const char* crashIn;
};

typedef void* (__cdecl* FillFunction)(void*, int, size_t);

void Crash(const char* where) {
    if (where && strcmp(where, "system") == 0) {
        // msvcrt's memset, called as any plug-in calls the C library.
        void* memsetAddress = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), "memset"));
        volatile FillFunction fill = reinterpret_cast<FillFunction>(memsetAddress);
        fill(nullptr, 0, 4096);
    } else if (where && strcmp(where, "nowhere") == 0) {
        volatile FillFunction nowhere = reinterpret_cast<FillFunction>(static_cast<uintptr_t>(0x10));
        nowhere(nullptr, 0, 0);
    }
    *static_cast<volatile int*>(nullptr) = 1;
}

bool CopyPass(EffectRun* run, int32_t pass, void* context, const PackedDib** output) {
    CopyJob* job = static_cast<CopyJob*>(context);
    if (job->delayMs) Sleep(job->delayMs);
    if (pass == job->crashAt) Crash(job->crashIn);
    const PackedDib* frame = FetchFrame(run, run->movie, job->first + pass);
    if (frame == nullptr) return false;
    uint32_t bytes = 0;
    if (!DibWholeCopyBytes(frame, &bytes) || bytes != job->bytes) return FailEffect(run, "frame of another size");
    memcpy(job->output, frame, bytes);
    *output = job->output;
    return true;
}

INT_PTR CALLBACK NoDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

bool RunCopy(EffectRun* run) {
    if (!CheckServices(run, SERVICES_FOR_FRAMES)) return false;
    if (getenv("PXCPY_DIALOG") &&
        DialogBoxParamA(GetModuleHandleA("PXCPY.PXE"), MAKEINTRESOURCEA(1), run->owner, NoDialog, 0) != IDOK)
        return false;
    if (!ReadMovieInfo(run, run->movie, &run->info)) return false;
    FrameRange range = PickFrameRange(&run->info);
    const PackedDib* first = FetchFrame(run, run->movie, range.first);
    if (first == nullptr || !RequirePositiveSize(run, first)) return false;
    if (!AskNewMovieName(run)) return false;
    CopyJob job = {};
    job.first = range.first;
    bool sizeOk = DibWholeCopyBytes(first, &job.bytes);
    job.output = static_cast<PackedDib*>(AllocOutputBuffer(run, sizeOk, job.bytes));
    if (job.output == nullptr) return false;
    const char* delay = getenv("PXCPY_DELAY_MS");
    job.delayMs = delay ? static_cast<DWORD>(atoi(delay)) : 0;
    const char* crash = getenv("PXCPY_CRASH_AT");
    job.crashAt = crash ? atoi(crash) : -1;
    job.crashIn = getenv("PXCPY_CRASH_IN");
    const char* announce = getenv("PXCPY_ANNOUNCE");
    const char* beyond = getenv("PXCPY_BEYOND");
    int32_t count = FrameCountOf(range) + (beyond ? atoi(beyond) : 0);
    if (!CreateNewMovie(run, first, announce ? atoi(announce) : count)) return false;
    return RunFrameLoop(run, count, count, CopyPass, &job);
}

}  // namespace

extern "C" int WINAPI EffectMovie(HWND owner, MovieId movie, const HostServices* services) {
    EffectRun run;
    BeginEffect(&run, owner, movie, services);
    return FinishEffect(&run, RunCopy(&run));
}
