// The crop dialog of the real PXCRP.PXE under Wine, worked through the
// dialog driver as a user would: its template as stored in the file, its
// first state from the frame or the host's area, the partner edits that
// keep corners and sizes together, the OK rule, the six spin pairs, the
// colour button, the ways out, and every failing dialog call.
#include <string>
#include <vector>

#include "crop_description.h"
#include "dialog_checks.h"
#include "dialog_template.h"
#include "plugin_fixture.h"

namespace {

const char* const kShortName = "PXCRP";
const int32_t LEFT = CROP_LEFT_EDIT, TOP = CROP_TOP_EDIT, RIGHT = CROP_RIGHT_EDIT, BOTTOM = CROP_BOTTOM_EDIT,
              WIDTH = CROP_WIDTH_EDIT, HEIGHT = CROP_HEIGHT_EDIT;
const int32_t BACKGROUND_BUTTON = CROP_BACKGROUND_BUTTON;
const int32_t SPIN_OFFSET = CROP_LEFT_SPIN - CROP_LEFT_EDIT;
const int32_t kEdits[] = {LEFT, TOP, RIGHT, BOTTOM, WIDTH, HEIGHT};
// The first frame.
const int32_t W = 32, H = 24;

const char* const kCannotSetNumber = "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙに数値を設定できません";

// The six numbers as the dialog shows them, left to height.
typedef std::vector<std::string> Shown;

class CropDialogTest : public DialogPluginFixture {
protected:
    CropDialogTest() : DialogPluginFixture("PXCRP.PXE", kShortName) {}
    void MakeMovie() override {
        AddFrames(movie_, 0, 2, DibSpec{W, H});
        SetRange(0, 1);
    }

    // Steps that read the six numbers and OK under a label.
    static std::vector<DialogStep> ReadAll(const std::string& label) {
        std::vector<DialogStep> steps;
        for (int32_t id : kEdits) steps.push_back(Read(id, label + " " + std::to_string(id)));
        steps.push_back(Read(IDOK, label + " ok"));
        return steps;
    }
    Shown ShownNumbers(const std::string& label) {
        Shown shown;
        for (int32_t id : kEdits) {
            const ControlReading* r = dialog_.Reading(label + " " + std::to_string(id));
            shown.push_back(r ? r->text : "(not read)");
        }
        return shown;
    }
    bool OkEnabled(const std::string& label) {
        const ControlReading* r = dialog_.Reading(label + " ok");
        return r && r->enabled;
    }
    // The rectangle of the movie made after OK, from its format.
    std::vector<int32_t> MadeSize() {
        if (Created().empty()) return {};
        const std::vector<uint8_t>& format = Created()[0].format;
        return {DibWidthOf(format.data()), DibHeightOf(format.data())};
    }
};

TEST(CropDialogTemplate, IsTheStoredDialogOne) {
    DialogTemplate expected = PluginDialog(192, 88, "切り取り");
    expected.controls = {
        Control(1, "BUTTON", "OK", 96, 67, 40, 14, 0x50010001),
        Control(2, "BUTTON", "ｷｬﾝｾﾙ", 144, 67, 40, 14, 0x50010000),
    };
    struct Row { const char* label; int16_t x, y; } rows[] = {
        {"左上X座標(&L)", 8, 8}, {"左上Y座標(&T)", 100, 8}, {"右下X座標(&R)", 8, 28},
        {"右下Y座標(&B)", 100, 28}, {"幅(&W)", 8, 48}, {"高さ(&H)", 100, 48},
    };
    int32_t edit = 101;
    for (const Row& r : rows) {
        expected.controls.push_back(Control(-1, "STATIC", r.label, r.x, static_cast<int16_t>(r.y + 2), 48, 8, 0x50020002));
        expected.controls.push_back(Control(edit, "EDIT", "", static_cast<int16_t>(r.x + 48), r.y, 28, 12, 0x50810080));
        expected.controls.push_back(
            Control(edit + SPIN_OFFSET, "SCROLLBAR", "", static_cast<int16_t>(r.x + 76), r.y, 8, 12, 0x50000001));
        ++edit;
    }
    expected.controls.push_back(Control(107, "BUTTON", "背景色(&P)", 8, 67, 40, 14, 0x50030000));
    EXPECT_EQ(CompareStoredDialog(PluginFile("PXCRP.PXE"), expected), "");
}

TEST_F(CropDialogTest, OpensOnTheWholeFirstFrame) {
    std::vector<DialogStep> steps = ReadAll("start");
    steps.push_back(Read(BACKGROUND_BUTTON, "colour"));
    steps.push_back(PressCancel());
    EXPECT_EQ(Run(steps), 0);
    EXPECT_TRUE(dialog_.shown);
    EXPECT_EQ(Utf8From932(dialog_.caption), "切り取り");
    EXPECT_EQ(ShownNumbers("start"), (Shown{"0", "0", "31", "23", "32", "24"}));
    EXPECT_TRUE(OkEnabled("start"));
    EXPECT_TRUE(dialog_.Reading("colour")->enabled);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(FetchedFrames(), std::vector<int32_t>{0});
    ExpectNothingBuilt();
    // Six numbers, signed, and no partner written back while opening.
    ExpectNumbersWritten(dialog_, {{LEFT, 0}, {TOP, 0}, {RIGHT, 31}, {BOTTOM, 23}, {WIDTH, 32}, {HEIGHT, 24}});
}

// The host's area is taken as it is, beyond the frame or inverted.
TEST_F(CropDialogTest, OpensOnTheHostsArea) {
    struct Case { const char* what; int32_t left, top, right, bottom; Shown shown; bool ok; } cases[] = {
        {"beyond the frame", -5, 3, 400, 17, {"-5", "3", "400", "17", "406", "15"}, true},
        {"one pixel", 7, 7, 7, 7, {"7", "7", "7", "7", "1", "1"}, true},
        {"inverted", 10, 0, 5, 3, {"10", "0", "5", "3", "-4", "4"}, false},
        {"the whole 32-bit range: the width wraps to 0", INT32_MIN, 0, INT32_MAX, 0,
         {"-2147483648", "0", "2147483647", "0", "0", "1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        MovieInfo& info = Movie(movie_).info;
        info.flags |= MIF_AREA;
        info.areaLeft = c.left, info.areaTop = c.top, info.areaRight = c.right, info.areaBottom = c.bottom;
        std::vector<DialogStep> steps = ReadAll("area");
        steps.push_back(PressCancel());
        EXPECT_EQ(Run(steps), 0);
        EXPECT_EQ(ShownNumbers("area"), c.shown);
        EXPECT_EQ(OkEnabled("area"), c.ok);
    }
}

// Typing into an edge changes its size; typing a size moves the right or
// bottom edge. Each change of the typed edit writes the partner once; the
// partner's own EN_CHANGE writes nothing back.
TEST_F(CropDialogTest, EachEditMovesItsPartner) {
    struct Case { int32_t edit; const char* typed; int32_t partner; Shown shown; bool ok; } cases[] = {
        {WIDTH, "400", RIGHT, {"0", "0", "399", "23", "400", "24"}, true},
        {HEIGHT, "1", BOTTOM, {"0", "0", "31", "0", "32", "1"}, true},
        {LEFT, "10", WIDTH, {"10", "0", "31", "23", "22", "24"}, true},
        {RIGHT, "5", WIDTH, {"0", "0", "5", "23", "6", "24"}, true},
        {TOP, "-7", HEIGHT, {"0", "-7", "31", "23", "32", "31"}, true},
        {BOTTOM, "30", HEIGHT, {"0", "0", "31", "30", "32", "31"}, true},
        {LEFT, "40", WIDTH, {"40", "0", "31", "23", "-8", "24"}, false},
        {LEFT, "32", WIDTH, {"32", "0", "31", "23", "0", "24"}, false},
        {WIDTH, "0", RIGHT, {"0", "0", "-1", "23", "0", "24"}, false},
        {HEIGHT, "-3", BOTTOM, {"0", "0", "31", "-4", "32", "-3"}, false},
        {LEFT, "-99999", WIDTH, {"-99999", "0", "31", "23", "100031", "24"}, true},
        {TOP, "1234567", HEIGHT, {"0", "123456", "31", "23", "32", "-123432"}, false},  // six characters
        {WIDTH, "12345678", RIGHT, {"0", "0", "12345677", "23", "12345678", "24"}, true},  // no limit
        {LEFT, "abc", WIDTH, {"abc", "0", "31", "23", "32", "24"}, true},  // reads as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.edit) + " typed \"" + c.typed + "\"");
        Restart();
        std::vector<DialogStep> steps = {TypeText(c.edit, c.typed)};
        for (const DialogStep& s : ReadAll("after")) steps.push_back(s);
        steps.push_back(PressCancel());
        EXPECT_EQ(Run(steps), 0);
        EXPECT_EQ(ShownNumbers("after"), c.shown);
        EXPECT_EQ(OkEnabled("after"), c.ok);
        std::vector<HostEvent> writes = EventsOf(POINT_SET_DLG_ITEM_INT);
        // At most one write per typed character (Wine also notifies a change
        // for a character the text limit refused), each to the partner alone.
        size_t typedChars = std::string(c.typed).size();
        ASSERT_GT(writes.size(), 6u);
        EXPECT_LE(writes.size(), 6 + typedChars);
        for (size_t i = 6; i < writes.size(); ++i) EXPECT_EQ(writes[i].args[0], c.partner) << "write " << i;
        EXPECT_TRUE(Messages().empty());
    }
}

TEST_F(CropDialogTest, OkPassesTheRectangleOn) {
    EXPECT_EQ(Run({TypeText(LEFT, "3"), TypeText(TOP, "-2"), TypeText(WIDTH, "5"), TypeText(HEIGHT, "9"), PressOk()}),
              1);
    EXPECT_EQ(MadeSize(), (std::vector<int32_t>{5, 9}));
    EXPECT_EQ(Created()[0].frameCount, 2);
}

// The coordinates step within -9999 to 9999, the sizes within 1 to 9999;
// a stepped number moves its partner like a typed one.
TEST_F(CropDialogTest, TheSpinsStepWithinTheirRanges) {
    struct Case { int32_t bar; const char* typed; int32_t code; Shown shown; } cases[] = {
        {WIDTH + SPIN_OFFSET, "1", SB_LINEDOWN, {"0", "0", "0", "23", "1", "24"}},
        {WIDTH + SPIN_OFFSET, "9999", SB_LINEUP, {"0", "0", "9998", "23", "9999", "24"}},
        {WIDTH + SPIN_OFFSET, "32", SB_LINEUP, {"0", "0", "32", "23", "33", "24"}},
        {WIDTH + SPIN_OFFSET, "-5", SB_PAGEDOWN, {"0", "0", "0", "23", "1", "24"}},
        {HEIGHT + SPIN_OFFSET, "abc", SB_LINEUP, {"0", "0", "31", "0", "32", "1"}},
        {LEFT + SPIN_OFFSET, "-9999", SB_LINEDOWN, {"-9999", "0", "31", "23", "10031", "24"}},
        {LEFT + SPIN_OFFSET, "9999", SB_LINEUP, {"9999", "0", "31", "23", "-9967", "24"}},
        {RIGHT + SPIN_OFFSET, "-99999", SB_PAGEUP, {"0", "0", "-9999", "23", "-9998", "24"}},
        {TOP + SPIN_OFFSET, "4", SB_LINEUP, {"0", "5", "31", "23", "32", "19"}},
        {BOTTOM + SPIN_OFFSET, "0", SB_LINEDOWN, {"0", "0", "31", "-1", "32", "0"}},
        {BOTTOM + SPIN_OFFSET, "20", SB_THUMBPOSITION, {"0", "0", "31", "20", "32", "21"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bar) + " \"" + c.typed + "\" code " + std::to_string(c.code));
        Restart();
        std::vector<DialogStep> steps = {TypeText(c.bar - SPIN_OFFSET, c.typed), Scroll(c.bar, c.code)};
        for (const DialogStep& s : ReadAll("after")) steps.push_back(s);
        steps.push_back(PressCancel());
        EXPECT_EQ(Run(steps), 0);
        EXPECT_EQ(ShownNumbers("after"), c.shown);
    }
}

// The colour dialog is asked with the working colour (first the system's
// window colour), owned by the crop dialog, with CC_RGBINIT alone and the
// custom colours of the plug-in's own module; a choice is what the next
// opening starts from, a cancel leaves the colour.
TEST_F(CropDialogTest, TheColourButtonAsksTheColourDialog) {
    ColourAnswer green, cancelled;
    green.colour = 0x00FF00;
    cancelled.chosen = false;
    EXPECT_EQ(Run({ChooseColour(BACKGROUND_BUTTON, green), ChooseColour(BACKGROUND_BUTTON, cancelled),
                   ChooseColour(BACKGROUND_BUTTON, cancelled), PressCancel()}),
              0);
    ASSERT_EQ(ColourRequests().size(), 3u);
    const COLORREF asked[] = {GetSysColor(COLOR_WINDOW), 0x00FF00, 0x00FF00};
    const BYTE* base = reinterpret_cast<const BYTE*>(plugin_->module);
    const IMAGE_NT_HEADERS* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CHOOSECOLORA& f = ColourRequests()[i].fields;
        EXPECT_EQ(f.lStructSize, 36u);
        EXPECT_EQ(f.hwndOwner, dialog_.dialog);
        EXPECT_EQ(f.hInstance, nullptr);
        EXPECT_EQ(f.rgbResult, asked[i]);
        EXPECT_EQ(f.Flags, static_cast<DWORD>(CC_RGBINIT));
        EXPECT_EQ(f.lCustData, 0);
        EXPECT_EQ(f.lpfnHook, nullptr);
        EXPECT_EQ(f.lpTemplateName, nullptr);
        const BYTE* table = reinterpret_cast<const BYTE*>(f.lpCustColors);
        EXPECT_TRUE(table >= base && table + 64 <= base + nt->OptionalHeader.SizeOfImage)
            << "the custom colours lie in the plug-in's own module";
        EXPECT_EQ(f.lpCustColors, ColourRequests()[0].fields.lpCustColors);
    }
    EXPECT_TRUE(Messages().empty());
    ExpectNothingBuilt();
}

// A failed number write ends the dialog, while opening before it is shown;
// a failed scroll bar identifier too.
TEST_F(CropDialogTest, AFailedControlCallEndsTheDialog) {
    const std::vector<DialogEndingFailure> failures = {
        {"the left edge while opening", POINT_SET_DLG_ITEM_INT, 1, {PressOk()}, kCannotSetNumber, false},
        {"the height while opening", POINT_SET_DLG_ITEM_INT, 6, {PressOk()}, kCannotSetNumber, false},
        {"a partner after typing", POINT_SET_DLG_ITEM_INT, 7, {TypeText(RIGHT, "9"), PressOk()}, kCannotSetNumber, true},
        {"a spin step's number", POINT_SET_DLG_ITEM_INT, 7, {Scroll(TOP + SPIN_OFFSET, SB_LINEUP), PressOk()},
         kCannotSetNumber, true},
        {"a spin step's partner", POINT_SET_DLG_ITEM_INT, 8, {Scroll(TOP + SPIN_OFFSET, SB_LINEUP), PressOk()},
         kCannotSetNumber, true},
        {"a scroll bar's identifier", POINT_GET_DLG_CTRL_ID, 1, {Scroll(WIDTH + SPIN_OFFSET, SB_LINEUP), PressOk()},
         "ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽのｺﾝﾄﾛｰﾙの識別子を取得できません", true},
    };
    ExpectFailedCallsEndTheDialog(Plugin(), failures);
}

// Every lookup of the dialog is OK's after a change, and is only reported:
// the dialog stays open and its numbers still count.
TEST_F(CropDialogTest, AFailedOkLookupIsOnlyReported) {
    ExpectFailedOkLookupsOnlyReported(Plugin(), {TypeText(WIDTH, "7")},
                                      {
                                          {"after the left edge is written while opening", 1},
                                          {"after the height is written while opening", 6},
                                          {"after the partner written for the typing", 7},
                                          {"after the typing itself", 8},
                                      },
                                      [this] { EXPECT_EQ(MadeSize(), (std::vector<int32_t>{7, H})); });
}

// The colour button counts with any notification code, not only a click.
TEST_F(CropDialogTest, TheColourButtonActsOnAnyNotification) {
    ColourAnswer red;
    red.colour = 0x0000FF;
    Script().colourAnswers.push_back(red);
    EXPECT_EQ(Run({SendCommand(BACKGROUND_BUTTON, BN_DOUBLECLICKED), TypeText(LEFT, "-1"), PressOk()}), 1);
    EXPECT_EQ(ColourRequests().size(), 1u);
    ASSERT_EQ(Created().size(), 1u);
    ASSERT_FALSE(Created()[0].frames.empty());
    EXPECT_EQ(GetPixel(Created()[0].frames[0].data(), 0, 0), 0xFF0000u) << "the border in the colour chosen";
}

TEST_F(CropDialogTest, KeepsTheContractOfEveryDialog) {
    DialogRun d = Plugin();
    ExpectCommandsAnsweredTrueAndOthersFalse(d);
    ExpectOnlyAChangeOfAnEditCounts(d, std::vector<int32_t>(std::begin(kEdits), std::end(kEdits)));
    ExpectEveryWayOutButOkBuildsNothing(d, {TypeText(WIDTH, "6")});
    ExpectFailedEndDialogKeepsItOpen(d, {TypeText(WIDTH, "6")});
    ExpectMissingModuleReported(d, {PressOk()});
}

}  // namespace
