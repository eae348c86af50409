// The plan of a run of the pxhost command, from the command and the facts
// found about its inputs: how each input reaches pxhost.exe, where the
// output and its sound go, and what is refused before anything starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_line.h"
#include "options.h"
#include "run_plan.h"

namespace {

LaunchCommand Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "pxhost");
    LaunchCommand command;
    std::string problem;
    EXPECT_TRUE(ParseLaunchCommand(static_cast<int>(args.size()), args.data(), &command, &problem)) << problem;
    return command;
}

InputFacts Compressed(bool sound = true, int64_t frames = 60) {
    InputFacts f;
    f.exists = true;
    f.probed = true;
    f.probe.hasVideo = true;
    f.probe.videoCodec = "h264";
    f.probe.width = 320;
    f.probe.height = 240;
    f.probe.rateNum = 30000;
    f.probe.rateDen = 1001;
    f.probe.frames = frames;
    f.probe.hasAudio = sound;
    f.probe.audioCodec = sound ? "aac" : "";
    if (sound) f.probe.audioCodecs = {"aac"};
    return f;
}

InputFacts Uncompressed() {
    InputFacts f = Compressed(false);
    f.probe.videoCodec = "rawvideo";
    return f;
}

RunPlace Place(const char* plugin) {
    RunPlace p;
    p.cwd = "/w";
    p.tempRoot = "/tmp";
    p.runDir = "/tmp/pxhost-AB12CD";
    p.channelDir = "/dev/shm/pxhost-EF34GH";
    p.tempFreeBytes = 1ull << 40;
    p.pluginPath = std::string("/p/") + plugin + ".PXE";
    p.pluginShort = plugin;
    return p;
}

struct Planned {
    bool ok = false;
    RunPlan plan;
    int code = 0;
    std::string problem;
    std::vector<std::string> words;  // pxhost.exe's, rendered
};

Planned PlanOf(const LaunchCommand& c, const std::vector<InputFacts>& facts, const RunPlace& place) {
    Planned p;
    p.ok = PlanRun(c, facts, place, &p.plan, &p.code, &p.problem);
    if (p.ok) p.words = RenderWords(p.plan.pxhostWords, place.cwd);
    return p;
}

// The value after the first `option` in the words, "" if none.
std::string ValueOf(const std::vector<std::string>& words, const std::string& option, int nth = 0) {
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == option && nth-- == 0) return words[i + 1];
    return "";
}

TEST(RunPlan, EachInputTakesTheRoadItsKindNeeds) {
    // A compressed movie is decoded onto pxhost.exe's standard input, a
    // second one through a FIFO; an uncompressed AVI is pxhost.exe's own.
    LaunchCommand c = Parse({"-p", "PXLAY", "-i", "a.mp4", "-i", "b.avi", "-i", "c.mkv", "-o", "o.avi"});
    Planned p = PlanOf(c, {Compressed(false), Uncompressed(), Compressed(false)}, Place("PXLAY"));
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_EQ(p.plan.inputs[0].route, INPUT_SPOOLED);
    EXPECT_TRUE(p.plan.inputs[0].viaStdin);
    EXPECT_EQ(p.plan.inputs[1].route, INPUT_BY_PXHOST);
    EXPECT_EQ(p.plan.inputs[2].route, INPUT_SPOOLED);
    EXPECT_EQ(p.plan.inputs[2].fifo, "/tmp/pxhost-AB12CD/in3.fifo");
    EXPECT_EQ(ValueOf(p.words, "--input", 0), "-");
    EXPECT_EQ(ValueOf(p.words, "--input", 1), "Z:\\w\\b.avi");
    EXPECT_EQ(ValueOf(p.words, "--input", 2), "Z:\\tmp\\pxhost-AB12CD\\in3.fifo");
    // A decoded input is told its size, rate, count and name, which are ffprobe's.
    EXPECT_EQ(ValueOf(p.words, "--size"), "320x240");
    EXPECT_EQ(ValueOf(p.words, "--rate"), "30000/1001");
    EXPECT_EQ(ValueOf(p.words, "--frame-count"), "60");
    EXPECT_EQ(ValueOf(p.words, "--name"), "a.mp4");
    EXPECT_EQ(ValueOf(p.words, "--temp-dir"), "Z:\\tmp\\pxhost-AB12CD");
    EXPECT_EQ(p.plan.inputs[0].decoder.back(), "pipe:1");
    // The user's own standard input keeps it: the decoded one takes a FIFO.
    c = Parse({"-p", "PXLAY", "-i", "-", "--size", "8x8", "-i", "a.mp4", "-o", "o.avi"});
    p = PlanOf(c, {InputFacts(), Compressed(false)}, Place("PXLAY"));
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_TRUE(p.plan.readsUserStdin);
    EXPECT_FALSE(p.plan.inputs[1].viaStdin);
    EXPECT_EQ(p.plan.inputs[1].fifo, "/tmp/pxhost-AB12CD/in2.fifo");
}

TEST(RunPlan, TheBaseOfPxlayIsFoundAsPxhostExeFindsIt) {
    struct Case {
        std::vector<const char*> choice;  // --base/--overlay words
        std::string base, overlay;        // the values pxhost.exe gets
        const char* why;
    } cases[] = {
        {{}, "#1", "#2", "the first input is the base by default"},
        {{"--overlay", "a.mp4"}, "#2", "#1", "the overlay named, the other is the base"},
        {{"--base", "sub/b.mp4"}, "#2", "#1", "by the path as typed"},
        {{"--base", "B"}, "#2", "#1", "by the name --name gave"},
        {{"--base", "#2x"}, "#2x", "", "not a number: left for pxhost.exe to refuse"},
        {{"--base", "#3"}, "#3", "", "past the inputs: left for pxhost.exe to refuse"},
    };
    for (const Case& k : cases) {
        std::vector<const char*> args = {"-p", "PXLAY", "-i", "a.mp4", "-i", "sub/b.mp4", "--name", "B", "-o", "o.avi"};
        args.insert(args.end(), k.choice.begin(), k.choice.end());
        Planned p = PlanOf(Parse(args), {Compressed(false), Compressed(false)}, Place("PXLAY"));
        ASSERT_TRUE(p.ok) << k.why;
        EXPECT_EQ(ValueOf(p.words, "--base"), k.base) << k.why;
        EXPECT_EQ(ValueOf(p.words, "--overlay"), k.overlay) << k.why;
    }
    // Two inputs of one name: pxhost.exe refuses the name, so it stays.
    Planned p = PlanOf(Parse({"-p", "PXLAY", "-i", "x/a.mp4", "-i", "y/a.mp4", "--base", "a.mp4", "-o", "o.avi"}),
                       {Compressed(false), Compressed(false)}, Place("PXLAY"));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(ValueOf(p.words, "--base"), "a.mp4");
}

TEST(RunPlan, TheSoundGoesWhereTheFramesAreTheInputsOwnAndALineSaysWhyNot) {
    struct Case {
        const char* plugin;
        const char* output;
        bool noAudio;
        bool carried;
        const char* line;  // a piece of the one line, "" for none
    } cases[] = {
        {"PXINV", "o.mp4", false, true, ""},
        {"PXCRP", "o.mkv", false, true, ""},
        {"PXINV", "o.mp4", true, false, ""},
        {"PXDSV", "o.mp4", false, false, "PXDSV makes new frames"},
        {"PXINV", "o.gif", false, false, "a .gif has no sound track"},
        {"PXINV", "out/", false, false, "a folder of BMP files"},
        {"PXINV", "o.raw", false, false, "raw frames carry no sound"},
        {"PXINV", "o.avi", false, true, ""},
    };
    for (const Case& k : cases) {
        std::vector<const char*> args = {"-p", k.plugin, "-i", "in.mp4", "-o", k.output};
        if (k.noAudio) args.push_back("--no-audio");
        Planned p = PlanOf(Parse(args), {Compressed(true)}, Place(k.plugin));
        ASSERT_TRUE(p.ok) << k.plugin << " " << k.output << ": " << p.problem;
        EXPECT_EQ(p.plan.sound.carry, k.carried) << k.plugin << " " << k.output;
        std::string lines;
        for (const std::string& l : p.plan.lines) lines += l + "\n";
        if (*k.line) EXPECT_NE(lines.find(k.line), std::string::npos) << lines;
        else EXPECT_EQ(lines.find("no sound"), std::string::npos) << lines;
    }
    // Every audio track goes along, or the one --audio-track names.
    InputFacts two = Compressed(true);
    two.probe.audioCodecs = {"aac", "mp3"};
    Planned all = PlanOf(Parse({"-p", "PXINV", "-i", "in.mp4", "-o", "o.mkv"}), {two}, Place("PXINV"));
    ASSERT_TRUE(all.ok);
    EXPECT_EQ(all.plan.sound.tracks, (std::vector<int>{0, 1}));
    Planned second = PlanOf(Parse({"-p", "PXINV", "-i", "in.mp4", "--audio-track", "2", "-o", "o.mkv"}), {two},
                            Place("PXINV"));
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.plan.sound.tracks, (std::vector<int>{1}));
    EXPECT_EQ(second.plan.sound.trackCodecs, (std::vector<std::string>{"mp3"}));
    Planned none = PlanOf(Parse({"-p", "PXINV", "-i", "in.mp4", "--audio-track", "none", "-o", "o.mkv"}), {two},
                          Place("PXINV"));
    ASSERT_TRUE(none.ok);
    EXPECT_FALSE(none.plan.sound.carry);
    Planned third = PlanOf(Parse({"-p", "PXINV", "-i", "in.mp4", "--audio-track", "3", "-o", "o.mkv"}), {two},
                           Place("PXINV"));
    EXPECT_EQ(third.code, EXIT_USAGE);
    EXPECT_NE(third.problem.find("has 2 audio tracks"), std::string::npos);

    // A selection carries the sound of its frames only.
    Planned p = PlanOf(Parse({"-p", "PXINV", "-i", "in.mp4", "--selection", "30-44", "-o", "o.mp4"}),
                       {Compressed(true)}, Place("PXINV"));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.plan.sound.firstFrame, 30);
    EXPECT_EQ(p.plan.sound.frameCount, 15);
    EXPECT_FALSE(p.plan.sound.wholeMovie);
    // The encoder seeks the sound only where it starts later than the
    // file: a seek goes by the video's keyframes, which damage can move.
    auto seeks = [](const Planned& q) {
        return std::find(q.plan.output.encoder.begin(), q.plan.output.encoder.end(), "-ss") !=
               q.plan.output.encoder.end();
    };
    EXPECT_TRUE(seeks(p));
    Planned whole = PlanOf(Parse({"-p", "PXINV", "-i", "in.mp4", "-o", "o.mp4"}), {Compressed(true)}, Place("PXINV"));
    ASSERT_TRUE(whole.ok);
    EXPECT_FALSE(seeks(whole));
    Planned head = PlanOf(Parse({"-p", "PXINV", "-i", "in.mp4", "--selection", "0-9", "-o", "o.mp4"}),
                          {Compressed(true)}, Place("PXINV"));
    ASSERT_TRUE(head.ok);
    EXPECT_FALSE(seeks(head));
}

TEST(RunPlan, AnEncodedOutputIsWrittenUnderPxhostsPartialNameWithItsMuxerNamed) {
    Planned p = PlanOf(Parse({"-p", "PXINV", "-i", "in.mp4", "-o", "dir/o.mp4"}), {Compressed(false)}, Place("PXINV"));
    ASSERT_TRUE(p.ok);
    const PlannedOutput& out = p.plan.output;
    EXPECT_TRUE(out.encoded);
    EXPECT_EQ(out.partialPath, "dir/o.mp4.pxhost-partial");
    ASSERT_GE(out.encoder.size(), 3u);
    EXPECT_EQ(out.encoder.back(), out.partialPath);
    EXPECT_EQ(out.encoder[out.encoder.size() - 2], "mp4");
    // pxhost.exe hands its frames to the command's channel, which feeds
    // them as NUT to the encoder.
    EXPECT_EQ(ValueOf(p.words, "--served-output"), "Z:\\dev\\shm\\pxhost-EF34GH\\out");
    EXPECT_EQ(ValueOf(p.words, "--output"), "");
    EXPECT_EQ(out.encoder[8], "pipe:0");
    EXPECT_EQ(out.encoder[6], "nut");
    // pxhost.exe's own output: the command knows its partial name too.
    p = PlanOf(Parse({"-p", "PXINV", "-i", "in.mp4", "-o", "frames/"}), {Compressed(false)}, Place("PXINV"));
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(p.plan.output.encoded);
    EXPECT_EQ(p.plan.output.pxhostPartial, "frames.pxhost-partial");
    // A picture pattern's files are made in a folder beside them.
    p = PlanOf(Parse({"-p", "PXINV", "-i", "in.mp4", "-o", "pics/f%04d.png"}), {Compressed(false)}, Place("PXINV"));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.plan.output.partialFolder, "pics/f%04d.png.pxhost-partial");
    EXPECT_EQ(p.plan.output.encoder.back(), "pics/f%04d.png.pxhost-partial/f%04d.png");
}

// The encoder is fed yuv420p only where it encodes yuv420p by the command's
// own choice: the user's encoder options may choose other pictures.
TEST(RunPlan, TheEncoderIsFedYuv420pWhereItEncodesItAnyway) {
    struct Case {
        std::vector<const char*> words;
        bool yuv420p;
    } cases[] = {
        {{"-o", "o.mp4"}, true},
        {{"-o", "o.mkv"}, true},
        {{"-o", "o.webm"}, true},
        {{"-o", "o.mkv", "--lossless"}, false},
        {{"-o", "o.mp4", "--encoder-options", "-pix_fmt yuv444p"}, false},
        {{"-o", "o.mp4", "--encoder-options", "-crf 20"}, false},
        {{"-o", "o.gif"}, false},
        {{"-o", "pics/f%04d.png"}, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> words = {"-p", "PXINV", "-i", "in.mp4"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        Planned p = PlanOf(Parse(words), {Compressed(false)}, Place("PXINV"));
        ASSERT_TRUE(p.ok) << c.words[1];
        EXPECT_EQ(p.plan.output.encoderTakesYuv420p, c.yuv420p) << c.words[1] << " " << c.words.size();
    }
}

TEST(RunPlan, WhatCannotRunIsRefusedBeforeAnythingStarts) {
    struct Case {
        std::vector<const char*> args;
        bool outputExists;
        uint64_t freeBytes;
        int code;
        const char* line;
    } cases[] = {
        {{"-o", "o.mp4"}, true, 1ull << 40, EXIT_OUTPUT, "already exists (--overwrite replaces it)"},
        {{"-o", "o.mp4", "--lossless", "-o", "o.gif"}, false, 1ull << 40, EXIT_USAGE, "--lossless"},
        {{"-o", "o.mp4"}, false, 1000, EXIT_OUTPUT, "not enough space in /tmp for the decoded frames"},
    };
    for (const Case& k : cases) {
        std::vector<const char*> args = {"-p", "PXINV", "-i", "in.mp4"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        RunPlace place = Place("PXINV");
        place.outputExists = k.outputExists;
        place.tempFreeBytes = k.freeBytes;
        Planned p = PlanOf(Parse(args), {Compressed(false)}, place);
        EXPECT_FALSE(p.ok) << k.line;
        EXPECT_EQ(p.code, k.code) << k.line;
        EXPECT_NE(p.problem.find(k.line), std::string::npos) << p.problem;
    }
    // The output may not be one of the inputs, however it is spelled.
    RunPlace same = Place("PXINV");
    same.outputExists = true;
    same.outputIdentity = 77;
    InputFacts in = Compressed(false);
    in.identity = 77;
    Planned p = PlanOf(Parse({"-p", "PXINV", "-i", "in.mp4", "-o", "./x/../in.mp4", "-y"}), {in}, same);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.code, EXIT_OUTPUT);
    EXPECT_NE(p.problem.find("is also an input"), std::string::npos);
    p = PlanOf(Parse({"-p", "PXINV", "-i", "in.mp4", "--encoder-options", "-crf 20 victim.mp4", "-o", "o.mp4"}),
               {Compressed(false)}, Place("PXINV"));
    EXPECT_EQ(p.code, EXIT_USAGE);
    EXPECT_NE(p.problem.find("'victim.mp4'"), std::string::npos);
    // --overwrite replaces it.
    RunPlace place = Place("PXINV");
    place.outputExists = true;
    EXPECT_TRUE(PlanOf(Parse({"-p", "PXINV", "-i", "in.mp4", "-o", "o.mp4", "-y"}), {Compressed(false)}, place).ok);
}

}  // namespace

namespace {

// A movie the frame server has open: 60 frames, the first ten 0.1 s
// apart, then 0.04 s apart, in milliseconds.
InputFacts Served(bool sound = true) {
    InputFacts f = Compressed(sound, 90);  // the container lists 90 frames; 60 decode
    f.served = true;
    ServedFacts& s = f.servedFacts;
    s.width = 160;
    s.height = 120;
    s.frameCount = 60;
    s.rateNum = 25;
    s.rateDen = 1;
    s.timeBaseNum = 1;
    s.timeBaseDen = 1000;
    s.variableRate = true;
    for (int i = 0; i < 60; ++i) s.frameTimes.push_back(i < 10 ? i * 100 : 1012 + (i - 10) * 40);
    s.endTime = s.frameTimes.back() + 40;
    return f;
}

TEST(RunPlanServed, AServedMovieGoesThroughItsChannelWithItsOwnTimes) {
    Planned p = PlanOf(Parse({"-p", "PXINV", "-i", "vfr.mp4", "--selection", "8-11", "-o", "o.mp4"}), {Served()},
                       Place("PXINV"));
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_EQ(p.plan.inputs[0].route, INPUT_SERVED);
    EXPECT_EQ(ValueOf(p.words, "--served-input"), "Z:\\dev\\shm\\pxhost-EF34GH\\in1");
    EXPECT_EQ(ValueOf(p.words, "--name"), "vfr.mp4");
    EXPECT_EQ(ValueOf(p.words, "--input"), "");
    EXPECT_EQ(ValueOf(p.words, "--temp-dir"), "");  // nothing is kept
    // Frames 8-11 keep their times, from the first: 0, 100, 212, 252 ms,
    // and the last lasts to frame 12's.
    EXPECT_EQ(p.plan.outputTimes, (std::vector<int64_t>{0, 100, 212, 252}));
    EXPECT_EQ(p.plan.outputEndTime, 292);
    EXPECT_EQ(p.plan.outputTimeBaseDen, 1000);
    // The sound of that span: from frame 8's time for as long as the frames last.
    EXPECT_TRUE(p.plan.sound.timed);
    EXPECT_NEAR(p.plan.sound.fromSeconds, 0.8, 1e-9);
    EXPECT_NEAR(p.plan.sound.seconds, 0.292, 1e-9);
    // The container's 90 against the 60 that decode: said once.
    std::string lines;
    for (const std::string& l : p.plan.lines) lines += l + "\n";
    EXPECT_NE(lines.find("60 of the 90 frames it lists decode"), std::string::npos) << lines;
}

TEST(RunPlanServed, NewFramesAndContainersOfOneRateTakeTheRate) {
    struct Case {
        const char* plugin;
        const char* output;
        std::vector<const char*> more;
        bool times;
        const char* line;  // a piece of one of the lines, "" for none about the rate
    } cases[] = {
        {"PXINV", "o.mkv", {}, true, ""},
        {"PXCRP", "o.mp4", {"--rect", "0,0,9,9"}, true, ""},
        {"PXDSV", "o.mp4", {"--frames", "5"}, false, ""},
        {"PXINV", "o.avi", {"--no-audio"}, false, "frames are of varying length"},
        {"PXINV", "out/", {}, false, "frames are of varying length"},
        {"PXINV", "o.mp4", {"--output-rate", "30"}, false, "frames are of varying length"},
    };
    for (const Case& k : cases) {
        std::vector<const char*> args = {"-p", k.plugin, "-i", "vfr.mp4", "-o", k.output};
        args.insert(args.end(), k.more.begin(), k.more.end());
        Planned p = PlanOf(Parse(args), {Served()}, Place(k.plugin));
        ASSERT_TRUE(p.ok) << k.plugin << " " << k.output << ": " << p.problem;
        EXPECT_EQ(!p.plan.outputTimes.empty(), k.times) << k.plugin << " " << k.output;
        std::string lines;
        for (const std::string& l : p.plan.lines) lines += l + "\n";
        if (*k.line) EXPECT_NE(lines.find(k.line), std::string::npos) << k.output << ": " << lines;
        else EXPECT_EQ(lines.find("varying length"), std::string::npos) << k.output << ": " << lines;
    }
}

TEST(RunPlanServed, TimesChooseFramesAsFfmpegDoes) {
    struct Case {
        const char* from;
        const char* to;
        const char* selection;  // "" for a refusal
    } cases[] = {
        {"1.5", "2.5", "23-47"},    // frame 22 at 1.492, 23 at 1.532; 47 at 2.492
        {"0", "0.3", "0-2"},        // -to is not included: 0.3 is frame 3's time
        {"00:00:01.012", "", "10-59"},
        {"", "0.05", "0-0"},
        {"5", "6", ""},             // past the end
        {"1.x", "", ""},
    };
    for (const Case& k : cases) {
        std::vector<const char*> args = {"-p", "PXINV", "-i", "vfr.mp4"};
        if (*k.from) args.insert(args.end(), {"--ss", k.from});
        if (*k.to) args.insert(args.end(), {"--to", k.to});
        args.insert(args.end(), {"-o", "o.mkv"});
        Planned p = PlanOf(Parse(args), {Served()}, Place("PXINV"));
        if (!*k.selection) {
            EXPECT_FALSE(p.ok) << k.from << " " << k.to;
            EXPECT_EQ(p.code, EXIT_USAGE);
            continue;
        }
        ASSERT_TRUE(p.ok) << k.from << " " << k.to << ": " << p.problem;
        EXPECT_EQ(ValueOf(p.words, "--selection"), k.selection) << k.from << " " << k.to;
    }
    // --selection and --ss both: which frames are meant is not clear.
    Planned both = PlanOf(Parse({"-p", "PXINV", "-i", "vfr.mp4", "--selection", "1-2", "--ss", "1", "-o", "o.mkv"}),
                          {Served()}, Place("PXINV"));
    EXPECT_EQ(both.code, EXIT_USAGE);
}

TEST(RunPlanServed, AnOverlayOfAnotherRateIsSaid) {
    InputFacts overlay = Served(false);
    overlay.servedFacts.rateNum = 30;
    overlay.servedFacts.variableRate = false;
    Planned p = PlanOf(Parse({"-p", "PXLAY", "-i", "base.mp4", "-i", "logo.mp4", "-o", "o.mkv"}),
                       {Served(), overlay}, Place("PXLAY"));
    ASSERT_TRUE(p.ok) << p.problem;
    std::string lines;
    for (const std::string& l : p.plan.lines) lines += l + "\n";
    EXPECT_NE(lines.find("logo.mp4 runs at 30 frames a second and base.mp4 at 25"), std::string::npos) << lines;
}

}  // namespace
