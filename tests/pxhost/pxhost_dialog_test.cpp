// pxhost filling plug-ins' real dialogs from its options, headless under
// Wine's null graphics driver, as a batch run does: PXDLG (a plug-in of the
// tests that reports what its dialog wrote), PXFIX (the dialog helpers'
// fixture), PXDSV, PXGLD, PXCRP, PXLAY and PXPAN. Every movie made is
// compared with a model of the effect written here from its rules.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>

#include "movie_files.h"
#include "test_frames.h"

namespace {

// The build gives the test every plug-in it runs (PLUGINS of its
// px_add_test): one that is not there is a fault of the build.
#define REQUIRE_PLUGIN(file) ASSERT_TRUE(FileExists(PluginPath(file))) << file << " was not built"

// Gives the expected pixel at (x, y) in the form GetPixel returns. ExpectFrame calls it only
// before it returns, so a test's lambda may capture loop variables by reference.
typedef std::function<uint32_t(int32_t x, int32_t y)> PixelModel;

// Checks frame k of `got`: its size, and every pixel against the model.
void ExpectFrame(const TestMovie& got, size_t k, int32_t width, int32_t height, const PixelModel& model,
                 const std::string& what) {
    // A failed ASSERT leaves only this helper, not the test that called it: the frame is given up
    // and the caller goes on with the next one. The check must come first, because WholeFrame
    // takes frame k from `rows`.
    ASSERT_LT(k, got.rows.size()) << what;
    std::vector<uint8_t> dib = WholeFrame(got, k);
    ASSERT_EQ(DibWidthOf(dib.data()), width) << what;
    ASSERT_EQ(DibHeightOf(dib.data()), height) << what;
    // Differences are counted and reported once a frame; an EXPECT for each pixel would print up
    // to width * height failures for one shifted picture. The size checks above come first, so
    // that the loop stays within the picture.
    int wrong = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) wrong += GetPixel(dib.data(), x, y) != model(x, y);
    EXPECT_EQ(wrong, 0) << what << ": pixels differ in frame " << k;
}

// Builds the whole frame again for each pixel asked for, which is bearable only because the test
// movies are tiny: a 40 by 30 frame costs 1200 copies. The caller keeps x and y inside the frame,
// and the models below test their bounds before they call.
uint32_t PixelOf(const TestMovie& movie, size_t k, int32_t x, int32_t y) {
    std::vector<uint8_t> dib = WholeFrame(movie, k);
    return GetPixel(dib.data(), x, y);
}

// A refused dialog: one line with the words, exit 7, nothing written.
void ExpectRefused(const ProgramRun& run, const std::string& words, const std::string& output) {
    // These are EXPECTs throughout, so one bad refusal shows all its faults together. `output`
    // must not exist before the run: a movie left by an earlier successful run would fail the
    // check for the file below.
    EXPECT_EQ(run.exitCode, 7u) << run.err;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_TRUE(Contains(run.err, words)) << "wanted: " << words << "\ngot: " << run.err;
    EXPECT_TRUE(Contains(run.err, "nothing was run")) << run.err;
    EXPECT_FALSE(FileExists(output)) << output;
    EXPECT_FALSE(FileExists(output + ".pxhost-partial")) << output;
}

// pxhost with the plug-in on the inputs, writing `output`, with more
// options (movie options go to the last input).
ProgramRun RunOn(const char* plugin, const std::vector<std::string>& inputs, const std::string& output,
                 const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"-p", PluginPath(plugin)};
    // The order of `inputs` is the numbering that "#1" and "#2" refer to in the options, so the
    // tests depend on it being kept.
    for (const std::string& in : inputs) args.insert(args.end(), {"-i", in});
    // Tests with several cases write the same output again and again; --overwrite lets the later
    // runs replace the earlier movie.
    args.insert(args.end(), {"-o", output, "--overwrite"});
    // The options go last, after the final -i, which is what ties movie options such as
    // --selection and --current to the last input.
    args.insert(args.end(), options.begin(), options.end());
    return RunPxhost(args);
}

// A run that completed: the AVI it wrote, of `frames` frames.
::testing::AssertionResult MadeMovie(const ProgramRun& run, const std::string& output, size_t frames,
                                     TestMovie* got) {
    // The exit code has to be looked at before the file: the cases of a test share one output
    // path, so after a failed run the previous case's movie may still be there and would read
    // without error.
    if (run.exitCode != 0) return ::testing::AssertionFailure() << "exit code " << run.exitCode << ": " << run.err;
    if (!ReadAviByChunks(output, got)) return ::testing::AssertionFailure() << output << " is not an AVI file";
    // The count must match exactly. Callers rely on it and then index got->rows up to `frames`
    // without another check.
    if (got->rows.size() != frames)
        return ::testing::AssertionFailure() << got->rows.size() << " frames, not " << frames;
    return ::testing::AssertionSuccess();
}

// Puts --dialog-step before each step and keeps their order, which matters because one step can
// enable or disable what a later one needs. {"click:104", "text:101=4"} becomes four arguments; an
// empty list adds none.
std::vector<std::string> StepsOf(const std::vector<std::string>& steps) {
    std::vector<std::string> args;
    for (const std::string& s : steps) args.insert(args.end(), {"--dialog-step", s});
    return args;
}

// --- any plug-in: the generic steps, in PXDLG's dialog --------------------------

struct ChoiceCase {
    std::vector<std::string> steps;
    // 1 is the expected end for a dialog that was filled and confirmed, as PXDLG's report of its
    // values arrives as a line on standard error; 6 stands for a cancelled dialog.
    unsigned exitCode;
    std::vector<std::string> words;  // parts of standard error
    // The exact number of lines on standard error, so that an unexpected warning fails the case.
    // The colour dialog nobody answers has 2: the notice and then the report.
    int lines;
};

TEST(PxhostDialogSteps, EachKindOfStepReachesTheDialog) {
    std::string dir = FreshFolder("choice");
    // The list is sorted: b.avi (input 2) comes first and is its preset.
    WriteAviWithAviFile(dir + "\\s.avi", MakeTestMovie(4, 4, 24, 0, 2));
    WriteAviWithAviFile(dir + "\\b.avi", MakeTestMovie(4, 4, 24, 0, 2));
    // The full report of an untouched dialog. Cases whose steps should change nothing, such as a
    // lone "ok" or a cancelled colour, are held against all of it.
    const char* const presets = "number=7 movie=2 flag=0 colour=123456 choice=0";
    // The number starts at 7, so up*5 gives 12, while down*10 stops at the lower limit 1 instead
    // of reaching -3. "#2" is the second item of the sorted list, s.avi, reported as movie=1
    // because it is the first input. The colour is given as red, green, blue and reported in
    // reverse, FF8000 as 0080FF. The space that ends words like "number=1 " keeps them from
    // matching a longer number such as 12.
    const ChoiceCase cases[] = {
        {{}, 1, {presets}, 1},
        {{"ok"}, 1, {presets}, 1},
        {{"text:101=42", "select:103=s.avi", "click:104", "color:105=FF8000", "click:107"},
         1, {"number=42 movie=1 flag=1 colour=0080FF choice=1"}, 1},
        {{"select:103=#2"}, 1, {"movie=1 "}, 1},
        {{"scroll:102=up*5"}, 1, {"number=12 "}, 1},
        {{"scroll:102=down*10"}, 1, {"number=1 "}, 1},
        {{"color:105=cancel"}, 1, {presets}, 1},
        // A number that disables OK, and one that enables it again.
        {{"text:101=0", "text:101=5"}, 1, {"number=5 "}, 1},
        {{"click:105"}, 1, {"a colour dialog opened that no option answers; it was cancelled", presets}, 2},
        {{"cancel"}, 6, {"the dialog was cancelled"}, 1},
    };
    for (const ChoiceCase& c : cases) {
        std::string what = c.steps.empty() ? "no steps" : c.steps[0];
        // The inputs are given as s.avi, then b.avi, against their order in the sorted list; a
        // mix-up of list position and input number would therefore show in movie=.
        ProgramRun run = RunOn("PXDLG.PXE", {dir + "\\s.avi", dir + "\\b.avi"}, dir + "\\out.avi", StepsOf(c.steps));
        EXPECT_EQ(run.exitCode, c.exitCode) << what << ": " << run.err;
        EXPECT_EQ(CountLines(run.err), c.lines) << what << ": " << run.err;
        for (const std::string& w : c.words) EXPECT_TRUE(Contains(run.err, w)) << what << ": " << run.err;
    }
}

// A plug-in that asks in UTF-16 (DialogBoxParamW, MessageBoxW) is filled
// and heard the same way.
TEST(PxhostDialogSteps, WideDialogsAndMessageBoxesToo) {
    std::string dir = FreshFolder("choice-wide");
    WriteAviWithAviFile(dir + "\\s.avi", MakeTestMovie(4, 4, 24, 0, 2));
    // The variable is set in the test's own process and reaches the plug-in through the
    // environment that child processes inherit.
    SetEnvironmentVariableA("PXDLG_WIDE", "1");
    ProgramRun run = RunOn("PXDLG.PXE", {dir + "\\s.avi"}, dir + "\\out.avi", StepsOf({"text:101=42", "click:104"}));
    // A null value deletes the variable. Left set, it would turn the PXDLG runs of later tests in
    // this process wide as well.
    SetEnvironmentVariableA("PXDLG_WIDE", nullptr);
    EXPECT_EQ(run.exitCode, 1u) << run.err;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    // The title holds characters outside ASCII, so the match also checks that the wide text
    // reaches standard error in the encoding of this string. movie=1 is the only input, and flag=1
    // comes from click:104.
    EXPECT_TRUE(Contains(run.err, "pxhost: PXDLG 選択: number=42 movie=1 flag=1 ")) << run.err;
}

TEST(PxhostDialogSteps, AStepTheDialogDoesNotTakeStopsTheRunWithItsReason) {
    std::string dir = FreshFolder("choice-refused");
    WriteAviWithAviFile(dir + "\\s.avi", MakeTestMovie(4, 4, 24, 0, 2));
    struct Case {
        // Whether OK is enabled counts after the last step, not after each: "text:101=0" followed
        // by "text:101=5" passes in the test above, while here nothing enables OK again. With one
        // input the list has one item, so "#5" is past its end.
        std::vector<std::string> steps;
        const char* words;
    } cases[] = {
        // The edit takes two characters: "123" would silently become 12.
        {{"text:101=123"}, "--dialog-step text:101=123: the dialog's edit 101 took only \"12\" of it"},
        {{"text:101=0"}, "--dialog-step text:101=0: the dialog keeps OK disabled after it; OK stayed disabled"},
        // The step after which OK stays disabled is the one to blame.
        {{"click:104", "text:101=0", "click:107"}, "--dialog-step text:101=0: the dialog keeps OK disabled"},
        {{"click:108"}, "--dialog-step click:108: control 108 is disabled"},
        {{"click:150"}, "--dialog-step click:150: control 150 does not exist"},
        {{"select:103=zz.avi"}, "--dialog-step select:103=zz.avi: combo box 103 has no item 'zz.avi'"},
        {{"select:103=#5"}, "--dialog-step select:103=#5: combo box 103 has fewer than 5 items"},
    };
    // The cases can share one output path because none of them may write it; ExpectRefused checks
    // that after each run.
    for (const Case& c : cases) {
        ExpectRefused(RunOn("PXDLG.PXE", {dir + "\\s.avi"}, dir + "\\out.avi", StepsOf(c.steps)), c.words,
                      dir + "\\out.avi");
    }
}

// PXFIX: the dialog helpers of the framework, as our plug-ins use them.
TEST(PxhostDialogSteps, TheFrameworksDialogHelpersAreDrivenLikeAUsersHand) {
    std::string dir = FreshFolder("fixture");
    WriteAviWithAviFile(dir + "\\in.avi", MakeTestMovie(4, 4, 24, 0, 1));
    std::string in = dir + "\\in.avi", out = dir + "\\out.avi";
    // PXFIX confirms its dialog and makes no movie: pxhost says so.
    for (const std::vector<std::string>& steps :
         {std::vector<std::string>{}, {"scroll:111=down", "scroll:112=up"}, {"click:104", "text:101=4"}}) {
        // Exit code 1 together with this message shows that the steps were taken and the dialog
        // confirmed; a step that was refused would end in 7. The typed 4 still meets the rule low
        // <= high against the preset 5, whereas the 9 below breaks it.
        ProgramRun run = RunOn("PXFIX.PXE", {in}, out, StepsOf(steps));
        EXPECT_EQ(run.exitCode, 1u) << run.err;
        EXPECT_TRUE(Contains(run.err, "the plug-in reported success but made no movie")) << run.err;
    }
    // Its OK rule is low <= high (preset -3 and 5); the second choice
    // disables the high edit.
    ExpectRefused(RunOn("PXFIX.PXE", {in}, out, StepsOf({"text:101=9"})),
                  "--dialog-step text:101=9: the dialog keeps OK disabled after it", out);
    // The first step is accepted and disables edit 102, so the refusal must name the second step,
    // which then finds the edit disabled.
    ExpectRefused(RunOn("PXFIX.PXE", {in}, out, StepsOf({"click:104", "text:102=3"})),
                  "--dialog-step text:102=3: edit 102 is disabled", out);
}

// --- PXDSV ------------------------------------------------------------------

// Byte k of dissolve frame i of N between a and b.
uint8_t Dissolved(uint8_t a, uint8_t b, int64_t i, int64_t n) {
    // The weights n - i and i + 1 add up to n + 1, hence the divisor. With a = 0, b = 100 and n =
    // 4 the frames hold 20, 40, 60 and 80: neither end picture is repeated. With n = 1 the only
    // frame is the mean, rounded down.
    return static_cast<uint8_t>((a * (n - i) + b * (i + 1)) / (n + 1));
}

TEST(PxhostDissolve, TheFrameCountReachesTheDialog) {
    std::string dir = FreshFolder("dissolve");
    TestMovie source = MakeTestMovie(7, 5, 24, 0, 10);  // 7 wide: rows with filler
    WriteAviWithAviFile(dir + "\\in.avi", source);
    struct Case {
        std::vector<std::string> options;
        // Indexes of the two source frames that are blended. A selection uses its first and last
        // frame, 2 and 8 for "2-8"; --current 5 uses the frame before it and itself, 4 and 5.
        size_t a, b;
        int64_t frames;
    } cases[] = {
        {{"--selection", "2-8", "--frames", "4"}, 2, 8, 4},
        // No option: the dialog's own 1, between the first two frames.
        {{}, 0, 1, 1},
        {{"--current", "5", "--frames", "3"}, 4, 5, 3},
    };
    for (const Case& c : cases) {
        std::string out = dir + "\\out.avi";
        TestMovie got;
        // ASSERT rather than EXPECT: the loop below indexes got.rows by the frame count and must
        // not run when the movie is missing or short.
        ASSERT_TRUE(MadeMovie(RunOn("PXDSV.PXE", {dir + "\\in.avi"}, out, c.options), out,
                              static_cast<size_t>(c.frames), &got));
        for (int64_t i = 0; i < c.frames; ++i) {
            std::vector<uint8_t> expected(source.rows[c.a].size());
            // The model runs over the raw bytes of the frame instead of its pixels. Rows of 7
            // pixels take 21 bytes and are filled up to 24, so the filler has to follow the same
            // formula.
            for (size_t k = 0; k < expected.size(); ++k)
                expected[k] = Dissolved(source.rows[c.a][k], source.rows[c.b][k], i, c.frames);
            EXPECT_EQ(got.rows[static_cast<size_t>(i)], expected) << "frame " << i << " of " << c.frames;
        }
    }
}

TEST(PxhostDissolve, FrameCountsTheDialogRefusesAreReported) {
    std::string dir = FreshFolder("dissolve-refused");
    WriteAviWithAviFile(dir + "\\in.avi", MakeTestMovie(4, 4, 24, 0, 3));
    // 123456789 is cut to eight characters by the edit, which is still too
    // many frames.
    for (const char* frames : {"0", "-1", "10000000", "99999999", "123456789"}) {
        // The message must quote the count as it was typed, all nine digits of 123456789 too, and
        // not the eight characters that the edit kept.
        ExpectRefused(RunOn("PXDSV.PXE", {dir + "\\in.avi"}, dir + "\\out.avi", {"--frames", frames}),
                      std::string("pxhost: PXDSV: --frames ") + frames + ": the dialog accepts 1 to 9999999 frames",
                      dir + "\\out.avi");
    }
}

// --- PXGLD ------------------------------------------------------------------

TEST(PxhostMove, DirectionWindowAndFrameCountReachTheDialog) {
    REQUIRE_PLUGIN("PXGLD.PXE");
    std::string dir = FreshFolder("move");
    // The lambdas in the table use W and H without capturing them. That compiles only while both
    // are constants with constant initialisers and are used just for their values.
    const int32_t W = 40, H = 30;
    struct Case {
        uint16_t bits;
        std::vector<std::string> options;
        int32_t frames, width, height;
        // Left and top edge of the window in frame k, where n is the number of the last frame, so
        // that the last frame reaches the far end. Left to right gives 24 * k / 4 = 0, 6, 12, 18,
        // 24; bottom to top gives 20 * (2 - k) / 2 = 20, 10, 0. n is a divisor, so a case needs at
        // least two frames.
        std::function<int32_t(int32_t k, int32_t n)> left, top;
    } cases[] = {
        {24, {"--current", "3", "--move", "left-to-right", "--window", "16", "--frames", "5"}, 5, 16, H,
         [](int32_t k, int32_t n) { return (W - 16) * k / n; }, [](int32_t, int32_t) { return 0; }},
        {8, {"--current", "3", "--move", "bottom-to-top", "--window", "10", "--frames", "3"}, 3, W, 10,
         [](int32_t, int32_t) { return 0; }, [](int32_t k, int32_t n) { return (H - 10) * (n - k) / n; }},
        // Only a frame count: top to bottom, the window the whole frame.
        {24, {"--current", "3", "--frames", "2"}, 2, W, H, [](int32_t, int32_t) { return 0; },
         [](int32_t, int32_t) { return 0; }},
    };
    for (const Case& c : cases) {
        TestMovie source = MakeTestMovie(W, H, c.bits, 0, 5);
        WriteAviWithAviFile(dir + "\\in.avi", source);
        std::string out = dir + "\\out.avi";
        TestMovie got;
        ASSERT_TRUE(MadeMovie(RunOn("PXGLD.PXE", {dir + "\\in.avi"}, out, c.options), out,
                              static_cast<size_t>(c.frames), &got));
        // The first 40 bytes are the BITMAPINFOHEADER, which may differ because the window changes
        // the picture's size. What follows is the colour table, which must be carried over
        // unchanged in the 8-bit case.
        EXPECT_EQ(std::vector<uint8_t>(got.format.begin() + 40, got.format.end()),
                  std::vector<uint8_t>(source.format.begin() + 40, source.format.end()))
            << "the colour table";
        for (int32_t k = 0; k < c.frames; ++k) {
            int32_t left = c.left(k, c.frames - 1), top = c.top(k, c.frames - 1);
            // Every frame of the result is cut from source frame 3, the one --current names: the
            // window moves, the picture stands still.
            ExpectFrame(got, static_cast<size_t>(k), c.width, c.height,
                        [&](int32_t x, int32_t y) { return PixelOf(source, 3, left + x, top + y); },
                        std::to_string(c.bits) + " bits");
        }
    }
}

TEST(PxhostMove, ParametersTheDialogRefusesAreReported) {
    REQUIRE_PLUGIN("PXGLD.PXE");
    std::string dir = FreshFolder("move-refused");
    WriteAviWithAviFile(dir + "\\in.avi", MakeTestMovie(40, 30, 24, 0, 2));
    struct Case {
        // The movie is 40 by 30, so 41 and 31 are each one more than the side they are measured
        // against. Where no --move is given the direction is top to bottom, and the height is the
        // limit.
        std::vector<std::string> options;
        const char* words;
    } cases[] = {
        {{"--move", "left-to-right", "--window", "41"}, "--window 41: the window is from 1 to the frame's height (top-to-bottom, bottom-to-top) or width"},
        {{"--window", "31"}, "--window 31: the window is from 1 to the frame's height (top-to-bottom, bottom-to-top) or width"},
        {{"--frames", "1"}, "--frames 1: the dialog accepts 2 to 99999 frames"},
        {{"--window", "0"}, "--window 0: the window is from 1 to the frame's height"},
        // Five characters: 123456 would become 12345 frames.
        {{"--frames", "123456"}, "--frames 123456: the dialog's edit 103 took only \"12345\" of it"},
    };
    for (const Case& c : cases)
        ExpectRefused(RunOn("PXGLD.PXE", {dir + "\\in.avi"}, dir + "\\out.avi", c.options), c.words,
                      dir + "\\out.avi");
}

// --- PXCRP ------------------------------------------------------------------

TEST(PxhostCrop, RectangleAndBackgroundReachTheDialog) {
    REQUIRE_PLUGIN("PXCRP.PXE");
    std::string dir = FreshFolder("crop");
    const int32_t W = 20, H = 10;
    TestMovie source = MakeTestMovie(W, H, 24, 0, 3);
    WriteAviWithAviFile(dir + "\\in.avi", source);
    struct Case {
        std::vector<std::string> options;
        // All four edges belong to the rectangle, so its width is right - left + 1. Corner 3,2
        // with size 5x4 ends at 7,5, and -2 to 21 is 24 columns.
        int32_t left, top, right, bottom;
        uint32_t fill;  // the background's pixel: blue, green, red bytes
    } cases[] = {
        {{"--rect", "-2,-1,21,10", "--background", "FF0000"}, -2, -1, 21, 10, 0xFF0000},
        {{"--corner", "3,2", "--rect-size", "5x4"}, 3, 2, 7, 5, 0},
        // A rectangle wholly outside: all background.
        {{"--rect", "30,0,33,1", "--background", "123456"}, 30, 0, 33, 1, 0x123456},
    };
    for (const Case& c : cases) {
        std::string out = dir + "\\out.avi";
        TestMovie got;
        ASSERT_TRUE(MadeMovie(RunOn("PXCRP.PXE", {dir + "\\in.avi"}, out, c.options), out, source.rows.size(), &got));
        // The crop applies to the whole movie, so each source frame has its counterpart in the
        // result.
        for (size_t k = 0; k < source.rows.size(); ++k) {
            ExpectFrame(got, k, c.right - c.left + 1, c.bottom - c.top + 1,
                        [&](int32_t x, int32_t y) {
                            // Pixel (0, 0) of the result is (left, top) of the source. With left =
                            // -2 the first two columns fall on -2 and -1, and right = 21 adds
                            // columns 20 and 21 beyond the 20-wide frame; these take the
                            // background. The test for `inside` must come before PixelOf, which
                            // has no bounds of its own.
                            int32_t sx = c.left + x, sy = c.top + y;
                            bool inside = sx >= 0 && sx < W && sy >= 0 && sy < H;
                            return inside ? PixelOf(source, k, sx, sy) : c.fill;
                        },
                        c.options[1]);
        }
    }
}

TEST(PxhostCrop, ARectangleTheDialogRefusesIsReported) {
    REQUIRE_PLUGIN("PXCRP.PXE");
    std::string dir = FreshFolder("crop-refused");
    WriteAviWithAviFile(dir + "\\in.avi", MakeTestMovie(20, 10, 24, 0, 2));
    // Each entry is an option and its value, in that order, because the expected message is put
    // together from options[0] and options[1].
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--rect", "5,0,4,3"}, {"--corner", "30,0"}})
        ExpectRefused(RunOn("PXCRP.PXE", {dir + "\\in.avi"}, dir + "\\out.avi", options),
                      options[0] + " " + options[1] + ": the dialog accepts a rectangle whose left edge is not right",
                      dir + "\\out.avi");
}

// --- PXLAY ------------------------------------------------------------------

// Overlay frames with a key-coloured border, the key being pure green.
TestMovie KeyedOverlay(int32_t width, int32_t height, int frames) {
    TestMovie movie = MakeTestMovie(width, height, 24, 0, frames, 300);
    for (size_t k = 0; k < movie.rows.size(); ++k) {
        // SetPixel needs a complete DIB, while `rows` holds only the bits. The frame is therefore
        // built with its format in front, painted, and stored again without the first
        // format.size() bytes.
        std::vector<uint8_t> dib = WholeFrame(movie, k);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (x == 0 || y == 0 || x == width - 1 || y == height - 1) SetPixel(dib.data(), x, y, 0x00FF00);
        movie.rows[k].assign(dib.begin() + static_cast<ptrdiff_t>(movie.format.size()), dib.end());
    }
    return movie;
}

TEST(PxhostSuperimpose, MoviesPositionAndTransparentColourReachTheDialog) {
    REQUIRE_PLUGIN("PXLAY.PXE");
    std::string dir = FreshFolder("superimpose");
    const int32_t W = 30, H = 20, w = 8, h = 6;
    // Six frames against four, so that the overlay has to start again: frames 4 and 5 of the
    // result show overlay frames 0 and 1.
    TestMovie base = MakeTestMovie(W, H, 24, 0, 6), logo = KeyedOverlay(w, h, 4);
    WriteAviWithAviFile(dir + "\\base.avi", base);
    WriteAviWithAviFile(dir + "\\logo.avi", logo);
    // The cases name the movies by file name, by input number and by full path. The positions come
    // to 22,14 for right and bottom and to 11,7 for center and middle; y = -2 hides the overlay's
    // top two rows. Without a transparent colour the green border must be painted like any other
    // pixel.
    struct Case {
        std::vector<std::string> options;
        int32_t x, y;
        bool keyed;
    } cases[] = {
        {{"--base", "base.avi", "--overlay", "logo.avi", "--x", "right", "--y", "bottom", "--transparent", "00FF00"},
         W - w, H - h, true},
        {{"--base", "#1", "--overlay", "#2", "--x", "3", "--y", "-2"}, 3, -2, false},
        {{"--overlay", dir + "\\logo.avi", "--x", "center", "--y", "middle", "--transparent", "off"}, (W - w) / 2,
         (H - h) / 2, false},
    };
    for (const Case& c : cases) {
        std::string out = dir + "\\out.avi";
        TestMovie got;
        ASSERT_TRUE(MadeMovie(RunOn("PXLAY.PXE", {dir + "\\base.avi", dir + "\\logo.avi"}, out, c.options), out,
                              base.rows.size(), &got));
        for (size_t k = 0; k < base.rows.size(); ++k) {
            size_t j = k % logo.rows.size();  // the shorter overlay repeats
            ExpectFrame(got, k, W, H,
                        [&](int32_t x, int32_t y) {
                            // Turns a pixel of the base into one of the overlay. Outside the
                            // overlay the base shows, and that test has to precede the reading of
                            // `logo`, since ox and oy can be negative or too large there.
                            int32_t ox = x - c.x, oy = y - c.y;
                            if (ox < 0 || oy < 0 || ox >= w || oy >= h) return PixelOf(base, k, x, y);
                            uint32_t o = PixelOf(logo, j, ox, oy);
                            return c.keyed && o == 0x00FF00 ? PixelOf(base, k, x, y) : o;
                        },
                        c.options[1]);
        }
    }
}

TEST(PxhostSuperimpose, APositionOrMovieTheDialogRefusesIsReported) {
    REQUIRE_PLUGIN("PXLAY.PXE");
    std::string dir = FreshFolder("superimpose-refused");
    WriteAviWithAviFile(dir + "\\base.avi", MakeTestMovie(30, 20, 24, 0, 2));
    // 8 bits a pixel against the base's 24. It is this depth that keeps the movie out of the
    // overlay list, since a smaller size alone is accepted in the test above.
    WriteAviWithAviFile(dir + "\\grey.avi", MakeTestMovie(8, 6, 8, 0, 2));
    std::vector<std::string> inputs = {dir + "\\base.avi", dir + "\\grey.avi"};
    std::string out = dir + "\\out.avi";
    // x = W - 1 leaves one common column: too few.
    ExpectRefused(RunOn("PXLAY.PXE", inputs, out, {"--overlay", "base.avi", "--x", "29"}),
                  "--x 29: the dialog accepts a position at which the overlay shares at least two columns", out);
    ExpectRefused(RunOn("PXLAY.PXE", inputs, out, {"--overlay", "grey.avi"}),
                  "--overlay grey.avi: the dialog does not list this movie", out);
}

// Without --base and --overlay the second input is laid on the first,
// whatever their names.
TEST(PxhostSuperimpose, TheSecondInputIsLaidOnTheFirstUnlessSaidOtherwise) {
    REQUIRE_PLUGIN("PXLAY.PXE");
    std::string dir = FreshFolder("superimpose-defaults");
    const int32_t W = 12, H = 10, w = 5, h = 4;
    TestMovie base = MakeTestMovie(W, H, 24, 0, 3), over = MakeTestMovie(w, h, 24, 0, 2, 300);
    // "z-base" sorts after "a-over": the dialog alone would pick the overlay for both.
    WriteAviWithAviFile(dir + "\\z-base.avi", base);
    WriteAviWithAviFile(dir + "\\a-over.avi", over);
    std::string out = dir + "\\out.avi";
    TestMovie got;
    ASSERT_TRUE(MadeMovie(RunOn("PXLAY.PXE", {dir + "\\z-base.avi", dir + "\\a-over.avi"}, out), out,
                          base.rows.size(), &got));
    for (size_t k = 0; k < base.rows.size(); ++k)
        ExpectFrame(got, k, W, H,
                    [&](int32_t x, int32_t y) {
                        // The default position is the top left corner with no transparent colour,
                        // so the overlay covers x < 5 and y < 4 completely. With two overlay
                        // frames for three of the base, frame 2 shows overlay frame 0 again.
                        return x < w && y < h ? PixelOf(over, k % over.rows.size(), x, y) : PixelOf(base, k, x, y);
                    },
                    "the defaults");

    // A one-pixel overlay can share no two columns with the base: the same
    // refusal whatever the files are called.
    std::string refusals[2];
    // One name sorts before z-base.avi and the other after it, so the dialog's own presets would
    // differ between the two runs.
    const char* names[] = {"a-dot.avi", "zz-dot.avi"};
    for (int i = 0; i < 2; ++i) {
        WriteAviWithAviFile(dir + "\\" + names[i], MakeTestMovie(1, 1, 24, 0, 2));
        // Needs a path of its own: out.avi exists from the successful run above, and ExpectRefused
        // demands that its output does not.
        std::string refusedOut = dir + "\\refused.avi";
        ProgramRun run = RunOn("PXLAY.PXE", {dir + "\\z-base.avi", dir + "\\" + names[i]}, refusedOut);
        ExpectRefused(run, "--overlay #2 (the default): the dialog accepts a position at which the overlay shares",
                      refusedOut);
        refusals[i] = run.err;
    }
    // Compares the whole text, so neither a file name nor a difference in the reason may slip into
    // the message.
    EXPECT_EQ(refusals[0], refusals[1]);
}

// --- PXPAN ------------------------------------------------------------------

TEST(PxhostScroll, FrameCountAndDirectionsReachTheDialog) {
    REQUIRE_PLUGIN("PXPAN.PXE");
    std::string dir = FreshFolder("scroll");
    const int32_t W = 16, H = 10;
    TestMovie source = MakeTestMovie(W, H, 24, 0, 6);
    WriteAviWithAviFile(dir + "\\in.avi", source);
    struct Case {
        std::vector<std::string> options;
        int32_t frames;
        // Where the top left corner of the incoming picture stands in step i of n, counted from 1.
        // The divisor n + 1 keeps it short of its final place: right to left over 16 columns in 3
        // frames gives 12, 8, 4. The division is rounded before the subtraction, so top to bottom
        // over 10 rows in 2 frames gives 3 - 10 = -7 and 6 - 10 = -4. A direction that is not
        // given leaves 0.
        std::function<int32_t(int32_t i, int32_t n)> x, y;
    } cases[] = {
        {{"--frames", "3", "--horizontal", "right-to-left"}, 3, [](int32_t i, int32_t n) { return W - i * W / (n + 1); },
         [](int32_t, int32_t) { return 0; }},
        {{"--vertical", "top-to-bottom", "--frames", "2"}, 2, [](int32_t, int32_t) { return 0; },
         [](int32_t i, int32_t n) { return i * H / (n + 1) - H; }},
        {{"--horizontal", "left-to-right", "--vertical", "bottom-to-top"}, 1,
         [](int32_t i, int32_t n) { return i * W / (n + 1) - W; }, [](int32_t i, int32_t n) { return H - i * H / (n + 1); }},
    };
    for (const Case& c : cases) {
        std::string out = dir + "\\out.avi";
        // Fixes the two pictures: frame 0 lies still and frame 5 slides over it. The model below
        // reads exactly these two.
        std::vector<std::string> options = {"--selection", "0-5"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        TestMovie got;
        ASSERT_TRUE(MadeMovie(RunOn("PXPAN.PXE", {dir + "\\in.avi"}, out, options), out,
                              static_cast<size_t>(c.frames), &got));
        // The formulas count steps from 1 and the movie counts frames from 0, hence i - 1 below.
        // Step 0 would show the first picture alone and is not part of the result.
        for (int32_t i = 1; i <= c.frames; ++i) {
            int32_t bx = c.x(i, c.frames), by = c.y(i, c.frames);
            ExpectFrame(got, static_cast<size_t>(i - 1), W, H,
                        [&](int32_t x, int32_t y) {
                            // The offsets can be negative, when the picture enters from the left
                            // or the top, so both ends are tested on each axis before the incoming
                            // frame is read.
                            int32_t ox = x - bx, oy = y - by;
                            bool onB = ox >= 0 && oy >= 0 && ox < W && oy < H;
                            return onB ? PixelOf(source, 5, ox, oy) : PixelOf(source, 0, x, y);
                        },
                        c.options[0] + " " + c.options[1]);
        }
    }
}

TEST(PxhostScroll, ParametersTheDialogRefusesAreReported) {
    REQUIRE_PLUGIN("PXPAN.PXE");
    std::string dir = FreshFolder("scroll-refused");
    WriteAviWithAviFile(dir + "\\in.avi", MakeTestMovie(16, 10, 24, 0, 2));
    std::string in = dir + "\\in.avi", out = dir + "\\out.avi";
    // A frame count alone is not enough, as both directions start at none. The run without any
    // option, next, must give the same reason.
    ExpectRefused(RunOn("PXPAN.PXE", {in}, out, {"--frames", "3"}),
                  "the dialog needs a direction: give --horizontal or --vertical other than none", out);
    ExpectRefused(RunOn("PXPAN.PXE", {in}, out), "the dialog needs a direction", out);
    // 10000 also exceeds what a picture 16 wide allows, but the dialog's own limit of 9999 has to
    // be met first, so this is a refusal and not the plug-in's later message.
    ExpectRefused(RunOn("PXPAN.PXE", {in}, out, {"--frames", "10000", "--horizontal", "left-to-right"}),
                  "--frames 10000: the dialog accepts 1 to 9999 frames", out);
}

// What the dialog takes and the effect cannot do: the plug-in's own message,
// explained by its rule in the user's terms.
TEST(PxhostScroll, LimitsOfTheEffectAreNamedInTheUsersTerms) {
    REQUIRE_PLUGIN("PXPAN.PXE");
    std::string dir = FreshFolder("scroll-limits");
    WriteAviWithAviFile(dir + "\\in.avi", MakeTestMovie(16, 10, 24, 0, 2));
    WriteAviWithAviFile(dir + "\\one.avi", MakeTestMovie(16, 10, 24, 0, 1));
    std::string out = dir + "\\out.avi";
    struct Case {
        const char* input;
        // The counts are the smallest that fail: 16 frames for a width of 16 and 10 for a height
        // of 10, since the frames must be fewer than the pixels to cross.
        std::vector<std::string> options;
        const char* words;
    } cases[] = {
        {"in.avi", {"--frames", "16", "--horizontal", "left-to-right"},
         "the frames are limited by the picture's size: --frames must be less than its width with --horizontal"},
        {"in.avi", {"--frames", "10", "--vertical", "top-to-bottom"}, "less than its height with --vertical"},
        {"one.avi", {"--horizontal", "right-to-left"}, "PXPAN needs two frames"},
    };
    for (const Case& c : cases) {
        ProgramRun run = RunOn("PXPAN.PXE", {dir + "\\" + c.input}, out, c.options);
        // 1 and not the 7 of a refused dialog: the dialog accepted the values and the plug-in
        // itself failed afterwards. That is why ExpectRefused, which also wants "nothing was run",
        // does not fit here.
        EXPECT_EQ(run.exitCode, 1u) << run.err;
        EXPECT_TRUE(Contains(run.err, c.words)) << "wanted: " << c.words << "\ngot: " << run.err;
        EXPECT_FALSE(FileExists(out));
    }
}

}  // namespace
