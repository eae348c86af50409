// pxhost on Linux: runs pxhost.exe in the project's Wine prefix on any
// movie ffmpeg reads and writes. Compressed inputs are decoded by ffmpeg
// into raw bgr24 frames (the first through a pipe while the plug-in runs),
// compressed outputs leave pxhost.exe as an AVI stream through a FIFO into
// ffmpeg's encoder, and the sound of the
// span the effect keeps frame for frame goes with them. Every stop (SIGINT,
// SIGTERM, SIGHUP) becomes pxhost.exe's Ctrl-C; nothing half-written stays.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "command_line.h"
#include "media_plan.h"
#include "movie_probe.h"
#include "wine_session.h"

namespace {

// pxhost.exe's exit codes that the launcher gives for its own failures.
enum { EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_INPUT = 3, EXIT_PLUGIN_FILE = 4, EXIT_OUTPUT = 5, EXIT_CANCELLED = 6 };

const char kLauncherHelp[] =
    "\n"
    "On Linux (the pxhost command):\n"
    "  pxhost runs pxhost.exe under Wine in the project's prefix. --plugin takes a built\n"
    "  plug-in's short name (PXINV or PXINV.PXE, from build/win32/plug-ins) as well as a\n"
    "  path. Any movie ffmpeg reads is an input (mp4, mkv, mov, webm, gif, frame%04d.png,\n"
    "  ...): it is probed with ffprobe and decoded into pxhost as it runs; its frames are\n"
    "  kept in the temporary folder (TMPDIR, or --temp-dir) and the space they need is\n"
    "  checked first. Any name ffmpeg writes is an output: H.264 yuv420p at crf 18 for\n"
    "  mp4/mkv/mov, VP9 for webm, one palette for gif; the base input's exact frame rate\n"
    "  and pixel aspect are kept. Uncompressed AVI, BMP folders and raw frames are read\n"
    "  and written by pxhost.exe itself.\n"
    "  Sound: PXINV, PXCRP and PXLAY keep the input's frames one for one; the sound of\n"
    "  that span (the base input's --selection, or the whole movie) goes into the output,\n"
    "  copied where the container takes it, else encoded. The other plug-ins make new\n"
    "  frames: one line says the output has no sound.\n"
    "  SIGINT, SIGTERM and SIGHUP stop the run as Ctrl-C does (a second stops at once);\n"
    "  the exit code is then 6 and nothing is left unless --keep-partial.\n"
    "      --lossless                  the output exactly as the plug-in made it (x264 RGB\n"
    "                                  qp 0 for mp4/mov, FFV1 for mkv, lossless VP9 for webm)\n"
    "      --encoder-options \"OPTS\"    more ffmpeg output options, split at spaces, e.g.\n"
    "                                  \"-crf 23 -preset fast\" (no shell reads them)\n"
    "      --no-audio                  leave the sound out\n"
    "      --temp-dir DIR              where decoded frames are kept (default: TMPDIR or /tmp)\n"
    "  Example: pxhost -p PXINV -i holiday.mp4 -o negative.mp4\n";

void Line(const std::string& text) { dprintf(2, "pxhost: %s\n", text.c_str()); }

std::string FileName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string Folder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void RemoveTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") RemoveTree(path + "/" + n);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// The project's root: bin/pxhost says it; else two folders above the
// program (build/launcher/pxhost).
std::string ProjectRoot() {
    if (const char* root = getenv("PXHOST_ROOT")) return root;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return ".";
    self[n] = '\0';
    return Folder(Folder(Folder(self)));
}

// A built plug-in by its short name (PXINV, pxinv.pxe) when the value is
// not a file.
bool FindPlugin(const std::string& value, const std::string& pluginsDir, std::string* path,
                std::string* problem) {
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
                if (Upper(n) == wanted || Upper(n) == wanted + ".PXE") *path = pluginsDir + "/" + n;
            }
            closedir(d);
        }
        if (!path->empty()) return true;
    }
    *problem = "--plugin " + value + ": no such file, nor a built plug-in of that name" +
               (known.empty() ? std::string(" (none is built: scripts/build win32)")
                              : " (built in " + pluginsDir + ": " + known + ")");
    return false;
}

std::string PluginShortName(const std::string& path) {
    std::string n = Upper(FileName(path));
    return n.size() > 4 && n.substr(n.size() - 4) == ".PXE" ? n.substr(0, n.size() - 4) : n;
}

std::string RateText(int64_t num, int64_t den) { return std::to_string(num) + "/" + std::to_string(den); }

// One --input as the run sees it.
struct InputRun {
    bool probed = false;
    MovieProbe probe;
    bool decoded = false;                  // by ffmpeg into raw bgr24 frames
    std::vector<std::string> ffmpegInput;  // options before ffmpeg's -i
    bool viaStdin = false;                 // pxhost.exe's standard input, a plain pipe
    std::string fifo;                      // else a FIFO
    int fifoFd = -1;                       // held open, see OpenFifo
    bool closeWhenOpened = false;          // the decoder is done: close once pxhost.exe has the FIFO
    pid_t decoder = 0;
    int decoderCode = -1;
    std::string log;
};

// A 1080p bgr24 frame is 6 MB: through the default 64 KB a pipe costs as
// much as a copy of the frame in context switches; the largest buffer an
// unprivileged process may set (1 MB by default) halves that.
void WidenPipe(int fd) {
    int most = 1 << 20;
    if (FILE* f = fopen("/proc/sys/fs/pipe-max-size", "r")) {
        if (fscanf(f, "%d", &most) != 1) most = 1 << 20;
        fclose(f);
    }
    fcntl(fd, F_SETPIPE_SZ, most < (8 << 20) ? most : (8 << 20));
}

// The launcher holds each FIFO open for reading and writing: neither
// side's open() then waits for the other, so a side that never comes
// cannot hang the run. Closing it is what lets the reader see the end.
bool OpenFifo(const std::string& path, int* fd, std::string* problem) {
    if (mkfifo(path.c_str(), 0600) != 0) {
        *problem = "cannot make the pipe " + path + ": " + strerror(errno);
        return false;
    }
    *fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (*fd < 0) {
        *problem = "cannot open the pipe " + path + ": " + strerror(errno);
        return false;
    }
    WidenPipe(*fd);
    return true;
}

void CloseFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// Matches PXLAY's --base/--overlay value against the inputs as pxhost.exe
// does: #N, the path as given, or the movie's name. -1: none.
int InputIndexOf(const std::string& value, const std::vector<LaunchInput>& inputs) {
    if (value.size() > 1 && value[0] == '#') {
        int n = atoi(value.c_str() + 1);
        return n >= 1 && static_cast<size_t>(n) <= inputs.size() ? n - 1 : -1;
    }
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].path == value) return static_cast<int>(i);
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string name = inputs[i].name.empty() ? FileName(inputs[i].path) : inputs[i].name;
        if (name == value) return static_cast<int>(i);
    }
    return -1;
}

std::string ReadSmallFile(const std::string& path) {
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < 65536) text.append(buffer, n);
        fclose(f);
    }
    return text;
}

// ffmpeg's own lines, each as one of ours.
void ShowLog(const std::string& what, const std::string& path) {
    std::string text = ReadSmallFile(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) Line(what + ": " + text.substr(start, end - start));
        start = end + 1;
    }
}

const char* SignalName(int s) {
    return s == SIGINT ? "SIGINT" : s == SIGTERM ? "SIGTERM" : s == SIGHUP ? "SIGHUP" : "a signal";
}

// Everything one command is made of, for the loop and the clean-up.
struct Run {
    std::string root, win32, prefix, pxhostExe, cwd;
    LaunchCommand command;
    std::vector<InputRun> inputs;
    std::string runDir;           // FIFOs, logs and pxhost.exe's frame store
    // The output through ffmpeg.
    bool encoded = false;
    std::string finalOutput;      // as typed, relative to cwd
    std::string partialOutput;    // ffmpeg writes here; renamed on success
    std::string partialFolder;    // image sequences: a folder beside the output
    std::string outFifo;
    int outFifoFd = -1;
    pid_t encoder = 0;
    int encoderCode = -1;
    std::string encoderLog;
    // pxhost.exe.
    pid_t wine = 0;
    int wineCode = -1;
    int stops = 0;
    int firstStop = 0;
    bool stopHeld = false;        // a stop came before pxhost.exe could answer Ctrl-C
    // Files pxhost.exe makes when it answers Ctrl-C, and when it has opened
    // its inputs (PXHOST_STOP_READY_FILE, PXHOST_INPUTS_OPEN_FILE).
    std::string stopReadyFile, inputsOpenFile;
    bool kept = false;            // the output is under its own name
    // pxhost.exe's standard error, through the launcher: its lines name
    // the FIFOs and Wine paths, shown as the user typed them.
    int wineErrFd = -1;
    std::vector<std::pair<std::string, std::string>> shownNames;  // Wine path -> as typed
    std::string errPending;
    int stdinPipe[2] = {-1, -1};  // the decoded input on pxhost.exe's standard input
};

// Passes pxhost.exe's text on, a line (or a progress bar's \r step) at a
// time, with each Wine path in the form the user gave it.
void PassWineText(Run* run, const char* data, size_t size, bool flush) {
    run->errPending.append(data, size);
    size_t start = 0;
    for (;;) {
        size_t end = run->errPending.find_first_of("\r\n", start);
        if (end == std::string::npos) break;
        std::string piece = run->errPending.substr(start, end + 1 - start);
        for (const auto& name : run->shownNames) {
            for (size_t at = piece.find(name.first); at != std::string::npos;
                 at = piece.find(name.first, at + name.second.size()))
                piece.replace(at, name.first.size(), name.second);
        }
        ssize_t ignored = write(2, piece.data(), piece.size());
        (void)ignored;
        start = end + 1;
    }
    run->errPending.erase(0, start);
    if (flush && !run->errPending.empty()) {
        ssize_t ignored = write(2, run->errPending.data(), run->errPending.size());
        (void)ignored;
        run->errPending.clear();
    }
}

void ReadWineText(Run* run) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(run->wineErrFd, buffer, sizeof buffer);
        if (n > 0) {
            PassWineText(run, buffer, static_cast<size_t>(n), false);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) {
            PassWineText(run, "", 0, true);
            CloseFd(&run->wineErrFd);
        }
        return;
    }
}

void RemovePartials(Run* run) {
    if (!run->partialOutput.empty()) RemoveTree(run->partialOutput);
    if (!run->partialFolder.empty()) RemoveTree(run->partialFolder);
}

// Moves the finished output under its own name.
bool FinishOutput(Run* run, std::string* problem) {
    if (!run->partialFolder.empty()) {
        // Frame files of a pattern: each into the output's folder.
        std::string target = Folder(run->finalOutput);
        if (DIR* d = opendir(run->partialFolder.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n == "." || n == "..") continue;
                if (rename((run->partialFolder + "/" + n).c_str(), (target + "/" + n).c_str()) != 0) {
                    *problem = "cannot move " + n + " into " + target + ": " + strerror(errno);
                    closedir(d);
                    return false;
                }
            }
            closedir(d);
        }
        RemoveTree(run->partialFolder);
        run->kept = true;
        return true;
    }
    if (rename(run->partialOutput.c_str(), run->finalOutput.c_str()) != 0) {
        *problem = "cannot rename " + run->partialOutput + " to " + run->finalOutput + ": " + strerror(errno);
        return false;
    }
    run->kept = true;
    return true;
}

void KillIfRunning(pid_t pid, int code, int sig) {
    if (pid > 0 && code < 0) kill(pid, sig);
}

// What waits for pxhost.exe to reach a point of its run: a stop is passed
// on once pxhost.exe answers Ctrl-C (before, Wine would end it with exit
// code 0 and no word), and a finished decoder's FIFO is closed once
// pxhost.exe has opened it (closed before, the frames in it would be lost).
// True while something still waits.
bool PassWhatWaited(Run* run) {
    bool ended = run->wine == 0 || run->wineCode >= 0;
    if (run->stopHeld && (ended || Exists(run->stopReadyFile))) {
        run->stopHeld = false;
        KillIfRunning(run->wine, run->wineCode, SIGINT);
    }
    bool opened = ended || Exists(run->inputsOpenFile);
    bool waiting = run->stopHeld;
    for (InputRun& in : run->inputs) {
        if (in.closeWhenOpened && opened) {
            in.closeWhenOpened = false;
            CloseFd(&in.fifoFd);  // pxhost.exe now sees where the frames end
        }
        waiting = waiting || in.closeWhenOpened;
    }
    return waiting;
}

// Waits for every child, turning stop signals into pxhost.exe's Ctrl-C.
void SuperviseRun(Run* run, const sigset_t* signals) {
    int signalFd = signalfd(-1, signals, SFD_CLOEXEC);
    for (;;) {
        bool waiting = PassWhatWaited(run);
        bool running = (run->wine && run->wineCode < 0) || (run->encoder && run->encoderCode < 0);
        for (const InputRun& in : run->inputs) running = running || (in.decoder && in.decoderCode < 0);
        if (!running) {
            // Whatever pxhost.exe wrote last; a program that kept its
            // standard error open does not hold the run.
            if (run->wineErrFd >= 0) ReadWineText(run);
            PassWineText(run, "", 0, true);
            CloseFd(&run->wineErrFd);
            CloseFd(&signalFd);
            return;
        }
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {run->wineErrFd, POLLIN, 0}};
        if (poll(fds, run->wineErrFd >= 0 ? 2 : 1, waiting ? 20 : -1) < 0) continue;
        if (run->wineErrFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadWineText(run);
        if (!(fds[0].revents & POLLIN)) continue;
        signalfd_siginfo info;
        if (read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        int s = static_cast<int>(info.ssi_signo);
        if (s == SIGCHLD) {
            int status;
            for (InputRun& in : run->inputs) {
                if (in.decoder && in.decoderCode < 0 && waitpid(in.decoder, &status, WNOHANG) == in.decoder) {
                    in.decoderCode = ExitCodeOf(status);
                    in.closeWhenOpened = in.fifoFd >= 0;
                }
            }
            if (run->encoder && run->encoderCode < 0 && waitpid(run->encoder, &status, WNOHANG) == run->encoder) {
                run->encoderCode = ExitCodeOf(status);
                // An encoder gone before pxhost.exe ends leaves it writing
                // into a pipe nobody reads.
                KillIfRunning(run->wine, run->wineCode, SIGKILL);
            }
            if (run->wine && run->wineCode < 0 && waitpid(run->wine, &status, WNOHANG) == run->wine) {
                run->wineCode = ExitCodeOf(status);
                CloseFd(&run->outFifoFd);  // the encoder now sees the end of the movie
                for (InputRun& in : run->inputs) KillIfRunning(in.decoder, in.decoderCode, SIGKILL);
                bool keepEncoding = run->wineCode == 0 || (run->stops == 1 && run->command.keepPartial);
                if (!keepEncoding) KillIfRunning(run->encoder, run->encoderCode, SIGKILL);
            }
            continue;
        }
        ++run->stops;
        if (run->stops == 1) {
            run->firstStop = s;
            Line(std::string(SignalName(s)) + ": stopping (a second signal stops at once)");
            run->stopHeld = true;  // passed on by PassWhatWaited
        }
        if (run->stops > 1) {
            KillIfRunning(run->wine, run->wineCode, SIGKILL);
            KillIfRunning(run->encoder, run->encoderCode, SIGKILL);
            for (InputRun& in : run->inputs) KillIfRunning(in.decoder, in.decoderCode, SIGKILL);
        }
    }
}

// A stop that came while the run was being set up (signals are blocked
// until the supervision reads them).
bool StopPending(Run* run) {
    sigset_t pending;
    sigpending(&pending);
    const int kStops[] = {SIGINT, SIGTERM, SIGHUP};
    for (int s : kStops) {
        if (sigismember(&pending, s)) {
            siginfo_t info;
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, s);
            sigwaitinfo(&one, &info);
            run->stops = 1;
            run->firstStop = s;
            return true;
        }
    }
    return false;
}

// pxhost.exe with only what the user gave (help, version, samples...).
int RunWineDirectly(Run* run, const sigset_t* signals, const std::vector<std::string>& words) {
    ChildSpec spec;
    spec.argv = {"wine", run->pxhostExe};
    spec.argv.insert(spec.argv.end(), words.begin(), words.end());
    spec.environment = WineEnvironment(run->prefix);
    spec.stdinFd = CHILD_INHERIT;
    std::string problem;
    run->wine = StartChild(spec, &problem);
    if (run->wine == 0) {
        Line(problem);
        return EXIT_FAILED;
    }
    SuperviseRun(run, signals);
    return run->wineCode;
}

std::vector<std::string> DecoderArguments(const LaunchInput& typed, const InputRun& in) {
    std::vector<std::string> a = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
    a.insert(a.end(), in.ffmpegInput.begin(), in.ffmpegInput.end());
    a.insert(a.end(), {"-i", typed.path, "-map", "0:v:0", "-frames:v", std::to_string(in.probe.frames),
                       "-f", "rawvideo", "-pix_fmt", "bgr24", "-fps_mode", "passthrough", "-y",
                       in.viaStdin ? "pipe:1" : in.fifo});
    return a;
}

bool StartDecoder(Run* run, size_t i, std::string* problem) {
    InputRun& in = run->inputs[i];
    ChildSpec dec;
    dec.argv = DecoderArguments(run->command.inputs[i], in);
    if (in.viaStdin) dec.stdoutFd = run->stdinPipe[1];
    dec.stderrFd = open(in.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    in.decoder = StartChild(dec, problem);
    if (dec.stderrFd >= 0) close(dec.stderrFd);
    return in.decoder != 0;
}

int Launch(Run* run, const sigset_t* signals) {
    LaunchCommand& c = run->command;
    std::string problem;

    struct stat st;
    if (stat(run->pxhostExe.c_str(), &st) != 0) {
        Line(run->pxhostExe + " is not built: run scripts/build win32");
        return EXIT_FAILED;
    }
    if (!PreparePrefix(run->root, run->prefix, &problem)) {
        Line(problem);
        return EXIT_FAILED;
    }
    bool cold = false;
    if (!WarmWineServer(run->prefix, &cold, &problem)) {
        Line(problem);
        return EXIT_FAILED;
    }
    if (StopPending(run)) {
        Line(std::string(SignalName(run->firstStop)) + ": stopped before the run began; nothing was written");
        return EXIT_CANCELLED;
    }

    std::vector<Word> words = c.words;
    bool pluginRun = !c.help && !c.version && !c.plugin.empty() && !c.inputs.empty() && c.hasOutput;
    bool sampleRun = !c.help && !c.version && c.hasOutput && words[c.outputWord].option == "generate-sample";
    if (!pluginRun && !sampleRun) {
        if (c.help) {
            // pxhost.exe's text first, then the launcher's part.
            int code = RunWineDirectly(run, signals, RenderWords(words, run->cwd));
            fputs(kLauncherHelp, stdout);
            return code;
        }
        return RunWineDirectly(run, signals, RenderWords(words, run->cwd));
    }

    // The plug-in by its short name.
    std::string pluginShort;
    if (pluginRun) {
        std::string pluginPath;
        if (!FindPlugin(c.plugin, run->win32 + "/plug-ins", &pluginPath, &problem)) {
            Line(problem);
            return EXIT_PLUGIN_FILE;
        }
        for (Word& w : words)
            if (w.option == "plugin") w.value = pluginPath;
        pluginShort = PluginShortName(pluginPath);
    }

    // The inputs: pxhost.exe's own kinds, or decoded by ffmpeg.
    run->inputs.resize(c.inputs.size());
    for (size_t i = 0; i < c.inputs.size(); ++i) {
        const LaunchInput& typed = c.inputs[i];
        InputRun& in = run->inputs[i];
        if (typed.path == "-" || IsFolder(typed.path)) continue;
        std::string ext = LowerExtension(typed.path);
        if (ext == "raw" || ext == "bgr") continue;
        if (typed.path.find('%') == std::string::npos && !Exists(typed.path)) {
            Line("--input " + typed.path + ": no such file");
            return EXIT_INPUT;
        }
        if (!typed.rate.empty()) in.ffmpegInput = {IsImageName(typed.path) ? "-framerate" : "-r", typed.rate};
        if (!ProbeMovie(typed.path, in.ffmpegInput, &in.probe, &problem)) {
            Line("--input " + typed.path + ": " + problem);
            return EXIT_INPUT;
        }
        in.probed = true;
        in.decoded = !PxhostReadsInput(typed.path, false, in.probe.videoCodec);
    }

    // PXLAY: the first input is the base and the second the overlay unless
    // the command says otherwise; pxhost.exe is told so by number.
    size_t base = 0;
    if (pluginShort == "PXLAY" && c.inputs.size() >= 2) {
        int b = c.base.empty() ? -1 : InputIndexOf(c.base, c.inputs);
        int o = c.overlay.empty() ? -1 : InputIndexOf(c.overlay, c.inputs);
        if (c.base.empty()) b = o == 0 ? 1 : 0;
        if (c.overlay.empty() && b >= 0) o = b == 0 ? 1 : 0;
        if (b >= 0) base = static_cast<size_t>(b);
        for (Word& w : words) {
            if (w.option == "base" && b >= 0) w.value = "#" + std::to_string(b + 1);
            if (w.option == "overlay" && o >= 0) w.value = "#" + std::to_string(o + 1);
        }
        if (c.base.empty() && b >= 0) words.push_back({"base", "#" + std::to_string(b + 1), true, ""});
        if (c.overlay.empty() && o >= 0) words.push_back({"overlay", "#" + std::to_string(o + 1), true, ""});
    }

    // The output: pxhost.exe's own kinds, or encoded by ffmpeg.
    std::string outPath = words[c.outputWord].value;
    bool outFolder = IsFolder(outPath) || (!outPath.empty() && outPath.back() == '/');
    const InputRun* baseRun = pluginRun ? &run->inputs[base] : nullptr;
    const LaunchInput* baseTyped = pluginRun ? &c.inputs[base] : nullptr;
    bool baseHasSound = baseRun && baseRun->probed && baseRun->probe.hasAudio;
    bool soundFits = baseHasSound && !c.noAudio && KeepsFramesOneForOne(pluginShort);
    bool pxhostWrites = PxhostWritesOutput(outPath, outFolder, c.outputFormat);
    bool aviOutput = c.outputFormat == "avi" || (c.outputFormat.empty() && LowerExtension(outPath) == "avi");
    bool aviWithSound = pxhostWrites && soundFits && aviOutput && outPath != "-";
    run->encoded = !pxhostWrites || aviWithSound;

    SoundPlan sound;
    if (baseHasSound && !c.noAudio) {
        std::string soundless = run->encoded ? SoundlessContainer(outPath) : std::string();
        if (!KeepsFramesOneForOne(pluginShort)) {
            bool ours = pluginShort == "PXDSV" || pluginShort == "PXGLD" || pluginShort == "PXPAN";
            Line("no sound: " + pluginShort +
                 (ours ? " makes new frames, not " + FileName(baseTyped->path) + "'s own"
                       : " is not known to keep " + FileName(baseTyped->path) + "'s frames one for one") +
                 " (its sound is left out)");
        } else if (!run->encoded) {
            Line("no sound: " + (outPath == "-" ? std::string("raw frames on standard output")
                                                 : outFolder || c.outputFormat == "bmp" ? "a folder of BMP files"
                                                                                         : "raw frames") +
                 " carry no sound track (" + FileName(baseTyped->path) + "'s sound is left out)");
        } else if (!soundless.empty()) {
            Line("no sound: " + soundless + " (" + FileName(baseTyped->path) + "'s sound is left out)");
        } else {
            const MovieProbe& p = baseRun->probe;
            sound.carry = true;
            sound.source = baseTyped->path;
            sound.rateNum = p.rateNum;
            sound.rateDen = p.rateDen;
            sound.codec = p.audioCodec;
            int64_t first = 0, last = p.frames - 1;
            if (baseTyped->hasSelection) {
                first = baseTyped->selectionFirst < 0 ? 0 : baseTyped->selectionFirst;
                last = baseTyped->selectionLast > p.frames - 1 ? p.frames - 1 : baseTyped->selectionLast;
            }
            sound.firstFrame = first;
            sound.frameCount = last >= first ? last - first + 1 : 0;
            sound.wholeMovie = first == 0 && last == p.frames - 1;
            sound.carry = sound.frameCount > 0;
        }
    }

    std::vector<std::string> videoArgs;
    if (run->encoded) {
        const MovieProbe* p = baseRun && baseRun->probed ? &baseRun->probe : nullptr;
        if (!VideoCodecArguments(outPath, c.lossless, p ? p->sampleAspect : std::string(), aviWithSound,
                                 &videoArgs, &problem)) {
            Line(problem);
            return EXIT_USAGE;
        }
        if (Exists(outPath) && !c.overwrite && outPath.find('%') == std::string::npos) {
            Line("--output " + outPath + ": already exists (--overwrite replaces it)");
            return EXIT_OUTPUT;
        }
    }

    // A folder of the run's own for FIFOs, logs and pxhost.exe's copy of
    // the frames, under the user's temporary folder.
    std::string tempRoot = !c.tempDir.empty() ? c.tempDir : getenv("TMPDIR") && *getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    if (tempRoot[0] != '/') tempRoot = run->cwd + "/" + tempRoot;
    std::string pattern = tempRoot + "/pxhost-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        Line("--temp-dir " + tempRoot + ": cannot make a folder there: " + strerror(errno));
        return EXIT_OUTPUT;
    }
    run->runDir = name.data();
    run->stopReadyFile = run->runDir + "/stop-ready";
    run->inputsOpenFile = run->runDir + "/inputs-open";

    // The decoded frames stay in the temporary folder for the whole run, so
    // that any frame can be fetched again: say how much and check it fits.
    uint64_t needed = 0;
    std::string what;
    for (size_t i = 0; i < run->inputs.size(); ++i) {
        const InputRun& in = run->inputs[i];
        if (!in.decoded) continue;
        uint64_t bytes = static_cast<uint64_t>(in.probe.frames) * static_cast<uint64_t>(in.probe.width) * 3u *
                         static_cast<uint64_t>(in.probe.height);
        needed += bytes;
        what += (what.empty() ? "" : ", ") + FileName(c.inputs[i].path) + " " + std::to_string(in.probe.frames) +
                " frames of " + std::to_string(in.probe.width) + "x" + std::to_string(in.probe.height);
    }
    if (needed > 0) {
        struct statvfs fs;
        uint64_t free = statvfs(run->runDir.c_str(), &fs) == 0 ? static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize : 0;
        if (needed >= free) {
            Line("not enough space in " + tempRoot + " for the decoded frames (" + what + "): " + BytesText(needed) +
                 " needed, " + BytesText(free) + " free; the disk is too full (choose another folder with "
                 "--temp-dir or TMPDIR)");
            return EXIT_OUTPUT;
        }
        Line("decoded frames kept in " + tempRoot + " during the run: " + what + ", " + BytesText(needed) + " of " +
             BytesText(free) + " free");
    }

    // pxhost.exe's command: pipes in place of the decoded inputs and the
    // encoded output. The first decoded input comes on its standard input
    // (unless the user's own input does), any other through a FIFO; all
    // are decoded while the plug-in runs.
    bool stdinTaken = false;
    for (const LaunchInput& in : c.inputs) stdinTaken = stdinTaken || in.path == "-";
    for (size_t i = 0; i < run->inputs.size(); ++i) {
        InputRun& in = run->inputs[i];
        if (!in.decoded) continue;
        in.log = run->runDir + "/decode" + std::to_string(i + 1) + ".log";
        if (!stdinTaken) {
            stdinTaken = true;
            in.viaStdin = true;
            if (pipe2(run->stdinPipe, O_CLOEXEC) != 0) {
                Line(std::string("cannot make a pipe: ") + strerror(errno));
                return EXIT_FAILED;
            }
            WidenPipe(run->stdinPipe[1]);
            continue;
        }
        in.fifo = run->runDir + "/in" + std::to_string(i + 1) + ".fifo";
        if (!OpenFifo(in.fifo, &in.fifoFd, &problem)) {
            Line(problem);
            return EXIT_FAILED;
        }
    }
    if (run->encoded) {
        run->outFifo = run->runDir + "/out.fifo";
        run->encoderLog = run->runDir + "/encode.log";
        if (!OpenFifo(run->outFifo, &run->outFifoFd, &problem)) {
            Line(problem);
            return EXIT_FAILED;
        }
    }
    std::vector<Word> final;
    int current = -1;
    for (size_t w = 0; w < words.size(); ++w) {
        Word word = words[w];
        for (size_t i = 0; i < c.inputs.size(); ++i)
            if (c.inputs[i].word == w) current = static_cast<int>(i);
        const InputRun* in = current >= 0 ? &run->inputs[current] : nullptr;
        bool decodedInput = in && in->decoded;
        // A decoded input's size and rate are ffprobe's; the user's --rate
        // went to the decoder.
        if (decodedInput && (word.option == "size" || word.option == "rate" || word.option == "frame-count")) continue;
        if (run->encoded && (word.option == "overwrite" || word.option == "output-format")) continue;
        if (w == c.outputWord && run->encoded) {
            word.value = run->outFifo;
            final.push_back(word);
            final.push_back({"output-format", "avi", true, ""});
            continue;
        }
        if (word.option == "input" && decodedInput) {
            const MovieProbe& p = in->probe;
            word.value = in->viaStdin ? "-" : in->fifo;
            final.push_back(word);
            final.push_back({"size", std::to_string(p.width) + "x" + std::to_string(p.height), true, ""});
            final.push_back({"rate", RateText(p.rateNum, p.rateDen), true, ""});
            final.push_back({"frame-count", std::to_string(p.frames), true, ""});
            if (c.inputs[current].name.empty()) final.push_back({"name", FileName(c.inputs[current].path), true, ""});
            continue;
        }
        final.push_back(word);
    }
    // Frames that arrive through a pipe are kept by pxhost.exe for the run.
    bool piped = false;
    for (size_t i = 0; i < c.inputs.size(); ++i) piped = piped || run->inputs[i].decoded || c.inputs[i].path == "-";
    if (piped) final.push_back({"temp-dir", run->runDir, true, ""});
    // The new movie keeps the base input's rate (pxhost.exe's default is
    // the first input's).
    bool hasOutputRate = false;
    for (const Word& w : final) hasOutputRate = hasOutputRate || w.option == "output-rate";
    if (base != 0 && baseRun->probed && !hasOutputRate)
        final.push_back({"output-rate", RateText(baseRun->probe.rateNum, baseRun->probe.rateDen), true, ""});

    if (StopPending(run)) {
        Line(std::string(SignalName(run->firstStop)) + ": stopped before the run began; nothing was written");
        return EXIT_CANCELLED;
    }

    // The encoder, reading pxhost.exe's AVI stream.
    if (run->encoded) {
        run->finalOutput = outPath;
        std::string target;
        if (outPath.find('%') != std::string::npos) {
            std::string folderPattern = Folder(outPath) + "/.pxhost-partial-XXXXXX";
            std::vector<char> folder(folderPattern.begin(), folderPattern.end());
            folder.push_back('\0');
            if (!mkdtemp(folder.data())) {
                Line("--output " + outPath + ": cannot write in " + Folder(outPath) + ": " + strerror(errno));
                return EXIT_OUTPUT;
            }
            run->partialFolder = folder.data();
            target = run->partialFolder + "/" + FileName(outPath);
        } else {
            std::string ext = LowerExtension(outPath);
            std::string stem = ext.empty() ? outPath : outPath.substr(0, outPath.size() - ext.size() - 1);
            run->partialOutput = stem + ".pxhost-partial" + (ext.empty() ? "" : "." + ext);
            target = run->partialOutput;
        }
        ChildSpec enc;
        enc.argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "avi", "-i", run->outFifo};
        if (sound.carry) {
            enc.argv.insert(enc.argv.end(), {"-ss", SecondsText(sound.firstFrame, sound.rateNum, sound.rateDen), "-t",
                                             SecondsText(sound.frameCount, sound.rateNum, sound.rateDen), "-i",
                                             sound.source});
        }
        enc.argv.insert(enc.argv.end(), videoArgs.begin(), videoArgs.end());
        if (sound.carry) {
            std::vector<std::string> audio = AudioCodecArguments(LowerExtension(outPath), sound);
            // -shortest: the sound of a movie stopped with --keep-partial
            // ends with its last frame.
            enc.argv.insert(enc.argv.end(), {"-map", "1:a:0", "-shortest"});
            enc.argv.insert(enc.argv.end(), audio.begin(), audio.end());
        }
        enc.argv.insert(enc.argv.end(), c.encoderOptions.begin(), c.encoderOptions.end());
        if (aviWithSound) enc.argv.insert(enc.argv.end(), {"-f", "avi"});  // whatever the name says
        enc.argv.push_back(target);
        enc.stderrFd = open(run->encoderLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        run->encoder = StartChild(enc, &problem);
        if (enc.stderrFd >= 0) close(enc.stderrFd);
        if (run->encoder == 0) {
            Line(problem);
            return EXIT_FAILED;
        }
    }
    for (size_t i = 0; i < run->inputs.size(); ++i) {
        if (run->inputs[i].decoded && !StartDecoder(run, i, &problem)) {
            Line(problem);
            return EXIT_FAILED;
        }
    }

    // pxhost.exe's standard error comes through the launcher; a terminal's
    // progress bar is asked for by name, since a pipe shows none.
    bool hasProgress = false;
    for (const Word& w : final) hasProgress = hasProgress || w.option == "progress";
    if (!hasProgress && isatty(2)) final.push_back({"progress", "bar", true, ""});
    auto show = [&](const std::string& wine, const std::string& typed) {
        run->shownNames.push_back({WinePathOf(wine, run->cwd), typed});
    };
    for (size_t i = 0; i < run->inputs.size(); ++i) {
        if (run->inputs[i].viaStdin) run->shownNames.push_back({"standard input", c.inputs[i].path});
        else if (run->inputs[i].decoded) show(run->inputs[i].fifo, c.inputs[i].path);
        show(c.inputs[i].path, c.inputs[i].path);
    }
    if (run->encoded) show(run->outFifo, outPath);
    show(outPath, outPath);
    if (!run->runDir.empty()) show(run->runDir, tempRoot);
    for (const Word& w : final)
        if (w.option == "plugin") show(w.value, w.value);
    std::sort(run->shownNames.begin(), run->shownNames.end(),
              [](const std::pair<std::string, std::string>& a, const std::pair<std::string, std::string>& b) {
                  return a.first.size() > b.first.size();
              });
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        Line(std::string("cannot make a pipe: ") + strerror(errno));
        return EXIT_FAILED;
    }
    fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    run->wineErrFd = errPipe[0];

    bool readsStdin = false;
    for (const LaunchInput& in : c.inputs) readsStdin = readsStdin || in.path == "-";
    // Raw frames through the user's own pipes go as fast as through ours.
    struct stat stream;
    if (readsStdin && fstat(0, &stream) == 0 && S_ISFIFO(stream.st_mode)) WidenPipe(0);
    if (outPath == "-" && fstat(1, &stream) == 0 && S_ISFIFO(stream.st_mode)) WidenPipe(1);
    ChildSpec wine;
    wine.argv = {"wine", run->pxhostExe};
    std::vector<std::string> rendered = RenderWords(final, run->cwd);
    wine.argv.insert(wine.argv.end(), rendered.begin(), rendered.end());
    wine.environment = WineEnvironment(run->prefix);
    wine.environment.push_back("PXHOST_STOP_READY_FILE=" + WinePathOf(run->stopReadyFile, run->cwd));
    wine.environment.push_back("PXHOST_INPUTS_OPEN_FILE=" + WinePathOf(run->inputsOpenFile, run->cwd));
    // Its own process group keeps a terminal's stopping keys from it, so it
    // must not read a terminal: standard input only when it is an input.
    wine.stdinFd = run->stdinPipe[0] >= 0 ? run->stdinPipe[0] : readsStdin ? CHILD_INHERIT : CHILD_DEV_NULL;
    if (getenv("PXHOST_SHOW_COMMAND")) {
        std::string shown;
        for (const std::string& a : wine.argv) shown += " " + a;
        Line("runs" + shown);
    }
    wine.stderrFd = errPipe[1];
    run->wine = StartChild(wine, &problem);
    close(errPipe[1]);
    // The pipe's ends now belong to the decoder and pxhost.exe alone, so
    // that either sees the other go.
    CloseFd(&run->stdinPipe[0]);
    CloseFd(&run->stdinPipe[1]);
    if (run->wine == 0) {
        Line(problem);
        return EXIT_FAILED;
    }
    SuperviseRun(run, signals);

    // The outcome, in the user's terms.
    bool encoderFailed = run->encoded && run->encoderCode != 0;
    if (run->stops > 0) {
        std::string how = run->stops > 1 ? "stopped at once" : "stopped";
        bool kept = false;
        if (c.keepPartial && run->encoded && !encoderFailed && run->stops == 1) kept = FinishOutput(run, &problem);
        if (!kept) RemovePartials(run);
        if (!c.keepPartial && !run->encoded && run->stops > 1) RemoveTree(outPath + ".pxhost-partial");
        Line(std::string(SignalName(run->firstStop)) + ": " + how + "; " +
             (kept ? "the frames made so far are in " + outPath
                   : c.keepPartial && !run->encoded ? std::string("what pxhost.exe kept stays")
                                                    : std::string("nothing was written")));
        return EXIT_CANCELLED;
    }
    for (size_t i = 0; i < run->inputs.size(); ++i) {
        const InputRun& in = run->inputs[i];
        if (in.decoded && in.decoderCode != 0 && in.decoderCode != 128 + SIGKILL && run->wineCode != 0)
            ShowLog("ffmpeg, decoding " + c.inputs[i].path, in.log);
    }
    if (encoderFailed && run->encoderCode != 128 + SIGKILL) {
        ShowLog("ffmpeg, writing " + outPath, run->encoderLog);
        bool full = ReadSmallFile(run->encoderLog).find("No space left on device") != std::string::npos;
        Line("ffmpeg could not write " + outPath +
             (full ? ": the disk is full" : " (exit code " + std::to_string(run->encoderCode) + ")"));
        RemovePartials(run);
        return run->wineCode != 0 && run->wineCode != 128 + SIGKILL ? run->wineCode : EXIT_OUTPUT;
    }
    if (run->wineCode != 0) {
        if (c.keepPartial && run->encoded && run->encoderCode == 0) FinishOutput(run, &problem);
        else RemovePartials(run);
        return run->wineCode;
    }
    if (run->encoded && !FinishOutput(run, &problem)) {
        Line(problem);
        RemovePartials(run);
        return EXIT_OUTPUT;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Stop signals and child ends are read from a signalfd, one at a time.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGCHLD);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Run run;
    std::string problem;
    if (!ParseLaunchCommand(argc, argv, &run.command, &problem)) {
        Line(problem);
        return EXIT_USAGE;
    }
    run.root = ProjectRoot();
    const char* win32 = getenv("PXHOST_WIN32_BUILD");
    run.win32 = win32 && *win32 ? win32 : run.root + "/build/win32";
    run.prefix = run.win32 + "/wineprefix";
    run.pxhostExe = run.win32 + "/bin/pxhost.exe";
    char cwd[PATH_MAX];
    run.cwd = getcwd(cwd, sizeof cwd) ? cwd : ".";

    int code = Launch(&run, &signals);
    for (InputRun& in : run.inputs) CloseFd(&in.fifoFd);
    // A run that failed before its supervision leaves no program behind.
    KillIfRunning(run.wine, run.wineCode, SIGKILL);
    KillIfRunning(run.encoder, run.encoderCode, SIGKILL);
    for (InputRun& in : run.inputs) KillIfRunning(in.decoder, in.decoderCode, SIGKILL);
    if (!run.kept) RemovePartials(&run);
    CloseFd(&run.outFifoFd);
    if (!run.runDir.empty()) RemoveTree(run.runDir);
    return code;
}
