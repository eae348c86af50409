// PXPAN.PXE, the real DLL under Wine, driven through the in-memory host
// with its dialog filled in by the dialog driver: every output frame
// against a picture of our own (A's rows with B laid on where the slide
// puts it), the frame pair, frame B unlike A, B wholly outside A at first,
// the order of the course, progress and every failing call.
#include <string.h>

#include "dialog_checks.h"
#include "frame_cases.h"
#include "frame_pair_cases.h"
#include "import_patch.h"
#include "plugin_fixture.h"
#include "scroll_description.h"
#include "superimpose_reference.h"

namespace {

const char* const kShortName = "PXPAN";
const int32_t FRAMES_EDIT = SCROLL_FRAME_COUNT_EDIT;

// The dialog answered with N frames and the two directions (0 none, 1 from
// the left or the top, 2 from the right or the bottom: the words of
// --horizontal and --vertical), then OK.
std::vector<DialogStep> AnswerScroll(int32_t frames, int horizontal, int vertical) {
    std::vector<DialogStep> steps = {TypeText(FRAMES_EDIT, std::to_string(frames))};
    if (horizontal) steps.push_back(Click(SCROLL_HORIZONTAL_WORDS[horizontal].button));
    if (vertical) steps.push_back(Click(SCROLL_VERTICAL_WORDS[vertical].button));
    steps.push_back(PressOk());
    return steps;
}

DibSpec Spec(int32_t width, int32_t height, uint32_t seed = 1) {
    DibSpec spec;
    spec.width = width;
    spec.height = height;
    spec.seed = seed;
    return spec;
}

// The picture scrolled over: A's header with biClrUsed and biClrImportant
// 0, then A's rows (found after its colour table, if it has one).
std::vector<uint8_t> Background(const std::vector<uint8_t>& a) {
    int64_t image = TestStride(DibWidthOf(a.data()), 24) * DibHeightOf(a.data());
    std::vector<uint8_t> out(a.begin(), a.begin() + 40);
    memset(out.data() + 32, 0, 8);
    const uint8_t* rows = a.data() + TestPixelOffset(a.data());
    out.insert(out.end(), rows, rows + image);
    return out;
}

// Where B's left or top edge stands in frame `step` (1 to N) of a slide
// along a side of `size` pixels: it has come in step x size / (N + 1).
int64_t SlidePosition(int64_t step, int64_t frames, int64_t size, int direction) {
    int64_t come = step * size / (frames + 1);
    if (direction == 1) return come - size;
    if (direction == 2) return size - come;
    return 0;
}

std::vector<uint8_t> ExpectedFrame(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t frames,
                                   int horizontal, int vertical, int32_t step) {
    return LaidOn(Background(a), b, SlidePosition(step, frames, DibWidthOf(b.data()), horizontal),
                  SlidePosition(step, frames, DibHeightOf(b.data()), vertical));
}

class ScrollTest : public DialogPluginFixture {
protected:
    ScrollTest() : DialogPluginFixture("PXPAN.PXE", kShortName) {}
    // Frame A at 0 and frame B at 1, the range over both.
    void MakePair(const DibSpec& a, const DibSpec& b) {
        AddFrames(movie_, 0, 1, a);
        AddFrames(movie_, 1, 1, b);
        SetRange(0, 1);
    }
    using DialogPluginFixture::Run;
    int Run(int32_t frames, int horizontal, int vertical) { return Run(AnswerScroll(frames, horizontal, vertical)); }
    const std::vector<uint8_t>& FrameOf(int32_t frame) { return Movie(movie_).frames[frame]; }
    // This plug-in for the shared checks, on a pair of 8 x 2 frames.
    DialogRun OnAPair() {
        return RunOn([this] { MakePair(Spec(8, 2), Spec(8, 2, 7)); });
    }
};

TEST_F(ScrollTest, SlidesBInOverAFrameByFrame) {
    struct Case {
        const char* what;
        int32_t frames;
        int horizontal, vertical;
        DibSpec a, b;
    } cases[] = {
        {"one frame from the left: B's right half on A's left half", 1, 1, 0, Spec(32, 3), Spec(32, 3, 7)},
        {"three frames from the right", 3, 2, 0, Spec(32, 2), Spec(32, 2, 7)},
        {"two frames from the top", 2, 0, 1, Spec(5, 6), Spec(5, 6, 7)},
        {"three frames from the bottom, rows with filler", 3, 0, 2, Spec(7, 9), Spec(7, 9, 7)},
        {"diagonally from the bottom right", 4, 2, 2, Spec(9, 7), Spec(9, 7, 7)},
        {"diagonally from the top left", 2, 1, 1, Spec(6, 5), Spec(6, 5, 7)},
        {"from the left and from the bottom", 3, 1, 2, Spec(10, 8), Spec(10, 8, 7)},
        {"a B smaller than A moves by its own size", 2, 2, 1, Spec(9, 7), Spec(5, 3, 7)},
        {"a B larger than A", 2, 1, 1, Spec(5, 3), Spec(9, 7, 7)},
        {"one column fewer frames than columns: one column of B at first", 7, 1, 0, Spec(8, 2), Spec(8, 2, 7)},
        {"more frames than columns without a horizontal movement", 5, 0, 1, Spec(3, 8), Spec(3, 8, 7)},
    };
    for (const Case& c : cases) {
        Restart();
        MakePair(c.a, c.b);
        ASSERT_EQ(Run(c.frames, c.horizontal, c.vertical), 1) << c.what;
        EXPECT_TRUE(Messages().empty()) << c.what;
        ASSERT_EQ(Created().size(), 1u);
        const CreatedMovie& made = Created()[0];
        EXPECT_EQ(made.frameCount, c.frames) << c.what;
        // The format is frame B itself, unless B's size differs from A's:
        // then it is the header every frame added has, the background's.
        bool sameSize = c.a.width == c.b.width && c.a.height == c.b.height;
        const std::vector<uint8_t> format = sameSize ? FrameOf(1) : Background(FrameOf(0));
        EXPECT_EQ(made.format, std::vector<uint8_t>(format.begin(), format.begin() + 40)) << c.what;
        for (const std::vector<uint8_t>& frame : made.frames)
            EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 40), std::vector<uint8_t>(format.begin(), format.begin() + 40))
                << c.what << ": a frame unlike the movie's format";
        ASSERT_EQ(made.frames.size(), static_cast<size_t>(c.frames)) << c.what;
        for (int32_t i = 1; i <= c.frames; ++i)
            EXPECT_EQ(made.frames[i - 1], ExpectedFrame(FrameOf(0), FrameOf(1), c.frames, c.horizontal, c.vertical, i))
                << c.what << ": frame " << i;
        EXPECT_COURSE_RULES(kShortName);
    }
}

// The worked example of a 320-pixel side: B at 240, 160, 80 from the right.
TEST_F(ScrollTest, ThreeFramesFromTheRightOf320Columns) {
    MakePair(Spec(320, 2), Spec(320, 2, 9));
    ASSERT_EQ(Run(3, 2, 0), 1);
    ASSERT_EQ(Created()[0].frames.size(), 3u);
    const int32_t expected[] = {240, 160, 80};
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t>& frame = Created()[0].frames[i];
        for (int32_t row = 0; row < 2; ++row) {
            EXPECT_EQ(GetPixel(frame.data(), expected[i] - 1, row), GetPixel(FrameOf(0).data(), expected[i] - 1, row));
            EXPECT_EQ(GetPixel(frame.data(), expected[i], row), GetPixel(FrameOf(1).data(), 0, row));
            EXPECT_EQ(GetPixel(frame.data(), 319, row), GetPixel(FrameOf(1).data(), 319 - expected[i], row));
        }
    }
}

// With N at least B's width (or height) the first frame has B wholly
// outside A: the engine finds nothing in common, and the run ends with its
// text before any frame is added. B's own size sets its path, so a B
// taller than A that comes up from the bottom starts below A.
TEST_F(ScrollTest, BWhollyOutsideAtFirstStopsBeforeAnyFrame) {
    struct Case { const char* what; int32_t frames; int horizontal, vertical; DibSpec b; } cases[] = {
        {"as many frames as columns, from the left", 8, 1, 0, Spec(8, 3, 7)},
        {"more frames than columns, from the right", 9999, 2, 0, Spec(8, 3, 7)},
        {"as many frames as rows, from the top", 3, 0, 1, Spec(8, 3, 7)},
        {"diagonally, too many for the rows alone", 5, 2, 2, Spec(8, 3, 7)},
        {"a B of 7 rows from the bottom: 7 - 7 / 3 = 5 of A's 3", 2, 0, 2, Spec(9, 7, 7)},
    };
    for (const Case& c : cases) {
        Restart();
        MakePair(Spec(8, 3), c.b);
        EXPECT_EQ(Run(c.frames, c.horizontal, c.vertical), 0) << c.what;
        ExpectOneMessage("重ね合わせできません");
        ASSERT_EQ(Created().size(), 1u) << c.what;
        EXPECT_TRUE(Created()[0].frames.empty()) << c.what;
        EXPECT_EQ(Created()[0].closeCount, 1) << c.what;
        EXPECT_EQ(ProgressCalls(), std::vector<int32_t>{0}) << c.what;
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(ScrollTest, ChoosesTheFramePair) {
    for (const FramePairCase& c : FramePairCases()) {
        if (!c.inTestMovie) continue;
        Restart();
        for (int32_t f = 0; f < 25; ++f) AddFrames(movie_, f, 1, Spec(6, 4, 100 + f));
        MovieInfo& info = Movie(movie_).info;
        info.flags = MIF_NAME | c.flags;
        info.firstFrame = c.firstFrame, info.lastFrame = 22;
        info.currentFrame = c.current;
        info.selectionFirst = c.selectionFirst, info.selectionLast = c.selectionLast;
        EXPECT_EQ(Run(2, 1, 0), 1) << c.what;
        EXPECT_EQ(FetchedFrames(), (std::vector<int32_t>{c.a, c.b})) << c.what;
        ASSERT_EQ(Created().size(), 1u);
        EXPECT_EQ(Created()[0].frames[0], ExpectedFrame(FrameOf(c.a), FrameOf(c.b), 2, 1, 0, 1)) << c.what;
        EXPECT_COURSE_RULES(kShortName);
    }
}

// The host fills only the fields whose flags it sets: the record reaches
// it cleared, so that firstFrame, which the pair rule reads without
// MIF_RANGE, is 0 rather than whatever the stack held.
TEST_F(ScrollTest, TheMovieInfoReachesTheHostCleared) {
    struct Case { const char* what; uint32_t flags; int32_t a, b; } cases[] = {
        {"no flag: frames 0 and 1", MIF_NAME, 0, 1},
        {"the current frame 5 without a range: 4 and 5", MIF_NAME | MIF_CURRENT, 4, 5},
    };
    for (const Case& c : cases) {
        Restart();
        AddFrames(movie_, 0, 6, Spec(4, 2));
        Movie(movie_).info.flags = c.flags;
        Movie(movie_).info.currentFrame = 5;
        Movie(movie_).info.firstFrame = 3;  // not handed out: MIF_RANGE is not set
        EXPECT_EQ(Run(1, 2, 0), 1) << c.what;
        std::vector<HostEvent> reads = EventsOf(POINT_GET_MOVIE_INFO);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].args[1], 1068) << "size";
        EXPECT_EQ(reads[0].args[2], 1) << "every other byte 0";
        EXPECT_EQ(FetchedFrames(), (std::vector<int32_t>{c.a, c.b})) << c.what;
    }
}

TEST_F(ScrollTest, RefusesAFrameAThatIsNot24BitBeforeTheDialog) {
    for (uint16_t bits : {1, 8, 16, 32}) {
        Restart();
        DibSpec a = Spec(6, 4);
        a.bitCount = bits;
        MakePair(a, Spec(6, 4));
        EXPECT_EQ(Run(2, 1, 0), 0) << bits;
        ExpectOneMessage("色数が不正です");
        EXPECT_TRUE(dialog_.dialogs.empty()) << "the dialog does not open";
        EXPECT_EQ(FetchedFrames(), std::vector<int32_t>{0});
    }
}

TEST_F(ScrollTest, RefusesAFrameAWithoutPixels) {
    for (int32_t height : {0, -2}) {
        Restart();
        MakePair(Spec(6, height), Spec(6, 4));
        EXPECT_EQ(Run(2, 1, 0), 0);
        ExpectOneMessage("映像のｲﾒｰｼﾞを取得できません");
        EXPECT_TRUE(dialog_.dialogs.empty());
    }
}

// Nothing compares B with A but the engine, which refuses every B it
// cannot lay on: the run ends before any frame is added. Each frame the
// host hands out ends right before a no-access page, so a B read beyond
// its own end would crash.
TEST_F(ScrollTest, AFrameBTheEngineRefusesStopsBeforeAnyFrame) {
    struct Case { const char* what; uint16_t bits; uint32_t compression; int32_t height; } cases[] = {
        {"8-bit", 8, 0, 4},
        {"16-bit", 16, 0, 4},
        {"32-bit", 32, 0, 4},
        {"with masks", 16, 3, 4},
        {"top-down", 24, 0, -4},
    };
    for (const Case& c : cases) {
        Restart();
        DibSpec b = Spec(6, c.height);
        b.bitCount = c.bits;
        b.compression = c.compression;
        MakePair(Spec(6, 4), b);
        EXPECT_EQ(Run(2, 1, 0), 0) << c.what;
        ExpectOneMessage("重ね合わせできません");
        ASSERT_EQ(Created().size(), 1u) << c.what;
        EXPECT_TRUE(Created()[0].frames.empty()) << c.what;
        EXPECT_COURSE_RULES(kShortName);
    }
}

// A carries a 256-entry table: the background drops it, its rows start
// right behind the header.
TEST_F(ScrollTest, TheBackgroundDropsAColourTableOfA) {
    DibSpec a = Spec(6, 4);
    a.clrUsed = 256;
    MakePair(a, Spec(6, 4, 7));
    ASSERT_EQ(Run(2, 2, 1), 1);
    ASSERT_EQ(Created()[0].frames.size(), 2u);
    for (int32_t i = 1; i <= 2; ++i)
        EXPECT_EQ(Created()[0].frames[i - 1], ExpectedFrame(FrameOf(0), FrameOf(1), 2, 2, 1, i)) << i;
}

// A whose header names masks keeps them in the background's header, and
// the engine refuses it at the first frame.
TEST_F(ScrollTest, AFrameAWithMasksStopsAtTheFirstFrame) {
    std::vector<uint8_t> a = MakeDib(Spec(6, 4));
    uint32_t bitfields = 3;
    memcpy(a.data() + 16, &bitfields, 4);
    a.resize(a.size() + 12);  // the masks' room, so that A's own rows lie where its header says
    Movie(movie_).frames[0] = a;
    AddFrames(movie_, 1, 1, Spec(6, 4, 7));
    SetRange(0, 1);
    EXPECT_EQ(Run(2, 1, 0), 0);
    ExpectOneMessage("重ね合わせできません");
    EXPECT_TRUE(Created()[0].frames.empty());
}

// A movie of one frame has no frame B: known only after the dialog and
// the name, before the new movie is created.
TEST_F(ScrollTest, AMissingFrameBEndsBeforeTheMovieIsCreated) {
    AddFrames(movie_, 0, 1, Spec(6, 4));
    SetRange(0, 0);
    EXPECT_EQ(Run(2, 1, 0), 0);
    ExpectOneMessage("映像のｲﾒｰｼﾞを取得できません");
    EXPECT_TRUE(dialog_.shown);
    EXPECT_EQ(CallCount(POINT_GET_NEW_MOVIE_NAME), 1);
    EXPECT_EQ(FetchedFrames(), (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(Created().empty());
    EXPECT_EQ(CallCount(POINT_GLOBAL_FREE), 2);
}

TEST_F(ScrollTest, RunsTheCourseInItsOrder) {
    MakePair(Spec(5, 3), Spec(5, 3, 7));
    ASSERT_EQ(Run(2, 1, 0), 1);
    std::vector<HostPoint> expected = {
        POINT_GET_MOVIE_INFO, POINT_GET_FRAME, POINT_GET_MODULE_HANDLE, POINT_END_DIALOG,
        POINT_GET_NEW_MOVIE_NAME, POINT_GLOBAL_ALLOC, POINT_GLOBAL_ALLOC, POINT_GET_FRAME,
        POINT_CREATE_MOVIE, POINT_REPORT_PROGRESS, POINT_ADD_FRAME, POINT_REPORT_PROGRESS,
        POINT_ADD_FRAME, POINT_CLOSE_MOVIE, POINT_GLOBAL_FREE, POINT_GLOBAL_FREE,
    };
    EXPECT_EQ(CallSequence({POINT_SET_DLG_ITEM_INT, POINT_GET_DLG_ITEM, POINT_CHECK_RADIO_BUTTON}), expected);
    // Two buffers of A's header copy (5 pixels: 16 bytes a row), released
    // in the order they were taken.
    ASSERT_NO_FATAL_FAILURE(ExpectTwoBuffersReleasedInOrder(40 + 16 * 3));
    // Every frame handed over is the work picture, not the background.
    uintptr_t work = EventsOf(POINT_GLOBAL_ALLOC)[1].pointer;
    for (const HostEvent& e : EventsOf(POINT_ADD_FRAME)) EXPECT_EQ(e.pointer, work);
}

TEST_F(ScrollTest, ReportsProgressBeforeEachFrame) {
    struct Case { int32_t frames; std::vector<int32_t> percents; } cases[] = {
        {1, {0}}, {3, {0, 33, 66}}, {4, {0, 25, 50, 75}},
    };
    for (const Case& c : cases) {
        Restart();
        MakePair(Spec(8, 2), Spec(8, 2, 7));
        ASSERT_EQ(Run(c.frames, 2, 0), 1);
        EXPECT_EQ(ProgressCalls(), c.percents) << c.frames;
    }
}

TEST_F(ScrollTest, RunsWithoutProgressWhenTheHostHasNone) {
    MakePair(Spec(8, 2), Spec(8, 2, 7));
    Script().nullSlot[1] = true;
    ASSERT_EQ(Run(3, 1, 0), 1);
    EXPECT_EQ(Created()[0].frames.size(), 3u);
}

TEST_F(ScrollTest, StopsWhenTheHostAsksAndClosesTheMovie) {
    ExpectStopAtTheThirdProgressReport(OnAPair(), AnswerScroll(5, 1, 0));
}

TEST_F(ScrollTest, ACancelledNameAllocatesNothing) {
    ExpectCancelledNameStopsBeforeFrameB(OnAPair(), AnswerScroll(2, 1, 0));
}

// The engine asks that both pictures can be written, although it only
// reads B: a host whose frames are read-only gets its text.
TEST_F(ScrollTest, AReadOnlyFrameBIsRefusedByTheEngine) {
    MakePair(Spec(8, 2), Spec(8, 2, 7));
    Script().placement = FRAMES_READ_ONLY;
    EXPECT_EQ(Run(2, 1, 0), 0);
    ExpectOneMessage("重ね合わせできません");
}

TEST_F(ScrollTest, AFrameTooLargeToBufferIsAnAllocationFailure) {
    Movie(movie_).frames[0] = HeaderClaimingSize(Spec(4, 3), 40000, 40000);
    AddFrames(movie_, 1, 1, Spec(4, 3));
    SetRange(0, 1);
    EXPECT_EQ(Run(2, 1, 0), 0);
    ExpectOneMessage("ﾒﾓﾘを確保できません");
    EXPECT_EQ(FetchedFrames(), std::vector<int32_t>{0});
}

// A's rows lie behind its colour table, wherever its header puts them. A
// header that puts them 2 GiB or more away describes no frame a host can
// hold, and the address of its rows would wrap: refused like a frame too
// large to buffer, before anything of A is read behind its header.
TEST_F(ScrollTest, AFrameAWhoseRowsLieBeyond2GiBIsRefused) {
    for (uint32_t clrUsed : {0x1FFFFFF6u, 0x20000000u, 0x30000000u, 0x3FFFFFFFu, 0xFFFFFFFFu}) {
        Restart();
        std::vector<uint8_t> a = MakeDib(Spec(4, 3));
        memcpy(a.data() + 32, &clrUsed, 4);
        Movie(movie_).frames[0] = a;
        AddFrames(movie_, 1, 1, Spec(4, 3, 7));
        SetRange(0, 1);
        EXPECT_EQ(Run(2, 1, 0), 0) << std::hex << clrUsed;
        ExpectOneMessage("ﾒﾓﾘを確保できません");
        EXPECT_TRUE(Created().empty()) << std::hex << clrUsed;
        EXPECT_COURSE_RULES(kShortName);
    }
}

// B's rows lie behind its colour table too. A B whose table puts its
// extent at 2 GiB or more is no frame a host can hold, and as the new
// movie's format (a B of A's shape) it would have the host read that far:
// refused as a frame that cannot be had, before the movie is created,
// whatever B's size.
TEST_F(ScrollTest, AFrameBWhoseRowsLieBeyond2GiBIsRefused) {
    for (uint32_t clrUsed : {0x1FFFFFF6u, 0x1FFFFFF0u, 0x20000000u, 0x3FFFFFFFu, 0xFFFFFFFFu}) {
        for (int32_t widthOfB : {4, 3}) {
            Restart();
            AddFrames(movie_, 0, 1, Spec(4, 3));
            std::vector<uint8_t> b = MakeDib(Spec(widthOfB, 3, 7));
            memcpy(b.data() + 32, &clrUsed, 4);
            Movie(movie_).frames[1] = b;
            SetRange(0, 1);
            EXPECT_EQ(Run(2, 1, 0), 0) << std::hex << clrUsed << ", B " << std::dec << widthOfB << " wide";
            ExpectOneMessage("映像のｲﾒｰｼﾞを取得できません");
            EXPECT_TRUE(Created().empty()) << std::hex << clrUsed;
            EXPECT_EQ(CallCount(POINT_GLOBAL_FREE), 2);
            EXPECT_COURSE_RULES(kShortName);
        }
    }
}

TEST_F(ScrollTest, ChecksTheServicesFirst) {
    ExpectServicesCheckedFirst(OnAPair(), AnswerScroll(2, 1, 0), false);
    // EnumMovies is not needed.
    Restart();
    MakePair(Spec(8, 2), Spec(8, 2, 7));
    Script().nullSlot[8] = true;
    EXPECT_EQ(Run(2, 1, 0), 1);
}

TEST_F(ScrollTest, EveryFailingCallEndsTheRunCleanly) {
    SweepReport report =
        ExpectCleanSweep(DialogSweep(RunOn([this] { MakePair(Spec(8, 3), Spec(8, 3, 7)); }), AnswerScroll(2, 2, 1)));
    // ReportProgress 2, GetMovieInfo, GetNewMovieName, CreateMovie,
    // CloseMovie, GetFrame 2, AddFrame 2, GlobalAlloc 2, GetModuleHandleA,
    // SetDlgItemInt 1, CheckRadioButton 2, EndDialog, GetDlgItem 5 (the
    // OK rule after the first number, OK disabled, the typed number, the
    // two directions), and the baseline run.
    EXPECT_EQ(report.runs, 23);
}

// Names and texts are checked for every plug-in file by plugin_files_test;
// what is PXPAN's own is that it needs no colour dialog.
TEST(ScrollImports, AreThoseOfADialogWithoutColours) {
    const PluginModule& plugin = LoadedPlugin("PXPAN.PXE");
    char imports[256];
    ASSERT_TRUE(ListImportedDlls(plugin.module, imports, sizeof imports));
    EXPECT_STREQ(imports, "KERNEL32.dll msvcrt.dll USER32.dll");
}

}  // namespace
