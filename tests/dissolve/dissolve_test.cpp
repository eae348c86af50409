// PXDSV.PXE, the real DLL under Wine, driven through the in-memory host
// with its dialog filled in by the dialog driver: the frame pair, the
// blend against a reference of our own, progress, the order of the
// course, refused frames and every failing call.
#include <limits.h>
#include <string.h>

#include "dialog_checks.h"
#include "dissolve_description.h"
#include "frame_cases.h"
#include "frame_pair_cases.h"
#include "import_patch.h"
#include "plugin_fixture.h"

namespace {

const char* const kShortName = "PXDSV";
const int32_t FRAMES_EDIT = DISSOLVE_FRAME_COUNT_EDIT;

// The dialog answered with `frames` and OK.
std::vector<DialogStep> AnswerFrames(int32_t frames) {
    return {TypeText(FRAMES_EDIT, std::to_string(frames)), PressOk()};
}

class DissolveTest : public DialogPluginFixture {
protected:
    DissolveTest() : DialogPluginFixture("PXDSV.PXE", kShortName) {}
    // Frames 0 to count - 1 of `spec`, the range over them.
    void MakeFrames(int32_t count, const DibSpec& spec = DibSpec()) {
        AddFrames(movie_, 0, count, spec);
        SetRange(0, count - 1);
    }
    using DialogPluginFixture::Run;
    int Run(int32_t frames) { return Run(AnswerFrames(frames)); }
    // This plug-in for the shared checks, on two default frames.
    DialogRun OnTwoFrames() {
        return RunOn([this] { MakeFrames(2); });
    }
};

// The dissolve as the effect defines it, byte by byte over the image of A
// (its stride times its height, filler included): A's header with
// biClrUsed and biClrImportant 0, no table, then every byte of frame i of
// N as (a(N - i) + b(i + 1)) / (N + 1) in 64-bit integers.
std::vector<uint8_t> ExpectedDissolve(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                      int64_t frames, int64_t i) {
    int64_t image = TestStride(DibWidthOf(a.data()), 24) * DibHeightOf(a.data());
    std::vector<uint8_t> out(a.begin(), a.begin() + 40);
    memset(out.data() + 32, 0, 8);
    const uint8_t* pa = a.data() + TestPixelOffset(a.data());
    const uint8_t* pb = b.data() + TestPixelOffset(b.data());
    for (int64_t k = 0; k < image; ++k)
        out.push_back(static_cast<uint8_t>((pa[k] * (frames - i) + pb[k] * (i + 1)) / (frames + 1)));
    return out;
}

TEST_F(DissolveTest, BlendsFromAToBWithoutTheEndFrames) {
    DibSpec spec;
    spec.width = 5;  // stride 16: a filler byte per row, which is blended too
    spec.height = 3;
    for (int32_t frames : {1, 2, 3, 5}) {
        Restart();
        MakeFrames(2, spec);
        ASSERT_EQ(Run(frames), 1) << frames;
        EXPECT_TRUE(Messages().empty());
        ASSERT_EQ(Created().size(), 1u);
        const CreatedMovie& made = Created()[0];
        EXPECT_EQ(made.frameCount, frames);
        // The format is frame B itself, the host's block.
        const std::vector<uint8_t>& b = Movie(movie_).frames[1];
        EXPECT_EQ(made.format, std::vector<uint8_t>(b.begin(), b.begin() + 40));
        ASSERT_EQ(EventsOf(POINT_GET_FRAME).size(), 2u);
        EXPECT_EQ(EventsOf(POINT_CREATE_MOVIE)[0].pointer,
                  static_cast<uintptr_t>(EventsOf(POINT_GET_FRAME)[1].result));
        ASSERT_EQ(made.frames.size(), static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; ++i)
            EXPECT_EQ(made.frames[i], ExpectedDissolve(Movie(movie_).frames[0], b, frames, i))
                << "frame " << i << " of " << frames;
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(DissolveTest, GivesTheExactTruncatedBlend) {
    struct Case { int32_t frames; uint8_t a, b; std::vector<uint8_t> bytes; } cases[] = {
        {1, 10, 21, {15}},
        {1, 21, 10, {15}},
        {3, 0, 255, {63, 127, 191}},
        {3, 255, 0, {191, 127, 63}},
        {4, 7, 7, {7, 7, 7, 7}},
        {9999999, 255, 255, {255, 255}},  // the weighted sum needs 64 bits
        {9999999, 0, 255, {0, 0}},        // 255 x 2 / 10,000,000
        {9999999, 255, 0, {254, 254}},
    };
    for (const Case& c : cases) {
        Restart();
        DibSpec spec;
        spec.width = 4;  // 12 bytes a row, no filler
        spec.height = 1;
        MakeFrames(2, spec);
        memset(Movie(movie_).frames[0].data() + 40, c.a, 12);
        memset(Movie(movie_).frames[1].data() + 40, c.b, 12);
        // No more than two frames of a long dissolve.
        if (c.frames > 4) Script().failAt[POINT_REPORT_PROGRESS] = 3;
        Run(c.frames);
        ASSERT_EQ(Created().size(), 1u);
        ASSERT_EQ(Created()[0].frames.size(), c.bytes.size()) << c.frames;
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(Created()[0].frames[i][40 + 11], c.bytes[i])
                << "N " << c.frames << " frame " << i << " a " << int(c.a) << " b " << int(c.b);
        EXPECT_COURSE_RULES(kShortName);
    }
}

// The built plug-in's own blend, whichever vector path it takes on this
// processor, on frames that hold every pair of bytes (a in the high byte of
// the position, b in the low one; the rows' filler bytes among them), for
// frame counts whose shares take each of its ways of dividing.
TEST_F(DissolveTest, GivesTheExactBlendForEveryPairOfBytes) {
    DibSpec spec;
    spec.width = 1023;  // stride 3072: three filler bytes a row
    spec.height = 22;   // 67,584 bytes, beyond 65,536
    const int32_t cases[] = {1, 2, 3, 127, 128, 129, 254, 255, 256, 65536, 8421503, 8421504, 9999999};
    for (int32_t frames : cases) {
        Restart();
        MakeFrames(2, spec);
        std::vector<uint8_t>& a = Movie(movie_).frames[0];
        std::vector<uint8_t>& b = Movie(movie_).frames[1];
        ASSERT_EQ(a.size(), 40u + 3072 * 22);
        for (size_t k = 0; k + 40 < a.size(); ++k) {
            a[40 + k] = static_cast<uint8_t>(k >> 8);
            b[40 + k] = static_cast<uint8_t>(k);
        }
        // Three frames at most: the first three of the dissolve.
        if (frames > 3) Script().failAt[POINT_REPORT_PROGRESS] = 4;
        Run(frames);
        ASSERT_EQ(Created().size(), 1u) << frames;
        const std::vector<std::vector<uint8_t>>& made = Created()[0].frames;
        ASSERT_EQ(made.size(), static_cast<size_t>(frames < 3 ? frames : 3)) << frames;
        for (size_t i = 0; i < made.size(); ++i) {
            std::vector<uint8_t> expected = ExpectedDissolve(a, b, frames, static_cast<int64_t>(i));
            ASSERT_EQ(made[i].size(), expected.size());
            size_t wrong = 0;
            while (wrong < expected.size() && made[i][wrong] == expected[wrong]) ++wrong;
            EXPECT_EQ(wrong, expected.size()) << "N " << frames << " frame " << i << ": first wrong byte";
        }
        EXPECT_TRUE(Messages().empty());
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(DissolveTest, ChoosesTheFramePair) {
    for (const FramePairCase& c : FramePairCases()) {
        if (!c.inTestMovie) continue;
        Restart();
        AddFrames(movie_, 0, 25, DibSpec());
        MovieInfo& info = Movie(movie_).info;
        info.flags = MIF_NAME | c.flags;
        info.firstFrame = c.firstFrame, info.lastFrame = 22;
        info.currentFrame = c.current;
        info.selectionFirst = c.selectionFirst, info.selectionLast = c.selectionLast;
        EXPECT_EQ(Run(2), 1) << c.what;
        EXPECT_EQ(FetchedFrames(), (std::vector<int32_t>{c.a, c.b})) << c.what;
        ASSERT_EQ(Created().size(), 1u);
        EXPECT_EQ(Created()[0].frames[0],
                  ExpectedDissolve(Movie(movie_).frames[c.a], Movie(movie_).frames[c.b], 2, 0)) << c.what;
        EXPECT_COURSE_RULES(kShortName);
    }
}

// Neither frame is compared with the range: a pair beyond its last frame
// is fetched as the host has it.
TEST_F(DissolveTest, TakesThePairBeyondTheRange) {
    struct Case { const char* what; uint32_t flags; int32_t a, b; } cases[] = {
        {"selection", MIF_SELECTION, 2, 8},
        {"current frame", MIF_CURRENT, 29, 30},
    };
    for (const Case& c : cases) {
        Restart();
        AddFrames(movie_, 0, 31, DibSpec());
        MovieInfo& info = Movie(movie_).info;
        info.flags |= MIF_RANGE | c.flags;
        info.firstFrame = 0, info.lastFrame = 1;
        info.selectionFirst = 2, info.selectionLast = 8;
        info.currentFrame = 30;
        EXPECT_EQ(Run(1), 1) << c.what;
        EXPECT_EQ(FetchedFrames(), (std::vector<int32_t>{c.a, c.b})) << c.what;
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(DissolveTest, NeedsARangeOfMoreThanOneFrame) {
    struct Case { const char* what; uint32_t flags; int32_t first, last; } cases[] = {
        {"no range", MIF_CURRENT | MIF_SELECTION, 0, 9},
        {"a range of one frame", MIF_RANGE | MIF_CURRENT, 4, 4},
    };
    for (const Case& c : cases) {
        Restart();
        AddFrames(movie_, 0, 10, DibSpec());
        MovieInfo& info = Movie(movie_).info;
        info.flags = MIF_NAME | c.flags;
        info.firstFrame = c.first, info.lastFrame = c.last;
        info.currentFrame = 4, info.selectionFirst = 2, info.selectionLast = 6;
        Script().infoFillsEveryField = true;  // the range fields hold 0 to 9 all the same
        EXPECT_EQ(Run(2), 0) << c.what;
        ExpectOneMessage("映像のﾌﾚｰﾑ数が足りません");
        EXPECT_EQ(CallCount(POINT_GET_FRAME), 0) << c.what;
        EXPECT_TRUE(dialog_.dialogs.empty()) << c.what;
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(DissolveTest, RefusesAFrameAThatIsNot24Bit) {
    for (uint16_t bits : {1, 8, 16, 32}) {
        Restart();
        DibSpec spec;
        spec.bitCount = bits;
        MakeFrames(2, spec);
        EXPECT_EQ(Run(2), 0) << bits;
        ExpectOneMessage("色数が不正です");
        EXPECT_TRUE(dialog_.dialogs.empty()) << "the dialog does not open";
        EXPECT_EQ(FetchedFrames(), std::vector<int32_t>{0});
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(DissolveTest, RunsTheCourseInItsOrder) {
    MakeFrames(2);
    ASSERT_EQ(Run(2), 1);
    std::vector<HostPoint> expected = {
        POINT_GET_MOVIE_INFO, POINT_GET_FRAME, POINT_GET_MODULE_HANDLE, POINT_END_DIALOG,
        POINT_GET_NEW_MOVIE_NAME, POINT_GLOBAL_ALLOC, POINT_GLOBAL_ALLOC, POINT_GET_FRAME,
        POINT_CREATE_MOVIE, POINT_REPORT_PROGRESS, POINT_ADD_FRAME, POINT_REPORT_PROGRESS,
        POINT_ADD_FRAME, POINT_CLOSE_MOVIE, POINT_GLOBAL_FREE, POINT_GLOBAL_FREE,
    };
    EXPECT_EQ(CallSequence({POINT_SET_DLG_ITEM_INT, POINT_GET_DLG_ITEM}), expected);
    // Two buffers of the header copy; the frame copy goes first, both ways.
    ExpectTwoBuffersReleasedInOrder(40 + 12 * 3);
}

TEST_F(DissolveTest, ReportsProgressBeforeEachFrame) {
    MakeFrames(2);
    ASSERT_EQ(Run(4), 1);
    EXPECT_EQ(ProgressCalls(), (std::vector<int32_t>{0, 25, 50, 75}));
}

TEST_F(DissolveTest, StopsWhenTheHostAsksAndClosesTheMovie) {
    ExpectStopAtTheThirdProgressReport(OnTwoFrames(), AnswerFrames(5));
}

TEST_F(DissolveTest, ACancelledNameAllocatesNothing) {
    ExpectCancelledNameStopsBeforeFrameB(OnTwoFrames(), AnswerFrames(2));
}

TEST_F(DissolveTest, EqualFramesGiveFrameAEveryTime) {
    DibSpec spec;
    spec.width = 7;
    AddFrames(movie_, 0, 1, spec);
    Movie(movie_).frames[1] = Movie(movie_).frames[0];
    SetRange(0, 1);
    ASSERT_EQ(Run(6), 1);
    std::vector<uint8_t> a = ExpectedDissolve(Movie(movie_).frames[0], Movie(movie_).frames[0], 1, 0);
    for (const std::vector<uint8_t>& frame : Created()[0].frames) EXPECT_EQ(frame, a);
}

// A 24-bit A with a colour table: its pixels lie after the table, the
// copy carries none.
TEST_F(DissolveTest, FindsThePixelsAfterAColourTable) {
    DibSpec spec;
    spec.width = 6;
    spec.clrUsed = 256;
    MakeFrames(2, spec);
    ASSERT_EQ(Run(3), 1);
    // The movie's format is B as the host has it, table and all.
    const std::vector<uint8_t>& b = Movie(movie_).frames[1];
    EXPECT_EQ(Created()[0].format, std::vector<uint8_t>(b.begin(), b.begin() + 40 + 1024));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Created()[0].frames[i], ExpectedDissolve(Movie(movie_).frames[0], Movie(movie_).frames[1], 3, i));
}

// Each frame's rows lie after its own colour table or masks: B's are read
// where B's header puts them, whatever A's header says.
TEST_F(DissolveTest, FindsEachFramesPixelsAfterItsOwnTable) {
    struct Case { const char* what; uint32_t clrUsedA, clrUsedB, compressionB; } cases[] = {
        {"a table in A alone", 256, 0, 0},
        {"a table in B alone", 0, 16, 0},
        {"masks in B", 0, 0, 3},
        {"tables of other sizes", 1, 256, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        DibSpec spec;
        spec.width = 6;
        spec.clrUsed = c.clrUsedA;
        AddFrames(movie_, 0, 1, spec);
        spec.clrUsed = c.clrUsedB;
        spec.compression = c.compressionB;
        AddFrames(movie_, 1, 1, spec);
        SetRange(0, 1);
        ASSERT_EQ(Run(2), 1);
        ASSERT_EQ(Created().size(), 1u);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(Created()[0].frames[i],
                      ExpectedDissolve(Movie(movie_).frames[0], Movie(movie_).frames[1], 2, i)) << "frame " << i;
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(DissolveTest, NeverWritesIntoTheHostsFrames) {
    MakeFrames(2);
    Script().placement = FRAMES_READ_ONLY;
    EXPECT_EQ(Run(3), 1);
}

// B is refused with a text of the course after it is fetched and before
// the movie is created; each frame the host hands out ends right before a
// no-access page, so reading A's image size from a smaller B would crash.
TEST_F(DissolveTest, RefusesAFrameBUnlikeA) {
    for (const UnlikeFrame& c : FramesUnlikeTheReference()) {
        Restart();
        AddFrames(movie_, 0, 1, ReferenceFrameSpec());
        AddFrames(movie_, 1, 1, c.spec);
        SetRange(0, 1);

        EXPECT_EQ(Run(2), 0) << c.what;
        ExpectOneMessage(c.text);
        EXPECT_EQ(FetchedFrames(), (std::vector<int32_t>{0, 1})) << c.what;
        EXPECT_TRUE(Created().empty()) << c.what;
        EXPECT_EQ(CallCount(POINT_GLOBAL_FREE), 2) << c.what;
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(DissolveTest, RefusesAFrameAWithoutPixels) {
    for (int32_t height : {0, -2}) {
        Restart();
        DibSpec spec;
        spec.height = height;
        MakeFrames(2, spec);
        EXPECT_EQ(Run(2), 0);
        ExpectOneMessage("映像のｲﾒｰｼﾞを取得できません");
        EXPECT_TRUE(dialog_.dialogs.empty());
    }
}

// The stride and the image size in 32 bits would wrap to a small block for
// these; only A's header is read before the buffers are sized.
TEST_F(DissolveTest, AFrameTooLargeToBufferIsAnAllocationFailure) {
    for (const FrameSize& c : SizesTooLargeToBuffer()) {
        Restart();
        Movie(movie_).frames[0] = HeaderClaimingSize(DibSpec(), c.width, c.height);
        AddFrames(movie_, 1, 1, DibSpec());
        SetRange(0, 1);
        EXPECT_EQ(Run(2), 0) << c.width << " x " << c.height;
        ExpectOneMessage("ﾒﾓﾘを確保できません");
        EXPECT_EQ(FetchedFrames(), std::vector<int32_t>{0});
    }
}

// A colour table that no block can hold puts a frame's pixels beyond any
// address: frame A is then refused as a buffer that cannot be had, before
// anything is read from it, and frame B as a frame that cannot be had.
// Each frame here is its header and the rows of a small frame alone.
TEST_F(DissolveTest, RefusesAColourTableBeyondAnyBlock) {
    struct Case { const char* what; bool inA; uint32_t clrUsed; const char* text; } cases[] = {
        {"A, 2 GiB of table", true, 0x20000000u, "ﾒﾓﾘを確保できません"},
        {"A, 4 GiB of table", true, 0x40000000u, "ﾒﾓﾘを確保できません"},
        {"A, the largest count", true, 0xFFFFFFFFu, "ﾒﾓﾘを確保できません"},
        {"B, 2 GiB of table", false, 0x20000000u, "映像のｲﾒｰｼﾞを取得できません"},
        {"B, 4 GiB of table", false, 0x40000000u, "映像のｲﾒｰｼﾞを取得できません"},
        {"B, the largest count", false, 0xFFFFFFFFu, "映像のｲﾒｰｼﾞを取得できません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        MakeFrames(2);
        std::vector<uint8_t>& frame = Movie(movie_).frames[c.inA ? 0 : 1];
        memcpy(frame.data() + 32, &c.clrUsed, 4);
        EXPECT_EQ(Run(2), 0);
        ExpectOneMessage(c.text);
        EXPECT_EQ(FetchedFrames(), c.inA ? std::vector<int32_t>{0} : (std::vector<int32_t>{0, 1}));
        EXPECT_TRUE(Created().empty());
        EXPECT_EQ(CallCount(POINT_GLOBAL_FREE), CallCount(POINT_GLOBAL_ALLOC));
        if (c.inA) {
            EXPECT_EQ(CallCount(POINT_GLOBAL_ALLOC), 0);
        }
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(DissolveTest, ChecksTheServicesFirst) {
    ExpectServicesCheckedFirst(OnTwoFrames(), AnswerFrames(2), false);
    // ReportProgress and EnumMovies are not needed.
    Restart();
    MakeFrames(2);
    Script().nullSlot[1] = Script().nullSlot[8] = true;
    EXPECT_EQ(Run(3), 1);
    EXPECT_EQ(Created()[0].frames.size(), 3u);
    // The table's size is unsigned: 2 GiB or more is large enough.
    for (uint32_t size : {0x80000000u, 0xFFFFFFFFu}) {
        Restart();
        MakeFrames(2);
        Script().servicesSize = size;
        EXPECT_EQ(Run(2), 1) << size;
        EXPECT_TRUE(Messages().empty()) << size;
    }
}

TEST_F(DissolveTest, EveryFailingCallEndsTheRunCleanly) {
    SweepReport report = ExpectCleanSweep(DialogSweep(OnTwoFrames(), AnswerFrames(2)));
    // ReportProgress 2, GetMovieInfo, GetNewMovieName, CreateMovie,
    // CloseMovie, GetFrame 2, AddFrame 2, GlobalAlloc 2, GetModuleHandleA,
    // SetDlgItemInt, GetDlgItem 2, EndDialog, and the baseline run.
    EXPECT_EQ(report.runs, 18);
}

TEST(DissolveNames, AreThoseOfTheDissolve) {
    const PluginModule& plugin = LoadedPlugin("PXDSV.PXE");
    char text[1024];
    EXPECT_EQ(plugin.GetEMName(text, sizeof text), 12);
    EXPECT_EQ(Utf8From932(text), "浮かび上がり");
    EXPECT_GT(plugin.GetEMCopyRight(text, sizeof text), 17);
    EXPECT_EQ(std::string(text).substr(0, 17), "PXDSV version 1.0");
    EXPECT_EQ(plugin.GetEMVersion(), 0);
    char imports[256];
    ASSERT_TRUE(ListImportedDlls(plugin.module, imports, sizeof imports));
    EXPECT_STREQ(imports, "KERNEL32.dll msvcrt.dll USER32.dll");

}

}  // namespace
