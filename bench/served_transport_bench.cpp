// The channels' cost per frame, end to end, in one run: 300 frames of
// 1920x1080 through a served input -> the real PXINV in pxhost.exe under
// Wine -> the served output -> the feed (NUT to /dev/null), turn about with
// the same frames from an AVI file in /dev/shm through pxhost.exe's own
// reader and writer (AVI out to /dev/shm), and with memcpy of the same
// bytes; pxhost.exe's start-up (--version) is timed in the same rounds and
// taken off the runs. The served frames are drawn before the run: either
// in their slots when asked (a server whose decoding ahead keeps up) or
// copied into them when asked (one that decodes at once, without cost); the
// AVI holds the same frames.
//   served_transport_bench [--frames N] [--rounds R] [--size WxH] [--win32 DIR]
// (DIR: the Windows build, default build/win32 of this tree.)
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "byte_order.h"
#include "child_process.h"
#include "command_line.h"
#include "encoder_feed.h"
#include "frame_channel.h"
#include "packed_dib.h"
#include "synthetic_frames.h"
#include "wine_session.h"

namespace {

struct Settings {
    int32_t frames = 300, rounds = 5, width = 1920, height = 1080;
    std::string root, win32;
};

const int32_t kPatterns = 4;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string Wine(const std::string& path) { return WinePathOf(path, "/"); }

// pxhost.exe under Wine to its end; its exit code.
int RunPxhost(const Settings& s, const std::vector<std::string>& args, const std::string& errPath) {
    ChildSpec spec;
    spec.argv = {"wine", s.win32 + "/bin/pxhost.exe"};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.environment = WineEnvironment(s.win32 + "/wineprefix");
    spec.stdoutFd = CHILD_DEV_NULL;
    spec.stderrFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string problem;
    pid_t pid = StartChild(spec, &problem);
    close(spec.stderrFd);
    if (pid == 0) {
        fprintf(stderr, "%s\n", problem.c_str());
        return -1;
    }
    return WaitChild(pid);
}

std::string FirstLine(const std::string& path) {
    char line[1024] = "";
    if (FILE* f = fopen(path.c_str(), "r")) {
        if (!fgets(line, sizeof line, f)) line[0] = '\0';
        fclose(f);
    }
    return line;
}

// The AVI of the served frames, as pxhost writes one.
bool WriteAvi(const Settings& s, const std::vector<std::vector<uint8_t>>& patterns, const std::string& path) {
    AviStreamFormat stream;
    stream.format.assign(40, 0);
    uint8_t* h = stream.format.data();
    WriteLe32(h, 40);
    WriteLe32(h + 4, static_cast<uint32_t>(s.width));
    WriteLe32(h + 8, static_cast<uint32_t>(s.height));
    WriteLe16(h + 12, 1);
    WriteLe16(h + 14, 24);
    stream.frameBytes = static_cast<uint32_t>(patterns[0].size());
    WriteLe32(h + 20, stream.frameBytes);
    AviPlan plan;
    std::string problem;
    if (!PlanAvi(stream, static_cast<uint32_t>(s.frames), AVI_PART_LIMIT, &plan, &problem)) {
        fprintf(stderr, "%s\n", problem.c_str());
        return false;
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<uint8_t> between;
    uint64_t done = 0;
    bool ok = true;
    auto render = [&](uint64_t end) {
        between.resize(static_cast<size_t>(end - done));
        RenderAviBytes(plan, done, between.data(), between.size());
        ok = ok && fwrite(between.data(), 1, between.size(), f) == between.size();
        done = end;
    };
    for (uint32_t k = 0; k < plan.frames; ++k) {
        render(AviFrameChunkOffset(plan, k) + 8);
        const std::vector<uint8_t>& rows = patterns[k % kPatterns];
        ok = ok && fwrite(rows.data(), 1, rows.size(), f) == rows.size();
        done += rows.size();
    }
    render(AviFileBytes(plan));
    return fclose(f) == 0 && ok;
}

// One served run: seconds from pxhost.exe's start to both channels' end,
// or a negative number with the problem said. `ready`: the frames are in
// their slots when asked (a server's decoding ahead kept up); else each is
// copied into its slot when asked.
double ServedRun(const Settings& s, const std::string& folder, int round, bool ready) {
    SyntheticProvider provider;
    provider.width = s.width;
    provider.height = s.height;
    provider.frameCount = s.frames;
    provider.patterns = ready ? 0 : kPatterns;
    provider.ready = ready;
    ChannelMovie movie;
    movie.width = s.width;
    movie.height = s.height;
    movie.frameCount = s.frames;
    movie.rateNum = 25;
    std::string in = folder + "/in" + std::to_string(round), out = folder + "/out" + std::to_string(round), problem;
    InputChannel* input = nullptr;
    EncoderFeed* feed = nullptr;
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    FeedTiming timing;
    double start = Now();
    if (!OpenInputChannel(in, movie, 6, &kSyntheticProvider, &provider, &input, &problem) ||
        !StartEncoderFeed(out, null, timing, 3, &feed, &problem)) {
        fprintf(stderr, "served: %s\n", problem.c_str());
        CloseInputChannel(input, nullptr);
        close(null);
        return -1;
    }
    std::string err = folder + "/served.err";
    int code = RunPxhost(s, {"-p", Wine(s.win32 + "/bin/PXINV.PXE"), "--served-input", Wine(in), "--served-output",
                             Wine(out)},
                         err);
    CloseInputChannel(input, nullptr);
    FeedOutcome fed;
    FinishEncoderFeed(feed, &fed);
    double seconds = Now() - start;
    close(null);
    if (code != 0 || fed.framesFed != s.frames) {
        fprintf(stderr, "served: exit code %d, %d frames fed: %s %s\n", code, fed.framesFed, fed.problem.c_str(),
                FirstLine(err).c_str());
        return -1;
    }
    return seconds;
}

double AviRun(const Settings& s, const std::string& folder) {
    std::string out = folder + "/out.avi", err = folder + "/avi.err";
    double start = Now();
    int code = RunPxhost(s, {"-p", Wine(s.win32 + "/bin/PXINV.PXE"), "-i", Wine(folder + "/in.avi"), "-o", Wine(out),
                             "--overwrite"},
                         err);
    double seconds = Now() - start;
    unlink(out.c_str());
    if (code != 0) {
        fprintf(stderr, "AVI: exit code %d: %s\n", code, FirstLine(err).c_str());
        return -1;
    }
    return seconds;
}

double StartUp(const Settings& s, const std::string& folder) {
    double start = Now();
    int code = RunPxhost(s, {"--version"}, folder + "/version.err");
    return code == 0 ? Now() - start : -1;
}

// memcpy of every frame's bytes from the drawn frames into three frames'
// room in turn: the frames pass through main memory as in the runs.
double Copies(const Settings& s, const std::vector<std::vector<uint8_t>>& patterns,
              std::vector<std::vector<uint8_t>>* room) {
    double start = Now();
    for (int32_t k = 0; k < s.frames; ++k) {
        std::vector<uint8_t>& to = (*room)[static_cast<size_t>(k % 3)];
        memcpy(to.data(), patterns[static_cast<size_t>(k % kPatterns)].data(), to.size());
        asm volatile("" : : "g"(to.data()) : "memory");
    }
    return Now() - start;
}

bool ParseArguments(int argc, char** argv, Settings* s) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return false;
        std::string v = argv[++i];
        if (a == "--frames") s->frames = atoi(v.c_str());
        else if (a == "--rounds") s->rounds = atoi(v.c_str());
        else if (a == "--win32") s->win32 = v;
        else if (a == "--size") {
            if (sscanf(v.c_str(), "%dx%d", &s->width, &s->height) != 2) return false;
        } else return false;
    }
    return s->frames > 0 && s->rounds > 0 && s->width > 0 && s->height > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    std::string exe = self;
    for (int up = 0; up < 4 && exe.find('/') != std::string::npos; ++up) exe = exe.substr(0, exe.find_last_of('/'));
    s.root = exe;  // build/bench/bin/NAME: four folders up
    s.win32 = s.root + "/build/win32";
    if (!ParseArguments(argc, argv, &s)) {
        fprintf(stderr, "usage: %s [--frames N] [--rounds R] [--size WxH] [--win32 DIR]\n", argv[0]);
        return 2;
    }
    std::string problem, folder;
    bool cold = false;
    if (!PreparePrefix(s.root, s.win32 + "/wineprefix", &problem) ||
        !WarmWineServer(s.win32 + "/wineprefix", &cold, &problem) || !MakeChannelFolder(&folder, &problem)) {
        fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    uint64_t frameBytes = static_cast<uint64_t>(DibStride(s.width, 24)) * static_cast<uint64_t>(s.height);
    std::vector<std::vector<uint8_t>> patterns, room(3, std::vector<uint8_t>(static_cast<size_t>(frameBytes), 1));
    for (int32_t k = 0; k < kPatterns; ++k) {
        patterns.emplace_back(static_cast<size_t>(frameBytes));
        DrawSyntheticFrame(k, s.width, s.height, patterns.back().data());
    }
    printf("load average at the start: %s", FirstLine("/proc/loadavg").c_str());
    printf("making the AVI input in %s: %d frames of %dx%d 24-bit (%.2f GB)\n", folder.c_str(), s.frames, s.width,
           s.height, static_cast<double>(frameBytes) * s.frames / 1e9);
    fflush(stdout);
    if (!WriteAvi(s, patterns, folder + "/in.avi")) {
        fprintf(stderr, "the AVI input cannot be written in %s\n", folder.c_str());
        RemoveChannelFolder(folder);
        return 1;
    }
    // One untimed run of each, then the rounds, the order turning.
    ServedRun(s, folder, 0, true);
    AviRun(s, folder);
    std::vector<double> ready, copied, avi, copies, startUp;
    bool failed = false;
    for (int round = 1; round <= s.rounds && !failed; ++round) {
        for (int turn = 0; turn < 5; ++turn) {
            double t = 0;
            switch ((turn + round) % 5) {
            case 0: ready.push_back(t = ServedRun(s, folder, 2 * round, true)); break;
            case 1: copied.push_back(t = ServedRun(s, folder, 2 * round + 1, false)); break;
            case 2: avi.push_back(t = AviRun(s, folder)); break;
            case 3: copies.push_back(t = Copies(s, patterns, &room)); break;
            case 4: startUp.push_back(t = StartUp(s, folder)); break;
            }
            failed = failed || t < 0;
        }
    }
    RemoveChannelFolder(folder);
    if (failed) return 1;
    double up = Median(startUp), copy = Median(copies);
    double aviFrameMs = (Median(avi) - up) / s.frames * 1000;
    double copyFrameMs = copy / s.frames * 1000;
    printf("\nPXINV end to end, %d frames of %dx%d 24-bit, %d rounds turn about, medians; load average %s", s.frames,
           s.width, s.height, s.rounds, FirstLine("/proc/loadavg").c_str());
    printf("%-64s %9s %9s %13s %9s %9s\n", "run", "median s", "min s", "ms per frame", "vs memcpy", "vs AVI");
    auto row = [&](const char* what, const std::vector<double>& v, bool startsWine) {
        double frameMs = (Median(v) - (startsWine ? up : 0)) / s.frames * 1000;
        printf("%-64s %9.3f %9.3f %13.3f %8.2fx %8.2fx\n", what, Median(v), *std::min_element(v.begin(), v.end()),
               frameMs, copyFrameMs > 0 ? frameMs / copyFrameMs : 0, aviFrameMs > 0 ? frameMs / aviFrameMs : 0);
    };
    row("served, frames ready -> PXINV -> served -> feed (NUT, /dev/null)", ready, true);
    row("served, frames copied in when asked -> the same", copied, true);
    row("AVI in /dev/shm -> PXINV -> AVI in /dev/shm (pxhost's own)", avi, true);
    row("memcpy of the same bytes", copies, false);
    printf("(per frame: less pxhost.exe's start-up, --version with a warm Wine server: %.3f s)\n", up);
    return 0;
}
