// The superimpose dialog of the real PXLAY.PXE under Wine, worked through
// the dialog driver as a user would: its template as stored in the file,
// the two movie lists built from the host's movies, the first state, the
// alignment buttons, the OK rule at its edges, a change of movie, the spin
// pairs, the transparent colour with the colour dialog and its lasting
// custom colours, the ways out, and every failing dialog call with its
// text, its owner and whether the dialog goes on.
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dialog_checks.h"
#include "dialog_template.h"
#include "superimpose_description.h"
#include "named_movies.h"

namespace {

const char* const kShortName = "PXLAY";
const int32_t TRANSPARENT_CHECK = SUPERIMPOSE_TRANSPARENT_CHECK, BASE_LIST = SUPERIMPOSE_BASE_LIST,
              OVERLAY_LIST = SUPERIMPOSE_OVERLAY_LIST, X_EDIT = SUPERIMPOSE_X_EDIT, Y_EDIT = SUPERIMPOSE_Y_EDIT,
              COLOUR_BUTTON = SUPERIMPOSE_COLOUR_BUTTON, X_LEFT = SUPERIMPOSE_X_LEFT,
              X_CENTRE = SUPERIMPOSE_X_CENTRE, X_RIGHT = SUPERIMPOSE_X_RIGHT, X_FREE = SUPERIMPOSE_X_FREE,
              Y_TOP = SUPERIMPOSE_Y_TOP, Y_MIDDLE = SUPERIMPOSE_Y_MIDDLE, Y_BOTTOM = SUPERIMPOSE_Y_BOTTOM,
              Y_FREE = SUPERIMPOSE_Y_FREE, X_SPIN = SUPERIMPOSE_X_SPIN, Y_SPIN = SUPERIMPOSE_Y_SPIN;

const char* const NO_CONTROL = "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙのﾊﾝﾄﾞﾙを取得できません";

class SuperimposeDialogTest : public NamedMoviesFixture {
protected:
    // A named movie of `frames` frames from 0, the range over them.
    MovieId AddClip(const char* utf8Name, int32_t width, int32_t height, uint16_t bits = 24, int32_t frames = 1) {
        DibSpec spec;
        spec.width = width;
        spec.height = height;
        spec.bitCount = bits;
        return AddNamedMovie(utf8Name, spec, 0, frames);
    }
    // One movie for the shared checks.
    DialogRun PluginWithOneMovie() {
        return RunOn([this] {
            Movies().clear();
            AddClip("only", 8, 6);
        });
    }
    // The number, among all calls of `point` in the last run, of the n-th
    // call whose first argument is `firstArg`; 0 when there is none.
    int CallNumber(HostPoint point, int32_t firstArg, int nth) {
        int number = 0, seen = 0;
        for (const HostEvent& e : Events()) {
            if (e.point != point) continue;
            ++number;
            if (e.args[0] == firstArg && ++seen == nth) return number;
        }
        return 0;
    }
};

TEST(SuperimposeDialogTemplate, IsTheStoredDialogOne) {
    DialogTemplate expected = PluginDialog(208, 204, "重ね合わせ");
    const uint32_t LABEL = 0x50020002, LIST = 0x50210103, EDIT = 0x50810080, SPIN = 0x50000001,
                   GROUP_BOX = 0x50000007, FIRST_RADIO = 0x50020009, RADIO = 0x50000009, CHECK_BOX = 0x50030003,
                   BUTTON = 0x50010000;
    expected.controls = {
        Control(1, "BUTTON", "OK", 112, 183, 40, 14, 0x50030001),
        Control(2, "BUTTON", "ｷｬﾝｾﾙ", 160, 183, 40, 14, BUTTON),
        Control(-1, "STATIC", "元になる映像(&S)", 8, 10, 60, 8, LABEL),
        Control(102, "COMBOBOX", "", 68, 8, 132, 64, LIST),
        Control(-1, "STATIC", "上になる映像(&F)", 8, 30, 60, 8, LABEL),
        Control(103, "COMBOBOX", "", 68, 28, 132, 64, LIST),
        Control(-1, "BUTTON", "X座標", 8, 48, 192, 52, GROUP_BOX),
        Control(107, "BUTTON", "左に寄せる(&L)", 16, 64, 60, 8, FIRST_RADIO),
        Control(108, "BUTTON", "中央(&C)", 84, 64, 40, 8, RADIO),
        Control(109, "BUTTON", "右に寄せる(&R)", 132, 64, 60, 8, RADIO),
        Control(110, "BUTTON", "任意(&W)", 16, 82, 60, 8, RADIO),
        Control(-1, "STATIC", "X座標(&X)", 120, 82, 36, 8, LABEL),
        Control(104, "EDIT", "", 156, 80, 28, 12, EDIT),
        Control(115, "SCROLLBAR", "", 184, 80, 8, 12, SPIN),
        Control(-1, "BUTTON", "Y座標", 8, 108, 192, 52, GROUP_BOX),
        Control(111, "BUTTON", "上に寄せる(&T)", 16, 124, 60, 8, FIRST_RADIO),
        Control(112, "BUTTON", "中央(&M)", 84, 124, 40, 8, RADIO),
        Control(113, "BUTTON", "下に寄せる(&B)", 132, 124, 60, 8, RADIO),
        Control(114, "BUTTON", "任意(&H)", 16, 142, 60, 8, RADIO),
        Control(-1, "STATIC", "Y座標(&Y)", 120, 142, 36, 8, LABEL),
        Control(105, "EDIT", "", 156, 140, 28, 12, EDIT),
        Control(116, "SCROLLBAR", "", 184, 140, 8, 12, SPIN),
        Control(101, "BUTTON", "透過色を利用する(&Y)", 8, 168, 88, 8, CHECK_BOX),
        Control(106, "BUTTON", "色(&P)", 8, 183, 40, 14, BUTTON),
    };
    EXPECT_EQ(CompareStoredDialog(PluginFile("PXLAY.PXE"), expected), "");
}

// Both lists hold every named movie whose lead frame is 24-bit, sorted by
// name whatever order the host names them in, each with its MovieId as the
// item's data; two movies of one name appear twice.
TEST_F(SuperimposeDialogTest, ListsTheNamed24BitMoviesByName) {
    MovieId delta = AddClip("delta", 4, 4);
    MovieId alpha = AddClip("alpha", 4, 4);
    AddClip("eight bits", 4, 4, 8);
    MovieId unnamed = AddClip("unnamed", 4, 4);
    Movie(unnamed).info.flags &= ~MIF_NAME;
    AddClip("sixteen bits", 4, 4, 16);
    MovieId charlie = AddClip("charlie", 6, 2);
    MovieId secondAlpha = AddClip("alpha", 3, 3);
    MovieId hidden = AddClip("no information", 4, 4);
    Movie(hidden).infoFails = true;
    AddClip("thirty-two bits", 4, 4, 32);
    EXPECT_EQ(Run({Read(BASE_LIST, "base"), Read(OVERLAY_LIST, "overlay"), PressCancel()}), 0);
    EXPECT_TRUE(Messages().empty()) << testing::PrintToString(MessageTexts());
    for (const char* label : {"base", "overlay"}) {
        ControlReading list = Reading(label);
        EXPECT_EQ(list.items, (std::vector<std::string>{"alpha", "alpha", "charlie", "delta"})) << label;
        ASSERT_EQ(list.itemData.size(), 4u) << label;
        std::vector<intptr_t> alphas = {list.itemData[0], list.itemData[1]};
        std::sort(alphas.begin(), alphas.end());
        EXPECT_EQ(alphas, (std::vector<intptr_t>{static_cast<intptr_t>(alpha), static_cast<intptr_t>(secondAlpha)}))
            << label;
        EXPECT_EQ(list.itemData[2], static_cast<intptr_t>(charlie)) << label;
        EXPECT_EQ(list.itemData[3], static_cast<intptr_t>(delta)) << label;
        EXPECT_EQ(list.selected, 0) << label;
    }
    // Every movie was named to the procedure, which went on each time.
    EXPECT_EQ(EnumAnswers(), std::vector<int>(18, 1));
    ExpectNothingBuilt();
}

TEST_F(SuperimposeDialogTest, ListsNamesInCodePage932) {
    AddClip("夕焼け.avi", 4, 4);
    AddClip("ｽｸﾛｰﾙ前", 4, 4);
    EXPECT_EQ(Run({Read(BASE_LIST, "base"), PressCancel()}), 0);
    std::vector<std::string> items = Reading("base").items;
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{"夕焼け.avi", "ｽｸﾛｰﾙ前"}));  // in UTF-8 byte order
}

// A host that fills a movie's whole name field without an end: the list
// shows the field's text, nothing read beyond it.
TEST_F(SuperimposeDialogTest, ListsANameThatFillsItsFieldWithoutReadingBeyond) {
    MovieId id = AddClip("x", 6, 4);
    MovieInfo& info = Movie(id).info;
    memset(info.name, 'x', sizeof info.name);
    info.firstFrame = 0x41414141;  // the bytes behind the name: "AAAA"
    info.lastFrame = 0x41414141;
    AddFrames(id, 0x41414141, 1, DibSpec{6, 4});
    EXPECT_EQ(Run({Read(BASE_LIST, "base"), PressCancel()}), 0);
    ASSERT_EQ(Reading("base").items.size(), 1u);
    const std::string listed = Reading("base").items[0];
    EXPECT_GE(listed.size(), sizeof info.name - 1);
    EXPECT_EQ(listed.find_first_not_of('x'), std::string::npos) << listed.substr(sizeof info.name - 8);
}

// The lead frame is the first frame the standard choice takes.
TEST_F(SuperimposeDialogTest, LooksAtEachMoviesLeadFrame) {
    struct Case { const char* what; uint32_t flags; int32_t lead; } cases[] = {
        {"the selection's first frame", MIF_SELECTION | MIF_RANGE | MIF_CURRENT, 6},
        {"the range's first frame", MIF_RANGE | MIF_CURRENT, 2},
        {"the current frame", MIF_CURRENT, 4},
        {"frame 0 without any", 0, 0},
    };
    for (const Case& c : cases) {
        Restart();
        MovieId movie = AddClip("clip", 4, 4, 8, 8);  // every frame 8-bit but the lead
        DibSpec spec;
        spec.width = spec.height = 4;
        AddFrames(movie, c.lead, 1, spec);
        MovieInfo& info = Movie(movie).info;
        info.flags = MIF_NAME | c.flags;
        info.firstFrame = 2, info.lastFrame = 7, info.currentFrame = 4, info.selectionFirst = 6, info.selectionLast = 7;
        EXPECT_EQ(Run({Read(BASE_LIST, "base"), PressCancel()}), 0) << c.what;
        EXPECT_EQ(Reading("base").items, std::vector<std::string>{"clip"}) << c.what;
        for (int32_t frame : FetchedFrames()) EXPECT_EQ(frame, c.lead) << c.what;
        // Every record reached the host cleared.
        for (const HostEvent& e : EventsOf(POINT_GET_MOVIE_INFO)) EXPECT_EQ(e.args[2], 1) << c.what;
    }
}

// A named movie whose lead frame cannot be fetched makes the procedure
// answer 0. This host stops naming movies then, or goes on.
TEST_F(SuperimposeDialogTest, AMovieWithoutItsLeadFrameAsksToStop) {
    for (bool goesOn : {false, true}) {
        Restart();
        AddClip("first", 4, 4);
        MovieId broken = AddMovie("broken");  // no frames at all
        (void)broken;
        AddClip("last", 4, 4);
        Script().enumIgnoresStop = goesOn;
        EXPECT_EQ(Run({Read(BASE_LIST, "base"), PressCancel()}), 0);
        std::vector<std::string> listed = goesOn ? std::vector<std::string>{"first", "last"}
                                                 : std::vector<std::string>{"first"};
        EXPECT_EQ(Reading("base").items, listed) << goesOn;
        std::vector<int> answers = goesOn ? std::vector<int>{1, 0, 1, 1, 0, 1} : std::vector<int>{1, 0, 1, 0};
        EXPECT_EQ(EnumAnswers(), answers) << goesOn;
        EXPECT_TRUE(Messages().empty());
    }
}

// No movie to choose from: the dialog ends before it is shown.
TEST_F(SuperimposeDialogTest, AnEmptyListEndsTheDialog) {
    struct Case { const char* what; std::function<void()> host; } cases[] = {
        {"no movie", [] {}},
        {"only unnamed movies", [this] { Movie(AddClip("x", 4, 4)).info.flags &= ~MIF_NAME; }},
        {"only movies of other depths", [this] { AddClip("eight", 4, 4, 8); AddClip("thirty-two", 4, 4, 32); }},
        {"a host that names no movie", [this] { AddClip("x", 4, 4); Script().failAlways[POINT_ENUM_MOVIES] = true; }},
        {"a host that names none for the second list", [this] { AddClip("x", 4, 4); Script().failAt[POINT_ENUM_MOVIES] = 2; }},
    };
    for (const Case& c : cases) {
        Restart();
        c.host();
        EXPECT_EQ(Run({PressOk()}), 0) << c.what;
        ExpectOneMessage("映像がありません", dialog_.dialog);
        EXPECT_FALSE(dialog_.shown) << c.what;
        EXPECT_EQ(EventsOf(POINT_END_DIALOG).back().args[0], IDCANCEL) << c.what;
        ExpectNothingBuilt();
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(SuperimposeDialogTest, OpensOnTheFirstMovieAtTheOrigin) {
    AddClip("only", 8, 6);
    EXPECT_EQ(Run({Read(BASE_LIST, "base"), Read(OVERLAY_LIST, "overlay"), Read(X_EDIT, "x"), Read(Y_EDIT, "y"),
                   Read(X_FREE, "x free"), Read(Y_FREE, "y free"), Read(X_LEFT, "x left"), Read(X_SPIN, "x spin"),
                   Read(Y_SPIN, "y spin"), Read(TRANSPARENT_CHECK, "check"), Read(COLOUR_BUTTON, "colour"),
                   Read(IDOK, "ok"), PressCancel()}),
              0);
    EXPECT_TRUE(dialog_.shown);
    EXPECT_EQ(Utf8From932(dialog_.caption), "重ね合わせ");
    EXPECT_EQ(Reading("base").items, std::vector<std::string>{"only"});
    EXPECT_EQ(Reading("base").text, "only");
    EXPECT_EQ(Reading("overlay").text, "only");
    EXPECT_EQ(Reading("x").text, "0");
    EXPECT_EQ(Reading("y").text, "0");
    EXPECT_EQ(Reading("x free").checked, BST_CHECKED);
    EXPECT_EQ(Reading("y free").checked, BST_CHECKED);
    EXPECT_EQ(Reading("x left").checked, BST_UNCHECKED);
    EXPECT_TRUE(Reading("x").enabled && Reading("y").enabled && Reading("x spin").enabled && Reading("y spin").enabled);
    EXPECT_EQ(Reading("check").checked, BST_UNCHECKED);
    EXPECT_TRUE(Reading("colour").enabled);
    EXPECT_TRUE(Reading("ok").enabled);
    ExpectNumbersWritten(dialog_, {{X_EDIT, 0}, {Y_EDIT, 0}});
    ExpectRadioButtonsChecked(dialog_, {{107, 110, 110}, {111, 114, 114}});
    ExpectNothingBuilt();
}

// A movie on itself needs two columns and two rows to share.
TEST_F(SuperimposeDialogTest, OkAtOpeningNeedsAMovieOfTwoByTwo) {
    struct Case { int32_t width, height; bool enabled; } cases[] = {{2, 2, true}, {1, 5, false}, {5, 1, false}, {3, 2, true}};
    for (const Case& c : cases) {
        Restart();
        AddClip("only", c.width, c.height);
        EXPECT_EQ(Run({Read(IDOK, "ok"), PressCancel()}), 0);
        EXPECT_EQ(Reading("ok").enabled, c.enabled) << c.width << "x" << c.height;
    }
}

// Base "base" 320 x 240 (first in name order) under "overlay" 100 x 50.
class AlignmentTest : public SuperimposeDialogTest {
protected:
    void SetUp() override {
        SuperimposeDialogTest::SetUp();
        AddClip("base", 320, 240);
        AddClip("overlay", 100, 50);
    }
};

TEST_F(AlignmentTest, ButtonsSetTheCoordinates) {
    struct Case { int32_t button; int32_t edit; const char* value; } cases[] = {
        {X_CENTRE, X_EDIT, "110"}, {X_RIGHT, X_EDIT, "220"}, {X_LEFT, X_EDIT, "0"},
        {Y_MIDDLE, Y_EDIT, "95"},  {Y_BOTTOM, Y_EDIT, "190"}, {Y_TOP, Y_EDIT, "0"},
    };
    std::vector<DialogStep> steps = {SelectItem(OVERLAY_LIST, 1), TypeText(X_EDIT, "7"), TypeText(Y_EDIT, "8")};
    int n = 0;
    for (const Case& c : cases) {
        steps.push_back(Click(c.button));
        steps.push_back(Read(c.edit, std::to_string(n++)));
    }
    steps.push_back(PressCancel());
    EXPECT_EQ(Run(steps), 0);
    n = 0;
    for (const Case& c : cases) EXPECT_EQ(Reading(std::to_string(n++)).text, c.value) << c.button;
    EXPECT_TRUE(dialog_.refused.empty()) << testing::PrintToString(dialog_.refused);
    EXPECT_TRUE(Messages().empty());
}

// Only 任意 leaves a group's edit and scroll bar usable; the other group
// is not touched.
TEST_F(AlignmentTest, OnlyFreeLeavesTheEditUsable) {
    EXPECT_EQ(Run({Click(X_CENTRE), Read(X_EDIT, "x edit"), Read(X_SPIN, "x spin"), Read(Y_EDIT, "y edit"),
                   Read(Y_SPIN, "y spin"), Click(Y_BOTTOM), Read(Y_EDIT, "y edit after"), Click(X_FREE),
                   Read(X_EDIT, "x edit free"), Read(X_SPIN, "x spin free"), TypeText(X_EDIT, "5"),
                   Read(X_EDIT, "x typed"), PressCancel()}),
              0);
    EXPECT_FALSE(Reading("x edit").enabled);
    EXPECT_FALSE(Reading("x spin").enabled);
    EXPECT_TRUE(Reading("y edit").enabled);
    EXPECT_TRUE(Reading("y spin").enabled);
    EXPECT_FALSE(Reading("y edit after").enabled);
    EXPECT_TRUE(Reading("x edit free").enabled);
    EXPECT_TRUE(Reading("x spin free").enabled);
    EXPECT_EQ(Reading("x edit free").text, "0") << "任意 keeps the value";
    EXPECT_EQ(Reading("x typed").text, "5");
}

TEST_F(SuperimposeDialogTest, AnOverlayLargerThanTheBaseAlignsAtNegativeValues) {
    AddClip("a base", 100, 40);
    AddClip("b overlay", 103, 45);
    EXPECT_EQ(Run({SelectItem(OVERLAY_LIST, 1), Click(X_CENTRE), Read(X_EDIT, "centre"), Click(X_RIGHT),
                   Read(X_EDIT, "right"), Click(Y_MIDDLE), Read(Y_EDIT, "middle"), Click(Y_BOTTOM),
                   Read(Y_EDIT, "bottom"), Read(IDOK, "ok"), PressCancel()}),
              0);
    EXPECT_EQ(Reading("centre").text, "-1");
    EXPECT_EQ(Reading("right").text, "-3");
    EXPECT_EQ(Reading("middle").text, "-2");
    EXPECT_EQ(Reading("bottom").text, "-5");
    EXPECT_TRUE(Reading("ok").enabled);
}

// OK needs the overlay to share two columns and two rows with the base,
// as our own count of the columns and rows in common says.
bool SharesTwoOfEach(int64_t W, int64_t H, int64_t w, int64_t h, int64_t x, int64_t y) {
    int64_t columns = std::min(W, x + w) - std::max<int64_t>(0, x);
    int64_t rows = std::min(H, y + h) - std::max<int64_t>(0, y);
    return columns >= 2 && rows >= 2;
}

TEST_F(AlignmentTest, OkFollowsTheColumnsAndRowsInCommon) {
    const int64_t W = 320, H = 240, w = 100, h = 50;
    struct Case { const char* x; const char* y; int64_t xValue, yValue; } cases[] = {
        {"0", "0", 0, 0},
        {"318", "0", W - 2, 0},
        {"319", "0", W - 1, 0},
        {"-98", "0", -(w - 2), 0},
        {"-99", "0", -(w - 1), 0},
        {"0", "238", 0, H - 2},
        {"0", "239", 0, H - 1},
        {"0", "-48", 0, -(h - 2)},
        {"0", "-49", 0, -(h - 1)},
        {"318", "238", W - 2, H - 2},
        {"999999", "0", 999999, 0},
        {"-99999", "0", -99999, 0},
        {"0", "999999", 0, 999999},
        {"abc", "0", 0, 0},   // not a number: 0
        {"5-", "-", 5, 0},
    };
    std::vector<DialogStep> steps = {SelectItem(OVERLAY_LIST, 1)};
    int n = 0;
    for (const Case& c : cases) {
        steps.push_back(TypeText(X_EDIT, c.x));
        steps.push_back(TypeText(Y_EDIT, c.y));
        steps.push_back(Read(IDOK, std::to_string(n++)));
    }
    steps.push_back(PressCancel());
    EXPECT_EQ(Run(steps), 0);
    n = 0;
    for (const Case& c : cases)
        EXPECT_EQ(Reading(std::to_string(n++)).enabled, SharesTwoOfEach(W, H, w, h, c.xValue, c.yValue))
            << c.x << ", " << c.y;
}

// OK passes the position on: the first frame of the new movie shows the
// overlay's top-left pixel where the coordinates say.
TEST_F(AlignmentTest, OkPassesThePositionOn) {
    EXPECT_EQ(Run({SelectItem(OVERLAY_LIST, 1), Click(X_CENTRE), Click(Y_BOTTOM), PressOk()}), 1);
    ASSERT_EQ(Created().size(), 1u);
    const std::vector<uint8_t>& frame = Created()[0].frames[0];
    const std::vector<uint8_t>& overlay = Movie(2).frames[0];
    const std::vector<uint8_t>& base = Movie(1).frames[0];
    EXPECT_EQ(GetPixel(frame.data(), 110, 190), GetPixel(overlay.data(), 0, 0));
    EXPECT_EQ(GetPixel(frame.data(), 209, 239), GetPixel(overlay.data(), 99, 49));
    EXPECT_EQ(GetPixel(frame.data(), 109, 190), GetPixel(base.data(), 109, 190));
    EXPECT_EQ(GetPixel(frame.data(), 110, 189), GetPixel(base.data(), 110, 189));
}

// Another movie chosen: both groups back to 任意 with their edits usable
// and their values kept, and OK following the new sizes.
TEST_F(SuperimposeDialogTest, ChoosingAnotherMovieFreesBothCoordinates) {
    AddClip("a base", 40, 30);
    AddClip("b wide", 60, 30);
    AddClip("c small", 10, 10);
    EXPECT_EQ(Run({SelectItem(OVERLAY_LIST, 1), Click(X_RIGHT), Click(Y_MIDDLE), Read(X_EDIT, "x before"),
                   Read(IDOK, "ok before"), SelectItem(OVERLAY_LIST, 2), Read(X_EDIT, "x after"),
                   Read(Y_EDIT, "y after"), Read(X_FREE, "x free"), Read(Y_FREE, "y free"),
                   Read(X_RIGHT, "x right"), Read(IDOK, "ok after"), Read(Y_SPIN, "y spin"), PressCancel()}),
              0);
    EXPECT_EQ(Reading("x before").text, "-20");
    EXPECT_TRUE(Reading("ok before").enabled);
    EXPECT_EQ(Reading("x after").text, "-20");
    EXPECT_EQ(Reading("y after").text, "0");
    EXPECT_TRUE(Reading("x after").enabled);
    EXPECT_TRUE(Reading("y after").enabled);
    EXPECT_TRUE(Reading("y spin").enabled);
    EXPECT_EQ(Reading("x free").checked, BST_CHECKED);
    EXPECT_EQ(Reading("y free").checked, BST_CHECKED);
    EXPECT_EQ(Reading("x right").checked, BST_UNCHECKED);
    EXPECT_FALSE(Reading("ok after").enabled) << "10 columns at -20 miss a base 40 wide";
    // Only the chosen movie's lead frame was fetched for each change.
    std::vector<HostEvent> frames = EventsOf(POINT_GET_FRAME);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[frames.size() - 1].args[0], 3);
    EXPECT_EQ(frames[frames.size() - 2].args[0], 2);
}

// The alignment buttons take the sizes of the lead frames chosen last,
// of the overlay and of the base.
TEST_F(AlignmentTest, ButtonsTakeTheSizesOfTheMoviesChosenLast) {
    AddClip("p small", 30, 20);
    EXPECT_EQ(Run({SelectItem(OVERLAY_LIST, 1), Click(X_CENTRE), SelectItem(OVERLAY_LIST, 2), Click(X_CENTRE),
                   Read(X_EDIT, "centre on base"), Click(Y_BOTTOM), Read(Y_EDIT, "bottom on base"),
                   SelectItem(BASE_LIST, 1), Click(X_RIGHT), Read(X_EDIT, "right on overlay"), Click(Y_MIDDLE),
                   Read(Y_EDIT, "middle on overlay"), PressOk()}),
              1);
    EXPECT_EQ(Reading("centre on base").text, "145");  // (320 - 30) / 2
    EXPECT_EQ(Reading("bottom on base").text, "220");  // 240 - 20
    EXPECT_EQ(Reading("right on overlay").text, "70");  // 100 - 30
    EXPECT_EQ(Reading("middle on overlay").text, "15");  // (50 - 20) / 2
    ASSERT_EQ(Created().size(), 1u);
    EXPECT_EQ(DibWidthOf(Created()[0].frames[0].data()), 100) << "the base is the movie \"overlay\"";
}

TEST_F(SuperimposeDialogTest, ABaseChosenInItsListCounts) {
    AddClip("a small", 4, 4);
    AddClip("b large", 50, 40);
    // The overlay is the small movie; at x = 30 only the large base has
    // room for it.
    EXPECT_EQ(Run({TypeText(X_EDIT, "30"), Read(IDOK, "ok on small"), SelectItem(BASE_LIST, 1),
                   Read(IDOK, "ok on large"), PressOk()}),
              1);
    EXPECT_FALSE(Reading("ok on small").enabled);
    EXPECT_TRUE(Reading("ok on large").enabled);
    ASSERT_EQ(Created().size(), 1u);
    EXPECT_EQ(DibWidthOf(Created()[0].frames[0].data()), 50) << "the base is the large movie";
}

TEST_F(SuperimposeDialogTest, EachSpinStepsItsOwnEditWithinNineThousand) {
    AddClip("only", 8, 6);
    struct Case { int32_t bar; const char* typed; int32_t code; const char* x; const char* y; } cases[] = {
        {X_SPIN, "5", SB_LINEUP, "6", "0"},
        {X_SPIN, "5", SB_LINEDOWN, "4", "0"},
        {X_SPIN, "9999", SB_LINEUP, "9999", "0"},
        {X_SPIN, "-9999", SB_LINEDOWN, "-9999", "0"},
        {X_SPIN, "123456", SB_PAGEUP, "9999", "0"},
        {X_SPIN, "-99999", SB_THUMBTRACK, "-9999", "0"},
        {X_SPIN, "abc", SB_LINEUP, "1", "0"},
        {Y_SPIN, "-3", SB_LINEDOWN, "0", "-4"},
        {Y_SPIN, "999999", SB_LINEDOWN, "0", "9999"},
        {Y_SPIN, "", SB_LINEDOWN, "0", "-1"},
    };
    for (const Case& c : cases) {
        Restart();
        AddClip("only", 8, 6);
        int32_t edit = c.bar - 11;
        EXPECT_EQ(Run({TypeText(edit, c.typed), Scroll(c.bar, c.code), Read(X_EDIT, "x"), Read(Y_EDIT, "y"),
                       PressCancel()}),
                  0);
        EXPECT_EQ(Reading("x").text, c.x) << c.bar << " \"" << c.typed << "\" " << c.code;
        EXPECT_EQ(Reading("y").text, c.y) << c.bar << " \"" << c.typed << "\" " << c.code;
        EXPECT_TRUE(Messages().empty());
    }
}

TEST_F(SuperimposeDialogTest, TheEditsTakeSixCharacters) {
    AddClip("only", 8, 6);
    EXPECT_EQ(Run({TypeText(X_EDIT, "-1234567"), TypeText(Y_EDIT, "12345678"), Read(X_EDIT, "x"), Read(Y_EDIT, "y"),
                   PressCancel()}),
              0);
    EXPECT_EQ(Reading("x").text, "-12345");
    EXPECT_EQ(Reading("y").text, "123456");
}

// A scroll message from elsewhere steps no edit; one without a sender has
// no identifier, which ends the dialog.
TEST_F(SuperimposeDialogTest, OnlyTheTwoSpinsStepAnEdit) {
    AddClip("only", 8, 6);
    EXPECT_EQ(Run({Scroll(X_FREE, SB_LINEUP), Read(X_EDIT, "x"), Read(Y_EDIT, "y"), PressCancel()}), 0);
    EXPECT_EQ(Reading("x").text, "0");
    EXPECT_EQ(Reading("y").text, "0");
    EXPECT_TRUE(Messages().empty());

    Restart();
    AddClip("only", 8, 6);
    EXPECT_EQ(Run({Scroll(0, SB_LINEUP), PressOk()}), 0);
    ExpectOneMessage("ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙの識別子を取得できません", dialog_.dialog);
    EXPECT_FALSE(dialog_.ranOut);
    ExpectNothingBuilt();
}

// Only CBN_SELCHANGE changes a movie: the lists' other notifications
// fetch no lead frame and leave the groups as they are. An alignment
// button acts on any command, its double-click notification too. The
// procedure answers TRUE for the messages it handles, commands it ignores
// included, and FALSE for the rest.
TEST_F(AlignmentTest, OnlyASelectionChangeChangesAMovieAndAnyCommandAligns) {
    int fetchesBefore = -1, fetchesAfter = -1;
    std::vector<LRESULT> answers;
    std::vector<DialogStep> steps = {SelectItem(OVERLAY_LIST, 1), Click(X_CENTRE),
                                     ActOnDialog([&](HWND) { fetchesBefore = CallCount(POINT_GET_FRAME); })};
    for (int code : {CBN_SETFOCUS, CBN_KILLFOCUS, CBN_DROPDOWN, CBN_CLOSEUP, CBN_SELENDOK, CBN_SELENDCANCEL,
                     CBN_DBLCLK}) {
        steps.push_back(ActOnDialog([code](HWND dialog) {
            SendCommand(dialog, BASE_LIST, code);
            SendCommand(dialog, OVERLAY_LIST, code);
        }));
    }
    steps.push_back(ActOnDialog([&](HWND) { fetchesAfter = CallCount(POINT_GET_FRAME); }));
    steps.push_back(Read(X_CENTRE, "centre"));
    steps.push_back(Read(X_EDIT, "x"));
    steps.push_back(ActOnDialog([](HWND dialog) { SendCommand(dialog, Y_BOTTOM, BN_DOUBLECLICKED); }));
    steps.push_back(Read(Y_EDIT, "y"));
    steps.push_back(ActOnDialog([&answers](HWND dialog) {
        answers = {
            DialogProcAnswer(dialog, WM_MOUSEMOVE, 0, 0),
            DialogProcAnswer(dialog, WM_TIMER, 12345, 0),
            DialogProcAnswer(dialog, WM_COMMAND, MAKEWPARAM(999, 0), 0),
            DialogProcAnswer(dialog, WM_COMMAND, MAKEWPARAM(X_EDIT, EN_SETFOCUS),
                             reinterpret_cast<LPARAM>(GetDlgItem(dialog, X_EDIT))),
            DialogProcAnswer(dialog, WM_VSCROLL, SB_ENDSCROLL, reinterpret_cast<LPARAM>(GetDlgItem(dialog, Y_SPIN))),
        };
    }));
    steps.push_back(PressCancel());
    EXPECT_EQ(Run(steps), 0);
    EXPECT_EQ(fetchesAfter, fetchesBefore);
    EXPECT_EQ(Reading("centre").checked, BST_CHECKED);
    EXPECT_FALSE(Reading("x").enabled);
    EXPECT_EQ(Reading("x").text, "110");
    EXPECT_EQ(Reading("y").text, "190");
    EXPECT_EQ(answers, (std::vector<LRESULT>{FALSE, FALSE, TRUE, TRUE, TRUE}));
    EXPECT_TRUE(Messages().empty());
}

// The check box enables the colour button exactly while it is checked
// (the button starts enabled with the box unchecked).
TEST_F(SuperimposeDialogTest, TheCheckBoxEnablesTheColourButton) {
    AddClip("only", 8, 6);
    EXPECT_EQ(Run({Click(TRANSPARENT_CHECK), Read(COLOUR_BUTTON, "checked"), Click(TRANSPARENT_CHECK),
                   Read(COLOUR_BUTTON, "unchecked"), Read(TRANSPARENT_CHECK, "box"), Click(TRANSPARENT_CHECK),
                   Read(COLOUR_BUTTON, "checked again"), PressCancel()}),
              0);
    EXPECT_TRUE(Reading("checked").enabled);
    EXPECT_FALSE(Reading("unchecked").enabled);
    EXPECT_EQ(Reading("box").checked, BST_UNCHECKED);
    EXPECT_TRUE(Reading("checked again").enabled);
    EXPECT_GT(CallNumber(POINT_GET_DLG_ITEM, COLOUR_BUTTON, 3), 0) << "one lookup per click";
    EXPECT_EQ(CallNumber(POINT_GET_DLG_ITEM, COLOUR_BUTTON, 4), 0);
}

// What the dialog asks the colour dialog for, the colour it keeps, and the
// custom colours, which last from one run to the next while the plug-in
// stays loaded. The only test that changes them: it puts them back.
TEST_F(SuperimposeDialogTest, TheColourDialogAndItsLastingCustomColours) {
    const COLORREF initial[16] = {0x00404040, 0x00FF8000, 0x0080FF00, 0x00FF0080, 0x0000FF80, 0x008000FF,
                                  0x000080FF, 0x00FF8080, 0x0080FF80, 0x008080FF, 0x00FFFF80, 0x00FF80FF,
                                  0x0080FFFF, 0x00FFFFC0, 0x00FFC0FF, 0x00C0FFFF};
    AddClip("only", 8, 6);
    ColourAnswer green;
    green.colour = 0x0000FF00;
    green.customColours = {{0, 0x00123456}, {15, 0x00ABCDEF}};
    ColourAnswer cancelled;
    cancelled.chosen = false;
    EXPECT_EQ(Run({ChooseColour(COLOUR_BUTTON, green), ChooseColour(COLOUR_BUTTON, cancelled), PressCancel()}), 0);
    ASSERT_EQ(ColourRequests().size(), 2u);
    const ColourRequest& first = ColourRequests()[0];
    EXPECT_EQ(first.fields.lStructSize, 36u);
    EXPECT_EQ(first.fields.hwndOwner, dialog_.dialog);
    EXPECT_EQ(first.fields.hInstance, nullptr);
    EXPECT_EQ(first.fields.rgbResult, GetSysColor(COLOR_WINDOW)) << "the window colour to start with";
    EXPECT_EQ(first.fields.Flags, static_cast<DWORD>(CC_RGBINIT));
    EXPECT_EQ(first.fields.lCustData, 0);
    EXPECT_EQ(first.fields.lpfnHook, nullptr);
    EXPECT_EQ(first.fields.lpTemplateName, nullptr);
    ASSERT_TRUE(first.hasCustomColours);
    EXPECT_EQ(std::vector<COLORREF>(first.customColours, first.customColours + 16),
              std::vector<COLORREF>(initial, initial + 16));
    // The second time: the colour chosen the first time, and the custom
    // colours the user defined then.
    const ColourRequest& second = ColourRequests()[1];
    EXPECT_EQ(second.fields.rgbResult, 0x0000FF00u);
    EXPECT_EQ(second.customColours[0], 0x00123456u);
    EXPECT_EQ(second.customColours[15], 0x00ABCDEFu);
    EXPECT_EQ(second.customColours[1], initial[1]);

    // A new run: a new dialog starts from the window colour again, the
    // custom colours stay.
    Restart();
    AddClip("only", 8, 6);
    ColourAnswer restore;
    restore.chosen = false;
    restore.customColours = {{0, initial[0]}, {15, initial[15]}};
    EXPECT_EQ(Run({ChooseColour(COLOUR_BUTTON, restore), PressCancel()}), 0);
    ASSERT_EQ(ColourRequests().size(), 1u);
    EXPECT_EQ(ColourRequests()[0].fields.rgbResult, GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(ColourRequests()[0].customColours[0], 0x00123456u);
    EXPECT_EQ(ColourRequests()[0].customColours[15], 0x00ABCDEFu);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SuperimposeDialogTest, EveryWayOutButOkBuildsNothing) {
    // The movies are read only after OK: nothing of them before the way out.
    ExpectEveryWayOutButOkBuildsNothing(PluginWithOneMovie(), {TypeText(X_EDIT, "3"), Click(TRANSPARENT_CHECK)});
}

// The failing dialog calls, each named by its point and its first
// argument (a control, or the movie of a host call): those while opening
// and a few in commands end the dialog; a missing control in a command is
// only reported, and the dialog goes on to OK.
TEST_F(SuperimposeDialogTest, AFailedCallEndsTheDialogOrIsReported) {
    const char* const NUMBER = "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙに数値を設定できません";
    const char* const RADIO = "ﾗｼﾞｵﾎﾞﾀﾝをﾁｪｯｸできません";
    const char* const MOVIE = "映像を取得できません";
    const MovieId BASE = 1, OTHER = 2;
    const std::vector<DialogStep> open = {PressOk()};
    const std::vector<DialogStep> change = {SelectItem(OVERLAY_LIST, 1), PressOk()};
    const std::vector<DialogStep> align = {Click(X_CENTRE), PressOk()};
    const std::vector<DialogStep> type = {TypeText(Y_EDIT, "1"), PressOk()};
    const std::vector<DialogStep> check = {Click(TRANSPARENT_CHECK), PressOk()};
    struct Case {
        const char* what;
        std::vector<DialogStep> steps;
        HostPoint point;
        int32_t firstArg;
        int nth;
        const char* text;
        bool endsDialog;
    } cases[] = {
        {"the base list", open, POINT_GET_DLG_ITEM, BASE_LIST, 1, NO_CONTROL, true},
        {"the overlay list", open, POINT_GET_DLG_ITEM, OVERLAY_LIST, 1, NO_CONTROL, true},
        {"the base's lead frame", open, POINT_GET_FRAME, BASE, 3, MOVIE, true},
        {"the overlay's lead frame", open, POINT_GET_FRAME, BASE, 4, MOVIE, true},
        {"the base's information", open, POINT_GET_MOVIE_INFO, BASE, 5, MOVIE, true},
        {"the first 0", open, POINT_SET_DLG_ITEM_INT, X_EDIT, 1, NUMBER, true},
        {"the second 0", open, POINT_SET_DLG_ITEM_INT, Y_EDIT, 1, NUMBER, true},
        {"任意 across", open, POINT_CHECK_RADIO_BUTTON, X_LEFT, 1, RADIO, true},
        {"任意 down", open, POINT_CHECK_RADIO_BUTTON, Y_TOP, 1, RADIO, true},
        {"OK after the first 0", open, POINT_GET_DLG_ITEM, IDOK, 1, NO_CONTROL, false},
        {"the new overlay's lead frame", change, POINT_GET_FRAME, OTHER, 3, MOVIE, true},
        {"任意 after the change", change, POINT_CHECK_RADIO_BUTTON, X_LEFT, 2, RADIO, true},
        {"the X edit after the change", change, POINT_GET_DLG_ITEM, X_EDIT, 1, NO_CONTROL, false},
        {"the Y scroll bar after the change", change, POINT_GET_DLG_ITEM, Y_SPIN, 1, NO_CONTROL, false},
        {"OK after the change", change, POINT_GET_DLG_ITEM, IDOK, 3, NO_CONTROL, false},
        {"the centre written", align, POINT_SET_DLG_ITEM_INT, X_EDIT, 2, NUMBER, true},
        {"the X edit after 中央", align, POINT_GET_DLG_ITEM, X_EDIT, 1, NO_CONTROL, false},
        {"the X scroll bar after 中央", align, POINT_GET_DLG_ITEM, X_SPIN, 1, NO_CONTROL, false},
        {"OK after typing", type, POINT_GET_DLG_ITEM, IDOK, 3, NO_CONTROL, false},
        {"the colour button", check, POINT_GET_DLG_ITEM, COLOUR_BUTTON, 1, NO_CONTROL, false},
    };
    for (const Case& c : cases) {
        Restart();
        AddClip("a", 8, 6);
        AddClip("b", 6, 4);
        ASSERT_EQ(Run(c.steps), 1) << c.what << ": the run without a failure";
        int call = CallNumber(c.point, c.firstArg, c.nth);
        ASSERT_GT(call, 0) << c.what << ": no such call";

        Restart();
        AddClip("a", 8, 6);
        AddClip("b", 6, 4);
        Script().failAt[c.point] = call;
        EXPECT_EQ(Run(c.steps), c.endsDialog ? 0 : 1) << c.what;
        ExpectOneMessage(c.text, dialog_.dialog);
        EXPECT_FALSE(dialog_.ranOut) << c.what;
        if (c.endsDialog) {
            EXPECT_EQ(EventsOf(POINT_END_DIALOG).back().args[0], IDCANCEL) << c.what;
            ExpectNothingBuilt();
        }
        EXPECT_COURSE_RULES(kShortName);
    }
}

// A failed EndDialog is only reported: the dialog stays open and takes the
// next press.
TEST_F(SuperimposeDialogTest, AFailedEndDialogLeavesTheDialogOpen) {
    ExpectFailedEndDialogKeepsItOpen(PluginWithOneMovie(), {TypeText(X_EDIT, "3")});
}

TEST_F(SuperimposeDialogTest, AModuleThatCannotBeFoundIsReportedToTheHostWindow) {
    ExpectMissingModuleReported(PluginWithOneMovie(), {PressOk()});
    EXPECT_EQ(CallCount(POINT_ENUM_MOVIES), 0);
}

}  // namespace
