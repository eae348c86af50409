// The run's facts and the start of its programs.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

extern "C" {
#include <libavutil/rational.h>
}

#include "launcher_files.h"
#include "frame_channel.h"
#include "options.h"
#include "packed_dib.h"
#include "run_records.h"
#include "output_names.h"
#include "run_steps.h"
#include "wine_session.h"

namespace {

// A 1080p bgr24 frame is 6 MB: through the default 64 KB a pipe costs as
// much as a copy of the frame in context switches; the largest buffer an
// unprivileged process may set (1 MB by default) halves that.
void WidenPipe(int fd) {
    int most = 1 << 20;
    if (FILE* f = fopen("/proc/sys/fs/pipe-max-size", "r")) {
        if (fscanf(f, "%d", &most) != 1) most = 1 << 20;
        fclose(f);
    }
    // A pipe that stays narrow is only slower.
    (void)fcntl(fd, F_SETPIPE_SZ, most < (8 << 20) ? most : (8 << 20));
}

// A FIFO held open for reading and writing (see Run).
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

int OpenLog(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); }

bool StartLogged(Run* run, RunChild child, ChildSpec spec, std::string* problem) {
    spec.stderrFd = OpenLog(child.log);
    if (spec.stderrFd < 0) {
        *problem = "cannot write the log " + child.log + ": " + strerror(errno);
        return false;
    }
    bool started = StartRunChild(&run->children, child, spec, problem);
    close(spec.stderrFd);
    return started;
}

uint64_t DibBytes24(int64_t width, int64_t height) {
    return static_cast<uint64_t>(DibStride(static_cast<int32_t>(width), 24)) * static_cast<uint64_t>(height);
}

// As many frames of `frameBytes` as `budget` holds, from `least` to `most`.
int SlotsWithin(uint64_t budget, uint64_t frameBytes, int least, int most) {
    uint64_t n = frameBytes ? budget / frameBytes : static_cast<uint64_t>(most);
    return n < static_cast<uint64_t>(least) ? least : n > static_cast<uint64_t>(most) ? most : static_cast<int>(n);
}

// The frame server as a channel's provider of frames.
bool AttachServer(void* server, const FrameStore& store, std::string* problem) {
    return AttachFrameStore(static_cast<FrameServer*>(server), store, problem);
}
int AcquireServed(void* server, int32_t n, std::string* problem) {
    int slot = AcquireFrame(static_cast<FrameServer*>(server), n, problem);
    // pxhost.exe names the movie in front of the line: the server's own
    // name of the file goes.
    size_t colon = slot < 0 ? problem->find(": frame ") : std::string::npos;
    if (colon != std::string::npos) problem->erase(0, colon + 2);
    return slot;
}
void ReleaseServed(void* server, int slot) { ReleaseFrame(static_cast<FrameServer*>(server), slot); }
const FrameProvider kServerProvider = {AttachServer, AcquireServed, ReleaseServed};

// The index of a long movie is made in one pass: its progress is shown
// once it takes a while, a line a second for a log, redrawn on a terminal.
struct IndexProgress {
    std::string name;
    bool terminal = false;
    long long started = 0, lastShown = -1;
    bool shown = false;
};

long long MonotonicMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void ShowIndexProgress(void* context, int percent) {
    IndexProgress* p = static_cast<IndexProgress*>(context);
    long long now = MonotonicMs();
    if (now - p->started < 500 && percent < 100) return;
    if (percent < 100 && p->lastShown >= 0 && now - p->lastShown < (p->terminal ? 200 : 1000)) return;
    if (percent >= 100 && !p->shown) return;  // quick: nothing was shown, nothing to end
    p->lastShown = now;
    p->shown = true;
    if (p->terminal) dprintf(2, "\rpxhost: indexing %s: %3d%%%s", p->name.c_str(), percent, percent >= 100 ? "\n" : "");
    else dprintf(2, "pxhost: indexing %s: %d%%\n", p->name.c_str(), percent);
}

// A pipe or a device is read once, in order; a file or a picture pattern
// can be read at random.
bool IsStream(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// Starts the decoder of a pipe's movie into a pipe of the command's and
// reads the picture's facts from what it makes.
bool StartRelay(Run* run, size_t i, std::string* problem) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *problem = std::string("cannot make a pipe: ") + strerror(errno);
        return false;
    }
    WidenPipe(fds[1]);
    RunChild decoder;
    decoder.role = ROLE_DECODER;
    decoder.input = static_cast<int>(i);
    decoder.what = "ffmpeg, decoding " + run->command.inputs[i].path;
    decoder.log = run->place.runDir + "/decode" + std::to_string(i + 1) + ".log";
    ChildSpec spec;
    spec.argv = RelayDecoderWords(run->command.inputs[i]);
    spec.stdoutFd = fds[1];
    // /dev/stdin names the command's own standard input: the decoder's.
    spec.stdinFd = CHILD_INHERIT;
    bool started = StartLogged(run, decoder, spec, problem);
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return false;
    }
    RelayedMovie movie;
    InputFacts& f = run->facts[i];
    if (!OpenPipeRelay(fds[0], &run->relays[i], &movie, problem)) {
        std::string first = FirstLogLine(decoder.log, 160);
        if (!first.empty() && *problem != "stopped") *problem += " (" + first + ")";
        return false;
    }
    f.probe.hasVideo = true;
    f.probe.videoCodec = "rawvideo";
    f.probe.width = movie.width;
    f.probe.height = movie.height;
    f.probe.rateNum = movie.rateNum;
    f.probe.rateDen = movie.rateDen;
    return true;
}

}  // namespace

bool FindInputFacts(Run* run, int* exitCode, std::string* problem) {
    const LaunchCommand& c = run->command;
    run->facts.assign(c.inputs.size(), InputFacts());
    run->servers.assign(c.inputs.size(), nullptr);
    run->relays.assign(c.inputs.size(), nullptr);
    for (size_t i = 0; i < c.inputs.size(); ++i) {
        const LaunchInput& typed = c.inputs[i];
        InputFacts& f = run->facts[i];
        f.exists = typed.path != "-" && Exists(typed.path);
        f.isFolder = typed.path != "-" && IsFolder(typed.path);
        f.identity = typed.path != "-" ? FileIdentity(typed.path) : 0;
        std::string ext = LowerExtension(typed.path);
        if (typed.path == "-" || f.isFolder || ext == "raw" || ext == "bgr") continue;
        if (typed.path.find('%') == std::string::npos && !f.exists) {
            *exitCode = EXIT_INPUT;
            *problem = "--input " + typed.path + ": no such file";
            return false;
        }
        std::vector<std::string> options;
        if (!typed.rate.empty()) options = {IsImageName(typed.path) ? "-framerate" : "-r", typed.rate};
        std::string why;
        f.isStream = IsStream(typed.path);
        if (f.isStream) {
            // Read once: its decoder starts now, and the stream it makes
            // says the picture's size and rate.
            if (!StartRelay(run, i, &why)) {
                *exitCode = EXIT_INPUT;
                *problem = "--input " + typed.path + ": " + why;
                return false;
            }
            f.probed = true;
            f.notServed = "a pipe can be read once only, in order";
            continue;
        }
        if (!ProbeMovie(typed.path, options, &f.probe, &why)) {
            *exitCode = EXIT_INPUT;
            *problem = "--input " + typed.path + ": " + why;
            return false;
        }
        f.probed = true;
        if (PxhostReadsInput(typed.path, f.isFolder, f.probe.videoCodec)) {
            if (!CountFrames(typed.path, options, &f.probe, &why)) {
                *exitCode = EXIT_INPUT;
                *problem = "--input " + typed.path + ": " + why;
                return false;
            }
            continue;
        }
        // Every other movie's frames are served at random where they can be.
        IndexProgress progress;
        progress.name = LastComponentOf(typed.path);
        progress.terminal = run->place.stderrIsTerminal;
        progress.started = MonotonicMs();
        ServeOptions serving;
        serving.indexProgress = ShowIndexProgress;
        serving.progressContext = &progress;
        why.clear();
        ServeResult served = OpenFrameServer(typed.path, serving, &run->servers[i], &f.servedFacts, &why);
        if (served == SERVE_UNREADABLE) {
            *exitCode = EXIT_INPUT;
            *problem = "--input " + typed.path + ": " + why;
            return false;
        }
        f.served = served == SERVE_OK;
        if (!f.served) {
            f.notServed = why;
            CloseFrameServer(run->servers[i]);
            run->servers[i] = nullptr;
        }
    }
    // What is decoded in order needs its frame count first.
    for (size_t i = 0; i < c.inputs.size(); ++i) {
        InputFacts& f = run->facts[i];
        if (!f.probed || f.served || f.probe.frames > 0) continue;
        std::vector<std::string> options;
        if (!c.inputs[i].rate.empty()) options = {IsImageName(c.inputs[i].path) ? "-framerate" : "-r", c.inputs[i].rate};
        std::string why;
        if (!CountFrames(c.inputs[i].path, options, &f.probe, &why)) {
            *exitCode = EXIT_INPUT;
            *problem = "--input " + c.inputs[i].path + ": " + why;
            return false;
        }
    }
    return true;
}

bool MakeRunFolder(Run* run, std::string* problem) {
    const LaunchCommand& c = run->command;
    const char* tmp = getenv("TMPDIR");
    std::string root = !c.tempDir.empty() ? c.tempDir : tmp && *tmp ? tmp : "/tmp";
    run->place.tempRoot = root;
    if (root[0] != '/') root = run->place.cwd + "/" + root;
    std::string pattern = root + "/pxhost-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        *problem = "--temp-dir " + run->place.tempRoot + ": cannot make a folder there: " + strerror(errno);
        return false;
    }
    run->place.runDir = name.data();
    if (!MakeChannelFolder(&run->place.channelDir, problem)) return false;
    struct statvfs fs;
    run->place.tempFreeBytes =
        statvfs(run->place.runDir.c_str(), &fs) == 0 ? static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize : 0;
    return true;
}

bool StartRun(Run* run, std::string* problem) {
    const RunPlan& plan = run->plan;
    run->inputFifoFds.assign(plan.inputs.size(), -1);
    run->closeWhenOpened.assign(plan.inputs.size(), false);
    if (plan.spoolsOnStdin) {
        if (pipe2(run->stdinPipe, O_CLOEXEC) != 0) {
            *problem = std::string("cannot make a pipe: ") + strerror(errno);
            return false;
        }
        WidenPipe(run->stdinPipe[1]);
    }
    for (size_t i = 0; i < plan.inputs.size(); ++i)
        if (!plan.inputs[i].fifo.empty() && !OpenFifo(plan.inputs[i].fifo, &run->inputFifoFds[i], problem))
            return false;

    // The encoder, reading the feed's NUT stream of pxhost.exe's frames.
    const PlannedOutput& out = plan.output;
    if (out.encoded) {
        if (!out.partialFolder.empty()) {
            RemoveTree(out.partialFolder);  // a killed run's
            if (mkdir(out.partialFolder.c_str(), 0700) != 0) {
                *problem = "--output " + out.path + ": cannot write in " + FolderOf(out.path) + ": " + strerror(errno);
                return false;
            }
        }
        int stream[2];
        if (pipe2(stream, O_CLOEXEC) != 0) {
            *problem = std::string("cannot make a pipe: ") + strerror(errno);
            return false;
        }
        WidenPipe(stream[1]);
        run->streamFd = stream[1];
        FeedTiming timing;
        timing.rateNum = plan.outputRateNum;
        timing.rateDen = plan.outputRateDen;
        timing.times = plan.outputTimes;
        timing.timeBaseNum = plan.outputTimeBaseNum;
        timing.timeBaseDen = plan.outputTimeBaseDen;
        timing.endTime = plan.outputEndTime;
        // The frames waiting for the encoder's pipe: two of 1080p.
        if (!StartEncoderFeed(out.channel, run->streamFd, timing, 2, &run->feed, problem,
                              out.encoderTakesYuv420p ? FEED_YUV420P : FEED_AS_MADE)) {
            close(stream[0]);
            return false;
        }
        RunChild encoder;
        encoder.role = ROLE_ENCODER;
        encoder.what = "ffmpeg, writing " + out.path;
        encoder.log = out.encoderLog;
        ChildSpec spec;
        spec.argv = out.encoder;
        spec.stdinFd = stream[0];
        bool started = StartLogged(run, encoder, spec, problem);
        close(stream[0]);
        if (!started) return false;
    }
    for (size_t i = 0; i < plan.inputs.size(); ++i) {
        const PlannedInput& in = plan.inputs[i];
        if (in.route != INPUT_SPOOLED) continue;
        if (in.relayed) {
            // Its decoder runs already: the relay hands its frames on.
            if (!StartPipeRelay(run->relays[i], run->stdinPipe[1], problem)) return false;
            run->stdinPipe[1] = -1;
            continue;
        }
        RunChild decoder;
        decoder.role = ROLE_DECODER;
        decoder.input = static_cast<int>(i);
        decoder.what = "ffmpeg, decoding " + run->command.inputs[i].path;
        decoder.log = in.decoderLog;
        ChildSpec spec;
        spec.argv = in.decoder;
        if (in.viaStdin) spec.stdoutFd = run->stdinPipe[1];
        if (!StartLogged(run, decoder, spec, problem)) return false;
    }

    // The served inputs' channels, before pxhost.exe opens them.
    run->channels.assign(plan.inputs.size(), nullptr);
    for (size_t i = 0; i < plan.inputs.size(); ++i) {
        const PlannedInput& in = plan.inputs[i];
        if (in.route != INPUT_SERVED) continue;
        const ServedFacts& sf = run->facts[i].servedFacts;
        ChannelMovie movie;
        movie.width = sf.width;
        movie.height = sf.height;
        movie.frameCount = sf.frameCount;
        // The channel's rate is of 32-bit parts; pxhost.exe's too.
        int num = 0, den = 1;
        av_reduce(&num, &den, in.rateNum, in.rateDen, INT32_MAX);
        movie.rateNum = static_cast<uint32_t>(num > 0 ? num : 25);
        movie.rateDen = static_cast<uint32_t>(num > 0 ? den : 1);
        // Slots for the frame handed over, the ones decoded ahead and a few
        // recent ones, within about 32 MB of memory (5 of 1080p).
        if (!OpenInputChannel(in.channel, movie, SlotsWithin(32u << 20, DibBytes24(movie.width, movie.height), 3, 8),
                              &kServerProvider, run->servers[i], &run->channels[i], problem))
            return false;
    }

    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        *problem = std::string("cannot make a pipe: ") + strerror(errno);
        return false;
    }
    if (fcntl(errPipe[0], F_SETFL, O_NONBLOCK) != 0) {
        *problem = std::string("cannot set up a pipe: ") + strerror(errno);
        close(errPipe[0]);
        close(errPipe[1]);
        return false;
    }
    run->wineErrFd = errPipe[0];
    // Raw frames through the user's own pipes go as fast as through ours.
    struct stat stream;
    if (plan.readsUserStdin && fstat(0, &stream) == 0 && S_ISFIFO(stream.st_mode)) WidenPipe(0);
    if (plan.output.path == "-" && fstat(1, &stream) == 0 && S_ISFIFO(stream.st_mode)) WidenPipe(1);

    ChildSpec wine;
    wine.argv = {"wine", run->pxhostExe};
    std::vector<std::string> words = RenderWords(plan.pxhostWords, run->place.cwd);
    wine.argv.insert(wine.argv.end(), words.begin(), words.end());
    wine.environment = WineEnvironment(run->prefix);
    wine.environment.push_back("PXHOST_STOP_READY_FILE=" + WinePathOf(plan.stopReadyFile, run->place.cwd));
    wine.environment.push_back("PXHOST_INPUTS_OPEN_FILE=" + WinePathOf(plan.inputsOpenFile, run->place.cwd));
    // Its own process group keeps a terminal's stopping keys from it, so it
    // must not read a terminal: standard input only when it is an input.
    wine.stdinFd = run->stdinPipe[0] >= 0 ? run->stdinPipe[0] : plan.readsUserStdin ? CHILD_INHERIT : CHILD_DEV_NULL;
    wine.stderrFd = errPipe[1];
    if (getenv("PXHOST_SHOW_COMMAND")) {
        std::string shown;
        for (const std::string& a : wine.argv) shown += " " + a;
        Line("runs" + shown);
    }
    RunChild pxhost;
    pxhost.role = ROLE_PXHOST;
    pxhost.what = "pxhost.exe";
    bool started = StartRunChild(&run->children, pxhost, wine, problem);
    close(errPipe[1]);
    // The pipe's ends now belong to the decoder and pxhost.exe alone, so
    // that either sees the other go.
    for (int& fd : run->stdinPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    return started;
}
