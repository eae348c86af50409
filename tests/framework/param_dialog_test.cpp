// The dialog helpers that the dissolve dialog does not use, through a test
// plug-in (PXFIX.PXE) whose real dialog uses them all, worked by the dialog
// driver under Wine: spin pairs found by their scroll bars, a radio group
// that enables controls, the colour dialog, an OK lookup that is only
// reported, and a working copy written back on OK alone.
#include "dialog_checks.h"
#include "dialog_fixture/fixture_resource.h"
#include "plugin_fixture.h"

namespace {

const int32_t LOW_EDIT = FIXTURE_LOW_EDIT, HIGH_EDIT = FIXTURE_HIGH_EDIT, FIRST_RADIO = FIXTURE_FIRST_RADIO,
              SECOND_RADIO = FIXTURE_SECOND_RADIO, COLOUR_BUTTON = FIXTURE_COLOUR_BUTTON;
const int32_t LOW_SPIN = FIXTURE_LOW_SPIN, HIGH_SPIN = FIXTURE_HIGH_SPIN;

struct FixtureParams {
    int32_t low;
    int32_t high;
    int32_t choice;
    COLORREF colour;
};

class ParamDialogTest : public DialogPluginFixture {
protected:
    ParamDialogTest() : DialogPluginFixture("PXFIX.PXE", "PXFIX") {}
    // What the last OK wrote into the caller's record (all 0 otherwise).
    FixtureParams Written() {
        typedef const FixtureParams*(WINAPI * LastParams)(void);
        LastParams last = reinterpret_cast<LastParams>(
            reinterpret_cast<void*>(GetProcAddress(plugin_->module, "LastFixtureParams")));
        return last ? *last() : FixtureParams{-1, -1, -1, 0};
    }
    std::string TextOf(const std::string& label) {
        const ControlReading* r = dialog_.Reading(label);
        return r ? r->text : "(no reading " + label + ")";
    }
    bool EnabledOf(const std::string& label) {
        const ControlReading* r = dialog_.Reading(label);
        return r && r->enabled;
    }
};

TEST_F(ParamDialogTest, OkWritesTheWorkingCopyAndCancelNothing) {
    EXPECT_EQ(Run({TypeText(LOW_EDIT, "7"), TypeText(HIGH_EDIT, "9"), Click(SECOND_RADIO), PressOk()}), 1);
    FixtureParams written = Written();
    EXPECT_EQ(written.low, 7);
    EXPECT_EQ(written.high, 9);
    EXPECT_EQ(written.choice, 1);
    EXPECT_EQ(written.colour, 0x123456u);

    Restart();
    EXPECT_EQ(Run({TypeText(LOW_EDIT, "7"), Click(SECOND_RADIO), PressCancel()}), 0);
    EXPECT_EQ(Written().low, 0) << "nothing written without OK";
    EXPECT_TRUE(Messages().empty());
}

// Each scroll bar steps the edit whose identifier is its own minus the
// spin offset, within that edit's range.
TEST_F(ParamDialogTest, EachScrollBarStepsItsOwnEdit) {
    struct Case { int32_t bar; const char* typed; int32_t code; const char* low; const char* high; } cases[] = {
        {LOW_SPIN, "-3", SB_LINEUP, "-2", "5"},
        {LOW_SPIN, "-3", SB_LINEDOWN, "-4", "5"},
        {LOW_SPIN, "-9999", SB_LINEDOWN, "-9999", "5"},
        {LOW_SPIN, "123456", SB_PAGEUP, "9999", "5"},
        {HIGH_SPIN, "99", SB_LINEUP, "-3", "99"},
        {HIGH_SPIN, "0", SB_LINEDOWN, "-3", "1"},
        {HIGH_SPIN, "1234567", SB_THUMBPOSITION, "-3", "99"},  // no text limit on this edit
    };
    for (const Case& c : cases) {
        Restart();
        int32_t edit = c.bar - 10;
        EXPECT_EQ(Run({TypeText(edit, c.typed), Scroll(c.bar, c.code), Read(LOW_EDIT, "low"), Read(HIGH_EDIT, "high"),
                       PressCancel()}),
                  0);
        EXPECT_EQ(TextOf("low"), c.low) << c.bar << " " << c.typed << " " << c.code;
        EXPECT_EQ(TextOf("high"), c.high) << c.bar << " " << c.typed << " " << c.code;
        EXPECT_TRUE(Messages().empty());
        EXPECT_COURSE_RULES("PXFIX");
    }
}

TEST_F(ParamDialogTest, OnlyEditsWithATextLimitAreLimited) {
    EXPECT_EQ(Run({TypeText(LOW_EDIT, "1234567"), TypeText(HIGH_EDIT, "1234567"), Read(LOW_EDIT, "low"),
                   Read(HIGH_EDIT, "high"), PressCancel()}),
              0);
    EXPECT_EQ(TextOf("low"), "123456");
    EXPECT_EQ(TextOf("high"), "1234567");
}

// A scroll message from a control that is no spin bar steps the control
// at its identifier minus the spin offset, without a clamp. There is none:
// Wine's SetDlgItemInt still answers TRUE and the dialog goes on, while a
// write that fails, as Windows' does, ends the dialog. A message without a
// sender has no identifier at all.
TEST_F(ParamDialogTest, AScrollMessageFromAnotherControlStepsTheControlItPointsAt) {
    struct Case { const char* what; int32_t sender; int32_t code; int32_t written; } cases[] = {
        {"the OK button", IDOK, SB_LINEUP, IDOK - 10},
        {"an edit", LOW_EDIT, SB_LINEDOWN, LOW_EDIT - 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        EXPECT_EQ(Run({Scroll(c.sender, c.code), Read(LOW_EDIT, "low"), Read(HIGH_EDIT, "high"), PressOk()}), 1);
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(TextOf("low"), "-3");
        EXPECT_EQ(TextOf("high"), "5");
        // The two numbers of the start, then the stepped 0, signed.
        std::vector<HostEvent> writes = EventsOf(POINT_SET_DLG_ITEM_INT);
        ASSERT_EQ(writes.size(), 3u);
        EXPECT_EQ(writes[2].args[0], c.written);
        EXPECT_EQ(writes[2].args[1], c.code == SB_LINEUP ? 1 : -1);
        EXPECT_EQ(writes[2].args[2], TRUE);

        Restart();
        Script().failAt[POINT_SET_DLG_ITEM_INT] = 3;
        EXPECT_EQ(Run({Scroll(c.sender, c.code), PressOk()}), 0);
        ExpectDialogEndedWith(dialog_, "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙに数値を設定できません");
        EXPECT_EQ(Written().low, 0);
        EXPECT_COURSE_RULES("PXFIX");
    }

    Restart();
    EXPECT_EQ(Run({Scroll(0, SB_LINEUP), PressOk()}), 0);
    ExpectDialogEndedWith(dialog_, "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙの識別子を取得できません");
    EXPECT_EQ(CallCount(POINT_SET_DLG_ITEM_INT), 2);
}

TEST_F(ParamDialogTest, AFailedIdentifierLookupEndsTheDialog) {
    Script().failAt[POINT_GET_DLG_CTRL_ID] = 1;
    EXPECT_EQ(Run({ClickArrow(LOW_SPIN, SB_LINEUP), PressOk()}), 0);
    ExpectOneMessage("ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙの識別子を取得できません", dialog_.dialog);
    EXPECT_FALSE(dialog_.ranOut);
    EXPECT_EQ(Written().low, 0);
}

TEST_F(ParamDialogTest, TheRadioGroupEnablesTheFixedEdit) {
    EXPECT_EQ(Run({Read(FIRST_RADIO, "first at start"), Read(HIGH_EDIT, "edit at start"), Click(SECOND_RADIO),
                   Read(FIRST_RADIO, "first"), Read(SECOND_RADIO, "second"), Read(HIGH_EDIT, "edit"),
                   Read(HIGH_SPIN, "spin"), TypeText(HIGH_EDIT, "50"), Click(FIRST_RADIO), Read(HIGH_EDIT, "edit again"),
                   Read(HIGH_SPIN, "spin again"), PressCancel()}),
              0);
    EXPECT_EQ(dialog_.Reading("first at start")->checked, BST_CHECKED);
    EXPECT_TRUE(EnabledOf("edit at start"));
    EXPECT_EQ(dialog_.Reading("first")->checked, BST_UNCHECKED);
    EXPECT_EQ(dialog_.Reading("second")->checked, BST_CHECKED);
    EXPECT_FALSE(EnabledOf("edit"));
    EXPECT_FALSE(EnabledOf("spin"));
    EXPECT_TRUE(EnabledOf("edit again"));
    EXPECT_TRUE(EnabledOf("spin again"));
    // A user cannot type into the disabled edit.
    ASSERT_EQ(dialog_.refused.size(), 1u);
    EXPECT_NE(dialog_.refused[0].find("edit 102 is disabled"), std::string::npos) << dialog_.refused[0];
    ExpectRadioButtonsChecked(dialog_, {{FIRST_RADIO, SECOND_RADIO, FIRST_RADIO}});
}

// OK's state follows the rule low <= high; its failed lookup is only
// reported here, and the dialog goes on.
TEST_F(ParamDialogTest, AnOkLookupThatIsOnlyReportedLeavesTheDialogOpen) {
    EXPECT_EQ(Run({TypeText(LOW_EDIT, "6"), Read(IDOK, "ok over"), TypeText(LOW_EDIT, "4"), Read(IDOK, "ok"),
                   PressCancel()}),
              0);
    EXPECT_FALSE(EnabledOf("ok over"));
    EXPECT_TRUE(EnabledOf("ok"));

    Restart();
    // Four lookups while opening (OK twice, the high edit and its scroll
    // bar), then OK's after typing.
    Script().failAt[POINT_GET_DLG_ITEM] = 5;
    EXPECT_EQ(Run({TypeText(LOW_EDIT, "2"), PressOk()}), 1);
    ExpectOneMessage("ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙのﾊﾝﾄﾞﾙを取得できません", dialog_.dialog);
    EXPECT_EQ(Written().low, 2);
}

TEST_F(ParamDialogTest, AFailedCallWhileOpeningEndsTheDialogBeforeItIsShown) {
    struct Case { const char* what; HostPoint point; int call; const char* text; } cases[] = {
        {"the first number", POINT_SET_DLG_ITEM_INT, 1, "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙに数値を設定できません"},
        {"the second number", POINT_SET_DLG_ITEM_INT, 2, "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙに数値を設定できません"},
        {"the radio button", POINT_CHECK_RADIO_BUTTON, 1, "ﾗｼﾞｵﾎﾞﾀﾝをﾁｪｯｸできません"},
        {"the high edit", POINT_GET_DLG_ITEM, 1, "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙのﾊﾝﾄﾞﾙを取得できません"},
        {"its scroll bar", POINT_GET_DLG_ITEM, 2, "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙのﾊﾝﾄﾞﾙを取得できません"},
    };
    for (const Case& c : cases) {
        Restart();
        Script().failAt[c.point] = c.call;
        // The numbers are written before OK's state is first looked up.
        if (c.point == POINT_GET_DLG_ITEM) Script().failAt[c.point] = c.call + 2;
        EXPECT_EQ(Run({PressOk()}), 0) << c.what;
        ExpectOneMessage(c.text, dialog_.dialog);
        EXPECT_FALSE(dialog_.shown) << c.what;
        EXPECT_EQ(dialog_.stepsPlayed, 0) << c.what;
        EXPECT_EQ(EventsOf(POINT_END_DIALOG).back().args[0], IDCANCEL) << c.what;
        EXPECT_COURSE_RULES("PXFIX");
    }
}

TEST_F(ParamDialogTest, TheColourDialogAnswersForTheUser) {
    ColourAnswer green;
    green.colour = 0x00FF00;
    green.customColours = {{3, 0xABCDEF}};
    EXPECT_EQ(Run({ChooseColour(COLOUR_BUTTON, green), PressOk()}), 1);
    EXPECT_EQ(Written().colour, 0x00FF00u);
    ASSERT_EQ(ColourRequests().size(), 1u);
    const ColourRequest& asked = ColourRequests()[0];
    EXPECT_EQ(asked.fields.lStructSize, 36u);
    EXPECT_EQ(asked.fields.hwndOwner, dialog_.dialog);
    EXPECT_EQ(asked.fields.rgbResult, 0x123456u);
    EXPECT_EQ(asked.fields.Flags, static_cast<DWORD>(CC_RGBINIT));
    EXPECT_TRUE(asked.hasCustomColours);
    EXPECT_EQ(asked.customColours[0], 0x404040u);
    EXPECT_EQ(asked.customColours[1], 0xFF8000u);

    // A cancelled colour dialog changes nothing but the custom colours the
    // user defined before, which the plug-in keeps while it is loaded.
    Restart();
    ColourAnswer cancelled;
    cancelled.chosen = false;
    EXPECT_EQ(Run({ChooseColour(COLOUR_BUTTON, cancelled), PressOk()}), 1);
    EXPECT_EQ(Written().colour, 0x123456u);
    ASSERT_EQ(ColourRequests().size(), 1u);
    EXPECT_EQ(ColourRequests()[0].customColours[3], 0xABCDEFu);

    // A colour dialog that cannot open is the same as a cancel.
    Restart();
    Script().failAt[POINT_CHOOSE_COLOR] = 1;
    EXPECT_EQ(Run({ChooseColour(COLOUR_BUTTON, green), PressOk()}), 1);
    EXPECT_EQ(Written().colour, 0x123456u);
    EXPECT_TRUE(Messages().empty());
}

}  // namespace
