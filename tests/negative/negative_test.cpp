// PXINV.PXE, the real DLL under Wine, driven through the in-memory host.
#include <limits.h>
#include <string.h>

#include "frame_cases.h"
#include "plugin_fixture.h"

namespace {

const char* const kShortName = "PXINV";

class NegativeTest : public PluginFixture {
protected:
    NegativeTest() : PluginFixture("PXINV.PXE", kShortName) {}
    int Run() { return RunEffect(*plugin_, movie_); }
};

// The photographic negative PXINV makes of a frame, written here pixel by
// pixel: the frame's header with biClrUsed and biClrImportant 0, no colour
// table, and each of blue, green and red replaced by 255 minus it; the row
// filler is left as the output buffer held it.
std::vector<uint8_t> ExpectedNegative(const std::vector<uint8_t>& source, uint8_t fillerByte) {
    const uint8_t* src = source.data();
    int32_t width = DibWidthOf(src), height = DibHeightOf(src);
    int64_t stride = TestStride(width, 24);
    std::vector<uint8_t> out(static_cast<size_t>(40 + stride * height), fillerByte);
    memcpy(out.data(), src, 40);
    memset(out.data() + 32, 0, 8);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) SetPixel(out.data(), x, y, ~GetPixel(src, x, y) & 0xFFFFFF);
    return out;
}

TEST_F(NegativeTest, InvertsEveryFrameOfTheRange) {
    DibSpec spec;
    spec.width = 5;   // stride 16: one filler byte per row
    spec.height = 3;
    AddFrames(movie_, 10, 3, spec);
    SetRange(10, 12);

    ASSERT_EQ(Run(), 1);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(FetchedFrames(), (std::vector<int32_t>{10, 10, 11, 12}));
    EXPECT_EQ(ProgressCalls(), (std::vector<int32_t>{0, 33, 66}));
    ASSERT_EQ(Created().size(), 1u);
    const CreatedMovie& made = Created()[0];
    EXPECT_EQ(made.name, "new movie");
    EXPECT_EQ(made.frameCount, 3);
    // The format is the host's own first frame, header and all.
    const std::vector<uint8_t>& first = Movie(movie_).frames[10];
    EXPECT_EQ(made.format, std::vector<uint8_t>(first.begin(), first.begin() + 40));
    ASSERT_EQ(made.frames.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(made.frames[i], ExpectedNegative(Movie(movie_).frames[10 + i], 0xCD)) << "frame " << i;
    EXPECT_EQ(made.closeCount, 1);
}

// A whole run call by call, with the arguments the host sees: the record
// of 1068 bytes arriving cleared, the name buffer of 1024, one GMEM_FIXED
// block of 40 + stride x height, the host's own first frame as the format,
// progress before each fetch, and the finish.
TEST_F(NegativeTest, FollowsTheCourseCallByCall) {
    DibSpec spec;
    spec.width = 2;   // stride 8
    spec.height = 3;
    AddFrames(movie_, 7, 2, spec);
    SetRange(7, 8);

    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(CallSequence(), (std::vector<HostPoint>{
                                  POINT_GET_MOVIE_INFO, POINT_GET_FRAME, POINT_GET_NEW_MOVIE_NAME,
                                  POINT_GLOBAL_ALLOC, POINT_CREATE_MOVIE,
                                  POINT_REPORT_PROGRESS, POINT_GET_FRAME, POINT_ADD_FRAME,
                                  POINT_REPORT_PROGRESS, POINT_GET_FRAME, POINT_ADD_FRAME,
                                  POINT_CLOSE_MOVIE, POINT_GLOBAL_FREE}));
    const std::vector<HostEvent>& e = Events();
    EXPECT_EQ(e[0].args[0], static_cast<int32_t>(movie_));
    EXPECT_EQ(e[0].args[1], 1068);
    EXPECT_EQ(e[0].args[2], 1) << "the record arrives cleared";
    EXPECT_EQ(e[1].args[0], static_cast<int32_t>(movie_));
    EXPECT_EQ(e[1].args[1], 7);
    EXPECT_EQ(e[2].args[0], 1024);
    EXPECT_EQ(e[3].args[0], GMEM_FIXED);
    EXPECT_EQ(e[3].args[1], 40 + 8 * 3);
    uintptr_t block = e[3].pointer;
    EXPECT_EQ(e[4].pointer, e[1].pointer) << "the format is the host's first frame";
    EXPECT_EQ(e[4].text, "new movie");
    EXPECT_EQ(e[4].args[0], 2);
    NewMovieHandle handle = static_cast<NewMovieHandle>(e[4].result);
    EXPECT_EQ(e[5].args[0], 0);
    EXPECT_EQ(e[6].args[1], 7);
    EXPECT_EQ(e[8].args[0], 50);
    EXPECT_EQ(e[9].args[1], 8);
    for (int add : {7, 10}) {
        EXPECT_EQ(e[add].args[0], static_cast<int32_t>(handle));
        EXPECT_EQ(e[add].pointer, block) << "every frame goes out in the one buffer";
    }
    EXPECT_EQ(e[11].args[0], static_cast<int32_t>(handle));
    EXPECT_EQ(e[12].pointer, block);
}

TEST_F(NegativeTest, ComplementsEachByte) {
    DibSpec spec;
    spec.width = 3;
    spec.height = 1;
    AddFrames(movie_, 0, 1, spec);
    std::vector<uint8_t>& frame = Movie(movie_).frames[0];
    SetPixel(frame.data(), 0, 0, 30 << 16 | 20 << 8 | 10);  // blue 10, green 20, red 30
    SetPixel(frame.data(), 1, 0, 0x000000);
    SetPixel(frame.data(), 2, 0, 0xFFFFFF);

    ASSERT_EQ(Run(), 1);
    ASSERT_EQ(Created()[0].frames.size(), 1u);
    const uint8_t* out = Created()[0].frames[0].data();
    EXPECT_EQ(GetPixel(out, 0, 0), static_cast<uint32_t>(225 << 16 | 235 << 8 | 245));
    EXPECT_EQ(GetPixel(out, 1, 0), 0xFFFFFFu);
    EXPECT_EQ(GetPixel(out, 2, 0), 0u);
}

TEST_F(NegativeTest, ChoosesTheFramesByTheStandardRule) {
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<int32_t> fetched;
        int32_t count;
    } cases[] = {
        {"selection", MIF_SELECTION | MIF_RANGE | MIF_CURRENT, {4, 4, 5}, 2},
        {"range", MIF_RANGE | MIF_CURRENT, {1, 1, 2, 3}, 3},
        {"current frame", MIF_CURRENT, {6, 6}, 1},
        {"no flag", 0, {0, 0}, 1},
    };
    for (const Case& c : cases) {
        Restart();
        AddFrames(movie_, 0, 8, DibSpec());
        MovieInfo& info = Movie(movie_).info;
        info.flags = MIF_NAME | c.flags;
        info.firstFrame = 1, info.lastFrame = 3, info.currentFrame = 6;
        info.selectionFirst = 4, info.selectionLast = 5;
        EXPECT_EQ(Run(), 1) << c.what;
        EXPECT_EQ(FetchedFrames(), c.fetched) << c.what;
        ASSERT_EQ(Created().size(), 1u) << c.what;
        EXPECT_EQ(Created()[0].frameCount, c.count) << c.what;
        EXPECT_EQ(static_cast<int32_t>(Created()[0].frames.size()), c.count) << c.what;
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(NegativeTest, AReversedSelectionMakesAnEmptyMovie) {
    AddFrames(movie_, 0, 30, DibSpec());
    Movie(movie_).info.flags |= MIF_SELECTION;
    Movie(movie_).info.selectionFirst = 20;
    Movie(movie_).info.selectionLast = 10;

    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(FetchedFrames(), (std::vector<int32_t>{20}));
    ASSERT_EQ(Created().size(), 1u);
    EXPECT_EQ(Created()[0].frameCount, -9);
    EXPECT_TRUE(Created()[0].frames.empty());
    EXPECT_EQ(Created()[0].closeCount, 1);
    EXPECT_TRUE(Messages().empty());
}

// The loop walks the frame numbers from first to last; the count handed to
// CreateMovie is last - first + 1 in 32 bits and may wrap. A range longer
// than the movie then ends at the first frame the host does not have; a
// reversed range makes no pass whatever its count says.
TEST_F(NegativeTest, WalksFromFirstToLastWhateverTheCountWrapsTo) {
    struct Case {
        const char* what;
        int32_t first, last;
        int32_t framesHeld;       // from `first` on
        int32_t count;            // as CreateMovie gets it
        size_t added;
        int result;
    } cases[] = {
        {"to the last frame number", 0, INT32_MAX, 3, INT32_MIN, 3, 0},
        {"every frame number", INT32_MIN, INT32_MAX, 2, 0, 2, 0},
        {"reversed across the end", INT32_MAX, INT32_MIN, 1, 2, 0, 1},
    };
    for (const Case& c : cases) {
        Restart();
        AddFrames(movie_, c.first, c.framesHeld, DibSpec());
        MovieInfo& info = Movie(movie_).info;
        info.flags |= MIF_SELECTION;
        info.selectionFirst = c.first;
        info.selectionLast = c.last;

        EXPECT_EQ(Run(), c.result) << c.what;
        ASSERT_EQ(Created().size(), 1u) << c.what;
        EXPECT_EQ(Created()[0].frameCount, c.count) << c.what;
        EXPECT_EQ(Created()[0].frames.size(), c.added) << c.what;
        if (c.result == 0) {
            ExpectOneMessage("映像のｲﾒｰｼﾞを取得できません");
            EXPECT_EQ(FetchedFrames().back(), c.first + c.framesHeld) << c.what;
            EXPECT_EQ(ProgressCalls(), std::vector<int32_t>(c.added + 1, 0)) << c.what;
        } else {
            EXPECT_TRUE(Messages().empty()) << c.what;
            EXPECT_EQ(FetchedFrames(), std::vector<int32_t>{c.first}) << c.what;
        }
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(NegativeTest, RefusesAFirstFrameThatIsNot24Bit) {
    for (uint16_t bits : {1, 4, 8, 16, 32}) {
        Restart();
        DibSpec spec;
        spec.bitCount = bits;
        AddFrames(movie_, 0, 1, spec);
        EXPECT_EQ(Run(), 0) << bits;
        ExpectOneMessage("色数が不正です");
        EXPECT_EQ(CallCount(POINT_GET_NEW_MOVIE_NAME), 0) << "refused before a name is asked";
        EXPECT_EQ(CallCount(POINT_GLOBAL_ALLOC), 0);
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(NegativeTest, ChecksTheServicesFirst) {
    AddFrames(movie_, 0, 1, DibSpec());
    struct Case { const char* what; uint32_t size; int nullSlot; } cases[] = {
        {"size 35", 35, 0},
        {"size 0", 0, 0},
        {"no GetMovieInfo", 36, 2},
        {"no GetNewMovieName", 36, 3},
        {"no CreateMovie", 36, 4},
        {"no CloseMovie", 36, 5},
        {"no GetFrame", 36, 6},
        {"no AddFrame", 36, 7},
    };
    for (const Case& c : cases) {
        Restart();
        AddFrames(movie_, 0, 1, DibSpec());
        Script().servicesSize = c.size;
        if (c.nullSlot) Script().nullSlot[c.nullSlot] = true;
        EXPECT_EQ(Run(), 0) << c.what;
        ExpectOneMessage("ﾌﾟﾗｸﾞｲﾝを実行できません");
        EXPECT_EQ(CallSequence({POINT_MESSAGE_BOX}), std::vector<HostPoint>()) << c.what;
    }
    EXPECT_EQ(plugin_->EffectMovie(OwnerWindow(), movie_, nullptr), 0);
}

TEST_F(NegativeTest, RunsWithoutTheOptionalServices) {
    AddFrames(movie_, 0, 1, DibSpec());
    Script().nullSlot[1] = true;   // ReportProgress
    Script().nullSlot[8] = true;   // EnumMovies
    Script().servicesSize = 36;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Created()[0].frames.size(), 1u);
    EXPECT_TRUE(Messages().empty());
}

// The table's size is unsigned: a host's table of 2 GiB or more is large
// enough, not below 36.
TEST_F(NegativeTest, TakesTheServicesSizeAsUnsigned) {
    for (uint32_t size : {37u, 0x80000000u, 0xFFFFFFFFu}) {
        Restart();
        AddFrames(movie_, 0, 1, DibSpec());
        Script().servicesSize = size;
        EXPECT_EQ(Run(), 1) << size;
        EXPECT_TRUE(Messages().empty()) << size;
    }
}

TEST_F(NegativeTest, ACancelledNameEndsQuietlyBeforeAnyAllocation) {
    for (int answer : {0, -1}) {
        Restart();
        AddFrames(movie_, 0, 1, DibSpec());
        Script().nameAnswer = answer;
        EXPECT_EQ(Run(), 0);
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(CallCount(POINT_GLOBAL_ALLOC), 0);
        EXPECT_EQ(CallCount(POINT_CREATE_MOVIE), 0);
    }
}

TEST_F(NegativeTest, StopsWhenTheHostAsksAndClosesTheMovie) {
    AddFrames(movie_, 0, 5, DibSpec());
    SetRange(0, 4);
    Script().failAt[POINT_REPORT_PROGRESS] = 3;
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Messages().empty()) << "a stop shows no text";
    EXPECT_EQ(Created()[0].frames.size(), 2u);
    EXPECT_EQ(Created()[0].closeCount, 1);
}

TEST_F(NegativeTest, AFailedAddShowsItsTextBeforeClosingThenReleases) {
    AddFrames(movie_, 0, 5, DibSpec());
    SetRange(0, 4);
    Script().failAt[POINT_ADD_FRAME] = 3;
    EXPECT_EQ(Run(), 0);
    ExpectOneMessage("映像のｲﾒｰｼﾞを追加できません");
    std::vector<HostPoint> tail = CallSequence({POINT_REPORT_PROGRESS, POINT_GET_FRAME});
    std::vector<HostPoint> expectedTail = {POINT_ADD_FRAME, POINT_MESSAGE_BOX, POINT_CLOSE_MOVIE,
                                           POINT_GLOBAL_FREE};
    ASSERT_GE(tail.size(), expectedTail.size());
    EXPECT_EQ(std::vector<HostPoint>(tail.end() - 4, tail.end()), expectedTail);
}

// Every end after the buffer was taken, as the host sees it: the text (if
// any) first, then CloseMovie (only for a movie created), then the buffer
// released, and nothing after.
TEST_F(NegativeTest, EveryEndAfterTheBufferFinishesInOrder) {
    struct Case {
        const char* what;
        HostPoint point;
        int call;
        const char* text;  // UTF-8; "" for none
        std::vector<HostPoint> tail;
    } cases[] = {
        {"no buffer", POINT_GLOBAL_ALLOC, 1, "ﾒﾓﾘを確保できません",
         {POINT_GET_NEW_MOVIE_NAME, POINT_GLOBAL_ALLOC, POINT_MESSAGE_BOX}},
        {"no movie", POINT_CREATE_MOVIE, 1, "映像を作成できません",
         {POINT_GLOBAL_ALLOC, POINT_CREATE_MOVIE, POINT_MESSAGE_BOX, POINT_GLOBAL_FREE}},
        {"stop at the first report", POINT_REPORT_PROGRESS, 1, "",
         {POINT_CREATE_MOVIE, POINT_REPORT_PROGRESS, POINT_CLOSE_MOVIE, POINT_GLOBAL_FREE}},
        {"second frame missing", POINT_GET_FRAME, 3, "映像のｲﾒｰｼﾞを取得できません",
         {POINT_REPORT_PROGRESS, POINT_GET_FRAME, POINT_MESSAGE_BOX, POINT_CLOSE_MOVIE, POINT_GLOBAL_FREE}},
        {"first add refused", POINT_ADD_FRAME, 1, "映像のｲﾒｰｼﾞを追加できません",
         {POINT_GET_FRAME, POINT_ADD_FRAME, POINT_MESSAGE_BOX, POINT_CLOSE_MOVIE, POINT_GLOBAL_FREE}},
    };
    for (const Case& c : cases) {
        Restart();
        AddFrames(movie_, 0, 3, DibSpec());
        SetRange(0, 2);
        Script().failAt[c.point] = c.call;
        EXPECT_EQ(Run(), 0) << c.what;
        if (*c.text) ExpectOneMessage(c.text);
        else EXPECT_TRUE(Messages().empty()) << c.what;
        std::vector<HostPoint> calls = CallSequence();
        ASSERT_GE(calls.size(), c.tail.size()) << c.what;
        EXPECT_EQ(std::vector<HostPoint>(calls.end() - c.tail.size(), calls.end()), c.tail) << c.what;
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(NegativeTest, AFrameWithATableKeepsItsPixelsAndLosesTheTable) {
    DibSpec spec;
    spec.clrUsed = 256;
    spec.width = 7;
    AddFrames(movie_, 0, 1, spec);
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(Created()[0].frames[0], ExpectedNegative(Movie(movie_).frames[0], 0xCD));
}

// The one buffer by the header copy: 40 bytes, the masks' 12 when the frame
// has them (its new header keeps BI_BITFIELDS, and the first frame's masks
// are copied there), never the source's table,
// then stride x height; the header is the source's with biClrUsed and
// biClrImportant 0, and the pixels of each frame are found after its own
// table and go after the buffer's masks.
TEST_F(NegativeTest, TheBufferIsAHeaderCopyOfTheFirstFrame) {
    struct Case {
        const char* what;
        uint32_t compression, clrUsed, clrImportant;
        int32_t bufferBytes;
        int32_t pixelsAt;
    } cases[] = {
        {"plain", DIB_BI_RGB, 0, 0, 40 + 16 * 3, 40},
        {"with a table", DIB_BI_RGB, 256, 200, 40 + 16 * 3, 40},
        {"with a short table", DIB_BI_RGB, 3, 3, 40 + 16 * 3, 40},
        {"with masks", DIB_BI_BITFIELDS, 0, 0, 40 + 12 + 16 * 3, 52},
        {"with masks and a count", DIB_BI_BITFIELDS, 16, 5, 40 + 12 + 16 * 3, 52},
    };
    for (const Case& c : cases) {
        Restart();
        DibSpec spec;
        spec.width = 5;   // stride 16
        spec.height = 3;
        spec.compression = c.compression;
        spec.clrUsed = c.clrUsed;
        AddFrames(movie_, 0, 2, spec);
        for (auto& frame : Movie(movie_).frames) memcpy(frame.second.data() + 36, &c.clrImportant, 4);
        SetRange(0, 1);

        ASSERT_EQ(Run(), 1) << c.what;
        std::vector<HostEvent> allocs = EventsOf(POINT_GLOBAL_ALLOC);
        ASSERT_EQ(allocs.size(), 1u) << c.what;
        EXPECT_EQ(allocs[0].args[0], GMEM_FIXED) << c.what;
        EXPECT_EQ(allocs[0].args[1], c.bufferBytes) << c.what;
        ASSERT_EQ(Created()[0].frames.size(), 2u) << c.what;
        for (int i = 0; i < 2; ++i) {
            const std::vector<uint8_t>& source = Movie(movie_).frames[i];
            const std::vector<uint8_t>& made = Created()[0].frames[i];
            std::vector<uint8_t> header(source.begin(), source.begin() + 40);
            memset(header.data() + 32, 0, 8);
            EXPECT_EQ(std::vector<uint8_t>(made.begin(), made.begin() + 40), header) << c.what;
            EXPECT_EQ(TestPixelOffset(made.data()), c.pixelsAt) << c.what;
            const std::vector<uint8_t>& first = Movie(movie_).frames[0];
            EXPECT_EQ(std::vector<uint8_t>(made.begin() + 40, made.begin() + c.pixelsAt),
                      std::vector<uint8_t>(first.begin() + 40, first.begin() + c.pixelsAt))
                << c.what << ": the masks";
            for (int32_t y = 0; y < 3; ++y)
                for (int32_t x = 0; x < 5; ++x)
                    EXPECT_EQ(GetPixel(made.data(), x, y), ~GetPixel(source.data(), x, y) & 0xFFFFFF)
                        << c.what << " frame " << i << " at " << x << "," << y;
        }
    }
}

TEST_F(NegativeTest, NeverWritesIntoTheHostsFrames) {
    AddFrames(movie_, 0, 3, DibSpec());
    SetRange(0, 2);
    Script().placement = FRAMES_READ_ONLY;
    EXPECT_EQ(Run(), 1);
}

// A later frame that does not match the first one is refused with a text of
// the course, and nothing is read beyond it (each frame the host hands out
// ends right before a no-access page, so an overread would crash the test).
TEST_F(NegativeTest, RefusesALaterFrameUnlikeTheFirst) {
    for (const UnlikeFrame& c : FramesUnlikeTheReference()) {
        Restart();
        AddFrames(movie_, 0, 2, ReferenceFrameSpec());
        AddFrames(movie_, 2, 1, c.spec);
        SetRange(0, 3);
        AddFrames(movie_, 3, 1, ReferenceFrameSpec());

        EXPECT_EQ(Run(), 0) << c.what;
        ExpectOneMessage(c.text);
        EXPECT_EQ(Created()[0].frames.size(), 2u) << c.what;
        EXPECT_COURSE_RULES(kShortName);
    }
}

// A later frame whose header claims a colour table larger than the address
// space can hold cannot be a real block: its pixels would be looked for
// 2 GB beyond it. It is refused like any other frame unlike the first.
TEST_F(NegativeTest, RefusesALaterFrameWhoseTableCannotFit) {
    for (uint32_t clrUsed : {0x20000000u, 0x3FFFFFFFu, 0xFFFFFFFFu}) {
        Restart();
        AddFrames(movie_, 0, 3, ReferenceFrameSpec());
        SetRange(0, 2);
        memcpy(Movie(movie_).frames[1].data() + 32, &clrUsed, 4);

        EXPECT_EQ(Run(), 0) << clrUsed;
        ExpectOneMessage("映像のｲﾒｰｼﾞを取得できません");
        ASSERT_EQ(Created().size(), 1u);
        EXPECT_EQ(Created()[0].frames.size(), 1u) << clrUsed;
        EXPECT_COURSE_RULES(kShortName);
    }
}

// The first frame is the new movie's format, colour table and all: one
// whose table no block can hold is refused as a size that does not fit,
// before any buffer is taken or the movie created.
TEST_F(NegativeTest, RefusesAFirstFrameWhoseTableCannotFit) {
    // 0x3FFFFFF6 entries: 40 + the table's bytes is 4 GiB, 0 in 32 bits.
    for (uint32_t clrUsed : {0x20000000u, 0x3FFFFFF6u, 0x40000000u, 0xFFFFFFFFu}) {
        Restart();
        AddFrames(movie_, 0, 2, ReferenceFrameSpec());
        SetRange(0, 1);
        memcpy(Movie(movie_).frames[0].data() + 32, &clrUsed, 4);

        EXPECT_EQ(Run(), 0) << clrUsed;
        ExpectOneMessage("ﾒﾓﾘを確保できません");
        EXPECT_EQ(FetchedFrames(), std::vector<int32_t>{0}) << clrUsed;
        EXPECT_EQ(CallCount(POINT_GLOBAL_ALLOC), 0) << clrUsed;
        EXPECT_TRUE(Created().empty()) << clrUsed;
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(NegativeTest, RefusesAFirstFrameWithoutPixels) {
    struct Case { int32_t width, height; } cases[] = {{0, 3}, {-4, 3}, {4, 0}, {4, -3}, {4, INT32_MIN}};
    for (const Case& c : cases) {
        Restart();
        DibSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        AddFrames(movie_, 0, 1, spec);
        EXPECT_EQ(Run(), 0) << c.width << " x " << c.height;
        ExpectOneMessage("映像のｲﾒｰｼﾞを取得できません");
        EXPECT_EQ(CallCount(POINT_GLOBAL_ALLOC), 0);
    }
}

// The stride and the image size in 32 bits would wrap to a small block for
// these; only the header is looked at before the buffer is sized.
TEST_F(NegativeTest, AFrameTooLargeToBufferIsAnAllocationFailure) {
    for (const FrameSize& c : SizesTooLargeToBuffer()) {
        Restart();
        Movie(movie_).frames[0] = HeaderClaimingSize(DibSpec(), c.width, c.height);
        EXPECT_EQ(Run(), 0) << c.width << " x " << c.height;
        ExpectOneMessage("ﾒﾓﾘを確保できません");
        EXPECT_EQ(CallCount(POINT_CREATE_MOVIE), 0);
    }
}

// The dialog helpers live in their own part of the framework library and
// stay out of a plug-in without a dialog.
TEST_F(NegativeTest, ImportsNoDialogFunction) {
    EXPECT_EQ(ImportedFunctions(*plugin_, "USER32.dll"), std::vector<std::string>{"MessageBoxA"});
}

BOOL WINAPI NoteDialogResource(HMODULE, LPCSTR, LPSTR, LONG_PTR found) {
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
}

// A plug-in without parameters carries no dialog template at all.
TEST_F(NegativeTest, HoldsNoDialogResource) {
    EXPECT_EQ(FindResourceA(plugin_->module, MAKEINTRESOURCEA(1), RT_DIALOG), nullptr);
    bool anyDialog = false;
    EnumResourceNamesA(plugin_->module, RT_DIALOG, NoteDialogResource, reinterpret_cast<LONG_PTR>(&anyDialog));
    EXPECT_FALSE(anyDialog);
}

TEST_F(NegativeTest, EveryFailingCallEndsTheRunCleanly) {
    SweepScenario scenario;
    scenario.shortName = kShortName;
    scenario.owner = OwnerWindow();
    scenario.setUp = [this] {
        movie_ = AddMovie("source");
        AddFrames(movie_, 0, 3, DibSpec());
        SetRange(0, 2);
    };
    scenario.run = [this] { return Run(); };
    SweepReport report = ExpectCleanSweep(scenario);
    // ReportProgress 3, GetMovieInfo, GetNewMovieName, CreateMovie, CloseMovie,
    // GetFrame 4, AddFrame 3, GlobalAlloc, and the baseline run.
    EXPECT_EQ(report.runs, 16);
}

}  // namespace
