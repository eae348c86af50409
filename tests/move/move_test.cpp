// PXGLD.PXE, the real DLL under Wine, driven through the in-memory host
// with its dialog filled in by the dialog driver: the windows of each pass
// against a pixel model of our own (extract_reference.h), every depth, the
// single-frame rule, progress, the order of the course, refused frames and
// every failing call.
#include <string.h>

#include "dialog_checks.h"
#include "extract_reference.h"
#include "frame_cases.h"
#include "import_patch.h"
#include "move_description.h"
#include "plugin_fixture.h"

namespace {

const char* const kShortName = "PXGLD";
const int32_t WIDTH_EDIT = MOVE_WIDTH_EDIT, HEIGHT_EDIT = MOVE_HEIGHT_EDIT, FRAMES_EDIT = MOVE_FRAME_COUNT_EDIT;

// The dialog answered: a direction (0 top to bottom, 1 bottom to top, 2
// left to right, 3 right to left: the words of --move), the size of the
// adjustable dimension (0 keeps the frame's) and the frame count.
std::vector<DialogStep> AnswerMove(int32_t direction, int32_t size, int32_t frames) {
    std::vector<DialogStep> steps = {Click(MOVE_DIRECTION_WORDS[direction].button)};
    if (size > 0) steps.push_back(TypeText(direction >= 2 ? WIDTH_EDIT : HEIGHT_EDIT, std::to_string(size)));
    steps.push_back(TypeText(FRAMES_EDIT, std::to_string(frames)));
    steps.push_back(PressOk());
    return steps;
}

class MoveTest : public DialogPluginFixture {
protected:
    MoveTest() : DialogPluginFixture("PXGLD.PXE", kShortName) {}
    using DialogPluginFixture::Run;
    int Run(int32_t direction, int32_t size, int32_t frames) { return Run(AnswerMove(direction, size, frames)); }

    // "" when output frame k is the window of frame `source` starting at
    // `start` (a column for a horizontal move, else a row) with that size.
    std::string WindowDifferences(size_t k, int32_t source, bool horizontal, int32_t start, int32_t width,
                                  int32_t height) {
        if (Created().empty() || Created()[0].frames.size() <= k) return "no frame " + std::to_string(k);
        InclusiveRect rect = {horizontal ? start : 0, horizontal ? 0 : start, 0, 0};
        rect.right = rect.left + width - 1;
        rect.bottom = rect.top + height - 1;
        return CutDifferences(Created()[0].frames[k], Movie(movie_).frames[source], rect, 0);
    }
};

// The examples of the movement, with the progress before each frame.
TEST_F(MoveTest, MovesTheWindowFromEdgeToEdgeInEqualSteps) {
    struct Case {
        const char* what;
        int32_t frameWidth, frameHeight, direction, size, frames;
        std::vector<int32_t> starts;
        std::vector<int32_t> percents;
    } cases[] = {
        {"320 wide, window 160, left to right, 5 frames", 320, 24, 2, 160, 5, {0, 40, 80, 120, 160},
         {0, 25, 50, 75, 100}},
        {"100 wide, window 50, 4 frames", 100, 8, 2, 50, 4, {0, 16, 33, 50}, {0, 33, 66, 100}},
        {"the same right to left", 100, 8, 3, 50, 4, {50, 33, 16, 0}, {0, 33, 66, 100}},
        {"240 high, window 200, bottom to top, 3 frames", 12, 240, 1, 200, 3, {40, 20, 0}, {0, 50, 100}},
        {"top to bottom, 2 frames: the two edges", 5, 99, 0, 10, 2, {0, 89}, {0, 100}},
        {"a window as high as the frame stays put", 7, 9, 0, 0, 4, {0, 0, 0, 0}, {0, 33, 66, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        AddFrames(movie_, 0, 1, DibSpec{c.frameWidth, c.frameHeight});
        ASSERT_EQ(Run(c.direction, c.size, c.frames), 1);
        EXPECT_TRUE(Messages().empty()) << testing::PrintToString(MessageTexts());
        bool horizontal = c.direction >= 2;
        int32_t width = horizontal ? c.size : c.frameWidth;
        int32_t height = horizontal ? c.frameHeight : (c.size > 0 ? c.size : c.frameHeight);
        ASSERT_EQ(Created().size(), 1u);
        EXPECT_EQ(Created()[0].frameCount, c.frames);
        ASSERT_EQ(Created()[0].frames.size(), c.starts.size());
        for (size_t k = 0; k < c.starts.size(); ++k)
            EXPECT_EQ(WindowDifferences(k, 0, horizontal, c.starts[k], width, height), "") << "frame " << k;
        EXPECT_EQ(ProgressCalls(), c.percents);
        EXPECT_COURSE_RULES(kShortName);
    }
}

// Every depth the extraction takes keeps its format and colour table; the
// horizontal windows start at odd columns, so packed rows are shifted.
TEST_F(MoveTest, CutsEveryDepthBitExactly) {
    // (37 - 14) x k / 6: columns 0, 3, 7, 11, 15, 19, 23; (6 - 4) x (2 - k) / 2: rows 2, 1, 0.
    struct Move { int32_t direction, size, frames; std::vector<int32_t> starts; } moves[] = {
        {2, 14, 7, {0, 3, 7, 11, 15, 19, 23}},
        {1, 4, 3, {2, 1, 0}},
    };
    for (const NamedSpec& f : EveryCutFormat(37, 6)) {
        for (const Move& m : moves) {
            SCOPED_TRACE(std::string(f.name) + ", direction " + std::to_string(m.direction));
            Restart();
            AddFrames(movie_, 0, 1, f.spec);
            ASSERT_EQ(Run(m.direction, m.size, m.frames), 1);
            bool horizontal = m.direction >= 2;
            int32_t width = horizontal ? m.size : f.spec.width, height = horizontal ? f.spec.height : m.size;
            ASSERT_EQ(Created().size(), 1u);
            ASSERT_EQ(Created()[0].frames.size(), m.starts.size());
            for (size_t k = 0; k < m.starts.size(); ++k)
                EXPECT_EQ(WindowDifferences(k, 0, horizontal, m.starts[k], width, height), "") << "frame " << k;
            // The format handed to CreateMovie: the frame's header and table
            // with the window's size.
            const std::vector<uint8_t>& source = Movie(movie_).frames[0];
            std::vector<uint8_t> format = Created()[0].format;
            ASSERT_EQ(format.size(), static_cast<size_t>(TestPixelOffset(source.data())));
            EXPECT_EQ(DibWidthOf(format.data()), width);
            EXPECT_EQ(DibHeightOf(format.data()), height);
            EXPECT_EQ(memcmp(format.data() + 40, source.data() + 40, format.size() - 40), 0);
            EXPECT_COURSE_RULES(kShortName);
        }
    }
}

TEST_F(MoveTest, TakesOneFrameByTheSingleFrameRule) {
    struct Case {
        const char* what;
        uint32_t flags;
        int32_t selectionFirst, selectionLast, current;
        int32_t frame;
    } cases[] = {
        {"a selection of one frame", MIF_SELECTION | MIF_CURRENT | MIF_RANGE, 5, 5, 7, 5},
        {"a selection of several: the current frame", MIF_SELECTION | MIF_CURRENT | MIF_RANGE, 3, 9, 7, 7},
        {"a reversed selection: the current frame", MIF_SELECTION | MIF_CURRENT, 9, 3, 2, 2},
        {"a selection of several, no current frame", MIF_SELECTION | MIF_RANGE, 3, 9, 7, 0},
        {"the current frame", MIF_CURRENT, 0, 0, 8, 8},
        {"the range is not consulted", MIF_RANGE, 0, 0, 0, 0},
        {"no flags", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        AddFrames(movie_, 0, 10, DibSpec{6, 5});
        MovieInfo& info = Movie(movie_).info;
        info.flags |= c.flags;
        info.firstFrame = 4, info.lastFrame = 9;
        info.selectionFirst = c.selectionFirst, info.selectionLast = c.selectionLast;
        info.currentFrame = c.current;
        ASSERT_EQ(Run(0, 2, 3), 1);
        EXPECT_EQ(FetchedFrames(), std::vector<int32_t>{c.frame}) << "one fetch, before the dialog";
        EXPECT_EQ(WindowDifferences(1, c.frame, false, 1, 6, 2), "");
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(MoveTest, RunsTheCourseInItsOrder) {
    AddFrames(movie_, 0, 1, DibSpec{9, 7, 8, 0, 16});
    ASSERT_EQ(Run(2, 5, 2), 1);
    std::vector<HostPoint> expected = {
        POINT_GET_MOVIE_INFO, POINT_GET_FRAME, POINT_GET_MODULE_HANDLE, POINT_END_DIALOG, POINT_GLOBAL_ALLOC,
        POINT_GET_NEW_MOVIE_NAME, POINT_CREATE_MOVIE, POINT_REPORT_PROGRESS, POINT_ADD_FRAME,
        POINT_REPORT_PROGRESS, POINT_ADD_FRAME, POINT_CLOSE_MOVIE, POINT_GLOBAL_FREE,
    };
    EXPECT_EQ(CallSequence({POINT_SET_DLG_ITEM_INT, POINT_GET_DLG_ITEM, POINT_CHECK_RADIO_BUTTON}), expected);
    // The resized copy: header, the 16 entries, 5 columns of 8 bits (8 bytes a row), 7 rows.
    std::vector<HostEvent> allocs = EventsOf(POINT_GLOBAL_ALLOC);
    ASSERT_EQ(allocs.size(), 1u);
    EXPECT_EQ(allocs[0].args[0], GMEM_FIXED);
    EXPECT_EQ(allocs[0].args[1], 40 + 64 + 8 * 7);
    EXPECT_EQ(EventsOf(POINT_GLOBAL_FREE)[0].pointer, allocs[0].pointer);
    // CreateMovie gets the output buffer, headed for the window.
    std::vector<uint8_t> format = Created()[0].format;
    ASSERT_EQ(format.size(), 104u);
    uint32_t sizeImage;
    memcpy(&sizeImage, format.data() + 20, 4);
    EXPECT_EQ(DibWidthOf(format.data()), 5);
    EXPECT_EQ(DibHeightOf(format.data()), 7);
    EXPECT_EQ(sizeImage, 8u * 7u);
    EXPECT_EQ(EventsOf(POINT_CREATE_MOVIE)[0].pointer, allocs[0].pointer);
}

TEST_F(MoveTest, ReportsFrom0To100) {
    struct Case { int32_t frames; std::vector<int32_t> percents; } cases[] = {
        {2, {0, 100}},
        {3, {0, 50, 100}},
        {7, {0, 16, 33, 50, 66, 83, 100}},
    };
    for (const Case& c : cases) {
        Restart();
        AddFrames(movie_, 0, 1, DibSpec{4, 10});
        ASSERT_EQ(Run(0, 3, c.frames), 1);
        EXPECT_EQ(ProgressCalls(), c.percents) << c.frames;
        EXPECT_EQ(Created()[0].frames.size(), static_cast<size_t>(c.frames));
    }
}

// A cancelled name ends the run after the buffer, which is released.
TEST_F(MoveTest, ACancelledNameReleasesTheBuffer) {
    for (int answer : {0, -3}) {
        Restart();
        AddFrames(movie_, 0, 1, DibSpec{4, 4});
        Script().nameAnswer = answer;
        EXPECT_EQ(Run(0, 2, 2), 0);
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(CallCount(POINT_GLOBAL_ALLOC), 1);
        EXPECT_EQ(CallCount(POINT_GLOBAL_FREE), 1);
        EXPECT_TRUE(Created().empty());
    }
}

// What the extraction refuses shows first in the first pass, after the
// movie was created: its text, then the movie closed without a frame.
TEST_F(MoveTest, AFormatTheExtractionRefusesStopsTheFirstPass) {
    struct Case {
        const char* what;
        DibSpec spec;
        void (*edit)(std::vector<uint8_t>*);
        FramePlacement placement;
    } cases[] = {
        {"8-bit run-length", DibSpec{8, 4, 8}, [](std::vector<uint8_t>* f) { (*f)[16] = 1; }, FRAMES_BEFORE_GUARD_PAGE},
        {"4-bit run-length", DibSpec{8, 4, 4}, [](std::vector<uint8_t>* f) { (*f)[16] = 2; }, FRAMES_BEFORE_GUARD_PAGE},
        {"24-bit with masks", DibSpec{8, 4, 24}, [](std::vector<uint8_t>* f) { (*f)[16] = 3; }, FRAMES_BEFORE_GUARD_PAGE},
        {"two planes", DibSpec{8, 4, 24}, [](std::vector<uint8_t>* f) { (*f)[12] = 2; }, FRAMES_BEFORE_GUARD_PAGE},
        {"2 bits per pixel", DibSpec{8, 4, 2}, nullptr, FRAMES_BEFORE_GUARD_PAGE},
        {"a larger header version", DibSpec{8, 4, 24}, [](std::vector<uint8_t>* f) { (*f)[0] = 108; },
         FRAMES_BEFORE_GUARD_PAGE},
        {"a frame the host gives read-only", DibSpec{8, 4, 24}, nullptr, FRAMES_READ_ONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        AddFrames(movie_, 0, 1, c.spec);
        if (c.edit) c.edit(&Movie(movie_).frames[0]);
        Script().placement = c.placement;
        EXPECT_EQ(Run(0, 2, 3), 0);
        ExpectOneMessage("元ﾃﾞｰﾀ不正");
        ASSERT_EQ(Created().size(), 1u);
        EXPECT_TRUE(Created()[0].frames.empty());
        EXPECT_EQ(Created()[0].closeCount, 1);
        EXPECT_EQ(ProgressCalls(), std::vector<int32_t>{0});
        EXPECT_COURSE_RULES(kShortName);
    }
}

// A header that claims a colour table longer than the host's block: the
// output's format takes no table from beyond the block, and the
// extraction refuses the frame at the first pass.
TEST_F(MoveTest, AFrameClaimingATableBeyondItsBlockIsRefusedUnread) {
    struct Case { const char* what; DibSpec spec; uint32_t claimedEntries; } cases[] = {
        {"8 bits, 256 entries claimed, 4 held", DibSpec{8, 4, 8, 0, 4}, 0},
        {"4 bits, 16 entries claimed, 2 held", DibSpec{8, 4, 4, 0, 2}, 16},
        {"24 bits, a table of 65536 entries claimed", DibSpec{8, 4, 24}, 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        AddFrames(movie_, 0, 1, c.spec);
        memcpy(Movie(movie_).frames[0].data() + 32, &c.claimedEntries, 4);
        EXPECT_EQ(Run(0, 2, 3), 0);
        ExpectOneMessage("元ﾃﾞｰﾀ不正");
        ASSERT_EQ(Created().size(), 1u);
        EXPECT_TRUE(Created()[0].frames.empty());
        EXPECT_EQ(Created()[0].closeCount, 1);
        EXPECT_COURSE_RULES(kShortName);
    }
}

LPVOID WINAPI RefuseVirtualAlloc(LPVOID, SIZE_T, DWORD, DWORD) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// The scratch row that packed rows are shifted in comes from VirtualAlloc;
// without it the extraction's own text stops the first pass.
TEST_F(MoveTest, NoScratchRowStopsTheRunWithTheExtractionsText) {
    AddFrames(movie_, 0, 1, DibSpec{37, 6, 1});
    void* real = PatchImport(plugin_->module, "KERNEL32.dll", "VirtualAlloc", reinterpret_cast<void*>(RefuseVirtualAlloc));
    ASSERT_NE(real, nullptr) << "the plug-in takes its scratch row from VirtualAlloc";
    int result = Run(2, 14, 3);
    PatchImport(plugin_->module, "KERNEL32.dll", "VirtualAlloc", real);
    EXPECT_EQ(result, 0);
    ExpectOneMessage("ﾒﾓﾘ不足");
    ASSERT_EQ(Created().size(), 1u);
    EXPECT_TRUE(Created()[0].frames.empty());
    EXPECT_EQ(Created()[0].closeCount, 1);
}

TEST_F(MoveTest, AFrameWithoutPixelsIsRefusedBeforeTheDialog) {
    struct Case { int32_t width, height; } cases[] = {{0, 4}, {4, 0}, {4, -3}, {-4, 4}};
    for (const Case& c : cases) {
        Restart();
        AddFrames(movie_, 0, 1, DibSpec{c.width, c.height});
        EXPECT_EQ(Run(0, 2, 2), 0);
        ExpectOneMessage("映像のｲﾒｰｼﾞを取得できません");
        EXPECT_TRUE(dialog_.dialogs.empty()) << c.width << " x " << c.height;
        EXPECT_EQ(CallCount(POINT_GLOBAL_ALLOC), 0);
    }
}

// Only the frame's header is read before the buffer is sized: a window
// too large for any block is an allocation failure, not a wrapped size.
TEST_F(MoveTest, AWindowTooLargeToBufferIsAnAllocationFailure) {
    Movie(movie_).frames[0] = HeaderClaimingSize(DibSpec{4, 4}, 40000, 40000);
    EXPECT_EQ(Run({PressOk()}), 0);
    ExpectOneMessage("ﾒﾓﾘを確保できません");
    EXPECT_EQ(CallCount(POINT_GET_NEW_MOVIE_NAME), 0);
    EXPECT_TRUE(Created().empty());
}

TEST_F(MoveTest, ChecksTheServicesFirst) {
    ExpectServicesCheckedFirst(RunOn([this] { AddFrames(movie_, 0, 1, DibSpec{4, 4}); }), {PressOk()}, false);
    // Neither ReportProgress nor EnumMovies is needed.
    Restart();
    AddFrames(movie_, 0, 1, DibSpec{4, 4});
    Script().nullSlot[1] = Script().nullSlot[8] = true;
    EXPECT_EQ(Run(0, 2, 3), 1);
    EXPECT_EQ(Created()[0].frames.size(), 3u);
}

TEST_F(MoveTest, EveryFailingCallEndsTheRunCleanly) {
    // Through a change of direction, so that its lookups are failed too.
    SweepScenario scenario =
        DialogSweep(RunOn([this] { AddFrames(movie_, 0, 1, DibSpec{13, 5, 4}); }), AnswerMove(2, 9, 2));
    scenario.expect = [](HostPoint point, int call, SweepExpectation* expected) {
        // OK's lookups after a change of an edit are only reported: lookups
        // 2 to 4 while opening, then after each number written or typed.
        bool okLookup = point == POINT_GET_DLG_ITEM && call != 1 && !(call >= 5 && call <= 9);
        if (!okLookup) return false;
        expected->result = 1;
        return true;
    };
    SweepReport report = ExpectCleanSweep(scenario);
    EXPECT_GT(report.runs, 20);
}

}  // namespace
