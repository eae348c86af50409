// PXLAY.PXE, the real DLL under Wine, driven through the in-memory host
// with its dialog filled in by the dialog driver: every output frame
// against a picture of our own (the base frame with the overlay frame of
// its turn laid on, the key colour left out), the overlay range played in
// a loop, base and overlay frames unlike the first, the order of the
// course, progress and every failing call.
#include <string.h>

#include <algorithm>
#include <functional>

#include "dialog_checks.h"
#include "import_patch.h"
#include "named_movies.h"
#include "superimpose_description.h"
#include "superimpose_reference.h"

namespace {

const char* const kShortName = "PXLAY";
const int32_t TRANSPARENT_CHECK = SUPERIMPOSE_TRANSPARENT_CHECK, BASE_LIST = SUPERIMPOSE_BASE_LIST,
              OVERLAY_LIST = SUPERIMPOSE_OVERLAY_LIST, X_EDIT = SUPERIMPOSE_X_EDIT, Y_EDIT = SUPERIMPOSE_Y_EDIT,
              COLOUR_BUTTON = SUPERIMPOSE_COLOUR_BUTTON;

DibSpec Spec(int32_t width, int32_t height, uint16_t bits = 24) {
    DibSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitCount = bits;
    return spec;
}

// What the user does in the dialog before OK. The base is "a base" (item
// 0 of both lists), the overlay "b overlay" (item 1) unless said otherwise.
struct Choice {
    int baseItem = 0;
    int overlayItem = 1;
    std::string x = "0", y = "0";
    bool pickColour = false;      // choose `colour` in the colour dialog
    COLORREF colour = 0;
    bool transparent = false;     // check "透過色を利用する"
};

std::vector<DialogStep> Answer(const Choice& c) {
    std::vector<DialogStep> steps;
    if (c.baseItem) steps.push_back(SelectItem(BASE_LIST, c.baseItem));
    if (c.overlayItem) steps.push_back(SelectItem(OVERLAY_LIST, c.overlayItem));
    steps.push_back(TypeText(X_EDIT, c.x));
    steps.push_back(TypeText(Y_EDIT, c.y));
    if (c.pickColour) {
        ColourAnswer answer;
        answer.colour = c.colour;
        steps.push_back(ChooseColour(COLOUR_BUTTON, answer));
    }
    if (c.transparent) steps.push_back(Click(TRANSPARENT_CHECK));
    steps.push_back(PressOk());
    return steps;
}

// A COLORREF (red in the low byte) as our pixels read: blue | green << 8 |
// red << 16.
uint32_t PixelOfColour(COLORREF colour) {
    return (colour >> 16 & 0xFF) | (colour & 0xFF00) | (colour & 0xFF) << 16;
}

class SuperimposeEffectTest : public NamedMoviesFixture {
protected:
    MovieId AddClip(const char* name, const DibSpec& spec, int32_t first, int32_t count) {
        return AddNamedMovie(name, spec, first, count);
    }
    // The usual pair: base 9 x 7 frames 0 to baseCount - 1, overlay 5 x 3
    // frames 5 to 5 + overlayCount - 1.
    void MakePair(int32_t baseCount, int32_t overlayCount) {
        base_ = AddClip("a base", Spec(9, 7), 0, baseCount);
        overlay_ = AddClip("b overlay", Spec(5, 3), 5, overlayCount);
    }
    int Run(const Choice& choice) { return RunEffectWithDialog(*plugin_, 77, Answer(choice), &dialog_); }
    const std::vector<uint8_t>& FrameOf(MovieId movie, int32_t frame) { return Movie(movie).frames[frame]; }

    // The frames fetched after the dialog, as (movie, frame).
    typedef std::pair<MovieId, int32_t> Fetch;
    std::vector<Fetch> FetchesAfterDialog() {
        std::vector<Fetch> fetched;
        bool after = false;
        for (const HostEvent& e : Events()) {
            if (e.point == POINT_END_DIALOG && e.result) after = true;
            if (after && e.point == POINT_GET_FRAME) fetched.push_back(Fetch(static_cast<MovieId>(e.args[0]), e.args[1]));
        }
        return fetched;
    }
    // Fails the test unless the new movie's frames are those of the model:
    // base frame baseFirst + k with overlay frame overlayFirst + k mod
    // overlayLength on it.
    void ExpectLaidFrames(int32_t count, int32_t baseFirst, int32_t overlayFirst, int32_t overlayLength, int64_t x,
                          int64_t y, const uint32_t* key, const char* what) {
        ASSERT_EQ(Created().size(), 1u) << what;
        ASSERT_EQ(Created()[0].frames.size(), static_cast<size_t>(count)) << what;
        for (int32_t k = 0; k < count; ++k) {
            std::vector<uint8_t> expected = LaidOn(FrameOf(base_, baseFirst + k),
                                                   FrameOf(overlay_, overlayFirst + k % overlayLength), x, y, key);
            EXPECT_EQ(Created()[0].frames[k], expected) << what << ": frame " << k;
        }
    }

    MovieId base_ = 0, overlay_ = 0;
};

TEST_F(SuperimposeEffectTest, LaysTheOverlayRangeInALoop) {
    struct Case {
        const char* what;
        int32_t baseCount, overlayCount;
        const char* x;
        const char* y;
    } cases[] = {
        {"base 10 frames, overlay 3: first, +1, +2, first, ...", 10, 3, "2", "3"},
        {"base 3 frames, overlay 10: the first 3", 3, 10, "4", "4"},
        {"equal ranges", 4, 4, "0", "0"},
        {"overlay of one frame", 3, 1, "1", "0"},
        {"above and left of the base", 3, 2, "-2", "-1"},
        {"beyond the bottom right", 2, 2, "7", "5"},
    };
    for (const Case& c : cases) {
        Restart();
        MakePair(c.baseCount, c.overlayCount);
        Choice choice;
        choice.x = c.x, choice.y = c.y;
        ASSERT_EQ(Run(choice), 1) << c.what;
        EXPECT_TRUE(Messages().empty()) << c.what << testing::PrintToString(MessageTexts());
        EXPECT_EQ(Created()[0].frameCount, c.baseCount) << c.what;
        ExpectLaidFrames(c.baseCount, 0, 5, c.overlayCount, atoi(c.x), atoi(c.y), nullptr, c.what);
        // The first base frame once for the buffer, then per frame the
        // base frame and the overlay frame of its turn.
        std::vector<Fetch> expected = {Fetch(base_, 0)};
        for (int32_t k = 0; k < c.baseCount; ++k) {
            expected.push_back(Fetch(base_, k));
            expected.push_back(Fetch(overlay_, 5 + k % c.overlayCount));
        }
        EXPECT_EQ(FetchesAfterDialog(), expected) << c.what;
        EXPECT_COURSE_RULES(kShortName);
    }
}

// The chosen ranges by the standard rule on each movie.
TEST_F(SuperimposeEffectTest, TakesEachMoviesOwnRange) {
    struct Case {
        const char* what;
        uint32_t baseFlags, overlayFlags;
        int32_t count, baseFirst, overlayFirst, overlayLength;
    } cases[] = {
        {"selections", MIF_SELECTION | MIF_RANGE, MIF_SELECTION | MIF_RANGE, 3, 3, 7, 2},
        {"a current frame alone: one frame", MIF_CURRENT, MIF_RANGE, 1, 4, 5, 6},
        {"neither: frame 0 of the base", 0, MIF_CURRENT, 1, 0, 9, 1},
    };
    for (const Case& c : cases) {
        Restart();
        MakePair(10, 6);
        MovieInfo& b = Movie(base_).info;
        b.flags = MIF_NAME | c.baseFlags;
        b.selectionFirst = 3, b.selectionLast = 5, b.currentFrame = 4;
        MovieInfo& o = Movie(overlay_).info;
        o.flags = MIF_NAME | c.overlayFlags;
        o.selectionFirst = 7, o.selectionLast = 8, o.currentFrame = 9;
        ASSERT_EQ(Run(Choice()), 1) << c.what;
        EXPECT_EQ(Created()[0].frameCount, c.count) << c.what;
        ExpectLaidFrames(c.count, c.baseFirst, c.overlayFirst, c.overlayLength, 0, 0, nullptr, c.what);
        for (const HostEvent& e : EventsOf(POINT_GET_MOVIE_INFO)) EXPECT_EQ(e.args[2], 1) << "cleared first";
    }
}

// One movie as base and overlay at (0, 0) without transparency: every
// frame is its own base frame. Each base frame is copied before the
// overlay frame is fetched, which takes the base frame back from the
// plug-in.
TEST_F(SuperimposeEffectTest, OneMovieOnItselfGivesItsOwnFrames) {
    base_ = overlay_ = AddClip("only", Spec(7, 5), 0, 4);
    Choice choice;
    choice.overlayItem = 0;
    ASSERT_EQ(Run(choice), 1);
    ASSERT_EQ(Created()[0].frames.size(), 4u);
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(Created()[0].frames[k], FrameOf(base_, k)) << k;
}

TEST_F(SuperimposeEffectTest, TheTransparentColourLetsTheBaseShowThrough) {
    const COLORREF BLUE = 0x00FF0000;  // blue in the high byte of a COLORREF
    const uint32_t window = PixelOfColour(GetSysColor(COLOR_WINDOW));
    const uint32_t blue = PixelOfColour(BLUE), black = 0;
    struct Case {
        const char* what;
        bool pick, transparent;
        COLORREF colour;
        const uint32_t* key;  // the colour that must show the base, or none
    } cases[] = {
        {"pure blue picked and checked", true, true, BLUE, &blue},
        {"pure blue picked, the box left unchecked", true, false, BLUE, nullptr},
        {"black picked, the box left unchecked: black is copied", true, false, 0, nullptr},
        {"black picked and checked", true, true, 0, &black},
        {"checked without a pick: the window colour", false, true, 0, &window},
    };
    for (const Case& c : cases) {
        Restart();
        MakePair(3, 2);
        // Each overlay frame holds the key colours and colours one step
        // from them, scattered.
        const uint32_t colours[] = {blue, blue ^ 1, blue ^ 0x100, 0x0000FF, black, 0x010000, window, window ^ 0x10000};
        for (int32_t f = 5; f < 7; ++f)
            for (int32_t i = 0; i < 15; ++i)
                SetPixel(Movie(overlay_).frames[f].data(), (i * 2 + f) % 5, i % 3, colours[(i + f) % 8]);
        Choice choice;
        choice.x = "2", choice.y = "3";
        choice.pickColour = c.pick;
        choice.colour = c.colour;
        choice.transparent = c.transparent;
        ASSERT_EQ(Run(choice), 1) << c.what;
        ExpectLaidFrames(3, 0, 5, 2, 2, 3, c.key, c.what);
    }
}

// Every base frame is copied with the first one's byte count; a frame that
// takes another (by its own header) stops the run at that frame. Each
// frame the host hands out ends right before a no-access page, so reading
// the first's count from a smaller frame would crash.
TEST_F(SuperimposeEffectTest, ABaseFrameUnlikeTheFirstStopsAtThatFrame) {
    struct Case { const char* what; DibSpec spec; int result; } cases[] = {
        {"narrower", Spec(8, 7), 0},
        {"lower", Spec(9, 6), 0},
        {"wider", Spec(10, 7), 0},
        {"8-bit", Spec(9, 7, 8), 0},
        {"32-bit", Spec(9, 7, 32), 0},
        {"with a colour table", [] { DibSpec s = Spec(9, 7); s.clrUsed = 4; return s; }(), 0},
        {"no rows", Spec(9, 0), 0},
        {"another shape of the same byte count: laid on as it is", Spec(65, 1), 1},
    };
    for (const Case& c : cases) {
        Restart();
        MakePair(4, 2);
        AddFrames(base_, 2, 1, c.spec);
        ASSERT_EQ(TestDibBytes(FrameOf(base_, 2).data()) == TestDibBytes(FrameOf(base_, 0).data()), c.result == 1)
            << c.what;
        EXPECT_EQ(Run(Choice()), c.result) << c.what;
        if (c.result == 0) {
            ExpectOneMessage("重ね合わせできません");
            ASSERT_EQ(Created().size(), 1u);
            EXPECT_EQ(Created()[0].frames.size(), 2u) << c.what;
            EXPECT_EQ(Created()[0].closeCount, 1) << c.what;
            // Stopped before the overlay frame of that pass was fetched.
            EXPECT_EQ(FetchesAfterDialog().back(), Fetch(base_, 2)) << c.what;
        } else {
            EXPECT_TRUE(Messages().empty());
            ExpectLaidFrames(4, 0, 5, 2, 0, 0, nullptr, c.what);
        }
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(SuperimposeEffectTest, AnOverlayFrameTheEngineRefusesStopsAtThatFrame) {
    struct Case { const char* what; DibSpec spec; const char* x; int result; } cases[] = {
        {"8-bit", Spec(5, 3, 8), "0", 0},
        {"16-bit", Spec(5, 3, 16), "0", 0},
        {"narrower, missing the base at x = -3", Spec(2, 3), "-3", 0},
        {"larger: laid on as it is", Spec(12, 9), "0", 1},
        {"smaller: laid on as it is", Spec(2, 2), "3", 1},
    };
    for (const Case& c : cases) {
        Restart();
        MakePair(3, 3);
        AddFrames(overlay_, 6, 1, c.spec);
        Choice choice;
        choice.x = c.x;
        EXPECT_EQ(Run(choice), c.result) << c.what;
        if (c.result == 0) {
            ExpectOneMessage("重ね合わせできません");
            EXPECT_EQ(Created()[0].frames.size(), 1u) << c.what;
            EXPECT_EQ(Created()[0].closeCount, 1) << c.what;
        } else {
            EXPECT_TRUE(Messages().empty()) << c.what;
            ExpectLaidFrames(3, 0, 5, 3, atoi(c.x), 0, nullptr, c.what);
        }
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(SuperimposeEffectTest, AMissingFrameStopsTheRunWithItsText) {
    struct Case { const char* what; bool inBase; int32_t frame; size_t added; } cases[] = {
        {"a base frame", true, 2, 2},
        {"an overlay frame", false, 6, 1},
    };
    for (const Case& c : cases) {
        Restart();
        MakePair(4, 3);
        Movie(c.inBase ? base_ : overlay_).frames.erase(c.frame);
        EXPECT_EQ(Run(Choice()), 0) << c.what;
        ExpectOneMessage("映像のｲﾒｰｼﾞを取得できません");
        EXPECT_EQ(Created()[0].frames.size(), c.added) << c.what;
        EXPECT_EQ(Created()[0].closeCount, 1) << c.what;
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(SuperimposeEffectTest, RunsTheCourseInItsOrder) {
    MakePair(2, 2);
    ASSERT_EQ(Run(Choice()), 1);
    // Nothing of a movie is read before the dialog but its lists.
    std::vector<HostPoint> all = CallSequence();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0], POINT_GET_MODULE_HANDLE);
    EXPECT_EQ(all[1], POINT_GET_DLG_ITEM);
    std::vector<HostPoint> after;
    bool ended = false;
    for (const HostEvent& e : Events()) {
        if (ended) after.push_back(e.point);
        if (e.point == POINT_END_DIALOG && e.result) ended = true;
    }
    std::vector<HostPoint> expected = {
        POINT_GET_MOVIE_INFO, POINT_GET_FRAME, POINT_GLOBAL_ALLOC, POINT_GET_MOVIE_INFO, POINT_GET_NEW_MOVIE_NAME,
        POINT_CREATE_MOVIE, POINT_REPORT_PROGRESS, POINT_GET_FRAME, POINT_GET_FRAME, POINT_ADD_FRAME,
        POINT_REPORT_PROGRESS, POINT_GET_FRAME, POINT_GET_FRAME, POINT_ADD_FRAME, POINT_CLOSE_MOVIE, POINT_GLOBAL_FREE,
    };
    EXPECT_EQ(after, expected);
    std::vector<HostEvent> infos = EventsOf(POINT_GET_MOVIE_INFO);
    EXPECT_EQ(infos[infos.size() - 2].args[0], static_cast<int32_t>(base_));
    EXPECT_EQ(infos[infos.size() - 1].args[0], static_cast<int32_t>(overlay_));
    // One buffer, the whole first base frame (9 pixels: 28 bytes a row).
    std::vector<HostEvent> allocs = EventsOf(POINT_GLOBAL_ALLOC);
    ASSERT_EQ(allocs.size(), 1u);
    EXPECT_EQ(allocs[0].args[0], GMEM_FIXED);
    EXPECT_EQ(allocs[0].args[1], 40 + 28 * 7);
    for (const HostEvent& e : EventsOf(POINT_ADD_FRAME)) EXPECT_EQ(e.pointer, allocs[0].pointer);
    // The format is the first base frame; the count the base range's.
    const CreatedMovie& made = Created()[0];
    EXPECT_EQ(made.format, std::vector<uint8_t>(FrameOf(base_, 0).begin(), FrameOf(base_, 0).begin() + 40));
    EXPECT_EQ(made.frameCount, 2);
    EXPECT_EQ(made.name, "new movie");
}

// The buffer takes the first base frame whole, its colour table too, and
// so does the format of the new movie.
TEST_F(SuperimposeEffectTest, TheWholeCopyKeepsAColourTable) {
    DibSpec spec = Spec(9, 7);
    spec.clrUsed = 16;
    base_ = AddClip("a base", spec, 0, 2);
    overlay_ = AddClip("b overlay", Spec(5, 3), 5, 2);
    ASSERT_EQ(Run(Choice()), 1);
    EXPECT_EQ(EventsOf(POINT_GLOBAL_ALLOC)[0].args[1], 40 + 64 + 28 * 7);
    const std::vector<uint8_t>& first = FrameOf(base_, 0);
    EXPECT_EQ(Created()[0].format, std::vector<uint8_t>(first.begin(), first.begin() + 40 + 64));
    EXPECT_EQ(Created()[0].frames.size(), 2u);
}

// A 24-bit first base frame whose header names masks is listed (only its
// depth is looked at) and buffered whole, its masks too; the engine
// refuses it at the first frame.
TEST_F(SuperimposeEffectTest, AFirstBaseFrameWithMasksStopsAtTheFirstFrame) {
    base_ = AddClip("a base", Spec(6, 4), 0, 2);
    for (auto& frame : Movie(base_).frames) {
        uint32_t bitfields = 3;
        memcpy(frame.second.data() + 16, &bitfields, 4);
        // The masks' room, so that the rows lie where the header says.
        frame.second.insert(frame.second.begin() + 40, 12, 0);
    }
    overlay_ = AddClip("b overlay", Spec(3, 2), 0, 2);
    EXPECT_EQ(Run(Choice()), 0);
    ExpectOneMessage("重ね合わせできません");
    ASSERT_EQ(EventsOf(POINT_GLOBAL_ALLOC).size(), 1u);
    EXPECT_EQ(EventsOf(POINT_GLOBAL_ALLOC)[0].args[1], 40 + 12 + 20 * 4);
    ASSERT_EQ(Created().size(), 1u);
    EXPECT_TRUE(Created()[0].frames.empty());
    EXPECT_EQ(Created()[0].closeCount, 1);
    EXPECT_COURSE_RULES(kShortName);
}

// The engine asks that both pictures can be written, although it only
// reads the overlay: a host whose frames are read-only gets its text at
// the first frame (the base is copied into the plug-in's own buffer).
TEST_F(SuperimposeEffectTest, AReadOnlyOverlayFrameIsRefusedByTheEngine) {
    MakePair(2, 2);
    Script().placement = FRAMES_READ_ONLY;
    EXPECT_EQ(Run(Choice()), 0);
    ExpectOneMessage("重ね合わせできません");
    ASSERT_EQ(Created().size(), 1u);
    EXPECT_TRUE(Created()[0].frames.empty());
    EXPECT_EQ(ProgressCalls(), std::vector<int32_t>{0});
    EXPECT_COURSE_RULES(kShortName);
}

TEST_F(SuperimposeEffectTest, ReportsProgressBeforeEachFrame) {
    struct Case { int32_t frames; std::vector<int32_t> percents; } cases[] = {
        {1, {0}}, {3, {0, 33, 66}}, {4, {0, 25, 50, 75}},
    };
    for (const Case& c : cases) {
        Restart();
        MakePair(c.frames, 2);
        ASSERT_EQ(Run(Choice()), 1);
        EXPECT_EQ(ProgressCalls(), c.percents) << c.frames;
    }
    Restart();
    MakePair(3, 2);
    Script().nullSlot[1] = true;
    ASSERT_EQ(Run(Choice()), 1);
    EXPECT_EQ(Created()[0].frames.size(), 3u);
}

TEST_F(SuperimposeEffectTest, StopsWhenTheHostAsksAndClosesTheMovie) {
    MakePair(5, 2);
    Script().failAt[POINT_REPORT_PROGRESS] = 3;
    EXPECT_EQ(Run(Choice()), 0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Created()[0].frames.size(), 2u);
    EXPECT_EQ(Created()[0].closeCount, 1);
}

TEST_F(SuperimposeEffectTest, ACancelledNameReleasesTheBuffer) {
    for (int answer : {0, -1}) {
        Restart();
        MakePair(3, 2);
        Script().nameAnswer = answer;
        EXPECT_EQ(Run(Choice()), 0);
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(CallCount(POINT_GLOBAL_ALLOC), 1);
        EXPECT_EQ(CallCount(POINT_GLOBAL_FREE), 1);
        EXPECT_EQ(CallCount(POINT_CREATE_MOVIE), 0);
        EXPECT_EQ(FetchesAfterDialog().size(), 1u) << "the first base frame alone";
    }
}

// A base range that ends before it starts: the count is passed as it is
// computed in 32 bits, no frame is made, and the run is complete, also
// where the count wraps to a positive number. A forward range whose count
// wraps walks its frames until one is missing.
TEST_F(SuperimposeEffectTest, TheBaseRangeIsWalkedFromFirstToLast) {
    struct Case {
        int32_t first, last;
        int32_t count;  // as CreateMovie gets it
        size_t added;
        int result;
    } cases[] = {
        {4, 2, -1, 0, 1},
        {INT32_MAX, INT32_MIN, 2, 0, 1},
        {INT32_MAX, INT32_MIN + 5, 7, 0, 1},
        {0, INT32_MAX, INT32_MIN, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " to " + std::to_string(c.last));
        Restart();
        MakePair(6, 2);
        AddFrames(base_, c.first, 1, Spec(9, 7));
        AddFrames(base_, c.last, 1, Spec(9, 7));
        MovieInfo& info = Movie(base_).info;
        info.flags |= MIF_SELECTION;
        info.selectionFirst = c.first, info.selectionLast = c.last;
        EXPECT_EQ(Run(Choice()), c.result);
        ASSERT_EQ(Created().size(), 1u);
        EXPECT_EQ(Created()[0].frameCount, c.count);
        EXPECT_EQ(Created()[0].frames.size(), c.added);
        EXPECT_EQ(Created()[0].closeCount, 1);
        if (c.result == 1) {
            EXPECT_TRUE(Messages().empty());
        } else {
            ExpectOneMessage("映像のｲﾒｰｼﾞを取得できません");
            EXPECT_EQ(FetchedFrames().back(), static_cast<int32_t>(c.added));
        }
        EXPECT_COURSE_RULES(kShortName);
    }
}

// The host changes its first base frame while the dialog is open.
TEST_F(SuperimposeEffectTest, AFirstBaseFrameOfNoRowsOrTooLargeIsRefused) {
    struct Case { const char* what; int32_t width, height; const char* text; } cases[] = {
        {"no rows", 9, 0, "映像のｲﾒｰｼﾞを取得できません"},
        {"a negative height", 9, -7, "映像のｲﾒｰｼﾞを取得できません"},
        {"too large to buffer", 40000, 40000, "ﾒﾓﾘを確保できません"},
    };
    for (const Case& c : cases) {
        Restart();
        MakePair(2, 2);
        std::vector<uint8_t> header(FrameOf(base_, 0).begin(), FrameOf(base_, 0).begin() + 40);
        memcpy(header.data() + 4, &c.width, 4);
        memcpy(header.data() + 8, &c.height, 4);
        MovieId base = base_;
        std::vector<DialogStep> steps = {WaitUntil([base, header] {
                                             Movie(base).frames[0] = header;
                                             return true;
                                         }, 1000),
                                         PressOk()};
        EXPECT_EQ(RunEffectWithDialog(*plugin_, 0, steps, &dialog_), 0) << c.what;
        ExpectOneMessage(c.text);
        EXPECT_TRUE(Created().empty()) << c.what;
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(SuperimposeEffectTest, ChecksTheServicesBeforeTheDialog) {
    ExpectServicesCheckedFirst(RunOn([this] {
                                   Movies().clear();
                                   MakePair(2, 2);
                               }),
                               Answer(Choice()), true);
}

TEST_F(SuperimposeEffectTest, EveryFailingCallEndsTheRunCleanly) {
    // The one movie under itself (the dialog's first choice), its four
    // frames of two rows.
    SweepScenario scenario = DialogSweep(RunOn([this] {
                                             Movies().clear();
                                             base_ = overlay_ = AddClip("only", Spec(6, 2), 0, 2);
                                         }),
                                         {PressOk()});
    // Calls during the dialog: the lists (each movie's information twice
    // and its lead frame), then both lead frames again.
    const char* const NO_MOVIES = "映像がありません";
    const char* const NO_MOVIE = "映像を取得できません";
    scenario.expect = [&](HostPoint point, int call, SweepExpectation* e) {
        bool listing = (point == POINT_GET_MOVIE_INFO && call <= 4) || (point == POINT_GET_FRAME && call <= 2) ||
                       point == POINT_ENUM_MOVIES;
        bool leadFrames = (point == POINT_GET_MOVIE_INFO && call <= 6) || (point == POINT_GET_FRAME && call <= 4);
        if (listing || leadFrames) {
            e->result = 0;
            e->text = listing ? NO_MOVIES : NO_MOVIE;
            e->ownerIsDialog = true;
            return true;
        }
        // The two lookups of OK after the zeros are only reported.
        if (point == POINT_GET_DLG_ITEM && call >= 3) {
            e->result = 1;
            e->ownerIsDialog = true;
            return true;
        }
        return false;
    };
    SweepReport report = ExpectCleanSweep(scenario);
    // GetMovieInfo 8, GetFrame 4 + 1 + 2 x 2, EnumMovies 2, GetDlgItem 4,
    // SetDlgItemInt 2, CheckRadioButton 2, GetModuleHandleA, EndDialog,
    // GlobalAlloc, GetNewMovieName, CreateMovie, ReportProgress 2, AddFrame
    // 2, CloseMovie, and the baseline run.
    EXPECT_EQ(report.runs, 38);
}

TEST_F(SuperimposeEffectTest, TheMovieIdArgumentPlaysNoPart) {
    MakePair(2, 2);
    EXPECT_EQ(RunEffectWithDialog(*plugin_, 12345, Answer(Choice()), &dialog_), 1);
    for (const HostEvent& e : EventsOf(POINT_GET_MOVIE_INFO)) EXPECT_NE(e.args[0], 12345);
}

// Names and texts are checked for every plug-in file by plugin_files_test;
// what is PXLAY's own is the colour dialog and the window colour.
TEST(SuperimposeImports, IncludeTheColourDialog) {
    const PluginModule& plugin = LoadedPlugin("PXLAY.PXE");
    EXPECT_EQ(ImportedFunctions(plugin, "COMDLG32.dll"), std::vector<std::string>{"ChooseColorA"});
    std::vector<std::string> user = ImportedFunctions(plugin, "USER32.dll");
    EXPECT_TRUE(std::find(user.begin(), user.end(), "GetSysColor") != user.end());
    EXPECT_TRUE(std::find(user.begin(), user.end(), "IsDlgButtonChecked") != user.end());
}

}  // namespace
