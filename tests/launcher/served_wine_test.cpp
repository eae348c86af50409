// The channels end to end: the real pxhost.exe under Wine with the real
// PXINV, PXDSV and PXCRP, its input served by the command's end of an
// input channel from the synthetic provider (frames whose pixels say their
// number), its output through the output channel into the feed, as NUT
// into a file or into the real ffmpeg. Every output frame is checked
// exactly against what the plug-in must make of the frames asked; then a
// provider's failure, the command's end killed and Ctrl-C while pxhost.exe
// waits for a frame. Native, run by the Windows build's CTest
// (served_wine_test.sh), which gives it the builds in PXHOST_ROOT and
// PXHOST_WIN32_BUILD.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "byte_order.h"
#include "child_process.h"
#include "command_line.h"
#include "encoder_feed.h"
#include "frame_channel.h"
#include "synthetic_frames.h"
#include "wine_session.h"

namespace {

// Generous bounds that only a hang reaches: a test fails instead of waiting.
const int kRunSeconds = 120;

std::string Env(const char* name) {
    const char* v = getenv(name);
    return v ? v : "";
}

struct Builds {
    std::string root, win32, prefix, bin;
    bool ready = false;
    std::string problem;
};

const Builds& TheBuilds() {
    static Builds b = [] {
        Builds b;
        b.root = Env("PXHOST_ROOT");
        b.win32 = Env("PXHOST_WIN32_BUILD");
        b.prefix = b.win32 + "/wineprefix";
        b.bin = b.win32 + "/bin";
        struct stat st;
        if (b.root.empty() || b.win32.empty() || stat((b.bin + "/pxhost.exe").c_str(), &st) != 0) {
            b.problem = "PXHOST_ROOT and PXHOST_WIN32_BUILD must name the tree and a Windows build with pxhost.exe";
            return b;
        }
        bool cold = false;
        b.ready = PreparePrefix(b.root, b.prefix, &b.problem) && WarmWineServer(b.prefix, &cold, &b.problem);
        return b;
    }();
    return b;
}

std::string ReadFile(const std::string& path) {
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buffer[1 << 16];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        fclose(f);
    }
    return text;
}

std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[1 << 16];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// The exit code of a child that ends within `seconds`; else it is killed
// and -1 is the answer.
int WaitWithin(pid_t pid, int seconds) {
    for (int waited = 0; waited < seconds * 100; ++waited) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return ExitCodeOf(status);
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    kill(pid, SIGKILL);
    WaitChild(pid);
    return -1;
}

// pxhost.exe under Wine, standard error into a file.
pid_t StartPxhost(const std::vector<std::string>& args, const std::string& errPath) {
    const Builds& b = TheBuilds();
    ChildSpec spec;
    spec.argv = {"wine", b.bin + "/pxhost.exe"};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.environment = WineEnvironment(b.prefix);
    spec.stdoutFd = CHILD_DEV_NULL;
    spec.stderrFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string problem;
    pid_t pid = StartChild(spec, &problem);
    close(spec.stderrFd);
    EXPECT_NE(pid, 0) << problem;
    return pid;
}

std::string Wine(const std::string& path) { return WinePathOf(path, "/"); }

// rgb24 bytes of an expected frame, from a function of its place.
typedef std::function<uint32_t(int32_t x, int32_t y)> Picture;

void AppendRgb(std::string* out, int32_t width, int32_t height, const Picture& pixel) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p = pixel(x, y);
            *out += static_cast<char>(p >> 16);
            *out += static_cast<char>(p >> 8);
            *out += static_cast<char>(p);
        }
    }
}

uint32_t MapBytes(uint32_t p, const std::function<uint32_t(uint32_t)>& f) {
    return f(p >> 16 & 0xFF) << 16 | f(p >> 8 & 0xFF) << 8 | f(p & 0xFF);
}

// The run of one plug-in through both channels.
struct ServedRun {
    std::string folder, inBase, outBase, errPath, nutPath, rgbPath;
    SyntheticProvider provider;
    InputChannel* input = nullptr;
    EncoderFeed* feed = nullptr;
    InputChannelOutcome inputOutcome;
    FeedOutcome feedOutcome;
    int streamFd = -1;
    pid_t decoder = 0;  // the real ffmpeg reading the stream, when it goes into one
    int exitCode = -1;
    std::string err;

    ServedRun(int32_t width, int32_t height, int32_t frames) {
        std::string problem;
        EXPECT_TRUE(MakeChannelFolder(&folder, &problem)) << problem;
        inBase = folder + "/in1";
        outBase = folder + "/out";
        errPath = folder + "/err.txt";
        nutPath = folder + "/out.nut";
        rgbPath = folder + "/out.rgb";
        provider.width = width;
        provider.height = height;
        provider.frameCount = frames;
    }
    ~ServedRun() {
        Unhold(&provider);
        CloseInputChannel(input, nullptr);
        FinishEncoderFeed(feed, nullptr);
        if (streamFd >= 0) close(streamFd);
        if (decoder) WaitWithin(decoder, kRunSeconds);
        RemoveChannelFolder(folder);
    }

    // The stream into a file, or into `ffmpeg -f nut -i pipe:0` decoding it
    // to rgb24 frames.
    bool Open(const FeedTiming& timing, bool intoFfmpeg) {
        ChannelMovie movie;
        movie.width = provider.width;
        movie.height = provider.height;
        movie.frameCount = provider.frameCount;
        movie.rateNum = 30000;
        movie.rateDen = 1001;
        std::string problem;
        if (!OpenInputChannel(inBase, movie, 4, &kSyntheticProvider, &provider, &input, &problem)) {
            ADD_FAILURE() << problem;
            return false;
        }
        if (intoFfmpeg) {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0) return false;
            ChildSpec ffmpeg;
            ffmpeg.argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "nut", "-i", "pipe:0",
                           "-f", "rawvideo", "-pix_fmt", "rgb24", rgbPath};
            ffmpeg.stdinFd = fds[0];
            ffmpeg.ownGroup = false;
            decoder = StartChild(ffmpeg, &problem);
            close(fds[0]);
            streamFd = fds[1];
        } else {
            streamFd = open(nutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        }
        if (!StartEncoderFeed(outBase, streamFd, timing, 3, &feed, &problem)) {
            ADD_FAILURE() << problem;
            return false;
        }
        return true;
    }

    std::vector<std::string> Args(const std::string& plugin, const std::vector<std::string>& options) {
        std::vector<std::string> a = {"-p", Wine(TheBuilds().bin + "/" + plugin + ".PXE"), "--served-input",
                                      Wine(inBase)};
        a.insert(a.end(), options.begin(), options.end());
        a.insert(a.end(), {"--served-output", Wine(outBase)});
        return a;
    }

    // pxhost.exe to its end, then both channels.
    void Run(const std::string& plugin, const std::vector<std::string>& options) {
        pid_t wine = StartPxhost(Args(plugin, options), errPath);
        exitCode = wine ? WaitWithin(wine, kRunSeconds) : -1;
        Close();
    }

    void Close() {
        CloseInputChannel(input, &inputOutcome);
        input = nullptr;
        FinishEncoderFeed(feed, &feedOutcome);
        feed = nullptr;
        close(streamFd);
        streamFd = -1;
        if (decoder) {
            EXPECT_EQ(WaitWithin(decoder, kRunSeconds), 0) << "ffmpeg decoding the stream";
        }
        decoder = 0;
        err = ReadFile(errPath);
    }

    std::string DecodedRgb() {
        if (!ReadFile(rgbPath).empty() || ReadFile(nutPath).empty()) return ReadFile(rgbPath);
        return CommandOutput("ffmpeg -v error -i '" + nutPath + "' -f rawvideo -pix_fmt rgb24 -");
    }
};

// --- the plug-ins' frames ------------------------------------------------------------

struct PluginCase {
    const char* what;
    const char* plugin;
    std::vector<std::string> options;
    int32_t outWidth, outHeight;
    int32_t outFrames;
    // Output frame k's pixel, from the synthetic frames.
    std::function<uint32_t(int32_t k, int32_t x, int32_t y)> expected;
    bool intoFfmpeg;
    std::vector<int32_t> mustAsk;    // frames the provider must be asked for
    // None of [from, to): no decoding through (the frames just after those
    // asked are read ahead, three of them).
    int32_t neverAskFrom, neverAskTo;
};

// 62x40: 24-bit rows of 186 bytes are stored as 188; 30 frames.
const int32_t kWidth = 62, kHeight = 40, kFrames = 30;

uint32_t Blend(uint32_t a, uint32_t b, int32_t weightA, int32_t weightB) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t v = ((a >> shift & 0xFF) * static_cast<uint32_t>(weightA) +
                      (b >> shift & 0xFF) * static_cast<uint32_t>(weightB)) /
                     static_cast<uint32_t>(weightA + weightB);
        out |= v << shift;
    }
    return out;
}

const PluginCase kPluginCases[] = {
    {"PXINV over frames 3-22, into the real ffmpeg", "PXINV", {"--selection", "3-22"}, kWidth, kHeight, 20,
     [](int32_t k, int32_t x, int32_t y) {
         return MapBytes(SyntheticPixel(3 + k, x, y), [](uint32_t v) { return 255 - v; });
     },
     true, {3, 10, 22}, 26, kFrames},
    // Two far frames: the frames between them are never decoded.
    {"PXDSV from frame 2 to frame 27 in 5 frames", "PXDSV", {"--selection", "2-27", "--frames", "5"}, kWidth, kHeight,
     5,
     [](int32_t k, int32_t x, int32_t y) {
         return Blend(SyntheticPixel(2, x, y), SyntheticPixel(27, x, y), 5 - k, k + 1);
     },
     false, {2, 27}, 6, 27},
    // A rectangle half outside the frames: the rest is the background.
    {"PXCRP of frames 5-12, half outside", "PXCRP",
     {"--selection", "5-12", "--rect", "40,20,79,49", "--background", "000080"}, 40, 30, 8,
     [](int32_t k, int32_t x, int32_t y) {
         int32_t fx = 40 + x, fy = 20 + y;
         return fx < kWidth && fy < kHeight ? SyntheticPixel(5 + k, fx, fy) : 0x000080u;
     },
     false, {5, 12}, 16, kFrames},
};

TEST(ServedRun, EveryOutputFrameIsWhatThePluginMakesOfTheFramesAsked) {
    if (!TheBuilds().ready) GTEST_SKIP() << TheBuilds().problem;
    for (const PluginCase& c : kPluginCases) {
        ServedRun run(kWidth, kHeight, kFrames);
        FeedTiming timing;
        timing.rateNum = 30000;
        timing.rateDen = 1001;
        ASSERT_TRUE(run.Open(timing, c.intoFfmpeg)) << c.what;
        run.Run(c.plugin, c.options);
        EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find("wrote " + Wine(run.outBase) + ": " + std::to_string(c.outFrames) + " frames of " +
                               std::to_string(c.outWidth) + "x" + std::to_string(c.outHeight) + " at 24 bits"),
                  std::string::npos)
            << c.what << ": " << run.err;
        EXPECT_TRUE(run.feedOutcome.complete) << c.what << ": " << run.feedOutcome.problem;
        EXPECT_EQ(run.feedOutcome.framesFed, c.outFrames) << c.what;
        EXPECT_EQ(run.feedOutcome.announced, c.outFrames) << c.what;
        EXPECT_EQ(run.inputOutcome.problem, "") << c.what;
        EXPECT_EQ(run.inputOutcome.framesRefused, 0) << c.what;
        EXPECT_EQ(run.provider.acquired, run.provider.released) << c.what << ": a slot was never given back";
        EXPECT_EQ(run.provider.strayReleases, 0) << c.what;
        for (int32_t n : c.mustAsk)
            EXPECT_NE(std::find(run.provider.asked.begin(), run.provider.asked.end(), n), run.provider.asked.end())
                << c.what << ": frame " << n << " was not asked for";
        for (int32_t n : run.provider.asked)
            EXPECT_FALSE(n >= c.neverAskFrom && n < c.neverAskTo) << c.what << ": frame " << n << " was asked for";

        std::string expected;
        for (int32_t k = 0; k < c.outFrames; ++k)
            AppendRgb(&expected, c.outWidth, c.outHeight,
                      [&](int32_t x, int32_t y) { return c.expected(k, x, y); });
        std::string decoded = run.DecodedRgb();
        ASSERT_EQ(decoded.size(), expected.size()) << c.what;
        size_t frameBytes = static_cast<size_t>(c.outWidth) * static_cast<size_t>(c.outHeight) * 3;
        for (int32_t k = 0; k < c.outFrames; ++k)
            EXPECT_EQ(decoded.compare(frameBytes * static_cast<size_t>(k), frameBytes, expected,
                                      frameBytes * static_cast<size_t>(k), frameBytes),
                      0)
                << c.what << ": output frame " << k;
    }
}

// The input's own times, a held frame among them: the stream's packets
// are at those times, as ffprobe reads them.
TEST(ServedRun, TheOutputsFramesAreAtTheTimesGiven) {
    if (!TheBuilds().ready) GTEST_SKIP() << TheBuilds().problem;
    ServedRun run(32, 16, 6);
    FeedTiming timing;
    timing.timeBaseNum = 1;
    timing.timeBaseDen = 90000;
    timing.times = {0, 3003, 6006, 15015, 18018, 21021};
    ASSERT_TRUE(run.Open(timing, false));
    run.Run("PXINV", {});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string base = CommandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=time_base -of csv=p=0 '" +
                                     run.nutPath + "'");
    long tbNum = 0, tbDen = 1;
    ASSERT_EQ(sscanf(base.c_str(), "%ld/%ld", &tbNum, &tbDen), 2) << base;
    std::string pts = CommandOutput("ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 '" +
                                    run.nutPath + "'");
    std::vector<long> read;
    for (const char* p = pts.c_str(); *p;) {
        char* end = nullptr;
        read.push_back(strtol(p, &end, 10));
        p = *end ? end + 1 : end;
    }
    ASSERT_EQ(read.size(), timing.times.size()) << pts;
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(static_cast<__int128>(read[i]) * tbNum * 90000, static_cast<__int128>(timing.times[i]) * tbDen)
            << "frame " << i << ": " << read[i] << " x " << tbNum << "/" << tbDen;
}

// --- a command's end that breaks the rules --------------------------------------------

// pxhost.exe trusts nothing of the channel: a header that does not hold,
// an answer naming a slot the memory does not have, memory laid out for
// other frames than the new movie's. Each ends the run with pxhost.exe's
// line, never a read outside the mapping.
TEST(ServedRun, AChannelThatBreaksTheRulesIsRefusedWithALine) {
    if (!TheBuilds().ready) GTEST_SKIP() << TheBuilds().problem;
    enum Fault { FOREIGN_MAGIC, SLOTS_BEYOND_THE_FILE, SLOT_NOT_THERE, OUTPUT_OF_ANOTHER_SIZE };
    struct Case {
        const char* what;
        Fault fault;
        int exitCode;
        const char* words;
    } cases[] = {
        {"a foreign header", FOREIGN_MAGIC, 3, "the shared memory holds no channel header"},
        {"more slots than the file holds", SLOTS_BEYOND_THE_FILE, 3, "its slots need"},
        {"an answer in a slot the memory lacks", SLOT_NOT_THERE, 3, "answered frame 0 with kind 16 for frame 0 in slot 5"},
        {"output memory for other frames", OUTPUT_OF_ANOTHER_SIZE, 5,
         "the pxhost command laid its memory out for frames of 63x40 at 24 bits"},
    };
    for (const Case& c : cases) {
        std::string folder, problem;
        ASSERT_TRUE(MakeChannelFolder(&folder, &problem)) << problem;
        std::string in = folder + "/in1", out = folder + "/out";
        ServedLayout input, output;
        ASSERT_TRUE(PlanServedLayout(SERVED_INPUT, kWidth, kHeight, 24, kFrames, 25, 1, 4, 1ull << 30, &input, &problem));
        ASSERT_TRUE(PlanServedLayout(SERVED_OUTPUT, kWidth + 1, kHeight, 24, kFrames, 25, 1, 2, 1ull << 30, &output,
                                     &problem));
        uint8_t* inMemory = nullptr;
        uint8_t* outMemory = nullptr;
        ChannelEnd inEnd, outEnd;
        ASSERT_TRUE(MakeChannelMemory(in, input, &inMemory, &problem)) << problem;
        ASSERT_TRUE(OpenChannelEnd(in, &inEnd, &problem) && OpenChannelEnd(out, &outEnd, &problem)) << problem;
        if (c.fault == FOREIGN_MAGIC) memcpy(inMemory, "RIFF", 4);
        if (c.fault == SLOTS_BEYOND_THE_FILE) {
            WriteLe32(inMemory + 36, 5);  // the count and the total of five slots, the room of four
            uint64_t total = SERVED_HEADER_BYTES + 5 * input.slotStride;
            for (int i = 0; i < 8; ++i) inMemory[56 + i] = static_cast<uint8_t>(total >> (8 * i));
        }
        // The command's ends, answering as a broken command would.
        std::thread answerer([&] {
            ServedMessage m;
            std::string why;
            while (NextMessage(&inEnd, false, &m, &why) == CHANNEL_MESSAGE) {
                if (m.kind != SERVED_ASK) continue;
                ServedMessage frame;
                frame.kind = SERVED_FRAME;
                frame.frame = m.frame;
                frame.slot = c.fault == SLOT_NOT_THERE ? 5 : 0;
                DrawSyntheticFrame(m.frame, kWidth, kHeight, inMemory + ServedSlotOffset(input, 0));
                SendAnswer(&inEnd, frame);
            }
        });
        std::thread feeder([&] {
            ServedMessage m;
            std::string why;
            while (NextMessage(&outEnd, false, &m, &why) == CHANNEL_MESSAGE) {
                if (m.kind != SERVED_FORMAT) continue;
                if (!MakeChannelMemory(out, output, &outMemory, &why)) break;
                ServedMessage ready;
                ready.kind = SERVED_READY;
                SendAnswer(&outEnd, ready);
            }
        });
        std::string err = folder + "/err.txt";
        pid_t wine = StartPxhost({"-p", Wine(TheBuilds().bin + "/PXINV.PXE"), "--served-input", Wine(in),
                                  "--served-output", Wine(out)},
                                 err);
        int code = WaitWithin(wine, kRunSeconds);
        StopChannelEnd(&inEnd);
        StopChannelEnd(&outEnd);
        answerer.join();
        feeder.join();
        CloseChannelEnd(&inEnd);
        CloseChannelEnd(&outEnd);
        std::string text = ReadFile(err);
        EXPECT_EQ(code, c.exitCode) << c.what << ": " << text;
        EXPECT_NE(text.find(c.words), std::string::npos) << c.what << ": " << text;
        UnmapChannelMemory(inMemory, input);
        UnmapChannelMemory(outMemory, output);
        RemoveChannelFolder(folder);
    }
}

// --- when the frames do not come ------------------------------------------------------

TEST(ServedRun, AProvidersFailureIsPxhostsLineNamingTheFrame) {
    if (!TheBuilds().ready) GTEST_SKIP() << TheBuilds().problem;
    ServedRun run(kWidth, kHeight, kFrames);
    run.provider.failAt = 7;
    FeedTiming timing;
    ASSERT_TRUE(run.Open(timing, false));
    run.Run("PXINV", {"--selection", "0-19"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("pxhost: " + Wine(run.inBase) + ": frame 7 does not decode (a synthetic failure)"),
              std::string::npos)
        << run.err;
    // The frames before it were made and fed; pxhost.exe's exit code says
    // the run failed.
    EXPECT_EQ(run.feedOutcome.framesFed, 7);
    EXPECT_EQ(run.provider.acquired, run.provider.released);
}

// The command's end killed while pxhost.exe waits for a frame (as when
// the pxhost command is): pxhost.exe ends with a line, no hang.
TEST(ServedRun, TheCommandsEndGoneEndsPxhostWithALine) {
    if (!TheBuilds().ready) GTEST_SKIP() << TheBuilds().problem;
    std::string folder, problem;
    ASSERT_TRUE(MakeChannelFolder(&folder, &problem)) << problem;
    int told[2];
    ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
    pid_t command = fork();
    ASSERT_GE(command, 0);
    if (command == 0) {
        // The command's end, in a process of its own: both channels, a
        // frame that never comes.
        close(told[0]);
        SyntheticProvider provider;
        provider.width = kWidth;
        provider.height = kHeight;
        provider.frameCount = kFrames;
        provider.holdAt = 4;
        ChannelMovie movie;
        movie.width = kWidth;
        movie.height = kHeight;
        movie.frameCount = kFrames;
        movie.rateNum = 25;
        InputChannel* input = nullptr;
        EncoderFeed* feed = nullptr;
        int out = open((folder + "/out.nut").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        FeedTiming timing;
        bool ready = OpenInputChannel(folder + "/in1", movie, 4, &kSyntheticProvider, &provider, &input, &problem) &&
                     StartEncoderFeed(folder + "/out", out, timing, 2, &feed, &problem);
        if (ready && write(told[1], "r", 1) == 1 && WaitUntilHolding(&provider, kRunSeconds) &&
            write(told[1], "h", 1) == 1)
            pause();
        _exit(1);
    }
    close(told[1]);
    char got = 0;
    ASSERT_EQ(read(told[0], &got, 1), 1);
    ASSERT_EQ(got, 'r');
    std::string err = folder + "/err.txt";
    pid_t wine = StartPxhost({"-p", Wine(TheBuilds().bin + "/PXINV.PXE"), "--served-input", Wine(folder + "/in1"),
                              "--served-output", Wine(folder + "/out")},
                             err);
    bool held = read(told[0], &got, 1) == 1 && got == 'h';
    close(told[0]);
    kill(command, SIGKILL);
    WaitChild(command);
    int code = WaitWithin(wine, kRunSeconds);
    std::string text = ReadFile(err);
    EXPECT_TRUE(held) << "frame 4 was never asked for: " << text;
    EXPECT_NE(code, -1) << "pxhost.exe did not end: " << text;
    EXPECT_EQ(code, 3) << text;
    EXPECT_NE(text.find(Wine(folder + "/in1") + ": the pxhost command's end of the channel closed"), std::string::npos)
        << text;
    RemoveChannelFolder(folder);
}

// Ctrl-C (SIGINT to wine) while pxhost.exe waits for a frame that does not
// come: it stops without it, as stopped.
TEST(ServedRun, CtrlCWhilePxhostWaitsForAFrameStopsIt) {
    if (!TheBuilds().ready) GTEST_SKIP() << TheBuilds().problem;
    ServedRun run(kWidth, kHeight, kFrames);
    run.provider.holdAt = 4;
    FeedTiming timing;
    ASSERT_TRUE(run.Open(timing, false));
    pid_t wine = StartPxhost(run.Args("PXINV", {}), run.errPath);
    ASSERT_NE(wine, 0);
    bool held = WaitUntilHolding(&run.provider, kRunSeconds);
    kill(wine, SIGINT);
    run.exitCode = WaitWithin(wine, kRunSeconds);
    bool stillHeld = run.provider.holding && !run.provider.unheld;
    Unhold(&run.provider);
    run.Close();
    EXPECT_TRUE(held) << "frame 4 was never asked for: " << run.err;
    EXPECT_TRUE(stillHeld) << "pxhost.exe waited for the frame";
    EXPECT_EQ(run.exitCode, 6) << run.err;
    EXPECT_NE(run.err.find("pxhost: stopping: the plug-in was asked to stop (Ctrl-C)"), std::string::npos) << run.err;
    EXPECT_EQ(run.feedOutcome.framesFed, 4);
}

}  // namespace
