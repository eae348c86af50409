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
#include "dialog_plan.h"
#include "file_host.h"
#include "file_paths.h"
#include "input_movies.h"
#include "options.h"
#include "output_movie.h"
#include "plugin_calls.h"
#include "plugin_module.h"
#include "process_end.h"
#include "sample_movie.h"

namespace {

const char* const kVersion = "pxhost 1.0";

void Say(const std::string& utf8) { PrintLine("pxhost: " + utf8); }
void SayAnsi(const std::string& ansi) { Say(Utf8FromAnsi(ansi)); }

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
    SetOutputBeingWritten(&out);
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
    SetOutputBeingWritten(nullptr);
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
        FinishOutput(&held->out, false, &ignored);  // not finished by the run: removed
        UnlockOutput();
        SetOutputBeingWritten(nullptr);
    }
    for (InputMovie& m : held->movies) CloseInputMovie(&m);
    if (held->plugin.module) UnloadPluginModule(&held->plugin);
}

// How the plug-in's dialog is answered.
struct DialogWay {
    std::string shortName;  // the plug-in's, as the descriptions know it
    bool show = false;      // shown to a user, rather than filled from the plan
    DialogPlan plan;
};

// The run's phases, in order. Each that fails has said why in one line
// and gives the exit code; what it took is left in `held`.

bool PlanTheDialog(PxhostOptions& o, DialogWay* way, int* code) {
    std::string problem;
    if (!ReadDialogScripts(&o, &problem)) {
        SayAnsi(problem);
        *code = EXIT_USAGE;
        return false;
    }
    way->shortName = ShortNameOf(o.pluginPath);
    std::vector<PlanMovie> planMovies;
    for (const InputOptions& in : o.inputs) planMovies.push_back({MovieNameFor(in), in.path});
    // Options given: the dialog is filled from them and pxhost's defaults.
    // None: a user at a display answers it, else it is confirmed with
    // pxhost's defaults and its own presets.
    bool given = !o.dialogOptions.empty() || !o.dialogSteps.empty();
    way->show = o.dialog == DIALOG_SHOW || (o.dialog == DIALOG_AUTO && !given && HaveDisplay());
    if (!way->show) AddDefaultOptions(way->shortName, planMovies.size(), &o.dialogOptions);
    if (!PlanDialog(way->shortName, o.dialogOptions, o.dialogSteps, planMovies, &way->plan, &problem)) {
        SayAnsi(problem);
        *code = EXIT_USAGE;
        return false;
    }
    if (o.dialog == DIALOG_SHOW && !HaveDisplay()) {
        // Without one the dialog would wait, unseen, for a user forever.
        Say("--show-dialog: there is no display to show the dialog on (under Wine: set DISPLAY and use a graphics "
            "driver other than null)");
        *code = EXIT_USAGE;
        return false;
    }
    return true;
}

bool LoadThePlugin(const PxhostOptions& o, RunHeld* held, int* code) {
    std::string problem;
    if (!PathExists(o.pluginPath) || IsFolder(o.pluginPath)) {
        SayAnsi(o.pluginPath + (IsFolder(o.pluginPath) ? ": is a folder, not a plug-in file" : ": no such file"));
        *code = EXIT_PLUGIN_FILE;
        return false;
    }
    if (!LoadPluginModule(FullPathOf(o.pluginPath), o.pluginPath, &held->plugin, &problem)) {
        SayAnsi(problem);
        *code = EXIT_PLUGIN_FILE;
        return false;
    }
    SetPluginBeingRun(FileNameOf(o.pluginPath), held->plugin.module);
    return true;
}

bool OpenTheInputs(const PxhostOptions& o, RunHeld* held, int* code) {
    std::string problem;
    held->movies.resize(o.inputs.size());
    for (size_t i = 0; i < o.inputs.size(); ++i) {
        if (StoppedBeforeThePluginRan()) {
            *code = EXIT_CANCELLED;
            return false;
        }
        if (!OpenInputMovie(o.inputs[i], o.tempDir, &held->movies[i], &problem)) {
            SayAnsi(problem);
            *code = EXIT_INPUT;
            return false;
        }
    }
    // A launcher that feeds FIFOs keeps each open until this file exists:
    // a FIFO whose writer has finished before its reader opened it would
    // otherwise lose the frames in it.
    TouchFileNamedBy("PXHOST_INPUTS_OPEN_FILE");
    for (const InputMovie& m : held->movies) {
        if (!CheckMovieOptions(m, &problem)) {
            SayAnsi(problem);
            *code = EXIT_USAGE;
            return false;
        }
    }
    for (const InputMovie& m : held->movies) {
        if (m.path != "-" && o.outputPath != "-" && SameFile(m.path, o.outputPath)) {
            SayAnsi(o.outputPath + ": is also an input; the new movie needs a name of its own");
            *code = EXIT_OUTPUT;
            return false;
        }
    }
    return true;
}

bool PrepareTheOutput(const PxhostOptions& o, RunHeld* held, int* code) {
    std::string problem;
    OutputMovie& out = held->out;
    if (!PrepareOutput(o.outputPath, o.outputKind, o.overwrite, &out, &problem)) {
        SayAnsi(problem);
        *code = EXIT_OUTPUT;
        return false;
    }
    held->outputPrepared = true;
    SetOutputBeingWritten(&out);
    out.keepPartial = o.keepPartial;
    out.rate = RateOr25(o.outputRate.num ? o.outputRate : held->movies[0].rate);
    if (StoppedBeforeThePluginRan()) {
        *code = EXIT_CANCELLED;
        return false;
    }
    return true;
}

// EffectMovie, with its calls watched and answered; its result.
int CallThePlugin(const DialogWay& way, RunHeld* held) {
    WatchPluginCalls(held->plugin.module, way.show, way.plan, way.shortName);
    StartFileHost(&held->movies, &held->out, way.shortName);
    StartProgressClock();
    PluginRunsOnThisThread(true);
    int result = held->plugin.EffectMovie(GetConsoleWindow(), 1, FileHostServices());
    PrintHeldLine();
    PluginRunsOnThisThread(false);
    return result;
}

// The exit code of the call, with the lines of what the host saw.
int JudgeTheCall(const PxhostOptions& o, const DialogWay& way, int result, const OutputMovie& out) {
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
        ShowProgress(way.shortName, facts);
    }
    EndProgress();
    std::string pluginName = FileNameOf(o.pluginPath);
    if (code == EXIT_DONE && !run.closed) Say("note: the plug-in did not close its new movie; pxhost closed it");
    if (result == 1 && !run.created && code == EXIT_PLUGIN_FAILED)
        SayAnsi(pluginName + ": the plug-in reported success but made no movie");
    else if (code == EXIT_PLUGIN_FAILED && calls.messages == 0)
        SayAnsi(pluginName + ": the plug-in ended without a movie and without a message");
    if (way.plan.fromUser && calls.dialogs == 0)
        Say("note: the plug-in showed no dialog; the dialog options had no use");
    return code;
}

// Gives the new movie its name, or removes or keeps what was made, by
// `code`, and says which; the exit code, EXIT_OUTPUT when a completed
// movie could not be finished.
int FinishTheOutput(const PxhostOptions& o, int code, RunHeld* held) {
    const RunOutcome& run = Outcome();
    OutputMovie& out = held->out;
    std::string problem;
    bool keep = code == EXIT_DONE || (o.keepPartial && run.created);
    LockOutput();
    bool finished = FinishOutput(&out, keep, &problem);
    UnlockOutput();
    SetOutputBeingWritten(nullptr);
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
    DialogWay way;
    int code = EXIT_DONE;
    if (PlanTheDialog(o, &way, &code) && LoadThePlugin(o, &held, &code) && OpenTheInputs(o, &held, &code) &&
        PrepareTheOutput(o, &held, &code)) {
        int result = CallThePlugin(way, &held);
        code = FinishTheOutput(o, JudgeTheCall(o, way, result, held.out), &held);
    }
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

// The options, or false with the exit code when the command line is
// refused or only asks for the help or the version, which are then given.
bool ReadTheCommandLine(int argc, char** argv, PxhostOptions* options, int* code) {
    std::string problem;
    if (!ArgumentsFitTheAnsiCodePage(&problem)) {
        InitConsole(ENCODING_AUTO, PROGRESS_NONE);
        Say(problem);
        *code = EXIT_USAGE;
        return false;
    }
    if (!ParseCommandLine(argc, argv, options, &problem)) {
        InitConsole(ENCODING_AUTO, PROGRESS_NONE);
        SayAnsi(problem);
        *code = EXIT_USAGE;
        return false;
    }
    if (options->help) {
        fputs(HelpText().c_str(), stdout);
        *code = EXIT_DONE;
        return false;
    }
    if (options->version) {
        printf("%s\n", kVersion);
        *code = EXIT_DONE;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: a Ctrl-C from now on ends the run with exit code 6,
    // and a fault is reported and named, however early.
    InstallProcessEnd();
    // Until here a Ctrl-C meets the system's default handler, which under
    // Wine ends the process with exit code 0 and no word. A launcher that
    // turns signals into Ctrl-C holds them until this file exists.
    TouchFileNamedBy("PXHOST_STOP_READY_FILE");
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);

    PxhostOptions options;
    int code = EXIT_DONE;
    if (!ReadTheCommandLine(argc, argv, &options, &code)) return code;
    InitConsole(options.encoding, options.progress);
    KeepPartialWhenStoppedAtOnce(options.keepPartial);
    return options.sample.path.empty() ? RunPlugin(options) : GenerateSample(options);
}
