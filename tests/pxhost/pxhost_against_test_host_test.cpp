// pxhost and the in-memory test host (host/memory_host.h) running the same
// real plug-in on the same frames with the same parameters: pxhost from
// movie files and its options, the test host in this process with the
// dialog driver playing the steps a user would take. The new movies must
// agree header by header (size, depth, compression, colour table or masks)
// and pixel by pixel, in every depth each plug-in takes; a depth a plug-in
// refuses must give the same message from both.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include "crop_description.h"
#include "dissolve_description.h"
#include "extract_reference.h"
#include "move_description.h"
#include "movie_files.h"
#include "plugin_fixture.h"
#include "scroll_description.h"
#include "superimpose_description.h"
#include "test_frames.h"

namespace {

const int32_t kWidth = 21, kHeight = 13;  // odd: rows of every depth are padded
const int kFrames = 5;

// The movie of MakeDib frames of `spec` with seeds spec.seed + k, as the
// test host's AddFrames makes them.
TestMovie MovieOf(const DibSpec& spec, int frames) {
    TestMovie movie;
    for (int k = 0; k < frames; ++k) {
        DibSpec frame = spec;
        frame.seed = spec.seed + static_cast<uint32_t>(k);
        std::vector<uint8_t> dib = MakeDib(frame);
        size_t at = static_cast<size_t>(TestPixelOffset(dib.data()));
        if (k == 0) movie.format.assign(dib.begin(), dib.begin() + static_cast<ptrdiff_t>(at));
        movie.rows.emplace_back(dib.begin() + static_cast<ptrdiff_t>(at), dib.end());
    }
    return movie;
}

// AVI_TOP_DOWN: an AVI whose rows are stored from the top, as ffmpeg
// writes uncompressed RGB.
enum Container { AVI, AVI_TOP_DOWN, BMP_FOLDER, RAW_STDIO };

// What pxhost is given and what the test host is set to, for one movie.
struct TwinInput {
    const char* name;            // the file's name, which is the movie's name
    DibSpec spec;
    int frames = kFrames;
    int32_t current = -1;        // -1: not given
    int32_t selectionFirst = -1, selectionLast = -1;
};

// The frames and header a host holds of a new movie.
struct MadeMovie {
    std::vector<uint8_t> format;
    std::vector<std::vector<uint8_t>> frames;  // whole packed DIBs
};

std::vector<std::string> MovieOptions(const TwinInput& in) {
    std::vector<std::string> args;
    if (in.current >= 0) args.insert(args.end(), {"--current", std::to_string(in.current)});
    if (in.selectionFirst >= 0)
        args.insert(args.end(),
                    {"--selection", std::to_string(in.selectionFirst) + "-" + std::to_string(in.selectionLast)});
    return args;
}

// pxhost on the inputs written in `container`; its movie read back by the
// tests' own readers.
bool RunPxhostOn(const std::string& dir, const char* plugin, const std::vector<TwinInput>& inputs,
                 Container container, const std::vector<std::string>& options, MadeMovie* made, ProgramRun* run) {
    std::vector<std::string> args = {"-p", PluginPath(plugin)};
    std::string stdinFile;
    for (const TwinInput& in : inputs) {
        TestMovie movie = MovieOf(in.spec, in.frames);
        std::string path = dir + "\\" + in.name;
        if (container == AVI) {
            WriteAviWithAviFile(path, movie);
        } else if (container == AVI_TOP_DOWN) {
            WriteAviWithAviFile(path, RowsFromTheTop(movie));
        } else if (container == BMP_FOLDER) {
            WriteBmpFolder(path, movie);
        } else {
            stdinFile = dir + "\\" + in.name + ".raw";
            WriteBytes(stdinFile, RawFromMovie(movie));
            path = "-";
        }
        args.insert(args.end(), {"-i", path});
        if (container == RAW_STDIO)
            args.insert(args.end(), {"--size", std::to_string(in.spec.width) + "x" + std::to_string(in.spec.height)});
        std::vector<std::string> movieOptions = MovieOptions(in);
        args.insert(args.end(), movieOptions.begin(), movieOptions.end());
    }
    std::string output = container == BMP_FOLDER  ? dir + "\\made\\"
                       : container == RAW_STDIO ? "-"
                                                : dir + "\\made.avi";
    args.insert(args.end(), {"-o", output, "--overwrite"});
    args.insert(args.end(), options.begin(), options.end());
    *run = RunPxhost(args, stdinFile);
    if (run->exitCode != 0) return false;
    TestMovie got;
    bool read = container == BMP_FOLDER ? ReadBmpFolder(output, &got)
              : container != RAW_STDIO  ? ReadAviByChunks(output, &got)
                                        : MovieFromRaw(std::vector<uint8_t>(run->out.begin(), run->out.end()),
                                                       kWidth, kHeight, &got);
    if (!read) return false;
    made->format = got.format;
    made->frames.clear();
    for (size_t k = 0; k < got.rows.size(); ++k) made->frames.push_back(WholeFrame(got, k));
    return true;
}

// The test host with the same movies, EffectMovie on the first.
int RunTestHostOn(const char* plugin, const std::vector<TwinInput>& inputs, const std::vector<DialogStep>& steps,
                  MadeMovie* made) {
    ResetHost();
    MovieId first = 0;
    for (const TwinInput& in : inputs) {
        MovieId id = AddMovie(in.name);
        if (!first) first = id;
        AddFrames(id, 0, in.frames, in.spec);
        MovieInfo& info = Movie(id).info;
        info.flags |= MIF_RANGE;
        info.firstFrame = 0;
        info.lastFrame = in.frames - 1;
        if (in.current >= 0) {
            info.flags |= MIF_CURRENT;
            info.currentFrame = in.current;
        }
        if (in.selectionFirst >= 0) {
            info.flags |= MIF_SELECTION;
            info.selectionFirst = in.selectionFirst;
            info.selectionLast = in.selectionLast;
        }
    }
    const PluginModule& module = LoadedPlugin(plugin);
    // The driver cancels a dialog that the steps do not end.
    int result = RunEffectWithDialog(module, first, steps);
    if (!Created().empty()) {
        made->format = Created()[0].format;
        made->frames = Created()[0].frames;
    }
    return result;
}

// The header fields and table that a movie's frames share, and which
// pxhost must carry from the plug-in's format into the file.
std::string HeaderDifferences(const std::vector<uint8_t>& got, const std::vector<uint8_t>& wanted) {
    if (got.size() < 40 || wanted.size() < 40) return "a header is missing\n";
    struct Field {
        const char* name;
        size_t offset, bytes;
    };
    const Field fields[] = {{"biWidth", 4, 4},      {"biHeight", 8, 4},       {"biPlanes", 12, 2},
                            {"biBitCount", 14, 2},  {"biCompression", 16, 4}};
    std::string differences;
    for (const Field& f : fields) {
        uint32_t a = 0, b = 0;
        memcpy(&a, got.data() + f.offset, f.bytes);
        memcpy(&b, wanted.data() + f.offset, f.bytes);
        if (a != b)
            differences += std::string(f.name) + " " + std::to_string(a) + ", wanted " + std::to_string(b) + "\n";
    }
    int64_t tableBytes = TestTableBytes(wanted.data());
    if (TestTableBytes(got.data()) != tableBytes || got.size() < static_cast<size_t>(40 + tableBytes) ||
        memcmp(got.data() + 40, wanted.data() + 40, static_cast<size_t>(tableBytes)) != 0)
        differences += "the colour table or masks differ (" + std::to_string(TestTableBytes(got.data())) +
                       " bytes, wanted " + std::to_string(tableBytes) + ")\n";
    return differences;
}

void ExpectSameMovie(const MadeMovie& got, const MadeMovie& wanted, const std::string& what) {
    EXPECT_EQ(HeaderDifferences(got.format, wanted.format), "") << what << ": the new movie's format";
    ASSERT_EQ(got.frames.size(), wanted.frames.size()) << what;
    for (size_t k = 0; k < wanted.frames.size(); ++k) {
        const uint8_t* g = got.frames[k].data();
        const uint8_t* w = wanted.frames[k].data();
        ASSERT_EQ(HeaderDifferences(got.frames[k], wanted.frames[k]), "") << what << ": frame " << k;
        int wrong = 0;
        for (int32_t y = 0; y < DibHeightOf(w); ++y)
            for (int32_t x = 0; x < DibWidthOf(w); ++x) wrong += GetPixel(g, x, y) != GetPixel(w, x, y);
        EXPECT_EQ(wrong, 0) << what << ": pixels differ in frame " << k;
    }
}

DibSpec Spec(uint16_t bits, uint32_t compression = 0, uint32_t clrUsed = 0, uint32_t seed = 7) {
    DibSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.bitCount = bits;
    spec.compression = compression;
    spec.clrUsed = clrUsed;
    spec.seed = seed;
    return spec;
}

struct TwinCase {
    const char* plugin;
    std::vector<TwinInput> inputs;
    std::vector<std::string> options;  // pxhost's
    std::vector<DialogStep> steps;     // the same parameters in the dialog
    Container container = AVI;
};

void ExpectSameAsTestHost(const std::vector<TwinCase>& cases, const std::string& folder) {
    std::string dir = FreshFolder(folder);
    for (const TwinCase& c : cases) {
        std::string what = std::string(c.plugin) + " on " +
                           (c.container == AVI            ? "AVI"
                            : c.container == AVI_TOP_DOWN ? "AVI stored from the top"
                            : c.container == BMP_FOLDER   ? "BMP folder"
                                                          : "raw") +
                           " of " +
                           std::to_string(c.inputs[0].spec.bitCount) + " bits (compression " +
                           std::to_string(c.inputs[0].spec.compression) + ", " +
                           std::to_string(c.inputs[0].spec.clrUsed) + " colours listed)";
        SCOPED_TRACE(what);
        MadeMovie wanted, got;
        ASSERT_EQ(RunTestHostOn(c.plugin, c.inputs, c.steps, &wanted), 1) << what;
        EXPECT_TRUE(MessageTexts().empty());
        ProgramRun run;
        ASSERT_TRUE(RunPxhostOn(dir, c.plugin, c.inputs, c.container, c.options, &got, &run))
            << what << ": exit " << run.exitCode << "\n" << run.err;
        ExpectSameMovie(got, wanted, what);
    }
}

// Every format the rectangle extraction takes (1, 4, 8 bits with full and
// short tables, 16 and 32 plain and with masks, 24 plain and with a table).
std::vector<DibSpec> EveryDepth() {
    std::vector<DibSpec> specs;
    for (const NamedSpec& named : EveryCutFormat(kWidth, kHeight)) {
        DibSpec spec = named.spec;
        spec.seed = 7;
        specs.push_back(spec);
    }
    return specs;
}

ColourAnswer Chosen(COLORREF colour) {
    ColourAnswer answer;
    answer.colour = colour;
    return answer;
}

TEST(PxhostAgainstTestHost, MoveAndCropInEveryDepth) {
    std::vector<TwinCase> cases;
    for (const DibSpec& spec : EveryDepth()) {
        TwinInput in = {"in.avi", spec};
        in.current = 2;
        cases.push_back({"PXGLD.PXE", {in}, {"--move", "left-to-right", "--window", "9", "--frames", "4"},
                         {Click(MOVE_LEFT_TO_RIGHT_RADIO), TypeText(MOVE_WIDTH_EDIT, "9"),
                          TypeText(MOVE_FRAME_COUNT_EDIT, "4"), PressOk()}});
        TwinInput range = {"in.avi", spec};
        range.selectionFirst = 1;
        range.selectionLast = 3;
        // Partly outside the frame: the background colour in the frame's own form.
        cases.push_back({"PXCRP.PXE", {range}, {"--rect", "-3,2,15,16", "--background", "FF8000"},
                         {TypeText(CROP_LEFT_EDIT, "-3"), TypeText(CROP_TOP_EDIT, "2"),
                          TypeText(CROP_RIGHT_EDIT, "15"), TypeText(CROP_BOTTOM_EDIT, "16"),
                          ChooseColour(CROP_BACKGROUND_BUTTON, Chosen(RGB(0xFF, 0x80, 0x00))), PressOk()}});
        // The same from a file whose rows are stored from the top.
        cases.push_back(cases.back());
        cases.back().container = AVI_TOP_DOWN;
    }
    ExpectSameAsTestHost(cases, "twin-depths");
}

TEST(PxhostAgainstTestHost, TheTwentyFourBitEffects) {
    TwinInput selected = {"in.avi", Spec(24)};
    selected.selectionFirst = 1;
    selected.selectionLast = 4;
    TwinInput base = {"base.avi", Spec(24)};
    DibSpec small = Spec(24, 0, 0, 40);
    small.width = 8;
    small.height = 5;
    TwinInput overlay = {"over.avi", small, 3};  // shorter: repeats
    // A colour the overlay's first frame has, so that some pixels are keyed out.
    uint32_t key = GetPixel(MakeDib(small).data(), 2, 1);
    uint8_t r = (key >> 16) & 0xFF, g = (key >> 8) & 0xFF, b = key & 0xFF;
    char hex[8];
    snprintf(hex, sizeof hex, "%02X%02X%02X", r, g, b);
    std::vector<TwinCase> cases = {
        {"PXINV.PXE", {selected}, {}, {}},
        {"PXDSV.PXE", {selected}, {"--frames", "3"}, {TypeText(DISSOLVE_FRAME_COUNT_EDIT, "3"), PressOk()}},
        {"PXPAN.PXE", {selected}, {"--frames", "4", "--horizontal", "right-to-left", "--vertical", "top-to-bottom"},
         {Click(SCROLL_RIGHT_TO_LEFT), Click(SCROLL_TOP_TO_BOTTOM), TypeText(SCROLL_FRAME_COUNT_EDIT, "4"),
          PressOk()}},
        {"PXLAY.PXE", {base, overlay},
         {"--base", "base.avi", "--overlay", "over.avi", "--x", "right", "--y", "3", "--transparent", hex},
         {SelectItem(SUPERIMPOSE_BASE_LIST, 0), SelectItem(SUPERIMPOSE_OVERLAY_LIST, 1), Click(SUPERIMPOSE_X_RIGHT),
          Click(SUPERIMPOSE_Y_FREE), TypeText(SUPERIMPOSE_Y_EDIT, "3"), Click(SUPERIMPOSE_TRANSPARENT_CHECK),
          ChooseColour(SUPERIMPOSE_COLOUR_BUTTON, Chosen(RGB(r, g, b))), PressOk()}},
    };
    // The same through the other containers.
    TwinCase folder = cases[0], raw = cases[2];
    folder.container = BMP_FOLDER;
    folder.inputs[0].name = "negative-in";
    raw.container = RAW_STDIO;
    cases.push_back(folder);
    cases.push_back(raw);
    TwinCase cropFolder = {"PXCRP.PXE", {{"crop-in", Spec(8, 0, 16)}}, {"--rect", "4,-2,30,9"},
                           {TypeText(CROP_LEFT_EDIT, "4"), TypeText(CROP_TOP_EDIT, "-2"),
                            TypeText(CROP_RIGHT_EDIT, "30"), TypeText(CROP_BOTTOM_EDIT, "9"), PressOk()},
                           BMP_FOLDER};
    cases.push_back(cropFolder);
    ExpectSameAsTestHost(cases, "twin-24");
}

// A depth the plug-in refuses: its message as the one line on standard
// error, a nonzero exit, nothing under the output name.
TEST(PxhostAgainstTestHost, ADepthThePluginRefusesGivesItsMessage) {
    std::string dir = FreshFolder("twin-refused");
    struct Refused {
        const char* plugin;
        DibSpec spec;
    };
    const Refused cases[] = {{"PXINV.PXE", Spec(8)}, {"PXDSV.PXE", Spec(16)}, {"PXPAN.PXE", Spec(32)},
                             {"PXLAY.PXE", Spec(4)}};
    for (const Refused& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " on " + std::to_string(c.spec.bitCount) + " bits");
        TwinInput in = {"in.avi", c.spec};
        MadeMovie made;
        EXPECT_EQ(RunTestHostOn(c.plugin, {in}, {}, &made), 0);
        std::vector<std::string> texts = MessageTexts();
        ASSERT_EQ(texts.size(), 1u);
        ProgramRun run;
        EXPECT_FALSE(RunPxhostOn(dir, c.plugin, {in}, AVI, {}, &made, &run));
        EXPECT_EQ(run.exitCode, 1u) << run.err;
        EXPECT_EQ(CountLines(run.err), 1) << run.err;
        std::string shortName = std::string(c.plugin).substr(0, 5);
        EXPECT_TRUE(Contains(run.err, "pxhost: " + shortName + ": " + texts[0])) << run.err;
        EXPECT_FALSE(FileExists(dir + "\\made.avi"));
        EXPECT_FALSE(FileExists(dir + "\\made.avi.pxhost-partial"));
    }
}

}  // namespace
