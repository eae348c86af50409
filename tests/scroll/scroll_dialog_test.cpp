// The scroll dialog of the real PXPAN.PXE under Wine, worked through the
// dialog driver as a user would: its template as stored in the file, its
// first state, the OK rule over the frame count and the two directions,
// the values OK hands on, the spin pair, the ways out, and every failing
// dialog call with its text and its owner.
#include <string>
#include <vector>

#include "dialog_checks.h"
#include "dialog_template.h"
#include "plugin_fixture.h"
#include "scroll_description.h"

namespace {

const char* const kShortName = "PXPAN";
const int32_t FRAMES_EDIT = SCROLL_FRAME_COUNT.id, FRAMES_SPIN = SCROLL_FRAME_COUNT_SPIN;
const int32_t H_NONE = SCROLL_HORIZONTAL_NONE, H_LEFT_TO_RIGHT = SCROLL_LEFT_TO_RIGHT,
              H_RIGHT_TO_LEFT = SCROLL_RIGHT_TO_LEFT;
const int32_t V_NONE = SCROLL_VERTICAL_NONE, V_TOP_TO_BOTTOM = SCROLL_TOP_TO_BOTTOM,
              V_BOTTOM_TO_TOP = SCROLL_BOTTOM_TO_TOP;

class ScrollDialogTest : public DialogPluginFixture {
protected:
    ScrollDialogTest() : DialogPluginFixture("PXPAN.PXE", kShortName) {}
    // Two frames wide enough for any count the tests let through.
    void MakeMovie() override {
        AddFrames(movie_, 0, 2, DibSpec{40, 30});
        SetRange(0, 1);
    }
};

TEST(ScrollDialogTemplate, IsTheStoredDialogOne) {
    DialogTemplate expected = PluginDialog(160, 120, "ｽｸﾛｰﾙ");
    const uint32_t LABEL = 0x50020002, EDIT = 0x50810080, SPIN = 0x50000001, GROUP_BOX = 0x50000007,
                   FIRST_RADIO = 0x50020009, RADIO = 0x50000009;
    expected.controls = {
        Control(1, "BUTTON", "OK", 36, 99, 40, 14, 0x50030001),
        Control(2, "BUTTON", "ｷｬﾝｾﾙ", 84, 99, 40, 14, 0x50010000),
        Control(-1, "STATIC", "ﾌﾚｰﾑ数(&F)", 8, 10, 40, 8, LABEL),
        Control(101, "EDIT", "", 48, 8, 96, 12, EDIT),
        Control(108, "SCROLLBAR", "", 144, 8, 8, 12, SPIN),
        Control(-1, "BUTTON", "水平", 8, 28, 68, 64, GROUP_BOX),
        Control(102, "BUTTON", "なし(&X)", 16, 44, 52, 8, FIRST_RADIO),
        Control(103, "BUTTON", "左から右(&L)", 16, 60, 52, 8, RADIO),
        Control(104, "BUTTON", "右から左(&R)", 16, 76, 52, 8, RADIO),
        Control(-1, "BUTTON", "垂直", 84, 28, 68, 64, GROUP_BOX),
        Control(105, "BUTTON", "なし(&Y)", 92, 44, 52, 8, FIRST_RADIO),
        Control(106, "BUTTON", "上から下(&T)", 92, 60, 52, 8, RADIO),
        Control(107, "BUTTON", "下から上(&B)", 92, 76, 52, 8, RADIO),
    };
    EXPECT_EQ(CompareStoredDialog(PluginFile("PXPAN.PXE"), expected), "");
}

TEST_F(ScrollDialogTest, OpensWithOneFrameNoMovementAndOkDisabled) {
    EXPECT_EQ(Run({Read(FRAMES_EDIT, "count"), Read(IDOK, "ok"), Read(H_NONE, "h none"), Read(V_NONE, "v none"),
                   Read(H_LEFT_TO_RIGHT, "h other"), Read(V_BOTTOM_TO_TOP, "v other"), PressCancel()}),
              0);
    EXPECT_TRUE(dialog_.shown);
    EXPECT_EQ(Utf8From932(dialog_.caption), "ｽｸﾛｰﾙ");
    EXPECT_EQ(Reading("count").text, "1");
    EXPECT_FALSE(Reading("ok").enabled);
    EXPECT_EQ(Reading("h none").checked, BST_CHECKED);
    EXPECT_EQ(Reading("v none").checked, BST_CHECKED);
    EXPECT_EQ(Reading("h other").checked, BST_UNCHECKED);
    EXPECT_EQ(Reading("v other").checked, BST_UNCHECKED);
    EXPECT_TRUE(Messages().empty());
    // Only after frame A and its depth.
    EXPECT_EQ(FetchedFrames(), std::vector<int32_t>{0});
    ExpectNothingBuilt();
    ExpectNumbersWritten(dialog_, {{FRAMES_EDIT, 1}});
    ExpectRadioButtonsChecked(dialog_, {{102, 104, 102}, {105, 107, 105}});
}

TEST_F(ScrollDialogTest, OkNeedsAFrameCountInRangeAndAMovement) {
    struct Case { const char* what; std::vector<DialogStep> steps; bool okEnabled; } cases[] = {
        {"just opened, whatever the count", {TypeText(FRAMES_EDIT, "5")}, false},
        {"left to right with 1 frame", {Click(H_LEFT_TO_RIGHT)}, true},
        {"top to bottom alone", {Click(V_TOP_TO_BOTTOM)}, true},
        {"both directions", {Click(H_RIGHT_TO_LEFT), Click(V_BOTTOM_TO_TOP)}, true},
        {"none in both groups again", {Click(H_LEFT_TO_RIGHT), Click(V_TOP_TO_BOTTOM), Click(H_NONE), Click(V_NONE)},
         false},
        {"9999 frames", {Click(H_LEFT_TO_RIGHT), TypeText(FRAMES_EDIT, "9999")}, true},
        {"0 frames", {Click(H_LEFT_TO_RIGHT), TypeText(FRAMES_EDIT, "0")}, false},
        {"a negative count", {Click(H_LEFT_TO_RIGHT), TypeText(FRAMES_EDIT, "-3")}, false},
        {"10000 frames", {Click(H_LEFT_TO_RIGHT), TypeText(FRAMES_EDIT, "10000")}, false},
        {"not a number", {Click(H_LEFT_TO_RIGHT), TypeText(FRAMES_EDIT, "abc")}, false},
        {"an empty edit", {Click(V_TOP_TO_BOTTOM), ClearText(FRAMES_EDIT)}, false},
        {"eight digits", {Click(V_TOP_TO_BOTTOM), TypeText(FRAMES_EDIT, "12345678")}, false},
        {"a count put right after a movement", {TypeText(FRAMES_EDIT, "0"), Click(H_LEFT_TO_RIGHT),
                                                TypeText(FRAMES_EDIT, "7")}, true},
    };
    for (const Case& c : cases) {
        Restart();
        std::vector<DialogStep> steps = c.steps;
        steps.push_back(Read(IDOK, "ok"));
        steps.push_back(PressCancel());
        EXPECT_EQ(Run(steps), 0) << c.what;
        EXPECT_EQ(Reading("ok").enabled, c.okEnabled) << c.what;
        EXPECT_TRUE(dialog_.refused.empty()) << c.what;
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(ScrollDialogTest, TheFrameCountTakesEightCharacters) {
    EXPECT_EQ(Run({TypeText(FRAMES_EDIT, "123456789"), Read(FRAMES_EDIT, "count"), PressCancel()}), 0);
    EXPECT_EQ(Reading("count").text, "12345678");
}

// What OK hands on shows in the new movie: its frame count, and where B
// stands in its first frame (8 columns and 6 rows of 40 x 30 come in with
// four frames).
TEST_F(ScrollDialogTest, OkPassesTheCountAndBothDirectionsOn) {
    struct Case {
        const char* what;
        std::vector<int32_t> clicks;
        const char* typed;
        int32_t frames;
        int32_t x, y;  // B's top-left pixel in the first frame
    } cases[] = {
        {"left to right", {H_LEFT_TO_RIGHT}, "4", 4, -32, 0},
        {"right to left", {H_RIGHT_TO_LEFT}, "4", 4, 32, 0},
        {"top to bottom", {V_TOP_TO_BOTTOM}, "4", 4, 0, -24},
        {"bottom to top", {V_BOTTOM_TO_TOP}, "4", 4, 0, 24},
        {"right to left and bottom to top", {H_RIGHT_TO_LEFT, V_BOTTOM_TO_TOP}, "4", 4, 32, 24},
        {"left to right and top to bottom", {H_LEFT_TO_RIGHT, V_TOP_TO_BOTTOM}, "4", 4, -32, -24},
        {"the last click of a group counts", {H_RIGHT_TO_LEFT, H_LEFT_TO_RIGHT}, "4", 4, -32, 0},
        {"9 frames", {H_RIGHT_TO_LEFT}, "9", 9, 36, 0},
    };
    for (const Case& c : cases) {
        Restart();
        std::vector<DialogStep> steps = {TypeText(FRAMES_EDIT, c.typed)};
        for (int32_t button : c.clicks) steps.push_back(Click(button));
        steps.push_back(PressOk());
        Run(steps);
        EXPECT_EQ(CreatedFrameCount(), c.frames) << c.what;
        ASSERT_FALSE(Created().empty() || Created()[0].frames.empty()) << c.what;
        const std::vector<uint8_t>& first = Created()[0].frames[0];
        const std::vector<uint8_t>& b = Movie(movie_).frames[1];
        // B's top-left pixel lands at (x, y), or the base keeps the corner.
        int32_t u = c.x < 0 ? -c.x : 0, v = c.y < 0 ? -c.y : 0;
        EXPECT_EQ(GetPixel(first.data(), c.x + u, c.y + v), GetPixel(b.data(), u, v)) << c.what;
        if (c.x > 0) {
            EXPECT_EQ(GetPixel(first.data(), c.x - 1, 0), GetPixel(Movie(movie_).frames[0].data(), c.x - 1, 0));
        }
        EXPECT_TRUE(Messages().empty()) << c.what;
        EXPECT_COURSE_RULES(kShortName);
    }
}

TEST_F(ScrollDialogTest, TheSpinStepsAndClampsToOneTo9999) {
    const std::vector<SpinStep> steps = {
        {"5", SB_LINEUP, "6"},
        {"5", SB_LINEDOWN, "4"},
        {"9999", SB_LINEUP, "9999"},
        {"1", SB_LINEDOWN, "1"},
        {"0", SB_LINEUP, "1"},
        {"abc", SB_LINEDOWN, "1"},
        {"-40", SB_LINEUP, "1"},
        {"12345", SB_LINEDOWN, "9999"},
        {"12345678", SB_PAGEUP, "9999"},
        {"77", SB_PAGEDOWN, "77"},
        {"77", SB_THUMBTRACK, "77"},
        {"0", SB_ENDSCROLL, "1"},
    };
    // Without a movement OK stays disabled.
    ExpectSpinSteps(FRAMES_EDIT, FRAMES_SPIN, steps, false);
}

TEST_F(ScrollDialogTest, AnyScrollMessageStepsTheFrameCount) {
    EXPECT_EQ(Run({TypeText(FRAMES_EDIT, "8"), Scroll(0, SB_LINEUP), Read(FRAMES_EDIT, "no sender"),
                   Scroll(H_NONE, SB_LINEUP), Read(FRAMES_EDIT, "from a radio button"), ClickArrow(FRAMES_SPIN, SB_LINEDOWN),
                   Read(FRAMES_EDIT, "arrow"), PressCancel()}),
              0);
    EXPECT_EQ(Reading("no sender").text, "9");
    EXPECT_EQ(Reading("from a radio button").text, "10");
    EXPECT_EQ(Reading("arrow").text, "9");
}

// Any command from a direction button applies the OK rule, not only a
// click: a button checked without a command leaves OK as it was, the
// double-click notification the button then sends enables it. The
// procedure answers TRUE for the messages it handles, commands it ignores
// included, and FALSE for the rest.
TEST_F(ScrollDialogTest, AnyCommandOfADirectionButtonAppliesTheOkRule) {
    std::vector<LRESULT> answers;
    EXPECT_EQ(Run({ActOnDialog([](HWND dialog) {
                       CheckRadioButton(dialog, H_NONE, H_RIGHT_TO_LEFT, H_RIGHT_TO_LEFT);
                   }),
                   Read(IDOK, "checked alone"),
                   ActOnDialog([](HWND dialog) { SendCommand(dialog, H_RIGHT_TO_LEFT, BN_DOUBLECLICKED); }),
                   Read(IDOK, "after its command"),
                   ActOnDialog([&answers](HWND dialog) {
                       answers = {
                           DialogProcAnswer(dialog, WM_MOUSEMOVE, 0, 0),
                           DialogProcAnswer(dialog, WM_TIMER, 12345, 0),
                           DialogProcAnswer(dialog, WM_COMMAND, MAKEWPARAM(999, 0), 0),
                           DialogProcAnswer(dialog, WM_COMMAND, MAKEWPARAM(FRAMES_EDIT, EN_SETFOCUS),
                                            reinterpret_cast<LPARAM>(GetDlgItem(dialog, FRAMES_EDIT))),
                           DialogProcAnswer(dialog, WM_VSCROLL, SB_ENDSCROLL,
                                            reinterpret_cast<LPARAM>(GetDlgItem(dialog, FRAMES_SPIN))),
                       };
                   }),
                   PressOk()}),
              1);
    EXPECT_FALSE(Reading("checked alone").enabled);
    EXPECT_TRUE(Reading("after its command").enabled);
    EXPECT_EQ(answers, (std::vector<LRESULT>{FALSE, FALSE, TRUE, TRUE, TRUE}));
    EXPECT_EQ(CreatedFrameCount(), 1);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ScrollDialogTest, EveryWayOutButOkBuildsNothing) {
    ExpectEveryWayOutButOkBuildsNothing(Plugin(), {Click(H_LEFT_TO_RIGHT), TypeText(FRAMES_EDIT, "12")});
}

// Every failing control call of this dialog ends it as a cancel, its text
// owned by the dialog.
TEST_F(ScrollDialogTest, AFailedControlCallEndsTheDialog) {
    const char* const NUMBER = "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙに数値を設定できません";
    const char* const HANDLE = "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙのﾊﾝﾄﾞﾙを取得できません";
    const char* const RADIO = "ﾗｼﾞｵﾎﾞﾀﾝをﾁｪｯｸできません";
    const std::vector<DialogStep> ok = {Click(H_LEFT_TO_RIGHT), PressOk()};
    const std::vector<DialogEndingFailure> failures = {
        {"writing the first 1", POINT_SET_DLG_ITEM_INT, 1, ok, NUMBER, false},
        {"writing a spin step", POINT_SET_DLG_ITEM_INT, 2, {Scroll(FRAMES_SPIN, SB_LINEUP), Click(H_LEFT_TO_RIGHT), PressOk()},
         NUMBER, true},
        {"checking なし across", POINT_CHECK_RADIO_BUTTON, 1, ok, RADIO, false},
        {"checking なし down", POINT_CHECK_RADIO_BUTTON, 2, ok, RADIO, false},
        {"the OK button after the first 1", POINT_GET_DLG_ITEM, 1, ok, HANDLE, false},
        {"the OK button to disable it", POINT_GET_DLG_ITEM, 2, ok, HANDLE, false},
        {"the OK button after a direction", POINT_GET_DLG_ITEM, 3, ok, HANDLE, true},
        {"the OK button after typing", POINT_GET_DLG_ITEM, 3, {TypeText(FRAMES_EDIT, "4"), Click(H_LEFT_TO_RIGHT), PressOk()},
         HANDLE, true},
    };
    // A failed lookup of OK while opening ends the dialog, and the opening
    // goes on to check the radio buttons.
    ExpectFailedCallsEndTheDialog(Plugin(), failures, {POINT_CHECK_RADIO_BUTTON});
}

// A failed EndDialog is only reported: the dialog stays open and takes the
// next press.
TEST_F(ScrollDialogTest, AFailedEndDialogLeavesTheDialogOpen) {
    ExpectFailedEndDialogKeepsItOpen(Plugin(), {TypeText(FRAMES_EDIT, "3"), Click(V_TOP_TO_BOTTOM)});
}

TEST_F(ScrollDialogTest, AModuleThatCannotBeFoundIsReportedToTheHostWindow) {
    ExpectMissingModuleReported(Plugin(), {Click(H_LEFT_TO_RIGHT), PressOk()});
}

}  // namespace
