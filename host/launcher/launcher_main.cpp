// pxhost on Linux: runs pxhost.exe in the project's Wine prefix on any
// movie ffmpeg reads and writes. Compressed inputs are decoded by ffmpeg
// into raw bgr24 frames (the first through a pipe while the plug-in runs),
// compressed outputs leave pxhost.exe as an AVI stream through a FIFO into
// ffmpeg's encoder, and the sound of the span the effect keeps frame for
// frame goes with them. Every stop (SIGINT, SIGTERM, SIGHUP) becomes
// pxhost.exe's Ctrl-C; nothing half-written stays.
//
// A run: parse, find the facts, plan (run_plan.h), start, supervise,
// settle (run_steps.h).
#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "launcher_files.h"
#include "options.h"
#include "output_names.h"
#include "run_records.h"
#include "run_steps.h"
#include "wine_session.h"

namespace {

const char kLauncherHelp[] =
    "\n"
    "On Linux (the pxhost command):\n"
    "  pxhost runs pxhost.exe under Wine in the project's prefix. --plugin takes a built\n"
    "  plug-in's short name (PXINV or PXINV.PXE, from build/win32/plug-ins) as well as a\n"
    "  path. Any movie ffmpeg reads is an input (mp4, mkv, mov, webm, ts, frame%04d.png,\n"
    "  ...): its frames are served as the plug-in asks for them, exactly as ffmpeg decodes\n"
    "  them, from an index made once and kept in $XDG_CACHE_HOME/pxhost; nothing of the\n"
    "  movie is copied. A pipe, or a file that cannot be read at random, is decoded in\n"
    "  order into the temporary folder (TMPDIR, or --temp-dir), its space checked first.\n"
    "  Any name ffmpeg writes is an output: H.264 yuv420p at crf 18 for mp4/mkv/mov, VP9\n"
    "  for webm, one palette for gif; frames that are the base input's one for one keep\n"
    "  their own times (a movie of variable rate keeps its length), others the base\n"
    "  input's exact rate; the output is read back before it takes its name.\n"
    "  Uncompressed AVI, BMP folders and raw frames are read and written by pxhost.exe.\n"
    "  Sound: PXINV, PXCRP and PXLAY keep the input's frames one for one; the sound of\n"
    "  that span (every track of the base input) goes into the output, copied where the\n"
    "  container takes it, else encoded. The other plug-ins make new frames: one line\n"
    "  says the output has no sound.\n"
    "  SIGINT, SIGTERM and SIGHUP stop the run as Ctrl-C does (a second stops at once);\n"
    "  the exit code is then 6 and nothing is left unless --keep-partial. A failure is\n"
    "  one line; ffmpeg's own messages are kept in ~/.local/state/pxhost.\n"
    "      --ss TIME, --to TIME        after an --input: its frames from TIME (seconds, or\n"
    "                                  HH:MM:SS.ms) and before --to's, by its own times\n"
    "      --audio-track N|all|none    the base input's sound tracks to keep (default all)\n"
    "      --lossless                  the output exactly as the plug-in made it (x264 RGB\n"
    "                                  qp 0 for mp4/mov, FFV1 for mkv, lossless VP9 for webm)\n"
    "      --encoder-options \"OPTS\"    more ffmpeg output options, split at spaces, e.g.\n"
    "                                  \"-crf 23 -preset fast\" (no shell reads them)\n"
    "      --no-audio                  leave the sound out\n"
    "      --temp-dir DIR              where frames decoded in order are kept (default:\n"
    "                                  TMPDIR or /tmp)\n"
    "  Example: pxhost -p PXINV -i holiday.mp4 -o negative.mp4\n";

// Changes only ASCII a to z, whatever the locale, so the bytes of other characters in a UTF-8 name
// pass unchanged.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
}

// The project's root: bin/pxhost says it; else two folders above the
// program (build/launcher/pxhost).
std::string ProjectRoot() {
    if (const char* root = getenv("PXHOST_ROOT")) return root;
    char self[PATH_MAX];
    // readlink writes no terminator, so one byte of the buffer is kept free for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return ".";
    self[n] = '\0';
    // Each FolderOf drops one component: /p/build/launcher/pxhost gives /p/build/launcher, then
    // /p/build, then /p.
    return FolderOf(FolderOf(FolderOf(self)));
}

// A built plug-in by its short name (PXINV, pxinv.pxe) when the value is
// not a file.
bool FindPlugin(const std::string& value, const std::string& pluginsDir, std::string* path, std::string* problem) {
    struct stat st;
    if (stat(value.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        *path = value;
        return true;
    }
    std::string known;
    if (value.find('/') == std::string::npos) {
        std::string wanted = Upper(value);
        if (DIR* d = opendir(pluginsDir.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n.size() < 5 || Upper(n.substr(n.size() - 4)) != ".PXE") continue;
                known += (known.empty() ? "" : ", ") + n.substr(0, n.size() - 4);
                // Case is ignored and the extension may be left out: pxinv.pxe gives the wanted
                // PXINV.PXE, which equals the file's name in capitals, and pxinv gives PXINV,
                // which equals it once .PXE is added.
                if (Upper(n) == wanted || Upper(n) == wanted + ".PXE") *path = pluginsDir + "/" + n;
            }
            closedir(d);
        }
        // A path that is not empty counts as found, so the caller has to pass it in empty.
        if (!path->empty()) return true;
    }
    *problem = "--plugin " + value + ": no such file, nor a built plug-in of that name" +
               (known.empty() ? std::string(" (none is built: scripts/build win32)")
                              : " (built in " + pluginsDir + ": " + known + ")");
    return false;
}

// For a last component pxlay.pxe the result is PXLAY. A name without the extension is only put in
// capitals, and a bare .pxe stays whole, as nothing would be left of it.
std::string PluginShortName(const std::string& path) {
    std::string n = Upper(LastComponentOf(path));
    return n.size() > 4 && n.substr(n.size() - 4) == ".PXE" ? n.substr(0, n.size() - 4) : n;
}

// For benchmarks (PXHOST_TIMINGS): when each step of the run ended.
void StepDone(const Run* run, const char* step) {
    if (!getenv("PXHOST_TIMINGS")) return;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // main took startedMs from the same monotonic clock, so setting the system's time does not
    // disturb the difference: 1000 at the start and 3500 now print 2.500 s.
    long long ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    dprintf(2, "pxhost: timing: %s at %.3f s\n", step, (ms - run->startedMs) / 1000.0);
}

// Hands back the code it was given, so that a caller can print its line and leave in one
// statement.
int Refused(const std::string& line, int code) {
    Line(line);
    return code;
}

// A stop before the run's programs start: seen by the watch of the waits
// so far, or still pending.
bool StoppedEarly(Run* run) {
    if (int s = StopSeen()) {
        run->stops = 1;
        run->firstStop = s;
        return true;
    }
    return StopPending(run);
}

// To be called only after StoppedEarly has returned true, which sets the firstStop named in the
// line.
int StoppedBeforeTheRun(Run* run) {
    return Refused(std::string(SignalName(run->firstStop)) + ": stopped before the run began; nothing was written",
                   EXIT_CANCELLED);
}

// Takes the run from its first checks to its exit code. Before the programs start, stops are
// looked for between the slow steps with StoppedEarly, and a failure leaves through Refused with
// one line. It can return at many points without tidying up, because main calls CleanUpRun after
// it in every case.
int Launch(Run* run, const sigset_t* signals) {
    LaunchCommand& c = run->command;
    std::string problem;
    if (!Exists(run->pxhostExe)) return Refused(run->pxhostExe + " is not built: run scripts/build win32", EXIT_INTERNAL_ERROR);
    bool cold = false;
    StepDone(run, "started");
    bool ready = PreparePrefix(run->root, run->prefix, &problem) && !StoppedEarly(run) &&
                 WarmWineServer(run->prefix, &cold, &problem);
    if (StoppedEarly(run)) return StoppedBeforeTheRun(run);
    if (!ready) return Refused(problem, EXIT_INTERNAL_ERROR);

    bool pluginRun = !c.help && !c.version && !c.plugin.empty() && !c.inputs.empty() && c.hasOutput;
    // Only these two kinds of command are planned and supervised; the rest go straight to
    // pxhost.exe. hasOutput is tested before words[outputWord], so that the index is used only
    // when there is an output.
    bool sampleRun = !c.help && !c.version && c.hasOutput && c.words[c.outputWord].option == "generate-sample";
    if (!pluginRun && !sampleRun) {
        int code = RunPxhostDirectly(run, signals, RenderWords(c.words, run->place.cwd));
        if (c.help) fputs(kLauncherHelp, stdout);  // after pxhost.exe's own text
        return code;
    }
    if (pluginRun) {
        if (!FindPlugin(c.plugin, run->win32 + "/plug-ins", &run->place.pluginPath, &problem))
            return Refused(problem, EXIT_PLUGIN_FILE);
        run->place.pluginShort = PluginShortName(run->place.pluginPath);
    }
    int code = 0;
    run->place.stderrIsTerminal = isatty(2);
    StepDone(run, "Wine server warm");
    bool found = FindInputFacts(run, &code, &problem);
    StepDone(run, "inputs probed and opened");
    // The stop is tested before `found`, so that when the search failed and a stop came too, the
    // run ends as cancelled and not with the search's error.
    if (StoppedEarly(run)) return StoppedBeforeTheRun(run);
    if (!found) return Refused(problem, code);
    if (!MakeRunFolder(run, &problem)) return Refused(problem, EXIT_OUTPUT);
    std::vector<std::string> removed;
    RemoveDeadRunsLeftovers(FolderOf(run->place.runDir), &removed);
    if (!removed.empty()) {
        std::string what;
        for (const std::string& r : removed) what += (what.empty() ? "" : ", ") + r;
        Line("note: removed what pxhost commands that were killed left: " + what);
    }
    const std::string& outPath = c.words[c.outputWord].value;
    run->place.outputExists = Exists(outPath);
    // For an output of - the identity is 0, as FileIdentity gives for no file, so a file that
    // happens to be named - is not taken for it.
    run->place.outputIdentity = outPath != "-" ? FileIdentity(outPath) : 0;
    run->outputExistedBefore = run->place.outputExists;
    run->outputIdentityBefore = IdentityOf(OutputTarget(outPath));
    if (!PlanRun(c, run->facts, run->place, &run->plan, &code, &problem)) return Refused(problem, code);
    for (const std::string& line : run->plan.lines) Line(line);
    // What this run may leave half-made, for the next command to remove
    // should this one be killed.
    std::vector<std::string> partials;
    const PlannedOutput& out = run->plan.output;
    // Recorded from the root, because the next pxhost command may be started in another folder:
    // with cwd /data, out.part becomes /data/out.part, while /tmp/x stays as it is. Empty paths
    // are skipped before p[0] is read.
    for (const std::string& p : {out.partialPath, out.partialFolder, out.pxhostPartial, run->place.channelDir})
        if (!p.empty()) partials.push_back(p[0] == '/' ? p : run->place.cwd + "/" + p);
    // Written before StartRun, since a command killed just after its programs start would
    // otherwise leave partial files that no record names. When the record cannot be written,
    // nothing is started.
    if (!WriteRunRecord(run->place.runDir, partials))
        return Refused("cannot write in the run's folder " + run->place.runDir, EXIT_OUTPUT);
    if (StoppedEarly(run)) return StoppedBeforeTheRun(run);
    run->holdLines = true;
    if (!StartRun(run, &problem)) return Refused(problem, EXIT_INTERNAL_ERROR);
    WatchForStops(-1);  // the supervision reads the stops from here on
    StepDone(run, "programs started");
    SuperviseRun(run, signals);
    StepDone(run, "programs ended");
    int settled = SettleRun(run);
    StepDone(run, "output checked");
    return settled;
}

}  // namespace

// dprintf goes to descriptor 2 without stdio's buffer, so the line does not wait for a later
// flush.
void Line(const std::string& text) { dprintf(2, "pxhost: %s\n", text.c_str()); }

const char* SignalName(int s) {
    return s == SIGINT ? "SIGINT" : s == SIGTERM ? "SIGTERM" : s == SIGHUP ? "SIGHUP" : "a signal";
}

// Relies on main having blocked the stops, since a blocked signal stays pending instead of acting.
// One is taken per call, in the order of kStops: with SIGINT and SIGHUP both pending, SIGINT is
// recorded and SIGHUP stays pending.
bool StopPending(Run* run) {
    sigset_t pending;
    sigpending(&pending);
    const int kStops[] = {SIGINT, SIGTERM, SIGHUP};
    for (int s : kStops) {
        if (!sigismember(&pending, s)) continue;
        siginfo_t info;
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, s);
        // Takes the signal off the pending set, so that the same stop is not read again later as a
        // second one. It is already pending, so there is no wait.
        sigwaitinfo(&one, &info);
        run->stops = 1;
        run->firstStop = s;
        return true;
    }
    return false;
}

int main(int argc, char** argv) {
    // Stop signals and child ends are read from a signalfd, one at a time.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGCHLD);
    // Done before any thread starts, because new threads inherit the mask. A thread without it
    // could receive SIGINT with its default action, which would end the command before CleanUpRun.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    // A write to a pipe whose reader has gone then fails with EPIPE and does not end the command.
    signal(SIGPIPE, SIG_IGN);
    // Until the supervision, the waits for ffprobe, the prefix and its
    // server watch for stops.
    sigset_t stops;
    // SIGCHLD is left out: a child's end is no stop, and reading it from this signalfd would take
    // it off the pending set.
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    int watch = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    // Without a watch the run still goes on; a stop then stays pending until StoppedEarly finds it
    // through StopPending.
    if (watch >= 0) WatchForStops(watch);

    Run run;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    run.startedMs = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    std::string problem;
    // Leaves without CleanUpRun, as nothing has been made or started yet.
    if (!ParseLaunchCommand(argc, argv, &run.command, &problem)) return Refused(problem, EXIT_USAGE);
    run.root = ProjectRoot();
    const char* win32 = getenv("PXHOST_WIN32_BUILD");
    // A variable that is set but empty counts as not set.
    run.win32 = win32 && *win32 ? win32 : run.root + "/build/win32";
    run.prefix = run.win32 + "/wineprefix";
    run.pxhostExe = run.win32 + "/bin/pxhost.exe";
    char cwd[PATH_MAX];
    run.place.cwd = getcwd(cwd, sizeof cwd) ? cwd : ".";

    int code = Launch(&run, &signals);
    // Runs after each way out of Launch, refusals and early stops included, so it has to cope with
    // a run that got only part of the way.
    CleanUpRun(&run);
    return code;
}
