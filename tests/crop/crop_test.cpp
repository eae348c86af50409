// PXCRP.PXE, the real DLL under Wine, driven through the in-memory host
// with its dialog filled in by the dialog driver: the cut of every frame
// against a pixel model of our own (extract_reference.h), the background as
// the fill of each case of crop_fill_cases.h in every format, progress, the
// order of the course, frames unlike the first, refused frames, rectangles
// too large for memory and every failing call.
#include <string.h>

#include "crop_description.h"
#include "crop_fill.h"
#include "crop_fill_cases.h"
#include "dialog_checks.h"
#include "extract_reference.h"
#include "plugin_fixture.h"

namespace {

const char* const kShortName = "PXCRP";
const int32_t LEFT = CROP_LEFT_EDIT, TOP = CROP_TOP_EDIT, RIGHT = CROP_RIGHT_EDIT, BOTTOM = CROP_BOTTOM_EDIT,
              BACKGROUND_BUTTON = CROP_BACKGROUND_BUTTON;

// The dialog answered with a rectangle and, when given, a background colour.
std::vector<DialogStep> AnswerCrop(InclusiveRect r, const COLORREF* background = nullptr) {
    std::vector<DialogStep> steps = {TypeText(LEFT, std::to_string(r.left)), TypeText(TOP, std::to_string(r.top)),
                                     TypeText(RIGHT, std::to_string(r.right)),
                                     TypeText(BOTTOM, std::to_string(r.bottom))};
    if (background) {
        ColourAnswer answer;
        answer.colour = *background;
        steps.push_back(ChooseColour(BACKGROUND_BUTTON, answer));
    }
    steps.push_back(PressOk());
    return steps;
}

// The background as a fill of the frame: crop_fill's, which the cases of
// crop_fill_cases.h hold to their written values, here and natively.
uint32_t FillOf(const std::vector<uint8_t>& frame, COLORREF background) {
    return CropFillValue(reinterpret_cast<const PackedDib*>(frame.data()), background);
}

// Sets palette entry k of a frame (blue, green, red, 0).
void SetEntry(std::vector<uint8_t>* frame, int k, uint8_t red, uint8_t green, uint8_t blue) {
    uint8_t* e = frame->data() + 40 + 4 * k;
    e[0] = blue, e[1] = green, e[2] = red, e[3] = 0;
}

class CropTest : public DialogPluginFixture {
protected:
    CropTest() : DialogPluginFixture("PXCRP.PXE", kShortName) {}
    using DialogPluginFixture::Run;
    int Run(InclusiveRect r, COLORREF background) { return Run(AnswerCrop(r, &background)); }

    // "" when every output frame is the cut of its source frame with the
    // background as that frame's fill.
    std::string CutsOfTheRange(int32_t first, InclusiveRect r, COLORREF background) {
        if (Created().empty()) return "no movie";
        std::string problems;
        const CreatedMovie& made = Created()[0];
        for (size_t k = 0; k < made.frames.size(); ++k) {
            const std::vector<uint8_t>& frame = Movie(movie_).frames[first + static_cast<int32_t>(k)];
            std::string d = CutDifferences(made.frames[k], frame, r, FillOf(frame, background));
            if (!d.empty()) problems += "frame " + std::to_string(k) + ": " + d;
        }
        return problems;
    }
    // The first pixel of output frame k, a fill wherever the rectangle
    // starts outside the frame.
    uint32_t FirstPixel(size_t k) {
        if (Created().empty() || Created()[0].frames.size() <= k) return 0xDEADBEEF;
        return GetPixel(Created()[0].frames[k].data(), 0, 0);
    }
};

// OK at once: the whole first frame, so the frames come out as they were.
TEST_F(CropTest, OkAtOnceCopiesTheFrames) {
    AddFrames(movie_, 0, 3, DibSpec{7, 5, 24, 0, 0, 9});
    SetRange(0, 2);
    ASSERT_EQ(Run({PressOk()}), 1);
    ASSERT_EQ(Created().size(), 1u);
    ASSERT_EQ(Created()[0].frames.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Created()[0].frames[i], Movie(movie_).frames[i]) << "frame " << i;
}

// Every depth the extraction takes, with the background in its format,
// cut inside, at odd columns, across every edge and wholly outside.
TEST_F(CropTest, CutsEveryDepthWithTheBackgroundInItsFormat) {
    const InclusiveRect rects[] = {
        {3, 1, 20, 4},      // inside, from an odd column
        {-3, -2, 40, 7},    // across every edge
        {37, 0, 45, 2},     // wholly right of the frame
        {5, 5, 5, 5},       // one pixel
    };
    const COLORREF background = ColorRef(0xC4, 0x33, 0x7A);
    for (const NamedSpec& f : EveryCutFormat(37, 6)) {
        for (const InclusiveRect& r : rects) {
            SCOPED_TRACE(std::string(f.name) + ", rectangle from " + std::to_string(r.left) + ", " +
                         std::to_string(r.top));
            Restart();
            DibSpec spec = f.spec;
            for (int32_t i = 0; i < 2; ++i, ++spec.seed) AddFrames(movie_, i, 1, spec);
            SetRange(0, 1);
            ASSERT_EQ(Run(r, background), 1);
            EXPECT_EQ(Created()[0].frames.size(), 2u);
            EXPECT_EQ(CutsOfTheRange(0, r, background), "");
            EXPECT_COURSE_RULES(kShortName);
        }
    }
}

// A rectangle 10 pixels beyond every side of a 24-bit frame, red: a
// 10-pixel red border, the bytes 0x00, 0x00, 0xFF.
TEST_F(CropTest, ABorderOfTheBackgroundAroundTheFrame) {
    const int32_t W = 12, H = 9;
    AddFrames(movie_, 0, 1, DibSpec{W, H});
    ASSERT_EQ(Run({-10, -10, W + 9, H + 9}, ColorRef(0xFF, 0, 0)), 1);
    const std::vector<uint8_t>& made = Created()[0].frames[0];
    EXPECT_EQ(DibWidthOf(made.data()), W + 20);
    EXPECT_EQ(DibHeightOf(made.data()), H + 20);
    const int32_t stride = static_cast<int32_t>(TestStride(W + 20, 24));
    // The bottom stored row is the border's last row; its first pixel.
    EXPECT_EQ(std::vector<uint8_t>(made.begin() + 40, made.begin() + 43), (std::vector<uint8_t>{0x00, 0x00, 0xFF}));
    for (int32_t x : {0, 9, 10 + W, W + 19}) EXPECT_EQ(GetPixel(made.data(), x, 15), 0xFF0000u) << "column " << x;
    for (int32_t y : {0, 9, 10 + H, H + 19}) EXPECT_EQ(GetPixel(made.data(), 15, y), 0xFF0000u) << "row " << y;
    EXPECT_EQ(GetPixel(made.data(), 10, 10), GetPixel(Movie(movie_).frames[0].data(), 0, 0));
    EXPECT_EQ(GetPixel(made.data(), 9 + W, 9 + H), GetPixel(Movie(movie_).frames[0].data(), W - 1, H - 1));
    EXPECT_EQ(made.size(), static_cast<size_t>(40 + stride * (H + 20)));
}

// The background in each format, read from a frame wholly covered by it:
// the DLL fills with each case's value, cut to the frame's depth.
TEST_F(CropTest, TheBackgroundBecomesEachFormatsFill) {
    for (const CropFillCase& c : CropFillCases()) {
        SCOPED_TRACE(c.name);
        Restart();
        std::vector<uint8_t> frame = MakeDib(DibSpec{4, 4, c.bits, c.compression, c.clrUsed});
        size_t entries = c.bits > 8 ? 0 : c.clrUsed ? c.clrUsed : static_cast<size_t>(1) << c.bits;
        ASSERT_EQ(c.entries.size(), entries) << "the case gives the frame's whole table";
        for (size_t k = 0; k < entries; ++k)
            SetEntry(&frame, static_cast<int>(k), c.entries[k].red, c.entries[k].green, c.entries[k].blue);
        Movie(movie_).frames[0] = frame;
        ASSERT_EQ(Run({10, 10, 12, 11}, c.background), 1);
        ASSERT_EQ(Created()[0].frames.size(), 1u);
        const uint32_t fill = c.fill & FillMaskOf(c.bits);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(GetPixel(Created()[0].frames[0].data(), x, y), fill);
        EXPECT_EQ(FillOf(frame, c.background), c.fill) << "crop_fill agrees under Wine's memory probes";
    }
}

// The fill is worked out anew for each frame, from that frame's table.
TEST_F(CropTest, EachFrameGetsTheFillOfItsOwnColourTable) {
    const COLORREF background = ColorRef(0, 255, 0);
    for (int32_t i = 0; i < 3; ++i) {
        std::vector<uint8_t> frame = MakeDib(DibSpec{5, 3, 8, 0, 16, static_cast<uint32_t>(i + 1)});
        for (int k = 0; k < 16; ++k) SetEntry(&frame, k, 128, 0, 128);
        SetEntry(&frame, 3 + 4 * i, 0, 255, 0);
        Movie(movie_).frames[i] = frame;
    }
    SetRange(0, 2);
    ASSERT_EQ(Run({-1, 0, 4, 2}, background), 1);
    EXPECT_EQ(FirstPixel(0), 3u);
    EXPECT_EQ(FirstPixel(1), 7u);
    EXPECT_EQ(FirstPixel(2), 11u);
}

TEST_F(CropTest, TheBackgroundIsTheWindowColourUnlessOneIsChosen) {
    struct Case { const char* what; std::vector<ColourAnswer> answers; bool cancel; COLORREF background; } cases[] = {
        {"none chosen", {}, false, GetSysColor(COLOR_WINDOW)},
        {"one chosen", {{true, ColorRef(1, 2, 3), {}}}, false, ColorRef(1, 2, 3)},
        {"the last of two chosen", {{true, ColorRef(1, 2, 3), {}}, {true, ColorRef(9, 8, 7), {}}}, false,
         ColorRef(9, 8, 7)},
        {"chosen, then the colour dialog cancelled", {{true, ColorRef(1, 2, 3), {}}, {false, ColorRef(9, 8, 7), {}}},
         false, ColorRef(1, 2, 3)},
        {"chosen, then the crop dialog cancelled", {{true, ColorRef(1, 2, 3), {}}}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        AddFrames(movie_, 0, 1, DibSpec{3, 3});
        std::vector<DialogStep> steps = {TypeText(LEFT, "-1")};
        for (const ColourAnswer& a : c.answers) steps.push_back(ChooseColour(BACKGROUND_BUTTON, a));
        steps.push_back(c.cancel ? PressCancel() : PressOk());
        EXPECT_EQ(Run(steps), c.cancel ? 0 : 1);
        if (c.cancel) {
            EXPECT_TRUE(Created().empty());
            continue;
        }
        COLORREF b = c.background;
        EXPECT_EQ(FirstPixel(0), (b >> 16 & 0xFF) | (b & 0xFF00) | (b & 0xFF) << 16);
    }
    // Each run starts from the window colour again, whatever was chosen before.
    Restart();
    AddFrames(movie_, 0, 1, DibSpec{3, 3});
    ColourAnswer cancelled;
    cancelled.chosen = false;
    EXPECT_EQ(Run({ChooseColour(BACKGROUND_BUTTON, cancelled), PressCancel()}), 0);
    ASSERT_EQ(ColourRequests().size(), 1u);
    EXPECT_EQ(ColourRequests()[0].fields.rgbResult, GetSysColor(COLOR_WINDOW));
}

// The host's area is the rectangle when OK is pressed at once.
TEST_F(CropTest, CutsTheHostsAreaAsItIs) {
    AddFrames(movie_, 0, 2, DibSpec{6, 4});
    SetRange(0, 1);
    MovieInfo& info = Movie(movie_).info;
    info.flags |= MIF_AREA;
    info.areaLeft = -2, info.areaTop = 1, info.areaRight = 4, info.areaBottom = 6;
    ASSERT_EQ(Run({PressOk()}), 1);
    EXPECT_EQ(CutsOfTheRange(0, {-2, 1, 4, 6}, GetSysColor(COLOR_WINDOW)), "");
}

// The road of a typical run: frames 10 to 19, the first fetched before
// the dialog and again in the first pass.
TEST_F(CropTest, RunsTheCourseInItsOrder) {
    AddFrames(movie_, 0, 25, DibSpec{5, 4, 4, 0, 16});
    MovieInfo& info = Movie(movie_).info;
    info.flags |= MIF_SELECTION | MIF_RANGE | MIF_CURRENT;
    info.selectionFirst = 10, info.selectionLast = 19;
    info.firstFrame = 0, info.lastFrame = 24, info.currentFrame = 3;
    ASSERT_EQ(Run({1, 1, 3, 2}, ColorRef(5, 5, 5)), 1);
    std::vector<int32_t> fetched = {10};
    for (int32_t i = 10; i <= 19; ++i) fetched.push_back(i);
    EXPECT_EQ(FetchedFrames(), fetched);
    EXPECT_EQ(ProgressCalls(), (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    std::vector<HostPoint> expected = {POINT_GET_MOVIE_INFO, POINT_GET_FRAME, POINT_GET_MODULE_HANDLE,
                                       POINT_CHOOSE_COLOR, POINT_END_DIALOG, POINT_GLOBAL_ALLOC,
                                       POINT_GET_NEW_MOVIE_NAME, POINT_CREATE_MOVIE};
    for (int i = 0; i < 10; ++i)
        expected.insert(expected.end(), {POINT_REPORT_PROGRESS, POINT_GET_FRAME, POINT_ADD_FRAME});
    expected.insert(expected.end(), {POINT_CLOSE_MOVIE, POINT_GLOBAL_FREE});
    EXPECT_EQ(CallSequence({POINT_SET_DLG_ITEM_INT, POINT_GET_DLG_ITEM}), expected);
    // The resized copy: header, 16 entries, rows of 3 columns of 4 bits
    // (4 bytes), 2 rows; the movie gets 10 frames.
    std::vector<HostEvent> allocs = EventsOf(POINT_GLOBAL_ALLOC);
    ASSERT_EQ(allocs.size(), 1u);
    EXPECT_EQ(allocs[0].args[0], GMEM_FIXED);
    EXPECT_EQ(allocs[0].args[1], 40 + 64 + 4 * 2);
    EXPECT_EQ(Created()[0].frameCount, 10);
    EXPECT_EQ(Created()[0].format.size(), 104u);
    EXPECT_EQ(CutsOfTheRange(10, {1, 1, 3, 2}, ColorRef(5, 5, 5)), "");
}

TEST_F(CropTest, ReportsProgressBeforeEachFrame) {
    AddFrames(movie_, 0, 4, DibSpec{3, 3});
    SetRange(0, 3);
    ASSERT_EQ(Run({PressOk()}), 1);
    EXPECT_EQ(ProgressCalls(), (std::vector<int32_t>{0, 25, 50, 75}));
}

// A reversed selection: the count last - first + 1 for CreateMovie, as
// computed in 32 bits, no pass, and a completed movie. Reversed across the
// whole range the count wraps to a positive number; still no pass.
TEST_F(CropTest, AReversedSelectionMakesAnEmptyMovie) {
    struct Case { int32_t first, last, count; } cases[] = {
        {5, 3, -1},
        {4, 3, 0},
        {INT32_MAX, INT32_MIN, 2},
        {INT32_MAX, INT32_MIN + 5, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " to " + std::to_string(c.last));
        Restart();
        AddFrames(movie_, 0, 8, DibSpec{3, 3});
        AddFrames(movie_, c.first, 1, DibSpec{3, 3});
        AddFrames(movie_, c.last, 1, DibSpec{3, 3});
        MovieInfo& info = Movie(movie_).info;
        info.flags |= MIF_SELECTION;
        info.selectionFirst = c.first, info.selectionLast = c.last;
        EXPECT_EQ(Run({PressOk()}), 1);
        EXPECT_EQ(FetchedFrames(), std::vector<int32_t>{c.first});
        ASSERT_EQ(Created().size(), 1u);
        EXPECT_EQ(Created()[0].frameCount, c.count);
        EXPECT_TRUE(Created()[0].frames.empty());
        EXPECT_TRUE(ProgressCalls().empty());
        EXPECT_TRUE(Messages().empty());
    }
}

// A forward selection whose count wraps in 32 bits: the count as computed
// for CreateMovie, and the frames walked from first on until one is
// missing.
TEST_F(CropTest, AForwardSelectionIsWalkedWhateverItsCountWrapsTo) {
    AddFrames(movie_, 0, 3, DibSpec{3, 3});
    MovieInfo& info = Movie(movie_).info;
    info.flags |= MIF_SELECTION;
    info.selectionFirst = 0, info.selectionLast = INT32_MAX;
    EXPECT_EQ(Run({PressOk()}), 0);
    ExpectOneMessage("映像のｲﾒｰｼﾞを取得できません");
    ASSERT_EQ(Created().size(), 1u);
    EXPECT_EQ(Created()[0].frameCount, INT32_MIN);
    EXPECT_EQ(Created()[0].frames.size(), 3u);
    EXPECT_EQ(FetchedFrames().back(), 3);
    EXPECT_COURSE_RULES(kShortName);
}

// A range at the ends of the frame numbers: the walk stops after the
// largest frame number, and a count that wraps to 0 divides no percent by
// it; frames are walked from first on until one is missing.
TEST_F(CropTest, ARangeAtTheEndsOfTheFrameNumbers) {
    struct Case { int32_t first, last, count, framesHeld; int result; } cases[] = {
        {INT32_MAX - 2, INT32_MAX, 3, 3, 1},
        {INT32_MAX, INT32_MAX, 1, 1, 1},
        {INT32_MIN, INT32_MAX, 0, 3, 0},
        {INT32_MIN + 1, INT32_MAX, -1, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " to " + std::to_string(c.last));
        Restart();
        for (int32_t k = 0; k < c.framesHeld; ++k) AddFrames(movie_, c.first + k, 1, DibSpec{3, 3});
        MovieInfo& info = Movie(movie_).info;
        info.flags |= MIF_SELECTION;
        info.selectionFirst = c.first, info.selectionLast = c.last;
        EXPECT_EQ(Run({PressOk()}), c.result);
        if (c.result == 1) EXPECT_TRUE(Messages().empty()) << testing::PrintToString(MessageTexts());
        else ExpectOneMessage("映像のｲﾒｰｼﾞを取得できません");
        ASSERT_EQ(Created().size(), 1u);
        EXPECT_EQ(Created()[0].frameCount, c.count);
        EXPECT_EQ(Created()[0].frames.size(), static_cast<size_t>(c.framesHeld));
        EXPECT_EQ(ProgressCalls().size(), static_cast<size_t>(c.framesHeld + 1 - c.result));
        EXPECT_COURSE_RULES(kShortName);
    }
}

// What the extraction refuses shows in the pass of that frame: its text,
// then the movie closed with the frames before it.
TEST_F(CropTest, AFrameTheExtractionRefusesStopsItsPass) {
    struct Case {
        const char* what;
        int32_t refused;  // the frame of 0..3 that is refused
        void (*edit)(std::vector<uint8_t>*);
        FramePlacement placement;
    } cases[] = {
        {"the first frame run-length compressed", 0, [](std::vector<uint8_t>* f) { (*f)[16] = 1; },
         FRAMES_BEFORE_GUARD_PAGE},
        {"a later frame run-length compressed", 2, [](std::vector<uint8_t>* f) { (*f)[16] = 1; },
         FRAMES_BEFORE_GUARD_PAGE},
        {"a later frame with two planes", 1, [](std::vector<uint8_t>* f) { (*f)[12] = 2; },
         FRAMES_BEFORE_GUARD_PAGE},
        {"a later frame with 257 colours listed", 3,
         [](std::vector<uint8_t>* f) { *f = MakeDib(DibSpec{6, 4, 8, 0, 257}); }, FRAMES_BEFORE_GUARD_PAGE},
        {"a later frame without rows", 2, [](std::vector<uint8_t>* f) { memset(f->data() + 8, 0, 4); },
         FRAMES_BEFORE_GUARD_PAGE},
        {"frames the host gives read-only", 0, nullptr, FRAMES_READ_ONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        AddFrames(movie_, 0, 4, DibSpec{6, 4, 8, 0, 16});
        SetRange(0, 3);
        if (c.edit) c.edit(&Movie(movie_).frames[c.refused]);
        Script().placement = c.placement;
        EXPECT_EQ(Run({0, 0, 3, 2}, 0), 0);
        ExpectOneMessage("元ﾃﾞｰﾀ不正");
        ASSERT_EQ(Created().size(), 1u);
        EXPECT_EQ(Created()[0].frames.size(), static_cast<size_t>(c.refused));
        EXPECT_EQ(Created()[0].closeCount, 1);
        EXPECT_COURSE_RULES(kShortName);
    }
}

// A header that claims a colour table longer than the host's block: the
// table is never read, neither for the output's format nor for the fill;
// the extraction refuses the frame in its pass.
TEST_F(CropTest, AFrameClaimingATableBeyondItsBlockIsRefusedUnread) {
    struct Case {
        const char* what;
        int32_t refused;  // the frame of 0..2 whose header claims too much
        DibSpec spec;
        uint32_t claimedEntries;
    } cases[] = {
        {"the first frame: 8 bits, 256 entries claimed, 4 held", 0, DibSpec{6, 4, 8, 0, 4}, 0},
        {"a later frame: 8 bits, 256 entries claimed, 4 held", 1, DibSpec{6, 4, 8, 0, 4}, 0},
        {"a later frame: 4 bits, 16 entries claimed, 2 held", 2, DibSpec{6, 4, 4, 0, 2}, 16},
        {"the first frame: 24 bits, a table of 65536 entries claimed", 0, DibSpec{6, 4, 24}, 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        AddFrames(movie_, 0, 3, c.spec);
        SetRange(0, 2);
        std::vector<uint8_t>& frame = Movie(movie_).frames[c.refused];
        memcpy(frame.data() + 32, &c.claimedEntries, 4);
        EXPECT_EQ(Run({0, -1, 3, 2}, ColorRef(0, 200, 100)), 0);
        ExpectOneMessage("元ﾃﾞｰﾀ不正");
        ASSERT_EQ(Created().size(), 1u);
        EXPECT_EQ(Created()[0].frames.size(), static_cast<size_t>(c.refused));
        EXPECT_EQ(Created()[0].closeCount, 1);
        EXPECT_COURSE_RULES(kShortName);
    }
}

// Nothing compares later frames with the first, which sized the buffer: a
// frame whose picture fits is cut in its own format, one that needs more
// bytes is refused before anything is written.
TEST_F(CropTest, LaterFramesUnlikeTheFirstAreCutOrRefused) {
    const char* const kRefused = "格納先ﾎﾟｲﾝﾀ不正";
    struct Case { const char* what; DibSpec first, later; const char* text; } cases[] = {
        {"a larger colour table", DibSpec{6, 4, 8, 0, 16}, DibSpec{6, 4, 8, 0, 256}, kRefused},
        {"a table of one entry more", DibSpec{6, 4, 8, 0, 16}, DibSpec{6, 4, 8, 0, 17}, kRefused},
        {"a smaller colour table", DibSpec{6, 4, 8, 0, 16}, DibSpec{6, 4, 8, 0, 4}, nullptr},
        {"a larger frame", DibSpec{6, 4, 8, 0, 16}, DibSpec{60, 40, 8, 0, 16}, nullptr},
        {"a smaller frame", DibSpec{6, 4, 8, 0, 16}, DibSpec{2, 1, 8, 0, 16}, nullptr},
        {"24 bits after 8", DibSpec{6, 4, 8}, DibSpec{6, 4, 24}, nullptr},
        {"8 bits after 24", DibSpec{6, 4, 24}, DibSpec{6, 4, 8}, kRefused},
        {"32 bits after 24", DibSpec{6, 4, 24}, DibSpec{6, 4, 32}, kRefused},
        {"24 bits after 32", DibSpec{6, 4, 32}, DibSpec{6, 4, 24}, nullptr},
        {"masks after a table of 3", DibSpec{6, 4, 32, 0, 3}, DibSpec{6, 4, 32, DIB_BI_BITFIELDS}, nullptr},
        {"a table of 4 after masks", DibSpec{6, 4, 32, DIB_BI_BITFIELDS}, DibSpec{6, 4, 32, 0, 4}, kRefused},
    };
    const InclusiveRect rect = {1, -1, 5, 3};
    const COLORREF background = ColorRef(200, 10, 90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        AddFrames(movie_, 0, 2, c.first);
        AddFrames(movie_, 2, 1, c.later);
        AddFrames(movie_, 3, 1, c.first);
        SetRange(0, 3);
        EXPECT_EQ(Run(rect, background), c.text ? 0 : 1);
        ASSERT_EQ(Created().size(), 1u);
        if (c.text) {
            ExpectOneMessage(c.text);
            EXPECT_EQ(Created()[0].frames.size(), 2u);
        } else {
            EXPECT_TRUE(Messages().empty()) << testing::PrintToString(MessageTexts());
            EXPECT_EQ(Created()[0].frames.size(), 4u);
        }
        EXPECT_EQ(CutsOfTheRange(0, rect, background), "");
        EXPECT_COURSE_RULES(kShortName);
    }
}

// Six characters admit rectangles of over a million pixels a side; a
// buffer that cannot be represented is an allocation failure.
TEST_F(CropTest, ARectangleTooLargeForMemoryIsAnAllocationFailure) {
    struct Case { const char* what; uint16_t bits; std::vector<DialogStep> steps; bool area; } cases[] = {
        {"typed", 24, AnswerCrop({-99999, -99999, 999999, 999999}), false},
        {"typed, 1-bit rows of 1,099,999 pixels", 1, AnswerCrop({-99999, 0, 999999, 99999}), false},
        {"the host's area over the whole 32-bit range", 24, {PressOk()}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        AddFrames(movie_, 0, 1, DibSpec{4, 4, c.bits});
        if (c.area) {
            MovieInfo& info = Movie(movie_).info;
            info.flags |= MIF_AREA;
            info.areaLeft = INT32_MIN, info.areaTop = INT32_MIN, info.areaRight = INT32_MAX,
            info.areaBottom = INT32_MAX;
        }
        EXPECT_EQ(Run(c.steps), 0);
        ExpectOneMessage("ﾒﾓﾘを確保できません");
        EXPECT_EQ(CallCount(POINT_GET_NEW_MOVIE_NAME), 0);
        EXPECT_TRUE(Created().empty());
    }
}

TEST_F(CropTest, AFirstFrameWithoutPixelsIsRefusedBeforeTheDialog) {
    struct Case { int32_t width, height; } cases[] = {{0, 4}, {4, 0}, {4, -3}, {INT32_MIN, 4}};
    for (const Case& c : cases) {
        Restart();
        AddFrames(movie_, 0, 1, DibSpec{c.width, c.height});
        EXPECT_EQ(Run({PressOk()}), 0);
        ExpectOneMessage("映像のｲﾒｰｼﾞを取得できません");
        EXPECT_TRUE(dialog_.dialogs.empty()) << c.width << " x " << c.height;
    }
}

TEST_F(CropTest, ChecksTheServicesFirst) {
    ExpectServicesCheckedFirst(RunOn([this] { AddFrames(movie_, 0, 1, DibSpec{4, 4}); }), {PressOk()}, false);
    // Neither ReportProgress nor EnumMovies is needed.
    Restart();
    AddFrames(movie_, 0, 2, DibSpec{4, 4});
    SetRange(0, 1);
    Script().nullSlot[1] = Script().nullSlot[8] = true;
    EXPECT_EQ(Run({PressOk()}), 1);
    EXPECT_EQ(Created()[0].frames.size(), 2u);
    EXPECT_TRUE(ProgressCalls().empty());
}

TEST_F(CropTest, EveryFailingCallEndsTheRunCleanly) {
    const COLORREF white = ColorRef(255, 255, 255);
    SweepScenario scenario = DialogSweep(RunOn([this] {
                                             AddFrames(movie_, 0, 3, DibSpec{9, 4, 1});
                                             SetRange(0, 2);
                                         }),
                                         AnswerCrop({-2, 1, 5, 3}, &white));
    // Every lookup is OK's after a change, which is only reported.
    scenario.expect = [](HostPoint point, int, SweepExpectation* expected) {
        if (point != POINT_GET_DLG_ITEM) return false;
        expected->result = 1;
        return true;
    };
    SweepReport report = ExpectCleanSweep(scenario);
    EXPECT_GT(report.runs, 30);
}

}  // namespace
