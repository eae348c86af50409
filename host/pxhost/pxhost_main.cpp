// pxhost: runs one plug-in of this interface on movie files, as the video
// editor would: loads it, opens the input movies, answers its services,
// and writes the movie it makes. See HelpText() for the command line.
#include <windows.h>

#include <shellapi.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "console.h"
#include "crash_report.h"
#include "dialog_plan.h"
#include "file_host.h"
#include "file_paths.h"
#include "input_movies.h"
#include "options.h"
#include "output_movie.h"
#include "plugin_calls.h"
#include "plugin_module.h"
#include "sample_movie.h"

namespace {

const char* const kVersion = "pxhost 1.0";

void Say(const std::string& utf8) { PrintLine("pxhost: " + utf8); }
void SayAnsi(const std::string& ansi) { Say(Utf8FromAnsi(ansi)); }

// Whatever ends the process must not leave a partial movie behind: the
// output being written, under the output lock (file_host.h), and what a
// fault handler needs to know, kept where it reads it without the heap.
OutputMovie* g_output = nullptr;
bool g_keepPartial = false;
std::string g_pluginName;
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

// Takes the output being written (or none) under the lock; from then on
// the plug-in's calls leave it alone.
void SetOutput(OutputMovie* out) {
    LockOutput();
    g_output = out;
    CopyInto(g_partialPath, sizeof g_partialPath, out && !out->toStream ? out->commit.partialPath : std::string());
    UnlockOutput();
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
    AbandonOutput();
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

bool StoppedBeforeThePluginRan() {
    if (!StopRequested()) return false;
    Say("stopped (Ctrl-C) before the plug-in ran; nothing was written");
    return true;
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// "PXCRP" of "plugins\PXCRP.PXE": our plug-ins are known by their stem.
std::string ShortNameOf(const std::string& path) {
    std::string name = FileNameOf(path);
    size_t dot = name.find_last_of('.');
    return Upper(dot == std::string::npos ? name : name.substr(0, dot));
}

// Makes the (empty) file named by an environment variable, if it is set:
// how a launcher learns that pxhost has reached a point of its run.
void TouchFileNamedBy(const char* variable) {
    const char* path = getenv(variable);
    if (!path || !*path) return;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

bool ReadDialogScripts(PxhostOptions* o, std::string* problem) {
    for (const std::string& path : o->dialogScripts) {
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) {
            *problem = path + ": the dialog script cannot be read";
            return false;
        }
        char line[4096];
        while (fgets(line, sizeof line, f)) {
            std::string step = DialogScriptLine(line);
            if (!step.empty()) o->dialogSteps.push_back(step);
        }
        fclose(f);
    }
    return true;
}

// A dialog can be shown where someone can see it: on Windows, or under
// Wine with an X display and a graphics driver other than the null one.
bool HaveDisplay() {
    if (!UnderWine()) return true;
    const char* display = getenv("DISPLAY");
    if (!display || !*display) return false;
    char driver[64] = "";
    DWORD bytes = sizeof driver;
    if (RegGetValueA(HKEY_CURRENT_USER, "Software\\Wine\\Drivers", "Graphics", RRF_RT_REG_SZ, nullptr, driver,
                     &bytes) == ERROR_SUCCESS &&
        _stricmp(driver, "null") == 0)
        return false;
    return true;
}

FrameRate RateOr25(FrameRate rate) { return rate.num ? rate : FrameRate{25, 1}; }

std::string Describe(const OutputMovie& out) {
    const uint8_t* h = out.format.data();
    int32_t w, hgt;
    memcpy(&w, h + 4, 4);
    memcpy(&hgt, h + 8, 4);
    return std::to_string(out.written) + " frame" + (out.written == 1 ? "" : "s") + " of " + std::to_string(w) + "x" +
           std::to_string(hgt) + " at " + std::to_string(h[14] | h[15] << 8) + " bits";
}

int GenerateSample(const PxhostOptions& o) {
    OutputMovie out;
    std::string problem;
    if (!PrepareOutput(o.sample.path, o.outputKind, o.overwrite, &out, &problem)) {
        SayAnsi(problem);
        return EXIT_OUTPUT;
    }
    SetOutput(&out);
    out.rate = RateOr25(o.sample.rate);
    std::vector<uint8_t> format = SampleFormat(o.sample), frame;
    // Each step under the output lock: a second Ctrl-C finds the movie
    // between two frames.
    LockOutput();
    bool ok = CreateOutput(&out, format.data(), o.sample.frames, &problem);
    UnlockOutput();
    bool stopped = false;
    for (int32_t k = 0; ok && k < o.sample.frames; ++k) {
        if (StopRequested()) {
            stopped = true;
            break;
        }
        DrawSampleFrame(o.sample, k, &frame);
        LockOutput();
        ok = WriteOutputFrame(&out, frame.data(), &problem);
        UnlockOutput();
    }
    LockOutput();
    if (ok && !stopped) ok = FinishOutput(&out, true, &problem);
    else FinishOutput(&out, false, &problem);
    UnlockOutput();
    SetOutput(nullptr);
    if (stopped) {
        Say("stopped (Ctrl-C); nothing was written");
        return EXIT_CANCELLED;
    }
    if (!ok) {
        SayAnsi(problem);
        return EXIT_OUTPUT;
    }
    SayAnsi("wrote " + o.sample.path + ": " + Describe(out));
    return EXIT_DONE;
}

// The exit code of a finished EffectMovie call, from what the host saw.
int ExitCodeOf(int result, const RunOutcome& run, const PluginCallsOutcome& calls) {
    if (run.hostExitCode) return run.hostExitCode;
    if (run.stoppedByUser) return EXIT_CANCELLED;
    if (calls.dialogRefused || calls.dialogNotCreated) return EXIT_DIALOG_REFUSED;
    if (calls.messages > 0) return EXIT_PLUGIN_FAILED;
    if (result == 1 && run.created) return EXIT_DONE;
    if (calls.dialogCancelled) return EXIT_CANCELLED;
    return EXIT_PLUGIN_FAILED;
}

// What a run takes, released by ReleaseRun whatever the path out.
struct RunHeld {
    PluginModule plugin;
    std::vector<InputMovie> movies;
    OutputMovie out;
    bool outputPrepared = false;
};

void ReleaseRun(RunHeld* held) {
    if (held->outputPrepared) {
        std::string ignored;
        LockOutput();
        if (g_output) FinishOutput(g_output, false, &ignored);  // not finished by the run: removed
        UnlockOutput();
        SetOutput(nullptr);
    }
    for (InputMovie& m : held->movies) CloseInputMovie(&m);
    if (held->plugin.module) UnloadPluginModule(&held->plugin);
}

// The run's steps; every return leaves what it took in `held`.
int RunPluginWith(PxhostOptions& o, RunHeld* held) {
    std::string problem;
    if (!ReadDialogScripts(&o, &problem)) {
        SayAnsi(problem);
        return EXIT_USAGE;
    }
    g_pluginName = FileNameOf(o.pluginPath);
    CopyInto(g_pluginLabel, sizeof g_pluginLabel, g_pluginName);
    std::string shortName = ShortNameOf(o.pluginPath);
    std::vector<PlanMovie> planMovies;
    for (const InputOptions& in : o.inputs) planMovies.push_back({MovieNameFor(in), in.path});
    // Options given: the dialog is filled from them and pxhost's defaults.
    // None: a user at a display answers it, else it is confirmed with
    // pxhost's defaults and its own presets.
    bool given = !o.dialogOptions.empty() || !o.dialogSteps.empty();
    bool show = o.dialog == DIALOG_SHOW || (o.dialog == DIALOG_AUTO && !given && HaveDisplay());
    if (!show) AddDefaultOptions(shortName, planMovies.size(), &o.dialogOptions);
    DialogPlan plan;
    if (!PlanDialog(shortName, o.dialogOptions, o.dialogSteps, planMovies, &plan, &problem)) {
        SayAnsi(problem);
        return EXIT_USAGE;
    }
    if (o.dialog == DIALOG_SHOW && !HaveDisplay()) {
        // Without one the dialog would wait, unseen, for a user forever.
        Say("--show-dialog: there is no display to show the dialog on (under Wine: set DISPLAY and use a graphics "
            "driver other than null)");
        return EXIT_USAGE;
    }

    if (!PathExists(o.pluginPath) || IsFolder(o.pluginPath)) {
        SayAnsi(o.pluginPath + (IsFolder(o.pluginPath) ? ": is a folder, not a plug-in file" : ": no such file"));
        return EXIT_PLUGIN_FILE;
    }
    if (!LoadPluginModule(FullPathOf(o.pluginPath), o.pluginPath, &held->plugin, &problem)) {
        SayAnsi(problem);
        return EXIT_PLUGIN_FILE;
    }
    g_pluginCode = CodeRangeOf(held->plugin.module);

    held->movies.resize(o.inputs.size());
    for (size_t i = 0; i < o.inputs.size(); ++i) {
        if (StoppedBeforeThePluginRan()) return EXIT_CANCELLED;
        if (!OpenInputMovie(o.inputs[i], o.tempDir, &held->movies[i], &problem)) {
            SayAnsi(problem);
            return EXIT_INPUT;
        }
    }
    // A launcher that feeds FIFOs keeps each open until this file exists:
    // a FIFO whose writer has finished before its reader opened it would
    // otherwise lose the frames in it.
    TouchFileNamedBy("PXHOST_INPUTS_OPEN_FILE");
    for (const InputMovie& m : held->movies) {
        if (!CheckMovieOptions(m, &problem)) {
            SayAnsi(problem);
            return EXIT_USAGE;
        }
    }
    for (const InputMovie& m : held->movies) {
        if (m.path != "-" && o.outputPath != "-" && SameFile(m.path, o.outputPath)) {
            SayAnsi(o.outputPath + ": is also an input; the new movie needs a name of its own");
            return EXIT_OUTPUT;
        }
    }
    OutputMovie& out = held->out;
    if (!PrepareOutput(o.outputPath, o.outputKind, o.overwrite, &out, &problem)) {
        SayAnsi(problem);
        return EXIT_OUTPUT;
    }
    held->outputPrepared = true;
    SetOutput(&out);
    out.keepPartial = o.keepPartial;
    out.rate = RateOr25(o.outputRate.num ? o.outputRate : held->movies[0].rate);
    if (StoppedBeforeThePluginRan()) return EXIT_CANCELLED;

    WatchPluginCalls(held->plugin.module, show, plan, shortName);
    StartFileHost(&held->movies, &out, shortName);
    StartProgressClock();
    g_pluginThread = GetCurrentThreadId();
    int result = held->plugin.EffectMovie(GetConsoleWindow(), 1, FileHostServices());
    g_pluginThread = 0;

    const RunOutcome& run = Outcome();
    const PluginCallsOutcome& calls = PluginCalls();
    int code = ExitCodeOf(result, run, calls);
    // The plug-ins report each pass before it: the bar ends at 100 only
    // when the run is known to be complete.
    if (code == EXIT_DONE && run.progressCalls > 0) {
        ProgressFacts facts;
        facts.percent = 100;
        facts.framesDone = out.queued;
        facts.framesTotal = out.queued > out.announced ? out.queued : out.announced;
        facts.elapsedMs = ProgressElapsedMs();
        ShowProgress(shortName, facts);
    }
    EndProgress();
    if (code == EXIT_DONE && !run.closed) Say("note: the plug-in did not close its new movie; pxhost closed it");
    if (result == 1 && !run.created && code == EXIT_PLUGIN_FAILED)
        SayAnsi(g_pluginName + ": the plug-in reported success but made no movie");
    else if (code == EXIT_PLUGIN_FAILED && calls.messages == 0)
        SayAnsi(g_pluginName + ": the plug-in ended without a movie and without a message");
    if (plan.fromUser && calls.dialogs == 0) Say("note: the plug-in showed no dialog; the dialog options had no use");

    bool keep = code == EXIT_DONE || (o.keepPartial && run.created);
    LockOutput();
    bool finished = FinishOutput(&out, keep, &problem);
    UnlockOutput();
    SetOutput(nullptr);
    held->outputPrepared = false;
    if (!finished) {
        SayAnsi(problem);
        if (code == EXIT_DONE) code = EXIT_OUTPUT;
    } else if (code == EXIT_DONE) {
        SayAnsi("wrote " + (out.toStandardOutput ? std::string("standard output") : o.outputPath) + ": " +
                Describe(out));
    } else if (run.created && out.toStandardOutput && out.written > 0) {
        // Standard output cannot take them back; a FIFO's reader (a launcher
        // encoding them) decides for itself what becomes of them.
        Say(std::to_string(out.written) + " frames were written to standard output before the run ended");
    } else if (run.created && o.keepPartial) {
        SayAnsi("kept the " + std::to_string(out.written) + " frames written so far in " + o.outputPath);
    } else if (run.created && !out.toStream) {
        SayAnsi("nothing was written to " + o.outputPath + " (--keep-partial keeps the frames of an unfinished run)");
    }
    return code;
}

int RunPlugin(PxhostOptions& o) {
    RunHeld held;
    int code = RunPluginWith(o, &held);
    ReleaseRun(&held);
    return code;
}

// Paths and names reach Windows' ...A functions and the plug-ins in the
// ANSI code page. An argument with a character that the code page lacks
// would silently name another file ("ü" becomes "u"), so it is refused.
bool ArgumentsFitTheAnsiCodePage(std::string* problem) {
    if (GetACP() == CP_UTF8) return true;
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args) return true;
    bool fit = true;
    for (int i = 1; i < count && fit; ++i) {
        BOOL lost = FALSE;
        int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, args[i], -1, nullptr, 0, nullptr, &lost);
        if (bytes > 0 && !lost) continue;
        fit = false;
        *problem = Utf8FromWide(args[i]) + ": holds characters that the ANSI code page (" + std::to_string(GetACP()) +
                   ") cannot hold, in which pxhost and the plug-ins pass names; use a name without them";
    }
    LocalFree(args);
    return fit;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: a Ctrl-C from now on ends the run with exit code 6,
    // and a fault is reported and named, however early.
    InstallStopHandler(StopAtOnce);
    g_hostCode = CodeRangeOf(GetModuleHandleA(nullptr));
    SetUnhandledExceptionFilter(OnCrash);
    // Until here a Ctrl-C meets the system's default handler, which under
    // Wine ends the process with exit code 0 and no word. A launcher that
    // turns signals into Ctrl-C holds them until this file exists.
    TouchFileNamedBy("PXHOST_STOP_READY_FILE");
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    PxhostOptions options;
    std::string problem;
    if (!ArgumentsFitTheAnsiCodePage(&problem)) {
        InitConsole(ENCODING_AUTO, PROGRESS_NONE);
        Say(problem);
        return EXIT_USAGE;
    }
    if (!ParseCommandLine(argc, argv, &options, &problem)) {
        InitConsole(ENCODING_AUTO, PROGRESS_NONE);
        SayAnsi(problem);
        return EXIT_USAGE;
    }
    if (options.help) {
        fputs(HelpText().c_str(), stdout);
        return EXIT_DONE;
    }
    if (options.version) {
        printf("%s\n", kVersion);
        return EXIT_DONE;
    }
    InitConsole(options.encoding, options.progress);
    g_keepPartial = options.keepPartial;
    int code = options.sample.path.empty() ? RunPlugin(options) : GenerateSample(options);
    return code;
}
