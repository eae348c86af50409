// pxhost.exe run as a user runs it, on movie files the tests make
// themselves, with real plug-in DLLs: PXINV, and two plug-ins built for
// these tests (PXCPY copies frames whole in any depth; PXINF reports what
// the host shows it). Results are read back by the tests' own readers and
// compared with a computation of their own.
#include <gtest/gtest.h>

#include <string.h>

#include "avi_builder.h"
#include "movie_files.h"
#include "run_checks.h"
#include "test_frames.h"

namespace {

// PXINV takes 24-bit frames only, so the tests also feed it 8-bit movies when they need a run that
// fails inside the plug-in. PXCPY serves wherever the depth varies or the output must equal the
// input.
const char* const kNegative = "PXINV.PXE";
const char* const kCopy = "PXCPY.PXE";
const char* const kInfo = "PXINF.PXE";

// Picks both the writer in WriteMovie and the reader in ReadMovie. Each of them tests for AVI
// alone, so a value added here would be handled as a BMP folder until both are extended.
enum Container { AVI, BMP_FOLDER };

// One pixel format to try. The two numbers go to MakeTestMovie as they are, while the sample test
// has to express compression 3 as the option --bitfields.
struct DepthCase {
    uint16_t bits;
    uint32_t compression;  // 0 BI_RGB, 3 BI_BITFIELDS
};

// 16 and 32 bits are each tried with and without masks, so the name must tell those apart or a
// failure message would not say which case broke.
std::string CaseName(const DepthCase& c) {
    return std::to_string(c.bits) + (c.compression == 3 ? " bits with masks" : " bits");
}

// The picture fields that a host must keep: size, depth, compression, and
// the colour table or masks.
void ExpectSameFormat(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& got, const std::string& what) {
    // The comparisons below read the 40-byte header and form an iterator at byte 40, so a shorter
    // result must stop here. ASSERT leaves only this function: ExpectSameMovie still goes on to
    // compare the rows. The expected format is not checked and must itself hold at least 40 bytes.
    ASSERT_GE(got.size(), 40u) << what;
    EXPECT_EQ(DibWidthOf(got.data()), DibWidthOf(expected.data())) << what;
    EXPECT_EQ(DibHeightOf(got.data()), DibHeightOf(expected.data())) << what;
    EXPECT_EQ(DibBitsOf(got.data()), DibBitsOf(expected.data())) << what;
    // Bytes 16 to 19 of a BITMAPINFOHEADER are the compression. The later header fields, such as
    // the image size and the number of colours used, are left out of the comparison, so a writer
    // may fill them in its own way.
    EXPECT_EQ(memcmp(got.data() + 16, expected.data() + 16, 4), 0) << what << ": compression";
    // Comparing vectors also compares their lengths, so a table that was cut short or padded fails
    // as well as one with changed entries. For a format without table or masks both sides are
    // empty.
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 40, got.end()),
              std::vector<uint8_t>(expected.begin() + 40, expected.end()))
        << what << ": colour table or masks";
}

// Compares the stored rows byte for byte, filler included. That suits a copy in the same format;
// where only the picture has to agree, ExpectPixels is the looser check.
void ExpectSameMovie(const TestMovie& expected, const TestMovie& got, const std::string& what) {
    ExpectSameFormat(expected.format, got.format, what);
    // Must stop on a different count, since the loop indexes both lists with the same k.
    ASSERT_EQ(got.rows.size(), expected.rows.size()) << what;
    for (size_t k = 0; k < expected.rows.size(); ++k)
        EXPECT_EQ(got.rows[k], expected.rows[k]) << what << ": frame " << k;
}

// Every pixel of every frame as `expected(x, y, source pixel)` says, with
// the output in its own layout; the row filler is not looked at.
template <typename F>
void ExpectPixels(const TestMovie& source, const TestMovie& got, F expected, const std::string& what) {
    ASSERT_EQ(got.rows.size(), source.rows.size()) << what;
    for (size_t k = 0; k < source.rows.size(); ++k) {
        // Each frame is taken with its own header in front, so GetPixel finds depth and row length
        // for source and output separately and the two may be stored differently. Width and height
        // of the loops come from the source; the output's own size is not compared here.
        std::vector<uint8_t> s = WholeFrame(source, k), g = WholeFrame(got, k);
        // Wrong pixels are counted and reported once per frame. An expectation inside the loops
        // would print a line for each pixel of a frame that is wrong throughout.
        int wrong = 0;
        for (int32_t y = 0; y < DibHeightOf(s.data()); ++y)
            for (int32_t x = 0; x < DibWidthOf(s.data()); ++x)
                wrong += GetPixel(g.data(), x, y) != expected(GetPixel(s.data(), x, y));
        EXPECT_EQ(wrong, 0) << what << ": pixels differ in frame " << k;
    }
}

// The inversion also sets the unused top byte, which the mask clears so that the value can equal
// what GetPixel returns. Pure green 0x00FF00 inverts to 0xFFFF00FF and is masked to 0xFF00FF.
uint32_t Negative(uint32_t bgr) { return ~bgr & 0xFFFFFF; }

// Neither the output nor its partial file is there.
void ExpectNothingWritten(const std::string& output, const std::string& what = "") {
    EXPECT_FALSE(FileExists(output)) << what;
    // Output under way is looked for under the final name with this suffix, for example
    // out.avi.pxhost-partial. Checking the final name alone would miss a run that failed and left
    // its unfinished file behind.
    EXPECT_FALSE(FileExists(output + ".pxhost-partial")) << what;
}

// A run with one setting of the test plug-ins in pxhost's environment.
ProgramRun RunPxhostWith(const char* variable, const char* value, const std::vector<std::string>& args) {
    // The variable is set in the test process itself, from which pxhost gets its environment. It
    // has to be removed again after the run, which the null value does, or every later run in this
    // process would misbehave in the same way.
    SetEnvironmentVariableA(variable, value);
    ProgramRun run = RunPxhost(args);
    SetEnvironmentVariableA(variable, nullptr);
    return run;
}

// Returns false when the result cannot be read. Callers assert on it before they look at the
// movie.
bool ReadMovie(Container c, const std::string& path, TestMovie* movie) {
    return c == AVI ? ReadAviByChunks(path, movie) : ReadBmpFolder(path, movie);
}

// The path is a file for AVI and a folder for BMP_FOLDER, so callers must build the name to match
// the container.
void WriteMovie(Container c, const std::string& path, const TestMovie& movie) {
    if (c == AVI) WriteAviWithAviFile(path, movie);
    else WriteBmpFolder(path, movie);
}

// Compression 3 appears only with 16 and 32 bits, the two depths for which the BMP format defines
// colour masks.
const DepthCase kDepths[] = {{1, 0}, {4, 0}, {8, 0}, {16, 0}, {16, 3}, {24, 0}, {32, 0}, {32, 3}};

// --- movies of every depth ------------------------------------------------

TEST(PxhostMovies, CopiesEveryDepthThroughAviAndBmpFolders) {
    // Two inputs by two outputs by eight formats make 32 runs. The crossed pairs show that a
    // format survives the change of container and not merely a round trip through one.
    for (Container from : {AVI, BMP_FOLDER}) {
        for (Container to : {AVI, BMP_FOLDER}) {
            for (const DepthCase& depth : kDepths) {
                std::string what = CaseName(depth) + (from == AVI ? " from AVI" : " from BMP") +
                                   (to == AVI ? " to AVI" : " to BMP");
                // Taken anew for each case because the names inside repeat, and pxhost refuses an
                // output that already exists unless told to overwrite it.
                std::string dir = FreshFolder("depths");
                // 7 pixels wide: every depth has filler at the row ends.
                TestMovie source = MakeTestMovie(7, 5, depth.bits, depth.compression, 4);
                std::string in = dir + (from == AVI ? "\\in.avi" : "\\in");
                // The name alone tells pxhost the format: .avi asks for an AVI file, and the
                // trailing backslash marks a folder of BMP frames that does not exist yet.
                std::string out = dir + (to == AVI ? "\\out.avi" : "\\out\\");
                WriteMovie(from, in, source);
                ProgramRun run = RunPxhost({"--plugin", PluginPath(kCopy), "--input", in, "--output", out});
                // The program's own message is added to the failure text, since the exit code
                // alone would not tell what went wrong.
                ASSERT_EQ(run.exitCode, 0u) << what << "\n" << run.err;
                TestMovie result;
                ASSERT_TRUE(ReadMovie(to, to == AVI ? out : dir + "\\out", &result)) << what;
                ExpectSameMovie(source, result, what);
            }
        }
    }
}

TEST(PxhostMovies, NegativeOfTheSelectionFromEachContainer) {
    TestMovie source = MakeTestMovie(5, 3, 24, 0, 12);
    TestMovie selected = source;
    // A selection names its last frame, while an iterator range ends one past it. So 3-8 becomes
    // begin + 3 to begin + 9, which is six of the twelve frames.
    selected.rows.assign(source.rows.begin() + 3, source.rows.begin() + 9);  // frames 3 to 8
    for (Container c : {AVI, BMP_FOLDER}) {
        std::string dir = FreshFolder("negative");
        std::string in = dir + (c == AVI ? "\\in.avi" : "\\in");
        WriteMovie(c, in, source);
        // Uses the short forms -p, -i and -o, where the copying test above spells the same options
        // out.
        ProgramRun run = RunPxhost({"-p", PluginPath(kNegative), "-i", in, "--selection", "3-8", "-o",
                                    dir + (c == AVI ? "\\out.avi" : "\\out\\")});
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        TestMovie result;
        ASSERT_TRUE(ReadMovie(c, dir + (c == AVI ? "\\out.avi" : "\\out"), &result));
        // The expected movie holds only the selected frames, so the count check inside also fails
        // if the frames outside the selection were written too.
        ExpectPixels(selected, result, Negative, c == AVI ? "AVI" : "BMP folder");
    }
}

TEST(PxhostMovies, RawFramesThroughStandardInputAndOutput) {
    // The ffmpeg pipe: bgr24 rows from the top, no padding, both ways.
    std::string dir = FreshFolder("raw");
    // At 6 pixels a raw row is 18 bytes but a DIB row is 20, so padding that was not removed or
    // put back would shift the picture.
    TestMovie source = MakeTestMovie(6, 4, 24, 0, 5);
    WriteBytes(dir + "\\in.raw", RawFromMovie(source));
    // Raw bytes carry no header, so --size is what cuts the stream into frames: 6 x 4 x 3 is 72
    // bytes each, 360 for the five frames. The last argument is the file fed to standard input.
    ProgramRun run = RunPxhost({"-p", PluginPath(kNegative), "-i", "-", "--size", "6x4", "-o", "-"}, dir + "\\in.raw");
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    TestMovie result;
    // Standard output is taken whole as frame data. A message printed there instead of to standard
    // error would spoil the frames, so this also checks that the two streams are kept apart.
    ASSERT_TRUE(MovieFromRaw(std::vector<uint8_t>(run.out.begin(), run.out.end()), 6, 4, &result));
    ExpectPixels(source, result, Negative, "raw pipe");
}

TEST(PxhostMovies, RawInputKeepsAnyFrameForAPluginThatGoesBack) {
    // Frames from a pipe wait in a temporary file: PXINV fetches its first
    // frame twice, and a selection near the end needs the whole input read.
    std::string dir = FreshFolder("rawback");
    TestMovie source = MakeTestMovie(3, 2, 24, 0, 9);
    WriteBytes(dir + "\\in.raw", RawFromMovie(source));
    // Frames 7 and 8 are the last two of nine, so seven frames have to be read past before the
    // first one that the plug-in wants.
    ProgramRun run = RunPxhost({"-p", PluginPath(kCopy), "-i", "-", "--size", "3x2", "--selection", "7-8", "-o",
                                dir + "\\out.avi"},
                               dir + "\\in.raw");
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    TestMovie result, expected;
    ASSERT_TRUE(ReadAviByChunks(dir + "\\out.avi", &result));
    expected = source;
    // Only the rows are cut down; the copied format stays, as WholeFrame needs it to build each
    // frame.
    expected.rows.assign(source.rows.begin() + 7, source.rows.end());
    ExpectPixels(expected, result, [](uint32_t p) { return p; }, "frames 7 and 8");
}

TEST(PxhostMovies, AviToRawAndRawFileToBmp) {
    std::string dir = FreshFolder("convert");
    TestMovie source = MakeTestMovie(9, 2, 24, 0, 3);
    // Nine pixels give raw rows of 27 bytes against 28 in the AVI, so the conversion has to drop
    // one filler byte per row on the way out and add it again on the way back.
    WriteAviWithAviFile(dir + "\\in.avi", source);
    ProgramRun toRaw = RunPxhost({"-p", PluginPath(kCopy), "-i", dir + "\\in.avi", "-o", dir + "\\out.raw"});
    ASSERT_EQ(toRaw.exitCode, 0u) << toRaw.err;
    // Compared as whole files: three frames of 9 x 2 x 3 bytes, 162 in all, with nothing before,
    // between or after them.
    EXPECT_EQ(ReadBytes(dir + "\\out.raw"), RawFromMovie(source));

    // Takes the first run's output as its input, which is why a failure of that run has to end the
    // test. The file says nothing about its size, so --size is given again.
    ProgramRun toBmp =
        RunPxhost({"-p", PluginPath(kCopy), "-i", dir + "\\out.raw", "--size", "9x2", "-o", dir + "\\bmp\\"});
    ASSERT_EQ(toBmp.exitCode, 0u) << toBmp.err;
    TestMovie result;
    ASSERT_TRUE(ReadBmpFolder(dir + "\\bmp", &result));
    ExpectPixels(source, result, [](uint32_t p) { return p; }, "raw file to BMP");
}

// AVI layouts of other writers than AVIFile, built byte by byte: each
// frame comes out as the bytes of its chunk, rows repacked and turned.
TEST(PxhostMovies, AviLayoutsOfOtherWritersReadFrameForFrame) {
    std::string dir = FreshFolder("layouts");
    // Each case changes only the fields that its name speaks of; the others keep the defaults of
    // TestAviSpec.
    struct Case {
        const char* name;
        TestAviSpec spec;
    } cases[4];
    // Seven frames at three per part fall into parts of 3, 3 and 1, so the last part is not full.
    // The sound and the second video put chunks of other streams into the file, which must not be
    // taken for frames.
    cases[0].name = "OpenDML in three parts, with sound and a second video";
    cases[0].spec.frames = 7;
    cases[0].spec.index = TEST_INDEX_OPENDML;
    cases[0].spec.framesPerPart = 3;
    cases[0].spec.audio = true;
    cases[0].spec.secondVideo = true;
    cases[1].name = "rows from the top without padding, 7 pixels wide";
    cases[1].spec.width = 7;
    cases[1].spec.topDown = true;
    cases[1].spec.packedRows = true;
    // Nine pixels of 4 bits are 36 bits: the row ends in the middle of its fifth byte and is then
    // filled up to 8. Without an index the frames have to be found by walking the chunks, here
    // inside the 'rec ' lists.
    cases[2].name = "4 bits, no index, 'rec ' lists";
    cases[2].spec.bits = 4;
    cases[2].spec.width = 9;
    cases[2].spec.index = TEST_INDEX_NONE;
    cases[2].spec.records = true;
    cases[3].name = "16-bit bit fields, idx1 from the file's start";
    cases[3].spec.bits = 16;
    cases[3].spec.compression = 3;
    cases[3].spec.index = TEST_INDEX_IDX1_ABSOLUTE;
    int n = 0;
    for (const Case& c : cases) {
        std::vector<std::vector<uint8_t>> expected;
        // The two names are initialised in order, so n is raised only after both have used it:
        // in0.avi goes with out0.
        std::string in = dir + "\\in" + std::to_string(n) + ".avi", out = dir + "\\out" + std::to_string(n++) + "\\";
        // The builder returns the file and fills in the rows that each frame must have once it is
        // read, so the test needs no AVI reader of its own for the input.
        WriteBytes(in, BuildTestAvi(c.spec, &expected));
        ProgramRun run = RunPxhost({"-p", PluginPath(kCopy), "-i", in, "-o", out});
        ASSERT_EQ(run.exitCode, 0u) << c.name << ": " << run.err;
        // Comparing the two truth values checks both directions: the note must appear for the file
        // without an index and must be absent for those that have one.
        EXPECT_EQ(Contains(run.err, "found by walking"), c.spec.index == TEST_INDEX_NONE) << run.err;
        TestMovie got;
        ASSERT_TRUE(ReadBmpFolder(out, &got)) << c.name;
        ASSERT_EQ(got.rows.size(), expected.size()) << c.name;
        for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(got.rows[k], expected[k]) << c.name << ", frame " << k;
        // Bytes 8 to 11 of the header are the height, lowest byte first. A negative value would
        // mean rows stored from the top, so equality with the positive height also shows that the
        // top-down case was turned over.
        int32_t height = static_cast<int32_t>(got.format[8] | got.format[9] << 8 | got.format[10] << 16 |
                                              got.format[11] << 24);
        EXPECT_EQ(height, c.spec.height) << c.name;
    }
}

TEST(PxhostMovies, SampleMoviesOfEveryDepthMoveFromFrameToFrame) {
    for (const DepthCase& depth : kDepths) {
        std::string dir = FreshFolder("sample");
        // At 33 pixels the rows need filler in every depth but 32 bits. One bit, for instance,
        // takes 5 bytes for the pixels and 8 for the row.
        std::vector<std::string> args = {"--generate-sample", dir + "\\s.avi", "--size", "33x17", "--frames", "6",
                                         "--bits", std::to_string(depth.bits)};
        if (depth.compression == 3) args.push_back("--bitfields");
        ProgramRun run = RunPxhost(args);
        ASSERT_EQ(run.exitCode, 0u) << CaseName(depth) << "\n" << run.err;
        TestMovie sample;
        ASSERT_TRUE(ReadAviByChunks(dir + "\\s.avi", &sample)) << CaseName(depth);
        EXPECT_EQ(DibWidthOf(sample.format.data()), 33);
        EXPECT_EQ(DibHeightOf(sample.format.data()), 17);
        EXPECT_EQ(DibBitsOf(sample.format.data()), depth.bits);
        ASSERT_EQ(sample.rows.size(), 6u);
        // Only neighbours are compared, so the pattern may come round again later; what may not
        // happen is that the picture stands still from one frame to the next.
        for (size_t k = 1; k < sample.rows.size(); ++k)
            EXPECT_NE(sample.rows[k], sample.rows[k - 1]) << CaseName(depth) << ": frame " << k << " does not move";
    }
}

TEST(PxhostMovies, TheLogoTurnsOnItsKeyColour) {
    std::string dir = FreshFolder("logo");
    // No depth is given, so this runs on the sample's default format; GetPixel reads whatever
    // depth the header states.
    ProgramRun run = RunPxhost({"--generate-sample", dir + "\\logo.avi", "--pattern", "logo", "--size", "40x30",
                                "--frames", "8"});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    TestMovie logo;
    ASSERT_TRUE(ReadAviByChunks(dir + "\\logo.avi", &logo));
    ASSERT_EQ(logo.rows.size(), 8u);
    for (size_t k = 0; k < logo.rows.size(); ++k) {
        std::vector<uint8_t> dib = WholeFrame(logo, k);
        int keyed = 0;
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x) keyed += GetPixel(dib.data(), x, y) == 0x00FF00;
        // The ground is pure green (00FF00) around an emblem of other colours.
        EXPECT_EQ(GetPixel(dib.data(), 0, 0), 0x00FF00u) << "frame " << k;
        // With 1200 pixels the ground must cover more than 400 and fewer than 1200. The lower
        // limit leaves enough colour to key out, and the upper one fails a frame without any
        // emblem.
        EXPECT_GT(keyed, 40 * 30 / 3) << "frame " << k;
        EXPECT_LT(keyed, 40 * 30) << "frame " << k;
    }
    // Frame 4 lies half way through the eight, far enough from the first for the turn to show.
    EXPECT_NE(logo.rows[0], logo.rows[4]) << "the emblem turns";
}

// --- what the plug-in is shown ----------------------------------------------

TEST(PxhostContract, EachMovieWithItsNameRangeAndOptions) {
    std::string dir = FreshFolder("contract");
    // The movies differ in size, depth, number of frames and container, so a host that mixed up
    // their records would show it in nearly every field.
    TestMovie first = MakeTestMovie(8, 6, 24, 0, 10, 100), second = MakeTestMovie(4, 4, 8, 0, 3, 200);
    WriteAviWithAviFile(dir + "\\first.avi", first);
    // Numbered from 5, so the second movie's range does not start at 0. Its rows are still indexed
    // from 0 in the test: rows[0] is frame 5.
    WriteBmpFolder(dir + "\\second", second, 5);  // frames 5 to 7
    // Options belong to the input before them. Those between the two inputs describe first.avi,
    // and --name describes the folder.
    ProgramRun run = RunPxhost({"-p", PluginPath(kInfo), "-i", dir + "\\first.avi", "--current", "4", "--selection",
                                "2-6", "--area", "1,2,5,4", "-i", dir + "\\second", "--name", "zweite", "-o",
                                dir + "\\out.avi"});
    // PXINF delivers its report as a plug-in message, which pxhost prints as one line and counts
    // as a failed run. Exit code 1 is therefore the expected end here.
    EXPECT_EQ(run.exitCode, 1u) << "a message box is a failure";
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    // The 32-bit FNV-1a hash of a frame's rows, as eight upper-case hex digits, the form in which
    // PXINF reports them. Over no bytes at all it stays at its start value 2166136261, or
    // 811C9DC5, which is the table value expected below for 24-bit frames without a colour table.
    auto rows = [](const TestMovie& m, size_t k) {
        uint32_t h = 2166136261u;
        for (uint8_t b : m.rows[k]) h = (h ^ b) * 16777619u;
        char text[16];
        snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(h));
        return std::string(text);
    };
    EXPECT_TRUE(Contains(run.err, "pxhost: PXINF: current=1 ")) << run.err;
    // The rows are those of frame 2, where the selection starts, and not of the current frame 4.
    // First-movie values left at their defaults would not match, as each option was given a value
    // of its own.
    EXPECT_TRUE(Contains(run.err, "[movie 1 flags=31 name=first.avi range=0-9 current=4 selection=2-6 area=1,2,5,4 "
                                  "frame=8x6 bits=24 compression=0 clrused=0 table=811C9DC5 rows=" + rows(first, 2)))
        << run.err;
    // Without options the current frame, selection and area are all reported as 0, even though
    // this movie's frames start at 5.
    EXPECT_TRUE(Contains(run.err, "[movie 2 flags=3 name=zweite range=5-7 current=0 selection=0-0 area=0,0,0,0 "
                                  "frame=4x4 bits=8 compression=0 clrused=0 "))
        << run.err;
    // The closing bracket ties the hash to the end of a movie's entry. Index 0 stands for frame 5,
    // the first of the range.
    EXPECT_TRUE(Contains(run.err, "rows=" + rows(second, 0) + "]")) << run.err;
    EXPECT_TRUE(Contains(run.err, "held=same")) << run.err;
    // The name is reported with its length in bytes in front, so a cut or a stray character at the
    // end would be noticed.
    EXPECT_TRUE(Contains(run.err, "newname=" + std::to_string((dir + "\\out.avi").size()) + ":" + dir + "\\out.avi"))
        << run.err;
    ExpectNothingWritten(dir + "\\out.avi");
}

TEST(PxhostContract, ProgressLinesFollowReportProgress) {
    std::string dir = FreshFolder("progress");
    WriteAviWithAviFile(dir + "\\in.avi", MakeTestMovie(2, 2, 24, 0, 14));
    // Three frames give 0/3, 1/3 and 2/3, rounded down to 0, 33 and 66 percent. The count runs
    // over the selection: measured against the whole movie, frame 10 of 14 would already stand at
    // 71.
    ProgramRun run = RunPxhost({"-p", PluginPath(kNegative), "-i", dir + "\\in.avi", "--selection", "10-12",
                                "--progress", "lines", "-o", dir + "\\out.avi"});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_TRUE(Contains(run.err, "pxhost: progress 0%\npxhost: progress 33%\npxhost: progress 66%\n")) << run.err;
}

// --- messages, encodings and exit codes -------------------------------------

TEST(PxhostMessages, PluginMessageIsOneLineInTheAskedEncoding) {
    std::string dir = FreshFolder("messages");
    // Eight-bit frames are what makes PXINV refuse the run with its Japanese message.
    WriteAviWithAviFile(dir + "\\in.avi", MakeTestMovie(4, 4, 8, 0, 2));
    // A null encoding leaves the option out, so that case checks the default, which is expected to
    // give the same text as utf8.
    struct Case {
        const char* encoding;
        std::string expected;
    } cases[] = {
        {nullptr, "pxhost: PXINV: 色数が不正です (the number of colours is wrong: the frames must have 24 bits per pixel)\n"},
        {"utf8", "pxhost: PXINV: 色数が不正です"},
        // The same text in code page 932, as the plug-in wrote it.
        {"cp932", "pxhost: PXINV: \x90\x46\x90\x94\x82\xAA\x95\x73\x90\xB3\x82\xC5\x82\xB7 ("},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-p", PluginPath(kNegative), "-i", dir + "\\in.avi", "-o", dir + "\\out.avi"};
        if (c.encoding) args.insert(args.end(), {"--encoding", c.encoding});
        ProgramRun run = RunPxhost(args);
        EXPECT_EQ(run.exitCode, 1u) << run.err;
        // The translation in brackets has to stand on the same line as the plug-in's own words.
        EXPECT_EQ(CountLines(run.err), 1) << run.err;
        EXPECT_TRUE(Contains(run.err, c.expected)) << (c.encoding ? c.encoding : "default") << ": " << run.err;
        ExpectNothingWritten(dir + "\\out.avi");
    }
}

TEST(PxhostMessages, AFrameBeyondTheMovieStopsTheRunAndKeepPartialKeepsWhatWasWritten) {
    std::string dir = FreshFolder("beyond");
    TestMovie source = MakeTestMovie(4, 2, 24, 0, 10);
    WriteAviWithAviFile(dir + "\\in.avi", source);
    // Frames 8 and 9, then three more that the movie lacks.
    std::vector<std::string> args = {"-p", PluginPath(kCopy), "-i", dir + "\\in.avi", "--selection", "8-9"};
    std::vector<std::string> removed = args, kept = args;
    removed.insert(removed.end(), {"-o", dir + "\\removed.avi"});
    kept.insert(kept.end(), {"-o", dir + "\\kept.avi", "--keep-partial"});

    ProgramRun run = RunPxhostWith("PXCPY_BEYOND", "3", removed);
    EXPECT_EQ(run.exitCode, 1u) << run.err;
    // The selection ends at 9, so the first frame asked for beyond it is 10. The host's own line
    // comes in addition to the message that PXCPY shows when it gets no frame.
    EXPECT_TRUE(Contains(run.err, "in.avi: the plug-in asked for frame 10; the movie has frames 0 to 9\n")) << run.err;
    EXPECT_TRUE(Contains(run.err, "pxhost: PXCPY: 映像のｲﾒｰｼﾞを取得できません")) << run.err;
    EXPECT_TRUE(Contains(run.err, "nothing was written to")) << run.err;
    ExpectNothingWritten(dir + "\\removed.avi");

    run = RunPxhostWith("PXCPY_BEYOND", "3", kept);
    // Keeping the partial file does not turn the run into a success; the exit code stays 1.
    EXPECT_EQ(run.exitCode, 1u) << run.err;
    TestMovie result, expected = source;
    ASSERT_TRUE(ReadAviByChunks(dir + "\\kept.avi", &result)) << run.err;
    expected.rows.assign(source.rows.begin() + 8, source.rows.end());
    // The count check inside matters here: the file must hold exactly the two frames written
    // before the failure, with no empty or repeated one for the frames that were refused.
    ExpectPixels(expected, result, [](uint32_t bgr) { return bgr; }, "frames 8 and 9");
}

// Movie options that no editor could give: a frame, selection or area
// outside the movie, or backwards. One line naming the option, exit 2,
// nothing run and nothing written.
TEST(PxhostMessages, MovieOptionsOutsideTheMovieAreRefusedBeforeTheRun) {
    std::string dir = FreshFolder("outside");
    WriteAviWithAviFile(dir + "\\in.avi", MakeTestMovie(6, 4, 24, 0, 10));
    // Three frames numbered 7 to 9, so the limits must come from the movie's own numbering. Frame
    // 6 would be valid if frames were merely counted from 0 to 9.
    WriteBmpFolder(dir + "\\from7", MakeTestMovie(6, 4, 8, 0, 3), 7);
    struct Case {
        const char* input;
        std::vector<std::string> options;
        const char* expected;
    };
    // Most values miss by one: frame 10 where the last is 9, frame 6 where the first is 7, right
    // edge 6 where a 6-pixel picture ends at 5. In "-1-3" the first minus is a sign and the second
    // the separator.
    const Case cases[] = {
        {"in.avi", {"--selection", "8-12"}, "in.avi: --selection 8-12 reaches beyond the movie; the movie has frames 0 to 9"},
        {"in.avi", {"--selection", "-1-3"}, "--selection -1-3 reaches beyond the movie"},
        {"in.avi", {"--selection", "5-2"}, "--selection 5-2: FIRST-LAST with FIRST not above LAST"},
        {"in.avi", {"--current", "10"}, "in.avi: --current 10 is not a frame of the movie; the movie has frames 0 to 9"},
        {"from7", {"--current", "6"}, "from7: --current 6 is not a frame of the movie; the movie has frames 7 to 9"},
        {"from7", {"--selection", "7-10"}, "--selection 7-10 reaches beyond the movie; the movie has frames 7 to 9"},
        {"in.avi", {"--area", "0,0,6,3"}, "in.avi: --area 0,0,6,3 reaches beyond the picture; the frames are 6x4"},
        {"in.avi", {"--area", "-1,0,2,2"}, "--area -1,0,2,2 reaches beyond the picture"},
        {"in.avi", {"--area", "3,0,2,2"}, "--area 3,0,2,2: LEFT,TOP,RIGHT,BOTTOM with LEFT not right of RIGHT"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-p", PluginPath(kCopy), "-i", dir + "\\" + c.input};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-o", dir + "\\out.avi"});
        ProgramRun run = RunPxhost(args);
        EXPECT_EQ(run.exitCode, 2u) << c.expected << "\n" << run.err;
        EXPECT_EQ(CountLines(run.err), 1) << run.err;
        EXPECT_TRUE(Contains(run.err, c.expected)) << "wanted: " << c.expected << "\ngot: " << run.err;
        // Checked after each case, which also lets all of them share one output name: a leftover
        // file would otherwise change the answer of the next run.
        ExpectNothingWritten(dir + "\\out.avi", c.expected);
    }
    // The edges themselves are frames and pixels of the movie.
    ProgramRun run = RunPxhost({"-p", PluginPath(kCopy), "-i", dir + "\\from7", "--current", "9", "--selection", "7-9",
                                "--area", "0,0,5,3", "-o", dir + "\\out.avi"});
    // Last frame and bottom right pixel are both included in their ranges: 9 in frames 7 to 9, and
    // 5,3 in a picture of 6x4.
    EXPECT_EQ(run.exitCode, 0u) << run.err;
}

TEST(PxhostMessages, CommandLineMistakesExitWithTwo) {
    // The test makes none of these movies. A missing input would give exit code 3 and a missing
    // plug-in 4, so a 2 shows that the command line is judged before any file is opened.
    const std::vector<std::string> cases[] = {
        {"--frobnicate"},
        {"-p", "PXINV.PXE"},
        {"-p", "PXINV.PXE", "-i", "a.avi"},
        {"-p", "PXINV.PXE", "--current", "3", "-i", "a.avi", "-o", "b.avi"},
        {"-p", "PXINV.PXE", "-i", "a.avi", "--selection", "x-y", "-o", "b.avi"},
        {"-p", "PXINV.PXE", "-i", "-", "-o", "b.avi"},
        {"-p", "PXINV.PXE", "-i", "a.avi", "--frames", "3", "-o", "b.avi"},
        {"-p", "PXGLD.PXE", "-i", "a.avi", "--move", "sideways", "-o", "b.avi"},
        {"-p", "OTHER.PXE", "-i", "a.avi", "--dialog-step", "wiggle:3", "-o", "b.avi"},
        // The tests' Wine has the null graphics driver: no one could see it.
        {"-p", "OTHER.PXE", "-i", "a.avi", "-o", "b.avi", "--show-dialog"},
    };
    // Only the last argument labels a failure; the program's message tells the cases with the same
    // ending apart.
    for (const std::vector<std::string>& args : cases) {
        ProgramRun run = RunPxhost(args);
        EXPECT_EQ(run.exitCode, 2u) << args.back() << ": " << run.err;
        EXPECT_EQ(CountLines(run.err), 1) << run.err;
    }
}

TEST(PxhostMessages, HelpListsPluginsExamplesAndExitCodes) {
    ProgramRun run = RunPxhost({"--help"});
    ASSERT_EQ(run.exitCode, 0u);
    // Looks for each word anywhere in the text, so the help may be reordered freely. The last
    // entry is an exit code with its spaces, because a bare 8 could match in many other places.
    for (const char* part : {"--plugin", "--input", "--selection", "--area", "--current", "--size", "--output",
                             "--keep-partial", "--frames", "--move", "--window", "--rect", "--background", "--base",
                             "--overlay", "--transparent", "--horizontal", "--vertical", "--dialog-step",
                             "--generate-sample", "--pattern", "--corner", "PXINV.PXE", "PXDSV.PXE", "PXGLD.PXE", "PXCRP.PXE", "PXLAY.PXE",
                             "PXPAN.PXE", "Exit codes", "  8  "})
        EXPECT_TRUE(Contains(run.out, part)) << part;
}

// --- broken inputs, plug-ins and outputs -------------------------------------

struct BrokenCase {
    // Joined to the test's folder to form the input path; it may name a file or a folder.
    const char* name;
    unsigned exitCode;
    std::vector<std::string> extra;    // options after the input
    const char* words;                 // part of the one line
};

TEST(PxhostBroken, EachBrokenInputIsOneLineNamingTheFile) {
    std::string dir = FreshFolder("broken");
    TestMovie good = MakeTestMovie(6, 4, 24, 0, 4);
    WriteAviWithAviFile(dir + "\\good.avi", good);
    std::vector<uint8_t> avi = ReadBytes(dir + "\\good.avi");
    // Keeps the first 60 percent of the bytes. The headers still announce the full length, and
    // that contradiction is what marks the file as truncated.
    WriteBytes(dir + "\\truncated.avi", std::vector<uint8_t>(avi.begin(), avi.begin() + avi.size() * 6 / 10));
    // Found by searching the raw bytes for the chunk's name, which relies on the name being there
    // and on the pixels of this test movie not containing it earlier.
    size_t index = std::string(avi.begin(), avi.end()).find("idx1");
    std::vector<uint8_t> unindexed(avi.begin(), avi.begin() + static_cast<ptrdiff_t>(index));
    // The RIFF size counts what follows its own 8 bytes of name and length: a file cut at byte
    // 1000 must say 992. With the old size it would look truncated, which is a different case.
    uint32_t riffSize = static_cast<uint32_t>(index - 8);  // a whole file that lost only its index
    memcpy(&unindexed[4], &riffSize, 4);
    WriteBytes(dir + "\\unindexed.avi", unindexed);
    WriteAviWithAviFile(dir + "\\compressed.avi", good, 0x47504A4D);  // 'MJPG'
    WriteBytes(dir + "\\text.avi", std::vector<uint8_t>(100, 'x'));
    TestMovie gap = good;
    WriteBmpFolder(dir + "\\gap", gap);
    // Frames 0 to 3 were written, so this leaves a hole in the middle. A missing last frame could
    // not be told from a shorter movie.
    DeleteFileA((dir + "\\gap\\frame_0002.bmp").c_str());
    WriteBmpFolder(dir + "\\mixed", good);
    // The odd frame is given number 4, directly after 0 to 3. The numbering stays unbroken, so
    // only the width, 5 instead of 6, is wrong.
    WriteBmpFolder(dir + "\\mixed", MakeTestMovie(5, 4, 24, 0, 1), 4);
    CreateDirectoryA((dir + "\\empty").c_str(), nullptr);
    std::vector<uint8_t> raw = RawFromMovie(good);
    // Four frames of 72 bytes are 288. Five fewer leave three whole frames and 67 bytes of the
    // fourth.
    raw.resize(raw.size() - 5);
    WriteBytes(dir + "\\short.raw", raw);

    // good.raw is never written and has no --size either; the missing file is what must be
    // reported.
    const BrokenCase cases[] = {
        {"missing.avi", 3, {}, "missing.avi: no such file"},
        {"truncated.avi", 3, {}, "truncated.avi: truncated"},
        {"compressed.avi", 3, {}, "compressed.avi: compressed video ('MJPG')"},
        {"text.avi", 3, {}, "text.avi: not an AVI file"},
        {"gap", 3, {}, "gap: frame 2 is missing"},
        {"mixed", 3, {}, "mixed: frames of mixed sizes"},
        {"empty", 3, {}, "empty: the folder holds no .bmp files"},
        {"short.raw", 3, {"--size", "6x4"}, "short.raw: truncated"},
        {"good.raw", 3, {}, "good.raw: no such file"},
    };
    for (const BrokenCase& c : cases) {
        std::vector<std::string> args = {"-p", PluginPath(kNegative), "-i", dir + "\\" + c.name};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.insert(args.end(), {"-o", dir + "\\out.avi"});
        ProgramRun run = RunPxhost(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
        EXPECT_EQ(CountLines(run.err), 1) << c.name << ": " << run.err;
        EXPECT_TRUE(Contains(run.err, c.words)) << c.name << ": " << run.err;
        ExpectNothingWritten(dir + "\\out.avi", c.name);
    }
    // A file that lost only its index is read by walking its frame list,
    // and pxhost says so.
    ProgramRun run = RunPxhost({"-p", PluginPath(kCopy), "-i", dir + "\\unindexed.avi", "-o", dir + "\\walked.avi"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_TRUE(Contains(run.err, "unindexed.avi: it has no index (idx1); its frames were found by walking")) << run.err;
    TestMovie walked;
    ASSERT_TRUE(ReadAviByChunks(dir + "\\walked.avi", &walked));
    // Compared byte for byte, so walking must find the same four frames in the same order as the
    // index would have given.
    ExpectSameMovie(good, walked, "unindexed.avi");
}

TEST(PxhostBroken, FilesThatAreNotPluginsAreRefusedByName) {
    std::string dir = FreshFolder("plugins");
    WriteAviWithAviFile(dir + "\\in.avi", MakeTestMovie(2, 2, 24, 0, 1));
    // A Windows DLL starts with the letters MZ; this file holds only M, so the loader turns it
    // down.
    WriteBytes(dir + "\\JUNK.PXE", std::vector<uint8_t>(2000, 'M'));
    struct Case {
        std::string plugin;
        const char* words;
    } cases[] = {
        {dir + "\\NONE.PXE", "NONE.PXE: no such file"},
        {dir + "\\JUNK.PXE", "JUNK.PXE: cannot be loaded as a plug-in (not a 32-bit Windows DLL)"},
        {PluginPath("NOTPX.PXE"), "NOTPX.PXE: not a plug-in of this interface (missing export GetEMName "
                                  "GetEMCopyRight EffectMovie)"},
    };
    for (const Case& c : cases) {
        ProgramRun run = RunPxhost({"-p", c.plugin, "-i", dir + "\\in.avi", "-o", dir + "\\out.avi"});
        // A bad plug-in has its own code, 4, so a script can tell it from a bad input, which gives
        // 3. The input here is good, so nothing else can be the cause.
        EXPECT_EQ(run.exitCode, 4u) << run.err;
        EXPECT_EQ(CountLines(run.err), 1) << run.err;
        EXPECT_TRUE(Contains(run.err, c.words)) << run.err;
        ExpectNothingWritten(dir + "\\out.avi");
    }
}

TEST(PxhostBroken, OutputsThatCannotBeWrittenAreRefusedBeforeTheRun) {
    std::string dir = FreshFolder("outputs");
    WriteAviWithAviFile(dir + "\\in.avi", MakeTestMovie(4, 2, 24, 0, 2));
    WriteAviWithAviFile(dir + "\\in8.avi", MakeTestMovie(4, 2, 8, 0, 2));
    WriteBytes(dir + "\\taken.avi", {1, 2, 3});
    // Folders that --overwrite must not take for an earlier output of frames:
    // one that holds the input, one with a file and a folder of the user's.
    CreateDirectoryA((dir + "\\movies").c_str(), nullptr);
    WriteAviWithAviFile(dir + "\\movies\\in.avi", MakeTestMovie(4, 2, 24, 0, 2));
    // A folder of valid frames at first; the photos folder added below is what must keep
    // --overwrite from replacing it.
    WriteBmpFolder(dir + "\\mine", MakeTestMovie(4, 2, 24, 0, 2));
    CreateDirectoryA((dir + "\\mine\\photos").c_str(), nullptr);
    WriteBytes(dir + "\\mine\\photos\\notes.txt", {4, 5});
    // Another name of the same file.
    CreateHardLinkA((dir + "\\linked.avi").c_str(), (dir + "\\in.avi").c_str(), nullptr);
    struct Case {
        std::string input;
        std::string output;
        const char* words;
        // Defaults to false so that the cases without it can leave out the fourth value.
        bool overwrite = false;
    } cases[] = {
        {"in.avi", dir + "\\no such folder\\out.avi", "out.avi: cannot be written (no such folder)"},
        {"in.avi", dir + "\\taken.avi", "taken.avi: already exists (--overwrite replaces it)"},
        {"in.avi", dir + "\\in.avi", "in.avi: is also an input"},
        {"linked.avi", dir + "\\in.avi", "in.avi: is also an input", true},
        {"in.avi", dir + "\\out.mp4", "out.mp4: the name does not tell the format"},
        {"in8.avi", dir + "\\out.raw", "out.raw: raw output takes 24-bit frames"},
        {"movies\\in.avi", dir + "\\movies\\", "movies\\: holds in.avi, not only BMP frames; --overwrite replaces a "
         "folder of BMP frames only", true},
        {"in.avi", dir + "\\mine", "mine: holds photos, not only BMP frames", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-p", PluginPath(kCopy), "-i", dir + "\\" + c.input, "-o", c.output};
        if (c.overwrite) args.push_back("--overwrite");
        ProgramRun run = RunPxhost(args);
        // Exit code 5 covers all refusals of an output, whether for its place, its name, its
        // format or what it would replace; the words tell them apart.
        EXPECT_EQ(run.exitCode, 5u) << c.output << ": " << run.err;
        EXPECT_TRUE(Contains(run.err, c.words)) << c.output << ": " << run.err;
    }
    // A right message is not enough: the files that a careless overwrite would have destroyed must
    // still be there with their contents.
    EXPECT_EQ(ReadBytes(dir + "\\taken.avi"), (std::vector<uint8_t>{1, 2, 3}));
    TestMovie input;
    EXPECT_TRUE(ReadAviByChunks(dir + "\\movies\\in.avi", &input));
    EXPECT_EQ(ReadBytes(dir + "\\mine\\photos\\notes.txt"), (std::vector<uint8_t>{4, 5}));
    ExpectNothingWritten(dir + "\\out.raw");
}

// Names as users give them: spaces, Japanese with half-width katakana (in
// the code page 932 bytes that Windows' ANSI functions take here) work;
// a character the ANSI code page lacks is refused rather than turned into
// another name.
TEST(PxhostBroken, NamesWithSpacesAndJapaneseWorkOthersOutsideTheCodePageAreRefused) {
    std::string dir = FreshFolder("names");
    TestMovie source = MakeTestMovie(3, 2, 24, 0, 2);
    const char* const folders[] = {"two words", "動画 ﾌｫﾙﾀﾞ"};
    for (const char* folder : folders) {
        // The literals in this source are UTF-8, while CreateDirectoryA and the command line built
        // here take bytes of code page 932, so each name is converted before use.
        std::string at = dir + "\\" + Cp932(folder);
        CreateDirectoryA(at.c_str(), nullptr);
        WriteAviWithAviFile(at + "\\" + Cp932("入力 1.avi"), source);
        ProgramRun run = RunPxhost({"-p", PluginPath(kNegative), "-i", at + "\\" + Cp932("入力 1.avi"), "-o",
                                    at + "\\" + Cp932("陰画 ｶﾞ.avi")});
        EXPECT_EQ(run.exitCode, 0u) << folder << ": " << run.err;
        TestMovie result;
        ASSERT_TRUE(ReadAviByChunks(at + "\\" + Cp932("陰画 ｶﾞ.avi"), &result)) << folder;
        ExpectPixels(source, result, Negative, folder);
    }
    WriteAviWithAviFile(dir + "\\in.avi", source);
    const char* const outside[] = {"caf\u00e9.avi", "\ud55c\uad6d.avi"};  // é; Korean
    for (const char* name : outside) {
        // These names cannot be written in code page 932, so the whole command line goes over as
        // UTF-8, and the folder and plug-in paths are converted to match.
        std::string dirUtf8 = Utf8From932(dir);
        ProgramRun run = RunPxhostUtf8({"-p", Utf8From932(PluginPath(kNegative)), "-i", dirUtf8 + "\\in.avi", "-o",
                                        dirUtf8 + "\\" + name});
        EXPECT_EQ(run.exitCode, 2u) << run.err;
        EXPECT_EQ(CountLines(run.err), 1) << run.err;
        // The name must come back with its characters intact, although the code page cannot hold
        // them.
        EXPECT_TRUE(Contains(run.err, std::string(name) + ": holds characters that the ANSI code page")) << run.err;
    }
    // Nothing under a name the code page's best fit would have made.
    EXPECT_FALSE(FileExists(dir + "\\cafe.avi"));
}

TEST(PxhostBroken, OverwriteReplacesAnEarlierOutputOnlyWhenTheRunCompletes) {
    std::string dir = FreshFolder("overwrite");
    TestMovie source = MakeTestMovie(3, 3, 24, 0, 2);
    WriteAviWithAviFile(dir + "\\in.avi", source);
    WriteAviWithAviFile(dir + "\\in8.avi", MakeTestMovie(3, 3, 8, 0, 2));
    // Five old frames against two new ones: an old frame left in the folder would show in the
    // count after the second run.
    WriteBmpFolder(dir + "\\out", MakeTestMovie(3, 3, 24, 0, 5, 50));
    // A failed run leaves the earlier output as it was.
    ProgramRun failed = RunPxhost({"-p", PluginPath(kNegative), "-i", dir + "\\in8.avi", "-y", "-o", dir + "\\out\\"});
    EXPECT_EQ(failed.exitCode, 1u) << failed.err;
    TestMovie kept;
    ASSERT_TRUE(ReadBmpFolder(dir + "\\out", &kept));
    EXPECT_EQ(kept.rows.size(), 5u);
    // A completed one replaces it whole: no frame of the old one is left.
    ProgramRun done = RunPxhost({"-p", PluginPath(kNegative), "-i", dir + "\\in.avi", "-y", "-o", dir + "\\out\\"});
    ASSERT_EQ(done.exitCode, 0u) << done.err;
    TestMovie result;
    ASSERT_TRUE(ReadBmpFolder(dir + "\\out", &result));
    // The count check inside requires exactly two frames, so none of the five old ones may remain
    // beside them.
    ExpectPixels(source, result, Negative, "replaced");
}

// Runs that the host must end on its own: an AVI larger than any disk
// announced to CreateMovie, a dialog that cannot be created, a plug-in
// that faults.
TEST(PxhostBroken, RunsTheHostEndsLeaveNothingBehind) {
    std::string dir = FreshFolder("ended");
    WriteAviWithAviFile(dir + "\\small.avi", MakeTestMovie(4, 4, 24, 0, 5));
    WriteAviWithAviFile(dir + "\\vga.avi", MakeTestMovie(640, 480, 24, 0, 2));
    struct Case {
        const char* variable;
        const char* value;
        const char* input;
        unsigned exitCode;
        std::vector<std::string> words;
    } cases[] = {
        // 100 million frames of 640x480x24 are 92 TB.
        {"PXCPY_ANNOUNCE", "100000000", "vga.avi", 5,
         {"out.avi: 100000000 frames make 92", "more than an AVI file that pxhost writes can hold"}},
        // PXCPY has no dialog resource: the dialog it asks for cannot exist.
        {"PXCPY_DIALOG", "1", "small.avi", 7, {"pxhost: PXCPY: the plug-in's dialog cannot be created"}},
        {"PXCPY_CRASH_AT", "2", "small.avi", 8,
         {"PXCPY.PXE: the plug-in crashed (exception 0xC0000005", "write of address 0x00000000"}},
    };
    for (const Case& c : cases) {
        // The setting is taken away after each run, so every case meets a plug-in with one fault
        // only.
        ProgramRun run = RunPxhostWith(c.variable, c.value,
                                       {"-p", PluginPath(kCopy), "-i", dir + "\\" + c.input, "-o", dir + "\\out.avi"});
        // Three endings with three codes: 5 for an output that cannot be held, 7 for the dialog
        // and 8 for the crash.
        EXPECT_EQ(run.exitCode, c.exitCode) << c.variable << ": " << run.err;
        for (const std::string& words : c.words) EXPECT_TRUE(Contains(run.err, words)) << c.variable << ": " << run.err;
        if (c.exitCode != 5) {  // refused at CreateMovie, the plug-in's own message follows
            EXPECT_EQ(CountLines(run.err), 1) << run.err;
        }
        // Also covers the partial file, so the host has to clear up even when the plug-in faulted
        // and did not return normally.
        ExpectNothingWritten(dir + "\\out.avi", c.variable);
    }
}

}  // namespace
