// pxhost: runs one plug-in of this interface on movie files, as the video
// editor would: loads it, opens the input movies, answers its services,
// and writes the movie it makes. See HelpText() for the command line.
#include <windows.h>

#include <shellapi.h>
#include <vfw.h>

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

// Whatever ends the process must not leave a partial movie behind.
OutputMovie* g_output = nullptr;
std::string g_pluginName;

void Say(const std::string& utf8) { PrintLine("pxhost: " + utf8); }
void SayAnsi(const std::string& ansi) { Say(Utf8FromAnsi(ansi)); }

LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
    SayAnsi(g_pluginName + ": the plug-in crashed (" + DescribeException(info->ExceptionRecord) +
            "); nothing was written");
    if (g_output) {
        std::string ignored;
        FinishOutput(g_output, false, &ignored);
    }
    TerminateProcess(GetCurrentProcess(), EXIT_PLUGIN_CRASHED);
    return EXCEPTION_EXECUTE_HANDLER;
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
    g_output = &out;
    out.rate = RateOr25(o.sample.rate);
    std::vector<uint8_t> format = SampleFormat(o.sample), frame;
    bool ok = CreateOutput(&out, format.data(), o.sample.frames, &problem);
    for (int32_t k = 0; ok && k < o.sample.frames; ++k) {
        DrawSampleFrame(o.sample, k, &frame);
        ok = WriteOutputFrame(&out, frame.data(), &problem);
    }
    if (ok) ok = FinishOutput(&out, true, &problem);
    else FinishOutput(&out, false, &problem);
    g_output = nullptr;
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

int RunPlugin(PxhostOptions& o) {
    std::string problem;
    if (!ReadDialogScripts(&o, &problem)) {
        SayAnsi(problem);
        return EXIT_USAGE;
    }
    g_pluginName = FileNameOf(o.pluginPath);
    std::string shortName = ShortNameOf(o.pluginPath);
    std::vector<PlanMovie> planMovies;
    for (const InputOptions& in : o.inputs) planMovies.push_back({MovieNameFor(in), in.path});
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
    // Options given: the dialog is filled from them. None: a user at a
    // display answers it, else it is confirmed with its own presets.
    bool show = o.dialog == DIALOG_SHOW || (o.dialog == DIALOG_AUTO && !plan.fromUser && HaveDisplay());

    PluginModule plugin;
    if (!PathExists(o.pluginPath) || IsFolder(o.pluginPath)) {
        SayAnsi(o.pluginPath + (IsFolder(o.pluginPath) ? ": is a folder, not a plug-in file" : ": no such file"));
        return EXIT_PLUGIN_FILE;
    }
    if (!LoadPluginModule(FullPathOf(o.pluginPath), &plugin, &problem)) {
        SayAnsi(problem);
        return EXIT_PLUGIN_FILE;
    }

    std::vector<InputMovie> movies(o.inputs.size());
    for (size_t i = 0; i < o.inputs.size(); ++i) {
        if (!OpenInputMovie(o.inputs[i], o.tempDir, &movies[i], &problem)) {
            SayAnsi(problem);
            for (InputMovie& m : movies) CloseInputMovie(&m);
            return EXIT_INPUT;
        }
    }
    for (const InputMovie& m : movies) {
        if (!CheckMovieOptions(m, &problem)) {
            SayAnsi(problem);
            for (InputMovie& movie : movies) CloseInputMovie(&movie);
            return EXIT_USAGE;
        }
    }
    for (const InputMovie& m : movies) {
        if (m.path != "-" && o.outputPath != "-" && SameFile(m.path, o.outputPath)) {
            SayAnsi(o.outputPath + ": is also an input; the new movie needs a name of its own");
            return EXIT_OUTPUT;
        }
    }
    OutputMovie out;
    if (!PrepareOutput(o.outputPath, o.outputKind, o.overwrite, &out, &problem)) {
        SayAnsi(problem);
        return EXIT_OUTPUT;
    }
    g_output = &out;
    out.keepPartial = o.keepPartial;
    out.rate = RateOr25(o.outputRate.num ? o.outputRate : movies[0].rate);

    WatchPluginCalls(plugin.module, show, plan, shortName);
    StartFileHost(&movies, &out, shortName);
    InstallStopHandler();
    int result = plugin.EffectMovie(GetConsoleWindow(), 1, FileHostServices());

    const RunOutcome& run = Outcome();
    const PluginCallsOutcome& calls = PluginCalls();
    int code = ExitCodeOf(result, run, calls);
    // The plug-ins report each pass before it: the bar ends at 100 only
    // when the run is known to be complete.
    if (code == EXIT_DONE && run.progressCalls > 0) ShowProgress(shortName, 100);
    EndProgress();
    if (code == EXIT_DONE && !run.closed) Say("note: the plug-in did not close its new movie; pxhost closed it");
    if (result == 1 && !run.created && code == EXIT_PLUGIN_FAILED)
        SayAnsi(g_pluginName + ": the plug-in reported success but made no movie");
    else if (code == EXIT_PLUGIN_FAILED && calls.messages == 0)
        SayAnsi(g_pluginName + ": the plug-in ended without a movie and without a message");
    if (plan.fromUser && calls.dialogs == 0) Say("note: the plug-in showed no dialog; the dialog options had no use");

    bool keep = code == EXIT_DONE || (o.keepPartial && run.created);
    if (!FinishOutput(&out, keep, &problem)) {
        SayAnsi(problem);
        if (code == EXIT_DONE) code = EXIT_OUTPUT;
    } else if (code == EXIT_DONE) {
        SayAnsi("wrote " + (out.toStandardOutput ? std::string("standard output") : o.outputPath) + ": " +
                Describe(out));
    } else if (run.created && out.toStandardOutput) {
        Say(std::to_string(out.written) + " frames were written to standard output before the run ended");
    } else if (run.created && o.keepPartial) {
        SayAnsi("kept the " + std::to_string(out.written) + " frames written so far in " + o.outputPath);
    } else if (run.created) {
        SayAnsi("nothing was written to " + o.outputPath + " (--keep-partial keeps the frames of an unfinished run)");
    }
    g_output = nullptr;
    for (InputMovie& m : movies) CloseInputMovie(&m);
    UnloadPluginModule(&plugin);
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
    SetUnhandledExceptionFilter(OnCrash);
    AVIFileInit();
    int code = options.sample.path.empty() ? RunPlugin(options) : GenerateSample(options);
    AVIFileExit();
    return code;
}
