// The launcher's decisions that need no Wine and no ffmpeg: which words of
// a command line are its own, which values become Wine paths, what ffprobe's
// text says, and which ffmpeg arguments keep a movie's rate, aspect and sound.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "media_plan.h"
#include "movie_probe.h"
#include "output_check.h"

namespace {

// Puts a program name in front, as argv[0] would be, and returns the command even when parsing
// failed; a test that expects a refusal passes ok.
LaunchCommand Parse(std::vector<const char*> args, bool* ok = nullptr) {
    args.insert(args.begin(), "pxhost");
    LaunchCommand command;
    std::string problem;
    bool parsed = ParseLaunchCommand(static_cast<int>(args.size()), args.data(), &command, &problem);
    if (ok) *ok = parsed;
    return command;
}

// Whole words are compared, so a filter chain that merely contains the word does not match.
bool Contains(const std::vector<std::string>& words, const std::string& word) {
    for (const std::string& w : words)
        if (w == word) return true;
    return false;
}

TEST(LaunchCommandLine, OwnOptionsStayWithTheLauncherAndTheRestGoesOnInOrder) {
    // An option about an input belongs to the input named last before it: the selection and the
    // name go to a.mp4, the rate to b.mkv. The input is given once as two words and once joined
    // with =, and both forms must be understood.
    LaunchCommand c = Parse({"-p", "PXLAY", "-i", "a.mp4", "--selection", "3-9", "--name", "A", "--input=b.mkv",
                             "--rate", "30000/1001", "--lossless", "--encoder-options", " -crf  23 -preset\tfast ",
                             "--no-audio", "--temp-dir", "/scratch", "--base", "#2", "-o", "out.mp4", "--odd"});
    EXPECT_TRUE(c.lossless);
    EXPECT_TRUE(c.noAudio);
    EXPECT_EQ(c.tempDir, "/scratch");
    // Runs of spaces and tabs separate words and the blanks at either end add none, so the text
    // gives exactly four.
    EXPECT_EQ(c.encoderOptions, (std::vector<std::string>{"-crf", "23", "-preset", "fast"}));
    ASSERT_EQ(c.inputs.size(), 2u);
    EXPECT_EQ(c.inputs[0].path, "a.mp4");
    EXPECT_TRUE(c.inputs[0].hasSelection);
    EXPECT_EQ(c.inputs[0].selectionFirst, 3);
    EXPECT_EQ(c.inputs[0].selectionLast, 9);
    EXPECT_EQ(c.inputs[0].name, "A");
    EXPECT_EQ(c.inputs[1].path, "b.mkv");
    EXPECT_EQ(c.inputs[1].rate, "30000/1001");
    EXPECT_FALSE(c.inputs[1].hasSelection);
    EXPECT_EQ(c.base, "#2");
    EXPECT_EQ(c.plugin, "PXLAY");
    ASSERT_TRUE(c.hasOutput);
    // outputWord is an index into words, so it must still point at the output's value although the
    // launcher's own options stood before it.
    EXPECT_EQ(c.words[c.outputWord].value, "out.mp4");
    std::vector<std::string> rendered = RenderWords(c.words, "/home/u");
    EXPECT_FALSE(Contains(rendered, "--lossless"));
    EXPECT_FALSE(Contains(rendered, "--no-audio"));
    EXPECT_FALSE(Contains(rendered, "--encoder-options"));
    EXPECT_FALSE(Contains(rendered, "--temp-dir"));  // the launcher passes its own run folder
    EXPECT_TRUE(Contains(rendered, "--odd"));         // pxhost.exe names what it does not know
    EXPECT_EQ(rendered.back(), "--odd");
}

TEST(LaunchCommandLine, OnlyFileValuesBecomeWinePaths) {
    LaunchCommand c = Parse({"-p", "/b/PXINV.PXE", "-i", "in/a.avi", "--name", "x/y", "--dialog-script", "s.txt",
                             "--dialog-step", "text:101=a/b", "-o", "-"});
    // A relative path is joined to the folder given here, so in/a.avi becomes Z:\w\in\a.avi, while
    // /b/PXINV.PXE already starts at the root. Slashes in a name or a dialog step are text and
    // stay, and so does the lone - of the output. Short options come out in their long form.
    std::vector<std::string> r = RenderWords(c.words, "/w");
    EXPECT_EQ(r, (std::vector<std::string>{"--plugin", "Z:\\b\\PXINV.PXE", "--input", "Z:\\w\\in\\a.avi", "--name",
                                           "x/y", "--dialog-script", "Z:\\w\\s.txt", "--dialog-step",
                                           "text:101=a/b", "--output", "-"}));
}

TEST(LaunchCommandLine, AMissingValueOfTheLaunchersOwnIsRefused) {
    // Starts as true so that the refusal below can only come from the parser.
    bool ok = true;
    Parse({"-i", "a.mp4", "--encoder-options"}, &ok);
    EXPECT_FALSE(ok);
    // pxhost.exe's own options keep their word for pxhost.exe to judge.
    LaunchCommand c = Parse({"-i", "a.mp4", "--frames"}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(RenderWords(c.words, "/").back(), "--frames");
}

// Movies made by the ffmpeg command, read as ffprobe would read them.
class MovieProbeTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, since encoding is slow; the tests only read the movies.
    static void SetUpTestSuite() {
        // mkdtemp writes the chosen name over the X's, so this has to be an array of its own and
        // not a pointer to a literal.
        char pattern[] = "/tmp/pxhost-probe-XXXXXX";
        folder_ = mkdtemp(pattern);
        // Input comes from /dev/null because ffmpeg otherwise listens to the terminal for keys.
        // The lambda returns nothing, as ASSERT_EQ requires.
        auto ffmpeg = [](const std::string& args) {
            std::string command = "ffmpeg -v error -y " + args + " </dev/null";
            ASSERT_EQ(system(command.c_str()), 0) << command;
        };
        // 30 frames at 30000/1001 of pixels 4:3 wide, turned a quarter by
        // the player, with two sound tracks whose frames outnumber the picture's.
        ffmpeg("-f lavfi -i testsrc=s=160x120:r=30000/1001 -f lavfi -i sine -f lavfi -i sine=f=880 -t 1.001 "
               "-map 0 -map 1 -map 2 -c:v libx264 -pix_fmt yuv420p -vf setsar=4/3 -c:a aac -c:a:1 libmp3lame " +
               folder_ + "/upright.mp4");
        // The streams are copied, not encoded again: the stored picture stays 160x120 and only the
        // note to turn it is added, which is what the probe has to notice.
        ffmpeg("-i " + folder_ + "/upright.mp4 -map 0 -c copy -metadata:s:v:0 rotate=90 " + folder_ + "/turned.mp4");
        // Matroska says no frame count; VP9 at an average rate only.
        ffmpeg("-f lavfi -i testsrc=s=161x121:r=24 -frames:v 12 -c:v libvpx-vp9 -deadline realtime " + folder_ +
               "/count.mkv");
    }
    static void TearDownTestSuite() { system(("rm -rf " + folder_).c_str()); }
    // Static because SetUpTestSuite runs before any test object exists.
    static std::string folder_;
};
std::string MovieProbeTest::folder_;

TEST_F(MovieProbeTest, ExactRateFramesSoundAndATurnedPicture) {
    MovieProbe p;
    std::string problem;
    ASSERT_TRUE(ProbeMovie(folder_ + "/turned.mp4", {}, &p, &problem)) << problem;
    EXPECT_TRUE(p.hasVideo);
    EXPECT_EQ(p.videoCodec, "h264");
    EXPECT_EQ(p.rateNum, 30000);
    EXPECT_EQ(p.rateDen, 1001);
    // 1.001 seconds at 30000/1001 frames a second is exactly 30 frames.
    EXPECT_EQ(p.frames, 30);  // the video's count, not the sound's
    // 90 and 270 both leave 90, so either way of stating the quarter turn passes.
    EXPECT_EQ(p.rotation % 180, 90);
    EXPECT_EQ(p.width, 120);  // decoded upright
    EXPECT_EQ(p.height, 160);
    // The turn swaps the pixel's sides along with the picture's: 4:3 wide becomes 3:4.
    EXPECT_EQ(p.sampleAspect, "3:4");
    EXPECT_EQ(p.pixelFormat, "yuv420p");
    EXPECT_TRUE(p.hasAudio);
    // In track order, and under the codec's name, not the encoder's: libmp3lame writes mp3.
    EXPECT_EQ(p.audioCodecs, (std::vector<std::string>{"aac", "mp3"}));
}

TEST_F(MovieProbeTest, AContainerWithoutACountHasItsPacketsCounted) {
    MovieProbe p;
    std::string problem;
    ASSERT_TRUE(ProbeMovie(folder_ + "/count.mkv", {}, &p, &problem)) << problem;
    EXPECT_EQ(p.videoCodec, "vp9");
    EXPECT_EQ(p.width, 161);
    // Zero means the container gave no count, not that the movie is empty; a caller needing the
    // number has to go on to CountFrames.
    EXPECT_EQ(p.frames, 0);
    EXPECT_EQ(p.rateNum, 24);
    EXPECT_EQ(p.sampleAspect, "");
    EXPECT_FALSE(p.hasAudio);
    // Works on the probe already filled in and adds the count to it, here the 12 frames the movie
    // was made with.
    ASSERT_TRUE(CountFrames(folder_ + "/count.mkv", {}, &p, &problem)) << problem;
    EXPECT_EQ(p.frames, 12);
    // Not a movie: one line.
    EXPECT_FALSE(ProbeMovie(folder_ + "/none.mp4", {}, &p, &problem));
    EXPECT_NE(problem, "");
}

TEST(MediaPlan, WhatPxhostReadsAndWritesItself) {
    // The extension alone does not decide: a.avi is read directly when it holds rawvideo but not
    // when it holds mjpeg. a.RAW shows that capitals make no difference.
    struct Case {
        const char* path;
        bool folder;
        const char* codec;
        bool reads;
    } inputs[] = {{"-", false, "", true},          {"frames", true, "", true},
                  {"a.RAW", false, "", true},      {"a.avi", false, "rawvideo", true},
                  {"a.avi", false, "mjpeg", false}, {"a.mp4", false, "h264", false},
                  {"f%04d.png", false, "png", false}};
    for (const Case& c : inputs) EXPECT_EQ(PxhostReadsInput(c.path, c.folder, c.codec), c.reads) << c.path;
    EXPECT_TRUE(PxhostWritesOutput("-", false, ""));
    // The closing slash is enough to mark a folder, though the flag says false.
    EXPECT_TRUE(PxhostWritesOutput("out/", false, ""));
    EXPECT_TRUE(PxhostWritesOutput("out.avi", false, ""));
    // The same name gives the opposite answer two lines on, where the last argument is empty:
    // asking for raw outweighs the extension.
    EXPECT_TRUE(PxhostWritesOutput("out.mp4", false, "raw"));
    EXPECT_FALSE(PxhostWritesOutput("out.mp4", false, ""));
    EXPECT_FALSE(PxhostWritesOutput("f%04d.png", false, ""));
}

TEST(MediaPlan, SoundIsCopiedOnlyWhereTheContainerTakesItAndTheSpanIsWhole) {
    struct Case {
        const char* ext;
        const char* codec;
        // False when only part of the movie is used. Copying moves whole packets and cannot cut
        // inside one, so the sound is then encoded anew even where the container would take it:
        // aac into mp4 is copied when whole, and becomes aac at 192k when not.
        bool whole;
        std::vector<std::string> args;
    } cases[] = {
        {"mp4", "aac", true, {"-c:a", "copy"}},
        {"mp4", "aac", false, {"-c:a", "aac", "-b:a", "192k"}},
        {"mp4", "pcm_s16le", true, {"-c:a", "aac", "-b:a", "192k"}},
        {"mkv", "pcm_s16le", true, {"-c:a", "copy"}},
        {"mkv", "aac", false, {"-c:a", "flac"}},
        {"webm", "aac", true, {"-c:a", "libopus", "-b:a", "160k"}},
        {"webm", "opus", true, {"-c:a", "copy"}},
        {"avi", "aac", true, {"-c:a", "pcm_s16le"}},
        {"mov", "pcm_s16le", true, {"-c:a", "copy"}},
        {"mov", "pcm_s24le", false, {"-c:a", "pcm_s16le"}},
    };
    for (const Case& c : cases) {
        SoundPlan s;
        s.codec = c.codec;
        s.wholeMovie = c.whole;
        EXPECT_EQ(AudioCodecArguments(c.ext, s), c.args) << c.ext << " " << c.codec;
    }
    // The answer is a text, empty when the container can hold sound, so callers test it for
    // emptiness.
    EXPECT_NE(SoundlessContainer("a.gif"), "");
    EXPECT_NE(SoundlessContainer("f%03d.png"), "");
    EXPECT_EQ(SoundlessContainer("a.mov"), "");
}

TEST(MediaPlan, EveryAudioTrackGetsItsOwnCodec) {
    SoundPlan s;
    s.wholeMovie = true;
    // With a list of tracks, each option carries its track's number. Without the :1, the 192k
    // would not be tied to the second track, the one that is encoded.
    s.trackCodecs = {"aac", "pcm_s16le"};
    EXPECT_EQ(AudioCodecArguments("mp4", s),
              (std::vector<std::string>{"-c:a:0", "copy", "-c:a:1", "aac", "-b:a:1", "192k"}));
}

TEST(MediaPlan, AStrayWordInTheEncoderOptionsIsFound) {
    // ffmpeg takes a bare word for another output file, so a stray one could overwrite something.
    // Finding it means knowing which options take a value: 23 belongs to -crf, but -an and
    // -noshortest take none, so the word after them is stray.
    struct Case {
        std::vector<std::string> words;
        const char* stray;
    } cases[] = {
        {{"-crf", "23", "-preset", "fast"}, ""},
        {{"-crf", "20", "victim.mp4"}, "victim.mp4"},
        {{"-an", "victim.mp4"}, "victim.mp4"},         // -an takes no value
        {{"-c:v", "libx264", "-noshortest", "x"}, "x"},
        {{"-metadata", "title=a b", "-b:a:0", "96k"}, ""},
        {{"out.mkv"}, "out.mkv"},
        {{"-x264-params", "keyint=60"}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(StrayEncoderWord(c.words), c.stray);
}

TEST(MediaPlan, DeepOrTransparentPicturesAreNamedOnce) {
    // Depth and alpha are judged separately, so yuva444p12le earns both pieces in one note. A
    // format nobody knows gives no note, not an error.
    struct Case {
        const char* format;
        const char* piece;  // "" for no note
    } cases[] = {
        {"yuv420p", ""}, {"bgr24", ""}, {"pal8", ""}, {"yuv420p10le", "10-bit colours"},
        {"argb", "an alpha channel"}, {"yuva444p12le", "12-bit colours and an alpha channel"}, {"nonsense", ""},
    };
    for (const Case& c : cases) {
        std::string note = PictureDepthNote("in.mov", c.format);
        // An empty piece demands an empty note; otherwise the piece need only occur somewhere in
        // it.
        if (!*c.piece) EXPECT_EQ(note, "") << c.format;
        else EXPECT_NE(note.find(c.piece), std::string::npos) << c.format << ": " << note;
    }
}

TEST(MediaPlan, VideoArgumentsKeepAspectAndMakeEvenSizesForHalvedChroma) {
    // Used for every call below without being cleared, so each call must replace its contents;
    // leftovers would break the check that -vf is absent and the exact comparison at the end.
    std::vector<std::string> a;
    std::string problem;
    ASSERT_TRUE(VideoCodecArguments("o.mp4", false, "4:3", false, &a, &problem));
    EXPECT_TRUE(Contains(a, "libx264"));
    EXPECT_TRUE(Contains(a, "yuv420p"));
    // Each side is rounded up to an even number, 161x121 becoming 162x122, because yuv420p keeps
    // one chroma sample for two pixels each way. The aspect's colon is written as a slash, since a
    // colon separates a filter's arguments.
    EXPECT_TRUE(Contains(a, "pad=ceil(iw/2)*2:ceil(ih/2)*2,setsar=4/3"));
    ASSERT_TRUE(VideoCodecArguments("o.mp4", true, "", false, &a, &problem));
    EXPECT_TRUE(Contains(a, "libx264rgb"));
    EXPECT_FALSE(Contains(a, "-vf"));  // nothing halves the chroma, nothing to pad
    ASSERT_TRUE(VideoCodecArguments("o.mkv", true, "", false, &a, &problem));
    EXPECT_TRUE(Contains(a, "ffv1"));
    ASSERT_TRUE(VideoCodecArguments("o.gif", false, "", false, &a, &problem));
    EXPECT_EQ(a.back(), "[v]");
    // A GIF picture is limited to a palette of 256 colours, so a lossless one is refused with a
    // reason.
    EXPECT_FALSE(VideoCodecArguments("o.gif", true, "", false, &a, &problem));
    EXPECT_NE(problem, "");
    ASSERT_TRUE(VideoCodecArguments("o.avi", false, "", true, &a, &problem));
    EXPECT_EQ(a, (std::vector<std::string>{"-map", "0:v:0", "-c:v", "rawvideo"}));
}

TEST(OutputCheck, AFileKeepsItsPromiseOnlyWithEveryFrameAndTheSound) {
    // The numbers agree with each other: 90 frames of 1/30 second make the 3.0 seconds promised.
    OutputPromise p;
    p.frames = 90;
    p.frameSeconds = 1.0 / 30;
    p.seconds = 3.0;
    p.sound = true;
    struct Case {
        int64_t frames;
        // In seconds, with -1 for a length that is not known; that alone breaks no promise. Half a
        // second too little picture (2.5) or too much sound (3.5) does, while 3.01 is within what
        // is allowed.
        double video, sound;
        bool hasSound;
        bool keeps;
    } cases[] = {
        {90, 3.0, 3.01, true, true},  {90, -1, -1, true, true},    // a container that says no durations
        {47, 1.57, 3.0, true, false}, {90, 2.5, 3.0, true, false}, {90, 3.0, 3.5, true, false},
        {90, 3.0, -1, false, false},
        {90, 3.0, 1.0, true, true},  // the input's sound ends early: kept, and said
    };
    for (const Case& c : cases) {
        OutputFacts f;
        f.frames = c.frames;
        f.videoSeconds = c.video;
        f.soundSeconds = c.sound;
        f.hasSound = c.hasSound;
        std::string problem, note;
        EXPECT_EQ(KeepsPromise(f, p, &problem, &note), c.keeps) << c.frames << " " << c.video << " " << c.sound;
        if (!c.keeps) {
            EXPECT_NE(problem, "");
        }
        // A note is due only when the file is kept and its sound is known to stop early, which
        // here means the 1.0 case; the -1 is shut out by the lower bound.
        EXPECT_EQ(!note.empty(), c.keeps && c.sound >= 0 && c.sound < 2.9) << c.sound;
    }
}

TEST(MediaPlan, SecondsOfFramesAtAnExactRate) {
    // 60 * 1001 / 30000 = 2.002, where a rate rounded to 29.97 would give 2.002002. Six decimals
    // are written even for zero.
    EXPECT_EQ(SecondsText(60, 30000, 1001), "2.002000");
    EXPECT_EQ(SecondsText(15, 30000, 1001), "0.500500");
    EXPECT_EQ(SecondsText(0, 25, 1), "0.000000");
}

}  // namespace
