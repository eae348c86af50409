// The dissolve dialog of the real PXDSV.PXE under Wine, worked through the
// dialog driver as a user would: its template as stored in the file, its
// first state, the OK rule, the spin pair, the ways out, and every failing
// dialog call with its text and its owner.
#include <string>
#include <vector>

#include "dialog_checks.h"
#include "dialog_template.h"
#include "dissolve_description.h"
#include "plugin_fixture.h"

namespace {

const char* const kShortName = "PXDSV";
const int32_t FRAMES_EDIT = DISSOLVE_FRAME_COUNT.id;
const int32_t FRAMES_SPIN = DISSOLVE_FRAME_COUNT_SPIN;

class DissolveDialogTest : public DialogPluginFixture {
protected:
    DissolveDialogTest() : DialogPluginFixture("PXDSV.PXE", kShortName) {}
    // Three small frames and the range over them.
    void MakeMovie() override {
        AddFrames(movie_, 0, 3, DibSpec{5, 2});
        SetRange(0, 2);
    }
};

TEST(DissolveDialogTemplate, IsTheStoredDialogOne) {
    DialogTemplate expected = PluginDialog(104, 44, "浮かび上がり");
    expected.controls = {
        Control(101, "EDIT", "", 8, 6, 80, 12, 0x50830000),
        Control(102, "SCROLLBAR", "", 88, 6, 8, 12, 0x50000001),
        Control(1, "BUTTON", "OK", 8, 23, 40, 14, 0x50030001),
        Control(2, "BUTTON", "ｷｬﾝｾﾙ", 56, 23, 40, 14, 0x50010000),
    };
    EXPECT_EQ(CompareStoredDialog(PluginFile("PXDSV.PXE"), expected), "");
}

TEST_F(DissolveDialogTest, OpensWithOneFrameAndOkEnabled) {
    EXPECT_EQ(Run({Read(FRAMES_EDIT, "count"), Read(IDOK, "ok"), Read(IDCANCEL, "cancel"), PressCancel()}), 0);
    EXPECT_TRUE(dialog_.shown);
    EXPECT_EQ(Utf8From932(dialog_.caption), "浮かび上がり");
    // Modal, owned by the window the host gave EffectMovie.
    EXPECT_EQ(dialog_.owner, OwnerWindow());
    EXPECT_FALSE(dialog_.ownerEnabled);
    EXPECT_EQ(Reading("count").text, "1");
    EXPECT_TRUE(Reading("ok").enabled);
    EXPECT_EQ(Reading("ok").text, "OK");
    EXPECT_EQ(Reading("cancel").text, "ｷｬﾝｾﾙ");
    EXPECT_TRUE(Messages().empty());
    // Only after the frame count check, frame A and its depth.
    EXPECT_EQ(FetchedFrames(), std::vector<int32_t>{0});
    ExpectNothingBuilt();
    // The 1 is written signed into the edit.
    ExpectNumbersWritten(dialog_, {{FRAMES_EDIT, 1}});
}

TEST_F(DissolveDialogTest, OkFollowsTheTypedNumber) {
    struct Case { const char* typed; const char* shown; bool okEnabled; } cases[] = {
        {"", "", false},
        {"0", "0", false},
        {"-5", "-5", false},
        {"abc", "abc", false},
        {"99999999", "99999999", false},   // eight nines: admitted by the limit, refused by the rule
        {"123456789", "12345678", false},  // the ninth character is not taken
        {"10000000", "10000000", false},
        {"9999999", "9999999", true},
        {"1", "1", true},
        {"42", "42", true},
    };
    std::vector<DialogStep> steps;
    for (const Case& c : cases) {
        steps.push_back(TypeText(FRAMES_EDIT, c.typed));
        steps.push_back(Read(FRAMES_EDIT, std::string("text ") + c.typed));
        steps.push_back(Read(IDOK, std::string("ok ") + c.typed));
    }
    steps.push_back(PressCancel());
    EXPECT_EQ(Run(steps), 0);
    for (const Case& c : cases) {
        EXPECT_EQ(Reading(std::string("text ") + c.typed).text, c.shown) << "typed " << c.typed;
        EXPECT_EQ(Reading(std::string("ok ") + c.typed).enabled, c.okEnabled) << "typed " << c.typed;
    }
    EXPECT_TRUE(dialog_.refused.empty());
}

// OK is the only way to a movie, and writes the number the edit holds.
TEST_F(DissolveDialogTest, OkPassesTheFrameCountOn) {
    struct Case { const char* typed; int32_t frames; } cases[] = {{"1", 1}, {"2", 2}, {"7", 7}, {"9999999", 9999999}};
    for (const Case& c : cases) {
        Restart();
        Script().failAt[POINT_REPORT_PROGRESS] = 3;  // two frames at most, whatever N is
        Run({TypeText(FRAMES_EDIT, c.typed), PressOk()});
        EXPECT_EQ(CreatedFrameCount(), c.frames) << c.typed;
        EXPECT_TRUE(Messages().empty());
        EXPECT_COURSE_RULES(kShortName);
    }
}

// A user cannot press a disabled OK: the driver refuses, and the dialog
// stays open until the script runs out and the driver cancels it.
TEST_F(DissolveDialogTest, ADisabledOkCannotBePressed) {
    EXPECT_EQ(Run({TypeText(FRAMES_EDIT, "0"), PressOk(), Read(FRAMES_EDIT, "after")}), 0);
    ASSERT_EQ(dialog_.refused.size(), 1u);
    EXPECT_NE(dialog_.refused[0].find("disabled"), std::string::npos) << dialog_.refused[0];
    EXPECT_EQ(Reading("after").text, "0");
    EXPECT_TRUE(dialog_.ranOut);
    ExpectNothingBuilt();
}

TEST_F(DissolveDialogTest, TheSpinStepsAndClampsToOneTo9999999) {
    const std::vector<SpinStep> steps = {
        {"5", SB_LINEUP, "6"},
        {"5", SB_LINEDOWN, "4"},
        {"9999999", SB_LINEUP, "9999999"},
        {"1", SB_LINEDOWN, "1"},
        {"0", SB_LINEUP, "1"},
        {"0", SB_LINEDOWN, "1"},
        {"abc", SB_LINEUP, "1"},
        {"", SB_LINEDOWN, "1"},
        {"-40", SB_LINEUP, "1"},
        {"12345678", SB_PAGEUP, "9999999"},   // a click in the track does not step, but clamps
        {"12345678", SB_PAGEDOWN, "9999999"},
        {"12345678", SB_THUMBTRACK, "9999999"},
        {"12345678", SB_ENDSCROLL, "9999999"},
        {"12345678", SB_LINEDOWN, "9999999"},
        {"77", SB_PAGEUP, "77"},
        {"77", SB_TOP, "77"},
        {"77", SB_BOTTOM, "77"},
    };
    ExpectSpinSteps(FRAMES_EDIT, FRAMES_SPIN, steps, true);
    // Each scroll message wrote the edit once, signed: the init's 1 and 17.
    std::vector<HostEvent> writes = EventsOf(POINT_SET_DLG_ITEM_INT);
    ASSERT_EQ(writes.size(), 1 + steps.size());
    for (const HostEvent& w : writes) {
        EXPECT_EQ(w.args[0], FRAMES_EDIT);
        EXPECT_EQ(w.args[2], TRUE);
    }
}

TEST_F(DissolveDialogTest, AClickOnAnArrowMovesByOne) {
    // The arrow's SB_LINEUP then its SB_ENDSCROLL, which rewrites unchanged.
    EXPECT_EQ(Run({TypeText(FRAMES_EDIT, "41"), ClickArrow(FRAMES_SPIN, SB_LINEUP), Read(FRAMES_EDIT, "up"),
                   ClickArrow(FRAMES_SPIN, SB_LINEDOWN), ClickArrow(FRAMES_SPIN, SB_LINEDOWN), Read(FRAMES_EDIT, "down"),
                   PressCancel()}),
              0);
    EXPECT_EQ(Reading("up").text, "42");
    EXPECT_EQ(Reading("down").text, "40");
}

// Every scroll message steps the frame count, whoever sent it.
TEST_F(DissolveDialogTest, AnyScrollMessageStepsTheFrameCount) {
    EXPECT_EQ(Run({TypeText(FRAMES_EDIT, "8"), Scroll(0, SB_LINEUP), Read(FRAMES_EDIT, "no sender"),
                   Scroll(IDOK, SB_LINEUP), Read(FRAMES_EDIT, "from OK"), PressCancel()}),
              0);
    EXPECT_EQ(Reading("no sender").text, "9");
    EXPECT_EQ(Reading("from OK").text, "10");
}

// Only EN_CHANGE of the edit sets the OK button: focusing the edit and
// leaving it send other notifications, which are ignored.
TEST_F(DissolveDialogTest, OnlyAChangeOfTheEditLooksAtOk) {
    EXPECT_EQ(Run({TypeText(FRAMES_EDIT, "35"), PressOk()}), 1);
    // One lookup for the 1 written at the start, two for the typed characters.
    EXPECT_EQ(CallCount(POINT_GET_DLG_ITEM), 3);
    for (const HostEvent& e : EventsOf(POINT_GET_DLG_ITEM)) EXPECT_EQ(e.args[0], IDOK);
    EXPECT_EQ(CreatedFrameCount(), 35);
}

TEST_F(DissolveDialogTest, EveryWayOutButOkBuildsNothing) {
    ExpectEveryWayOutButOkBuildsNothing(Plugin(), {TypeText(FRAMES_EDIT, "12")});
}

// A failing control call in the dialog shows its text owned by the dialog
// and ends the dialog as a cancel.
TEST_F(DissolveDialogTest, AFailedControlCallEndsTheDialog) {
    const std::vector<DialogEndingFailure> failures = {
        {"writing the first 1", POINT_SET_DLG_ITEM_INT, 1, {PressOk()}, "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙに数値を設定できません", false},
        {"writing a spin step", POINT_SET_DLG_ITEM_INT, 2, {Scroll(FRAMES_SPIN, SB_LINEUP), PressOk()},
         "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙに数値を設定できません", true},
        {"the OK button at the start", POINT_GET_DLG_ITEM, 1, {PressOk()}, "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙのﾊﾝﾄﾞﾙを取得できません", false},
        {"the OK button after typing", POINT_GET_DLG_ITEM, 2, {TypeText(FRAMES_EDIT, "4"), PressOk()},
         "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙのﾊﾝﾄﾞﾙを取得できません", true},
    };
    ExpectFailedCallsEndTheDialog(Plugin(), failures);
}

// With message boxes really shown, the driver answers them as a user
// would, and the dialog's failure takes its course.
TEST_F(DissolveDialogTest, AShownMessageBoxIsAnswered) {
    struct Case { const char* what; int call; bool shown; } cases[] = {
        {"while opening", 1, false},
        {"after typing", 2, true},
    };
    for (const Case& c : cases) {
        Restart();
        Script().failAt[POINT_GET_DLG_ITEM] = c.call;
        ShowMessageBoxes(true);
        int result = Run({TypeText(FRAMES_EDIT, "4"), PressOk()});
        ShowMessageBoxes(false);
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_EQ(dialog_.messageBoxesSeen, 1) << c.what;
        EXPECT_EQ(dialog_.shown, c.shown) << c.what;
        ExpectOneMessage("ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙのﾊﾝﾄﾞﾙを取得できません", dialog_.dialog);
        EXPECT_EQ(Messages()[0].result, IDOK) << c.what;
        ExpectNothingBuilt();
        EXPECT_COURSE_RULES(kShortName);
    }
}

// A failed EndDialog is only reported: the dialog stays open and takes
// the next press.
TEST_F(DissolveDialogTest, AFailedEndDialogLeavesTheDialogOpen) {
    ExpectFailedEndDialogKeepsItOpen(Plugin(), {TypeText(FRAMES_EDIT, "3")});
}

TEST_F(DissolveDialogTest, AModuleThatCannotBeFoundIsReportedToTheHostWindow) {
    ExpectMissingModuleReported(Plugin(), {PressOk()});
}

// A module without dialog 1 (the test program itself stands for one):
// DialogBoxParamA fails, and the effect ends without a text.
TEST_F(DissolveDialogTest, AMissingDialogResourceEndsWithoutAText) {
    Script().moduleAnswers["PXDSV.PXE"] = GetModuleHandleA(nullptr);
    EXPECT_EQ(Run({PressOk()}), 0);
    EXPECT_TRUE(Messages().empty()) << testing::PrintToString(MessageTexts());
    EXPECT_TRUE(dialog_.dialogs.empty());
    EXPECT_EQ(dialog_.stepsPlayed, 0);
    ExpectNothingBuilt();
}

}  // namespace
