// The move dialog of the real PXGLD.PXE under Wine, worked through the
// dialog driver as a user would: its template as stored in the file, its
// first state, the fixed and the adjustable dimension, the OK rule, the
// three spin pairs, the ways out, and every failing dialog call with its
// text and its owner.
#include <string>
#include <vector>

#include "dialog_checks.h"
#include "dialog_template.h"
#include "extract_reference.h"
#include "move_description.h"
#include "plugin_fixture.h"

namespace {

const char* const kShortName = "PXGLD";
const int32_t WIDTH_EDIT = MOVE_WIDTH.id, HEIGHT_EDIT = MOVE_HEIGHT.id, FRAMES_EDIT = MOVE_FRAME_COUNT.id;
const int32_t TOP_TO_BOTTOM = MOVE_TOP_TO_BOTTOM_RADIO, BOTTOM_TO_TOP = MOVE_BOTTOM_TO_TOP_RADIO,
              LEFT_TO_RIGHT = MOVE_LEFT_TO_RIGHT_RADIO, RIGHT_TO_LEFT = MOVE_RIGHT_TO_LEFT_RADIO;
const int32_t WIDTH_SPIN = MOVE_WIDTH_SPIN, HEIGHT_SPIN = MOVE_HEIGHT_SPIN, FRAMES_SPIN = MOVE_FRAME_COUNT_SPIN;
// The source frame: its size bounds the window.
const int32_t W = 40, H = 30;

const char* const kCannotSetNumber = "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙに数値を設定できません";
const char* const kNoControl = "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙのﾊﾝﾄﾞﾙを取得できません";

class MoveDialogTest : public DialogPluginFixture {
protected:
    MoveDialogTest() : DialogPluginFixture("PXGLD.PXE", kShortName) {}
    void MakeMovie() override { AddFrames(movie_, 0, 1, DibSpec{W, H}); }
    // The size and count of the movie made after OK (its format is the
    // window's header), or nothing when none was made.
    struct Made { int32_t width = -1, height = -1, frameCount = -1; };
    Made MadeMovie() {
        Made made;
        if (Created().empty()) return made;
        const std::vector<uint8_t>& format = Created()[0].format;
        made.width = DibWidthOf(format.data());
        made.height = DibHeightOf(format.data());
        made.frameCount = Created()[0].frameCount;
        return made;
    }
};

TEST(MoveDialogTemplate, IsTheStoredDialogOne) {
    DialogTemplate expected = PluginDialog(144, 124, "移動");
    expected.controls = {
        Control(1, "BUTTON", "OK", 28, 103, 40, 14, 0x50030001),
        Control(2, "BUTTON", "ｷｬﾝｾﾙ", 76, 103, 40, 14, 0x50010000),
        Control(104, "BUTTON", "方向", 8, 8, 128, 48, 0x50000007),
        Control(105, "BUTTON", "上から下(&D)", 16, 24, 52, 8, 0x50020009),
        Control(106, "BUTTON", "下から上(&U)", 76, 24, 52, 8, 0x50000009),
        Control(107, "BUTTON", "左から右(&L)", 16, 40, 52, 8, 0x50000009),
        Control(108, "BUTTON", "右から左(&R)", 76, 40, 52, 8, 0x50000009),
        Control(-1, "STATIC", "幅(&W)", 8, 66, 24, 8, 0x50020002),
        Control(101, "EDIT", "", 32, 64, 28, 12, 0x50810080),
        Control(109, "SCROLLBAR", "", 60, 64, 8, 12, 0x50000001),
        Control(-1, "STATIC", "高さ(&H)", 76, 66, 24, 8, 0x50020002),
        Control(102, "EDIT", "", 100, 64, 28, 12, 0x50810080),
        Control(110, "SCROLLBAR", "", 128, 64, 8, 12, 0x50000001),
        Control(-1, "STATIC", "ﾌﾚｰﾑ数(&F)", 8, 86, 40, 8, 0x50020002),
        Control(103, "EDIT", "", 48, 84, 80, 12, 0x50810080),
        Control(111, "SCROLLBAR", "", 128, 84, 8, 12, 0x50000001),
    };
    EXPECT_EQ(CompareStoredDialog(PluginFile("PXGLD.PXE"), expected), "");
}

TEST_F(MoveDialogTest, OpensTopToBottomOnTheWholeFrame) {
    std::vector<DialogStep> steps;
    for (int32_t id : {TOP_TO_BOTTOM, BOTTOM_TO_TOP, LEFT_TO_RIGHT, RIGHT_TO_LEFT, WIDTH_EDIT, HEIGHT_EDIT, FRAMES_EDIT,
                       WIDTH_SPIN, HEIGHT_SPIN, FRAMES_SPIN, IDOK})
        steps.push_back(Read(id, std::to_string(id)));
    steps.push_back(PressCancel());
    EXPECT_EQ(Run(steps), 0);
    EXPECT_TRUE(dialog_.shown);
    EXPECT_EQ(Utf8From932(dialog_.caption), "移動");
    EXPECT_EQ(Reading("105").checked, BST_CHECKED);
    for (const char* other : {"106", "107", "108"}) EXPECT_EQ(Reading(other).checked, BST_UNCHECKED) << other;
    EXPECT_EQ(Reading("101").text, "40");
    EXPECT_FALSE(Reading("101").enabled) << "the width is fixed";
    EXPECT_FALSE(Reading("109").enabled);
    EXPECT_EQ(Reading("102").text, "30");
    EXPECT_TRUE(Reading("102").enabled);
    EXPECT_TRUE(Reading("110").enabled);
    EXPECT_EQ(Reading("103").text, "2");
    EXPECT_TRUE(Reading("103").enabled);
    EXPECT_TRUE(Reading("111").enabled);
    EXPECT_TRUE(Reading("1").enabled) << "OK";
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(FetchedFrames(), std::vector<int32_t>{0});
    ExpectNothingBuilt();

    // The numbers are written signed, width, height, frame count; then the
    // first radio button of the group is checked.
    ExpectNumbersWritten(dialog_, {{WIDTH_EDIT, W}, {HEIGHT_EDIT, H}, {FRAMES_EDIT, 2}});
    ExpectRadioButtonsChecked(dialog_, {{TOP_TO_BOTTOM, RIGHT_TO_LEFT, TOP_TO_BOTTOM}});
}

// Each direction lets one dimension be chosen and fixes the other at the
// frame's size; choosing one starts the window afresh at the whole frame
// and keeps the frame count. OK then passes everything on.
TEST_F(MoveDialogTest, ADirectionFixesOneDimensionAndResetsTheWindow) {
    struct Case { int32_t radio; int32_t adjustable, fixed; } cases[] = {
        {LEFT_TO_RIGHT, WIDTH_EDIT, HEIGHT_EDIT},
        {RIGHT_TO_LEFT, WIDTH_EDIT, HEIGHT_EDIT},
        {BOTTOM_TO_TOP, HEIGHT_EDIT, WIDTH_EDIT},
        {TOP_TO_BOTTOM, HEIGHT_EDIT, WIDTH_EDIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        Restart();
        // From the other kind of direction, with both numbers changed.
        int32_t before = c.adjustable == WIDTH_EDIT ? TOP_TO_BOTTOM : LEFT_TO_RIGHT;
        int32_t beforeAdjustable = c.adjustable == WIDTH_EDIT ? HEIGHT_EDIT : WIDTH_EDIT;
        std::vector<DialogStep> steps = {Click(before), TypeText(beforeAdjustable, "7"), TypeText(FRAMES_EDIT, "9"),
                                         Click(c.radio)};
        for (int32_t id : {c.radio, before, c.adjustable, c.fixed, c.adjustable + 8, c.fixed + 8, FRAMES_EDIT, IDOK})
            steps.push_back(Read(id, std::to_string(id)));
        steps.push_back(TypeText(c.adjustable, "5"));
        steps.push_back(PressOk());
        EXPECT_EQ(Run(steps), 1);
        EXPECT_EQ(Reading(std::to_string(c.radio)).checked, BST_CHECKED);
        EXPECT_EQ(Reading(std::to_string(before)).checked, BST_UNCHECKED);
        EXPECT_EQ(Reading(std::to_string(c.adjustable)).text, c.adjustable == WIDTH_EDIT ? "40" : "30");
        EXPECT_EQ(Reading(std::to_string(c.fixed)).text, c.fixed == WIDTH_EDIT ? "40" : "30");
        EXPECT_TRUE(Reading(std::to_string(c.adjustable)).enabled);
        EXPECT_FALSE(Reading(std::to_string(c.fixed)).enabled);
        EXPECT_TRUE(Reading(std::to_string(c.adjustable + 8)).enabled) << "the adjustable scroll bar";
        EXPECT_FALSE(Reading(std::to_string(c.fixed + 8)).enabled) << "the fixed scroll bar";
        EXPECT_EQ(Reading(std::to_string(FRAMES_EDIT)).text, "9");
        EXPECT_TRUE(Reading("1").enabled);
        EXPECT_TRUE(dialog_.refused.empty()) << testing::PrintToString(dialog_.refused);
        Made made = MadeMovie();
        EXPECT_EQ(made.width, c.adjustable == WIDTH_EDIT ? 5 : W);
        EXPECT_EQ(made.height, c.adjustable == HEIGHT_EDIT ? 5 : H);
        EXPECT_EQ(made.frameCount, 9);
    }
}

// The fixed dimension cannot be typed into or stepped.
TEST_F(MoveDialogTest, TheFixedDimensionCannotBeChanged) {
    EXPECT_EQ(Run({TypeText(WIDTH_EDIT, "3"), ClickArrow(WIDTH_SPIN, SB_LINEDOWN), Read(WIDTH_EDIT, "width"),
                   PressCancel()}),
              0);
    EXPECT_EQ(Reading("width").text, "40");
    ASSERT_EQ(dialog_.refused.size(), 2u);
    EXPECT_NE(dialog_.refused[0].find("edit 101 is disabled"), std::string::npos) << dialog_.refused[0];
    EXPECT_NE(dialog_.refused[1].find("scroll bar 109 is disabled"), std::string::npos) << dialog_.refused[1];
}

// OK needs two frames or more and a window of at least one pixel within
// the frame. The lower bound of the window is our own: a window of 0
// pixels could only fail later, after the movie was created.
TEST_F(MoveDialogTest, OkFollowsTheFrameCountAndTheWindowSize) {
    struct Case { int32_t radio, edit; const char* typed; const char* shown; bool okEnabled; } cases[] = {
        {TOP_TO_BOTTOM, HEIGHT_EDIT, "31", "31", false},
        {TOP_TO_BOTTOM, HEIGHT_EDIT, "30", "30", true},
        {TOP_TO_BOTTOM, HEIGHT_EDIT, "1", "1", true},
        {TOP_TO_BOTTOM, HEIGHT_EDIT, "0", "0", false},
        {TOP_TO_BOTTOM, HEIGHT_EDIT, "-4", "-4", false},
        {TOP_TO_BOTTOM, HEIGHT_EDIT, "", "", false},
        {TOP_TO_BOTTOM, HEIGHT_EDIT, "abc", "abc", false},
        {TOP_TO_BOTTOM, HEIGHT_EDIT, "99999", "99999", false},
        {LEFT_TO_RIGHT, WIDTH_EDIT, "41", "41", false},
        {LEFT_TO_RIGHT, WIDTH_EDIT, "40", "40", true},
        {RIGHT_TO_LEFT, WIDTH_EDIT, "0", "0", false},
        {RIGHT_TO_LEFT, WIDTH_EDIT, "17", "17", true},
        {TOP_TO_BOTTOM, FRAMES_EDIT, "1", "1", false},
        {TOP_TO_BOTTOM, FRAMES_EDIT, "0", "0", false},
        {TOP_TO_BOTTOM, FRAMES_EDIT, "-2", "-2", false},
        {TOP_TO_BOTTOM, FRAMES_EDIT, "", "", false},
        {TOP_TO_BOTTOM, FRAMES_EDIT, "2", "2", true},
        {TOP_TO_BOTTOM, FRAMES_EDIT, "99999", "99999", true},
        {TOP_TO_BOTTOM, FRAMES_EDIT, "123456", "12345", true},  // five characters at most
    };
    std::vector<DialogStep> steps;
    int n = 0;
    for (const Case& c : cases) {
        std::string label = std::to_string(n++);
        // Each case from the whole frame and two frames.
        steps.push_back(Click(c.radio));
        steps.push_back(TypeText(FRAMES_EDIT, "2"));
        steps.push_back(TypeText(c.edit, c.typed));
        steps.push_back(Read(c.edit, "text " + label));
        steps.push_back(Read(IDOK, "ok " + label));
    }
    steps.push_back(PressCancel());
    EXPECT_EQ(Run(steps), 0);
    n = 0;
    for (const Case& c : cases) {
        std::string label = std::to_string(n++);
        EXPECT_EQ(Reading("text " + label).text, c.shown) << c.edit << " typed \"" << c.typed << "\"";
        EXPECT_EQ(Reading("ok " + label).enabled, c.okEnabled) << c.edit << " typed \"" << c.typed << "\"";
    }
    EXPECT_TRUE(dialog_.refused.empty()) << testing::PrintToString(dialog_.refused);
}

TEST_F(MoveDialogTest, TheEditsTakeFiveCharacters) {
    EXPECT_EQ(Run({TypeText(HEIGHT_EDIT, "1234567"), TypeText(FRAMES_EDIT, "999999"), Click(LEFT_TO_RIGHT),
                   TypeText(WIDTH_EDIT, "-12345"), Read(HEIGHT_EDIT, "height"), Read(FRAMES_EDIT, "frames"),
                   Read(WIDTH_EDIT, "width"), PressCancel()}),
              0);
    EXPECT_EQ(Reading("frames").text, "99999");
    EXPECT_EQ(Reading("width").text, "-1234");
    EXPECT_EQ(Reading("height").text, "30") << "reset by the direction";
}

// Each scroll bar steps its edit (its own identifier minus 8) within the
// edit's range: the window from 1 to the frame's size, the frame count
// from 2 to 99999.
TEST_F(MoveDialogTest, TheSpinsStepWithinTheirRanges) {
    struct Case { int32_t radio, bar; const char* typed; int32_t code; const char* result; } cases[] = {
        {TOP_TO_BOTTOM, HEIGHT_SPIN, "30", SB_LINEUP, "30"},
        {TOP_TO_BOTTOM, HEIGHT_SPIN, "29", SB_LINEUP, "30"},
        {TOP_TO_BOTTOM, HEIGHT_SPIN, "12", SB_LINEDOWN, "11"},
        {TOP_TO_BOTTOM, HEIGHT_SPIN, "1", SB_LINEDOWN, "1"},
        {TOP_TO_BOTTOM, HEIGHT_SPIN, "0", SB_LINEDOWN, "1"},
        {TOP_TO_BOTTOM, HEIGHT_SPIN, "abc", SB_LINEUP, "1"},
        {TOP_TO_BOTTOM, HEIGHT_SPIN, "45", SB_PAGEUP, "30"},  // no step, but clamped
        {TOP_TO_BOTTOM, HEIGHT_SPIN, "45", SB_LINEDOWN, "30"},
        {TOP_TO_BOTTOM, HEIGHT_SPIN, "-7", SB_THUMBTRACK, "1"},
        {LEFT_TO_RIGHT, WIDTH_SPIN, "40", SB_LINEUP, "40"},
        {LEFT_TO_RIGHT, WIDTH_SPIN, "5", SB_LINEDOWN, "4"},
        {RIGHT_TO_LEFT, WIDTH_SPIN, "1", SB_LINEDOWN, "1"},
        {RIGHT_TO_LEFT, WIDTH_SPIN, "99", SB_ENDSCROLL, "40"},
        {TOP_TO_BOTTOM, FRAMES_SPIN, "2", SB_LINEDOWN, "2"},
        {TOP_TO_BOTTOM, FRAMES_SPIN, "7", SB_LINEUP, "8"},
        {TOP_TO_BOTTOM, FRAMES_SPIN, "99999", SB_LINEUP, "99999"},
        {TOP_TO_BOTTOM, FRAMES_SPIN, "abc", SB_LINEUP, "2"},
        {TOP_TO_BOTTOM, FRAMES_SPIN, "0", SB_PAGEDOWN, "2"},
        {TOP_TO_BOTTOM, FRAMES_SPIN, "-99", SB_LINEUP, "2"},
    };
    std::vector<DialogStep> steps;
    int n = 0;
    for (const Case& c : cases) {
        std::string label = std::to_string(n++);
        steps.push_back(Click(c.radio));
        steps.push_back(TypeText(c.bar - 8, c.typed));
        steps.push_back(Scroll(c.bar, c.code));
        steps.push_back(Read(c.bar - 8, label));
    }
    steps.push_back(PressCancel());
    EXPECT_EQ(Run(steps), 0);
    n = 0;
    for (const Case& c : cases)
        EXPECT_EQ(Reading(std::to_string(n++)).text, c.result) << c.bar << " \"" << c.typed << "\" code " << c.code;
    EXPECT_TRUE(Messages().empty());
}

TEST_F(MoveDialogTest, AClickOnAnArrowMovesByOne) {
    EXPECT_EQ(Run({TypeText(HEIGHT_EDIT, "20"), ClickArrow(HEIGHT_SPIN, SB_LINEUP), Read(HEIGHT_EDIT, "up"),
                   ClickArrow(FRAMES_SPIN, SB_LINEUP), ClickArrow(FRAMES_SPIN, SB_LINEUP), Read(FRAMES_EDIT, "frames"),
                   PressOk()}),
              1);
    EXPECT_EQ(Reading("up").text, "21");
    EXPECT_EQ(Reading("frames").text, "4");
    EXPECT_EQ(MadeMovie().height, 21);
    EXPECT_EQ(MadeMovie().frameCount, 4);
}

// A scroll message from a control that is no spin changes no edit: the
// control its identifier minus 8 points at does not exist. One without a
// sender has no identifier, which ends the dialog.
TEST_F(MoveDialogTest, OnlyTheSpinScrollBarsStep) {
    EXPECT_EQ(Run({Scroll(IDOK, SB_LINEUP), Scroll(MOVE_DIRECTION_GROUP, SB_LINEDOWN), Read(HEIGHT_EDIT, "height"),
                   Read(FRAMES_EDIT, "frames"), PressCancel()}),
              0);
    EXPECT_EQ(Reading("height").text, "30");
    EXPECT_EQ(Reading("frames").text, "2");
    EXPECT_TRUE(Messages().empty());
}

// A failing control call shows its text owned by the dialog and ends the
// dialog as a cancel: while opening, before the dialog is shown, and in
// the direction buttons' handler and the spin step. While opening, the
// lookups are the fixed edit (1), OK after each of the three numbers (2
// to 4) and the fixed scroll bar (5); a direction then looks up the two
// edits and the two scroll bars (6 to 9).
TEST_F(MoveDialogTest, AFailedControlCallEndsTheDialog) {
    const std::vector<DialogEndingFailure> failures = {
        {"the fixed edit while opening", POINT_GET_DLG_ITEM, 1, {PressOk()}, kNoControl, false},
        {"the fixed scroll bar while opening", POINT_GET_DLG_ITEM, 5, {PressOk()}, kNoControl, false},
        {"the width while opening", POINT_SET_DLG_ITEM_INT, 1, {PressOk()}, kCannotSetNumber, false},
        {"the height while opening", POINT_SET_DLG_ITEM_INT, 2, {PressOk()}, kCannotSetNumber, false},
        {"the frame count while opening", POINT_SET_DLG_ITEM_INT, 3, {PressOk()}, kCannotSetNumber, false},
        {"the radio button while opening", POINT_CHECK_RADIO_BUTTON, 1, {PressOk()}, "ﾗｼﾞｵﾎﾞﾀﾝをﾁｪｯｸできません", false},
        {"a direction's adjustable edit", POINT_GET_DLG_ITEM, 6, {Click(LEFT_TO_RIGHT), PressOk()}, kNoControl, true},
        {"a direction's fixed edit", POINT_GET_DLG_ITEM, 7, {Click(LEFT_TO_RIGHT), PressOk()}, kNoControl, true},
        {"a direction's adjustable scroll bar", POINT_GET_DLG_ITEM, 8, {Click(BOTTOM_TO_TOP), PressOk()}, kNoControl,
         true},
        {"a direction's fixed scroll bar", POINT_GET_DLG_ITEM, 9, {Click(RIGHT_TO_LEFT), PressOk()}, kNoControl, true},
        {"a direction's width", POINT_SET_DLG_ITEM_INT, 4, {Click(LEFT_TO_RIGHT), PressOk()}, kCannotSetNumber, true},
        {"a direction's height", POINT_SET_DLG_ITEM_INT, 5, {Click(TOP_TO_BOTTOM), PressOk()}, kCannotSetNumber, true},
        {"a spin step's number", POINT_SET_DLG_ITEM_INT, 4, {Scroll(FRAMES_SPIN, SB_LINEUP), PressOk()},
         kCannotSetNumber, true},
        {"a scroll bar's identifier", POINT_GET_DLG_CTRL_ID, 1, {Scroll(HEIGHT_SPIN, SB_LINEUP), PressOk()},
         "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙの識別子を取得できません", true},
        {"a scroll message without a sender", POINT_COUNT, 0, {Scroll(0, SB_LINEUP), PressOk()},
         "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙの識別子を取得できません", true},
    };
    ExpectFailedCallsEndTheDialog(Plugin(), failures);
}

// The OK button's lookup after a change of an edit is only reported: the
// dialog stays open and its numbers still count.
TEST_F(MoveDialogTest, AFailedOkLookupIsOnlyReported) {
    ExpectFailedOkLookupsOnlyReported(Plugin(), {TypeText(HEIGHT_EDIT, "9"), TypeText(FRAMES_EDIT, "3")},
                                      {
                                          {"after the width is written while opening", 2},
                                          {"after the frame count is written while opening", 4},
                                          {"after typing", 6},
                                      },
                                      [this] {
                                          EXPECT_EQ(MadeMovie().height, 9);
                                          EXPECT_EQ(MadeMovie().frameCount, 3);
                                      });
}

// A direction button counts with any notification code, not only a click.
TEST_F(MoveDialogTest, ADirectionButtonActsOnAnyNotification) {
    EXPECT_EQ(Run({SendCommand(RIGHT_TO_LEFT, BN_DOUBLECLICKED), Read(WIDTH_EDIT, "width"), Read(HEIGHT_EDIT, "height"),
                   TypeText(WIDTH_EDIT, "4"), PressOk()}),
              1);
    EXPECT_TRUE(Reading("width").enabled);
    EXPECT_FALSE(Reading("height").enabled);
    Made made = MadeMovie();
    EXPECT_EQ(made.width, 4);
    EXPECT_EQ(made.height, H);
    ASSERT_EQ(Created()[0].frames.size(), 2u);
    EXPECT_EQ(CutDifferences(Created()[0].frames[0], Movie(movie_).frames[0], InclusiveRect{W - 4, 0, W - 1, H - 1}, 0), "")
        << "right to left starts at the right edge";
}

TEST_F(MoveDialogTest, KeepsTheContractOfEveryDialog) {
    DialogRun d = Plugin();
    ExpectCommandsAnsweredTrueAndOthersFalse(d);
    ExpectOnlyAChangeOfAnEditCounts(d, {WIDTH_EDIT, HEIGHT_EDIT, FRAMES_EDIT});
    ExpectEveryWayOutButOkBuildsNothing(d, {TypeText(HEIGHT_EDIT, "6")});
    ExpectFailedEndDialogKeepsItOpen(d, {TypeText(HEIGHT_EDIT, "6")});
    ExpectMissingModuleReported(d, {PressOk()});
}

}  // namespace
