// The pure parts of pxhost, natively under the sanitizers: the command
// line, the dialog plan, and the readers of BMP, AVI and raw bytes, fed
// with files that the tests build with their own writers.
#include <gtest/gtest.h>

#include <string.h>

#include "avi_layout.h"
#include "bmp_file.h"
#include "dialog_plan.h"
#include "option_table.h"
#include "options.h"
#include "output_names.h"
#include "raw_frames.h"
#include "stream_copy.h"
#include "test_frames.h"

namespace {

// Appends x with its low byte first, the order that BMP and RIFF files use for numbers. Shifting
// instead of copying memory makes the bytes the same whatever the byte order of the machine that
// runs the tests.
void Put32(std::vector<uint8_t>* v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v->push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// Overwrites four bytes that are already there, low byte first. Nothing checks the range, so at +
// 4 must not pass the end of the vector. The builders below use it to fill in sizes known only
// once the data behind them is written, and the tests use it to damage single fields.
void Set32(std::vector<uint8_t>* v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) (*v)[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
// Copies exactly four characters and leaves out the terminating zero, as RIFF tags have none. The
// text must have four characters to read, which is why the form type is spelled "AVI " with its
// blank.
void PutText(std::vector<uint8_t>* v, const char* four) { v->insert(v->end(), four, four + 4); }

// --- command line -------------------------------------------------------------

bool Parse(std::vector<const char*> args, PxhostOptions* o, std::string* problem) {
    // The tests list only the arguments themselves. The vector is taken by value, so the program's
    // name can be put in front, where a C command line has it, without changing the caller's list.
    args.insert(args.begin(), "pxhost");
    return ParseCommandLine(static_cast<int>(args.size()), args.data(), o, problem);
}

// Two inputs with different options in one command line, with long and short spellings and the
// --name=value form mixed. In "-3-12" the first minus is a sign and the second the separator, so
// the selection runs from -3 to 12.
TEST(PxhostOptions, MovieOptionsBelongToTheInputBeforeThem) {
    PxhostOptions o;
    std::string problem;
    ASSERT_TRUE(Parse({"-p", "PXINV.PXE", "-i", "a.avi", "--current", "7", "--selection", "-3-12", "--area",
                       "1,-2,30,40", "--input", "-", "--size", "320x240", "--rate", "30000/1001", "--name", "pipe",
                       "--output=out.avi", "-y", "--keep-partial", "--progress", "lines"},
                      &o, &problem))
        << problem;
    ASSERT_EQ(o.inputs.size(), 2u);
    const InputOptions& a = o.inputs[0];
    EXPECT_EQ(a.path, "a.avi");
    EXPECT_TRUE(a.hasCurrent && a.current == 7);
    EXPECT_TRUE(a.hasSelection && a.selectionFirst == -3 && a.selectionLast == 12);
    EXPECT_TRUE(a.hasArea && a.area[0] == 1 && a.area[1] == -2 && a.area[2] == 30 && a.area[3] == 40);
    // Without --name the flag stays false although a path is known, so later code can tell a name
    // the user gave from one derived from the path.
    EXPECT_FALSE(a.hasName);
    const InputOptions& b = o.inputs[1];
    EXPECT_EQ(b.path, "-");
    // What was set for the first input must not carry over to the second: options apply to the
    // last --input before them and each input starts with none.
    EXPECT_FALSE(b.hasCurrent || b.hasSelection || b.hasArea);
    EXPECT_EQ(b.width, 320);
    EXPECT_EQ(b.height, 240);
    // The rate stays a fraction, 30000 over 1001, as it was typed. A decimal number would lose the
    // exact value.
    EXPECT_EQ(b.rate.num, 30000u);
    EXPECT_EQ(b.rate.den, 1001u);
    EXPECT_EQ(b.name, "pipe");
    EXPECT_EQ(o.outputPath, "out.avi");
    EXPECT_TRUE(o.overwrite && o.keepPartial);
    EXPECT_EQ(o.progress, PROGRESS_LINES);
}

// The pxhost command's channels: a served input is an input like any
// other, with its own movie options; a served output takes --output's place.
TEST(PxhostOptions, ServedChannelsTakeTheInputsAndTheOutputsPlaces) {
    PxhostOptions o;
    std::string problem;
    ASSERT_TRUE(Parse({"-p", "PXLAY.PXE", "--served-input", "Z:\\dev\\shm\\run\\in1", "--name", "holiday.mp4",
                       "--selection", "3-9", "--rate", "30000/1001", "-i", "logo.avi", "--served-output",
                       "Z:\\dev\\shm\\run\\out", "--keep-partial"},
                      &o, &problem))
        << problem;
    ASSERT_EQ(o.inputs.size(), 2u);
    EXPECT_TRUE(o.inputs[0].served);
    // The base path of the channel arrives unchanged, backslashes included, while the movie is
    // known by the --name given with it.
    EXPECT_EQ(o.inputs[0].path, "Z:\\dev\\shm\\run\\in1");
    EXPECT_EQ(o.inputs[0].name, "holiday.mp4");
    EXPECT_TRUE(o.inputs[0].hasSelection && o.inputs[0].selectionFirst == 3 && o.inputs[0].selectionLast == 9);
    EXPECT_EQ(o.inputs[0].rate.num, 30000u);
    // The flag belongs to one input: a plain -i after a served one is an ordinary file again.
    EXPECT_FALSE(o.inputs[1].served);
    EXPECT_EQ(o.outputKind, OUTPUT_SERVED);
    EXPECT_EQ(o.outputPath, "Z:\\dev\\shm\\run\\out");
    EXPECT_TRUE(o.keepPartial);
}

// With --generate-sample no plug-in, input or output is needed, and --size, --rate and --frames
// describe the sample to be made instead of a raw input or a dialog.
TEST(PxhostOptions, SampleTakesItsOwnSizeAndLength) {
    PxhostOptions o;
    std::string problem;
    ASSERT_TRUE(Parse({"--generate-sample", "s.avi", "--size", "64x48", "--frames", "9", "--bits", "16",
                       "--bitfields", "--rate", "29.97", "--pattern", "logo"},
                      &o, &problem))
        << problem;
    EXPECT_EQ(o.sample.pattern, PATTERN_LOGO);
    EXPECT_EQ(o.sample.path, "s.avi");
    EXPECT_EQ(o.sample.width, 64);
    EXPECT_EQ(o.sample.frames, 9);
    EXPECT_EQ(o.sample.bits, 16);
    EXPECT_TRUE(o.sample.bitfields);
    // A decimal rate becomes a fraction over 1000 that is not reduced: 29.97 gives 29970/1000 and
    // not 2997/100. Code that compares rates must not expect lowest terms.
    EXPECT_EQ(o.sample.rate.num, 29970u);
    EXPECT_EQ(o.sample.rate.den, 1000u);
    // --frames is also a dialog option of several plug-ins. In sample mode it has to end in
    // sample.frames only, and nothing may be left over for a dialog plan.
    EXPECT_TRUE(o.dialogOptions.empty());
}

// Each wrong command line with a part of the message it must give. The size limit shows the
// arithmetic: 16000 x 16000 pixels of 3 bytes are 768,000,000 bytes, which divided by 1048576
// gives the 732 MB in the message.
TEST(PxhostOptions, MistakesAreNamed) {
    struct Case {
        std::vector<const char*> args;
        const char* words;
    } cases[] = {
        {{"--nonsense"}, "unknown option '--nonsense'"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"-i", "a.avi", "-o", "b.avi"}, "no --plugin"},
        {{"-p", "x.pxe", "-o", "b.avi"}, "no --input"},
        {{"-p", "x.pxe", "-i", "a.avi"}, "no --output"},
        {{"-p", "x.pxe", "--current", "1"}, "--current belongs to an --input"},
        {{"-p", "x.pxe", "-i", "a", "--current", "1.5"}, "--current 1.5: a frame number"},
        {{"-p", "x.pxe", "-i", "a", "--current", "99999999999"}, "--current 99999999999"},
        {{"-p", "x.pxe", "-i", "a", "--selection", "4-"}, "--selection 4-"},
        {{"-p", "x.pxe", "-i", "a", "--area", "1,2,3"}, "--area 1,2,3"},
        {{"-p", "x.pxe", "-i", "a", "--selection", "9-2"}, "--selection 9-2: FIRST-LAST with FIRST not above LAST"},
        {{"-p", "x.pxe", "-i", "a", "--area", "1,5,3,4"}, "--area 1,5,3,4: LEFT,TOP,RIGHT,BOTTOM with LEFT not"},
        {{"-p", "x.pxe", "-i", "a", "--size", "0x10"}, "--size 0x10"},
        {{"-p", "x.pxe", "-i", "a", "--rate", "0"}, "--rate 0"},
        {{"-p", "x.pxe", "-i", "-", "-o", "b"}, "need --size"},
        {{"-p", "x.pxe", "-i", "-", "--size", "2x2", "-i", "-", "--size", "2x2", "-o", "b"}, "only one --input"},
        {{"-p", "x.pxe", "-i", "a", "-o"}, "--output needs a value"},
        {{"-p", "x.pxe", "-i", "a", "-o", "b", "--overwrite=yes"}, "--overwrite takes no value"},
        {{"-p", "x.pxe", "-i", "a", "-o", "b", "--show-dialog", "--frames", "3"}, "--show-dialog"},
        {{"--generate-sample", "s.avi", "--frames", "0"}, "--frames of a sample"},
        {{"--generate-sample", "s.avi", "--bits", "12"}, "--bits 12"},
        {{"--generate-sample", "s.avi", "--size", "16000x16000"}, "--size 16000x16000: a sample frame takes 732 MB"},
        {{"--generate-sample", "s.avi", "--pattern", "plaid"}, "--pattern plaid: test or logo"},
        {{"--generate-sample", "s.avi", "--bitfields"}, "--bitfields needs --bits 16 or 32"},
        {{"--generate-sample", "s.avi", "--move", "left-to-right"}, "--move is a dialog option"},
        {{"-p", "x.pxe", "--served-input", "/dev/shm/c/in1", "--size", "2x2", "-o", "b"}, "--size belongs to raw"},
        {{"-p", "x.pxe", "--served-input", "in1", "--frame-count", "3", "-o", "b"}, "--frame-count belongs to raw"},
        {{"-p", "x.pxe", "-i", "a", "--served-output", "out", "-o", "b"}, "--served-output and --output both"},
        {{"-p", "x.pxe", "-i", "a", "--served-output", "out", "-f", "avi"}, "--output-format has no meaning"},
        {{"-p", "x.pxe", "-i", "a", "--served-output", ""}, "--served-output : the base path"},
        {{"--generate-sample", "s.avi", "--served-output", "out"}, "--generate-sample writes a movie of its own"},
        {{"-p", "x.pxe", "--served-input", "c", "--served-input", "c", "-o", "b"}, "--served-input c is given twice"},
    };
    // Options and message are new for each case, so nothing parsed or reported earlier can make a
    // later case pass. The words need only occur somewhere in the message, which leaves room for
    // more text around them.
    for (const Case& c : cases) {
        PxhostOptions o;
        std::string problem;
        EXPECT_FALSE(Parse(c.args, &o, &problem)) << c.words;
        EXPECT_NE(problem.find(c.words), std::string::npos) << "got: " << problem;
    }
}

TEST(PxhostOptions, ColoursAreWrittenRedGreenBlue) {
    uint32_t c = 0;
    ASSERT_TRUE(ParseColour("#FF8000", &c));
    // The digits are written red first but the number holds red lowest, so the bytes change
    // places: FF, 80, 00 becomes 00, 80, FF from the high end. The second colour, pure blue,
    // therefore lands in bits 16 to 23.
    EXPECT_EQ(c, 0x000080FFu);  // COLORREF: red in the low byte
    ASSERT_TRUE(ParseColour("0000ff", &c));
    EXPECT_EQ(c, 0x00FF0000u);
    // "#-12345" has six characters after the '#', so counting them is not enough: each must be a
    // hexadecimal digit, or a number reader that accepts signs would let it through.
    for (const char* bad : {"", "#12345", "1234567", "GG0000", "#-12345"}) EXPECT_FALSE(ParseColour(bad, &c)) << bad;
}

// Every option has its help, and each plug-in's options are listed under it
// with what the plug-in uses when the option is not given.
TEST(PxhostOptions, HelpTellsEachOptionAndEachPluginsPresets) {
    int32_t count = 0;
    const OptionSpec* options = OptionTable(&count);
    // An empty help text is the mark of an option without help, so an option added to the table
    // without its words makes this loop fail and names the option.
    for (int32_t i = 0; i < count; ++i) EXPECT_STRNE(OptionHelp(options[i].name), "") << options[i].name;
    std::string help = HelpText();
    struct Preset {
        const char* plugin;
        const char* option;
        const char* preset;
    } presets[] = {
        {"PXDSV", "--frames N", "(not given: 1)"},
        {"PXGLD", "--move DIRECTION", "(not given: top-to-bottom)"},
        {"PXGLD", "--window N", "(not given: the whole frame)"},
        {"PXGLD", "--frames N", "(not given: 2)"},
        {"PXCRP", "--background RRGGBB", "(not given: white (FFFFFF"},
        {"PXLAY", "--base MOVIE", "(not given: the first --input)"},
        {"PXLAY", "--overlay MOVIE", "(not given: the second --input"},
        {"PXPAN", "--horizontal DIRECTION", "(not given: none)"},
        {"PXPAN", "--frames N", "(not given: 1)"},
    };
    // Three searches, each starting where the last one ended: the plug-in's heading, the option
    // below it, then the next "(not given: ". Starting from the heading matters because --frames N
    // stands under several plug-ins with different presets, 1 for PXDSV and 2 for PXGLD.
    for (const Preset& p : presets) {
        size_t under = help.find(std::string("  ") + p.plugin + ":\n");
        ASSERT_NE(under, std::string::npos) << p.plugin;
        size_t option = help.find(p.option, under);
        ASSERT_NE(option, std::string::npos) << p.plugin << " " << p.option;
        size_t preset = help.find("(not given: ", option);
        // Only as many characters as the expected text has are compared, so an entry such as "(not
        // given: white (FFFFFF" can stop before the end of the help's own wording.
        EXPECT_EQ(help.compare(preset, strlen(p.preset), p.preset), 0) << p.plugin << " " << p.option;
    }
    EXPECT_NE(help.find("left-to-right or right-to-left"), std::string::npos) << "a choice's words";
}

// The options of our dialogs are the words of their descriptions; each is
// recorded for the plan, whatever plug-in it is meant for.
TEST(PxhostOptions, DialogOptionsAreRecordedInOrder) {
    PxhostOptions o;
    std::string problem;
    const char* argv[] = {"pxhost", "-p", "PXGLD.PXE", "-i", "a.avi", "--move", "left-to-right", "--window=9",
                          "--transparent", "off", "--frames", "4", "-o", "b.avi"};
    // The count is written by hand and must match the list: 14 entries with the program's name
    // first. It has to be changed together with argv. The same holds for the 8 of the second call
    // below.
    ASSERT_TRUE(ParseCommandLine(14, argv, &o, &problem)) << problem;
    // --transparent is no parameter of PXGLD, yet it is recorded with the other three. The parser
    // checks only that the option exists; whether the plug-in takes it is decided later by
    // PlanDialog.
    ASSERT_EQ(o.dialogOptions.size(), 4u);
    const char* names[] = {"move", "window", "transparent", "frames"};
    const char* values[] = {"left-to-right", "9", "off", "4"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(o.dialogOptions[i].name, names[i]);
        EXPECT_EQ(o.dialogOptions[i].value, values[i]);
        // False marks an option the user typed. Those that AddDefaultOptions adds are spelled with
        // "(the default)" in messages, so the two kinds must stay apart.
        EXPECT_FALSE(o.dialogOptions[i].byDefault);
    }
    // The option is the last argument, so there is no value left to take. The message then shows
    // the word that the help uses for the value.
    const char* lacking[] = {"pxhost", "-p", "PXGLD.PXE", "-i", "a.avi", "-o", "b.avi", "--move"};
    EXPECT_FALSE(ParseCommandLine(8, lacking, &o, &problem));
    EXPECT_EQ(problem, "--move needs a value: DIRECTION");
}


// Writes a plan as one line, its steps joined by single blanks, so that the tests below compare
// order and content in one string and a failure shows the whole plan.
std::string Steps(const DialogPlan& plan) {
    std::string s;
    for (const PlanStep& step : plan.steps) s += (s.empty() ? "" : " ") + DescribeStep(step);
    return s;
}

// Each movie has a name and a path. The first can be asked for as "a.avi" or as "in\a.avi", and
// both mean movie 1. The third has standard input as its path, so its name or its number is what a
// user would give.
const std::vector<PlanMovie> kMovies = {{"a.avi", "in\\a.avi"}, {"logo.avi", "logo.avi"}, {"b", "-"}};

// Each case gives named options, generic steps and the whole plan expected. Named options follow
// the order the dialog needs and not the order typed; generic steps come after them as written,
// and an "ok" is added unless the steps end the dialog themselves. Scroll words become the Windows
// codes: up is 0, down 1 and pagedown 3, with a count shown only where one was given, as in
// "scroll:202=0*3".
TEST(PxhostDialogPlan, NamedOptionsBecomeTheStepsOfEachDialog) {
    struct Case {
        const char* plugin;
        std::vector<DialogOption> named;
        std::vector<std::string> generic;
        const char* steps;
    } cases[] = {
        // No option: the dialog's own presets, confirmed.
        {"PXINV", {}, {}, "ok"},
        {"PXDSV", {{"frames", "12"}}, {}, "text:101=12 ok"},
        // The direction is clicked first: it resets the window to the frame.
        {"PXGLD", {{"window", "100"}, {"frames", "30"}, {"move", "right-to-left"}}, {},
         "click:108 text:101=100 text:103=30 ok"},
        {"PXGLD", {{"window", "50"}}, {}, "text:102=50 ok"},
        {"PXCRP", {{"rect", "10,20,109,219"}, {"background", "FF8000"}}, {},
         "text:101=10 text:102=20 text:103=109 text:104=219 color:107=FF8000 ok"},
        // The size follows the corner, whatever the order given.
        {"PXCRP", {{"rect-size", "64x32"}, {"corner", "-5,7"}}, {}, "text:101=-5 text:102=7 text:105=64 text:106=32 ok"},
        // Movies first: choosing one sets both positions back to free.
        {"PXLAY", {{"x", "right"}, {"y", "-12"}, {"base", "a.avi"}, {"overlay", "#2"}, {"transparent", "00FF00"}},
         {}, "select:102=movie 1 select:103=movie 2 click:109 click:114 text:105=-12 click:101 color:106=00FF00 ok"},
        {"PXLAY", {{"overlay", "in\\a.avi"}, {"x", "center"}, {"y", "middle"}}, {},
         "select:103=movie 1 click:108 click:112 ok"},
        // The last --transparent counts; off is the dialog's preset.
        {"PXLAY", {{"transparent", "123456"}, {"transparent", "off"}}, {}, "ok"},
        {"PXLAY", {{"transparent", "on"}}, {}, "click:101 ok"},
        // Directions first, so that a refused frame count is the one to blame.
        {"PXPAN", {{"frames", "20"}, {"horizontal", "left-to-right"}, {"vertical", "bottom-to-top"}}, {},
         "click:103 click:107 text:101=20 ok"},
        {"OTHER", {}, {"text:201=abc", "scroll:202=up*3", "click:5", "select:9=#1", "color:4=cancel"},
         "text:201=abc scroll:202=0*3 click:5 select:9=#1 color:4=cancel ok"},
        {"OTHER", {}, {"scroll:7=pagedown", "select:9=Name", "cancel"}, "scroll:7=3 select:9=Name cancel"},
        {"PXDSV", {{"frames", "2"}}, {"scroll:102=down"}, "text:101=2 scroll:102=1 ok"},
    };
    for (const Case& c : cases) {
        DialogPlan plan;
        std::string problem;
        ASSERT_TRUE(PlanDialog(c.plugin, c.named, c.generic, kMovies, &plan, &problem)) << c.plugin << ": " << problem;
        EXPECT_EQ(Steps(plan), c.steps) << c.plugin;
        // The flag tells whether anything was asked for, not whether it led to a step:
        // "--transparent off" plans nothing but "ok" and still counts as coming from the user.
        EXPECT_EQ(plan.fromUser, !c.named.empty() || !c.generic.empty()) << c.plugin;
    }
}

// Each step knows the option it came from, so that a dialog that keeps OK
// disabled is answered with that option and what the dialog accepts.
TEST(PxhostDialogPlan, StepsKnowTheirOptionAndWhatTheDialogAcceptsForIt) {
    DialogPlan plan;
    std::string problem;
    ASSERT_TRUE(PlanDialog("PXPAN", {{"frames", "0"}, {"vertical", "top-to-bottom"}}, {"click:104"}, kMovies, &plan,
                           &problem))
        << problem;
    // One step for --vertical, one for --frames, one for the generic click and the closing OK. The
    // direction comes first although --frames was typed first.
    ASSERT_EQ(plan.steps.size(), 4u);
    struct Expected {
        const char* spelled;
        const char* accepts;
    } expected[] = {{"--vertical top-to-bottom", ""},
                    {"--frames 0", "the dialog accepts 1 to 9999 frames"},
                    {"--dialog-step click:104", ""}};
    for (size_t i = 0; i < 3; ++i) {
        // The source is an index into plan.sources, with -1 for a step that no option caused. The
        // check must stand before the cast below, which would turn -1 into a huge index.
        ASSERT_GE(plan.steps[i].source, 0);
        const StepSource& source = plan.sources[static_cast<size_t>(plan.steps[i].source)];
        EXPECT_EQ(source.spelled, expected[i].spelled);
        EXPECT_EQ(source.accepts, expected[i].accepts);
    }
    EXPECT_EQ(plan.steps[3].source, -1) << "pxhost's own OK";
    // Besides the text kept for each option, the plan has one for the dialog as a whole. PXPAN
    // needs at least a direction, which no single option can be blamed for when none is given.
    EXPECT_NE(plan.needs.find("--horizontal or --vertical"), std::string::npos);

    struct Accepts {
        const char* plugin;
        DialogOption option;
        const char* words;
    } accepts[] = {
        {"PXDSV", {"frames", "0"}, "1 to 9999999"},
        {"PXGLD", {"frames", "1"}, "2 to 99999"},
        {"PXGLD", {"window", "999"}, "the window is from 1 to the frame's height"},
        {"PXCRP", {"rect", "5,0,4,0"}, "left edge is not right of its right edge"},
        {"PXCRP", {"rect-size", "1x1"}, "width and height of 1 or more"},
        {"PXLAY", {"x", "900"}, "two columns and two rows"},
        {"PXLAY", {"base", "#3"}, "two columns and two rows"},
    };
    // Values outside the range, such as 0 frames, are still planned without complaint: the dialog
    // itself does the refusing, and the accepted range is carried along for the message. All cases
    // share one plan that already holds steps from above, so reading index 0 works only if
    // PlanDialog starts the plan afresh on each call.
    for (const Accepts& a : accepts) {
        ASSERT_TRUE(PlanDialog(a.plugin, {a.option}, {}, kMovies, &plan, &problem)) << problem;
        ASSERT_GE(plan.steps[0].source, 0);
        EXPECT_NE(plan.sources[0].accepts.find(a.words), std::string::npos) << a.plugin << " " << a.option.name;
    }
}

// The descriptions the planner walks hold together: each option's controls
// are there for its kind, a number's range is that of the edit it types
// into, and no option word stands twice in one dialog.
TEST(PxhostDialogPlan, EachDescriptionHoldsTogether) {
    int32_t count = 0;
    const DialogDescription* const* dialogs = DialogDescriptions(&count);
    // The number of descriptions is fixed here, so adding or removing a dialog makes this test
    // fail until the number is changed with it.
    ASSERT_EQ(count, 5);
    for (int32_t i = 0; i < count; ++i) {
        const DialogDescription& d = *dialogs[i];
        // Compares addresses, not contents: looking a dialog up by its short name must lead to
        // this very entry. Two entries with one short name would fail here, since a lookup can
        // return only one of them.
        EXPECT_EQ(FindDialogDescription(d.shortName), &d);
        for (int32_t k = 0; k < d.optionCount; ++k) {
            const DialogOptionSpec& o = d.options[k];
            SCOPED_TRACE(std::string(d.shortName) + " --" + o.name);
            // Starting at k + 1 compares each pair of names once and no option with itself. The
            // same name in two different dialogs is allowed, as with --frames.
            for (int32_t j = k + 1; j < d.optionCount; ++j) EXPECT_STRNE(o.name, d.options[j].name);
            EXPECT_TRUE(o.argument && o.help && o.preset && o.accepts);
            bool choices = o.kind == OPTION_CHOICE || o.kind == OPTION_PLACE;
            EXPECT_EQ(o.choiceCount > 0, choices);
            // The number of controls follows from the steps an option plans. A size types into two
            // edits, a place given as a number clicks a button and then types, a key colour ticks
            // a box and then chooses the colour, and a rectangle fills four edits. There is no
            // default branch, so a new kind needs its own case or its count goes unchecked.
            switch (o.kind) {
            case OPTION_CHOICE: EXPECT_EQ(o.controlCount, 0); break;
            case OPTION_COLOUR:
            case OPTION_MOVIE: EXPECT_EQ(o.controlCount, 1); break;
            case OPTION_SIZE:
            case OPTION_PLACE:
            case OPTION_KEY_COLOUR: EXPECT_EQ(o.controlCount, 2); break;
            case OPTION_NUMBER:
            case OPTION_NUMBERS:
                EXPECT_GE(o.controlCount, 1);
                EXPECT_LE(o.controlCount, 4);
                break;
            }
            // Windows uses 1 for OK and 2 for Cancel. An option that operated one of them would
            // close the dialog before the remaining steps were played.
            for (int32_t c = 0; c < o.controlCount; ++c) EXPECT_GT(o.controls[c], 2) << "not OK or Cancel";
            // Only a single number can refer to a field, and then it must be the edit that the
            // option types into. The preset has to lie within the range, or the dialog would open
            // with a value it refuses.
            if (o.field) {
                EXPECT_EQ(o.kind, OPTION_NUMBER);
                EXPECT_EQ(o.controls[0], o.field->id);
                EXPECT_LE(o.field->low, o.field->preset);
                EXPECT_LE(o.field->preset, o.field->high);
            }
            if (!choices && o.kind != OPTION_MOVIE) {
                EXPECT_TRUE(o.form != nullptr);
            }
        }
    }
}

// PXLAY lays the second input on the first unless told otherwise; the
// defaults are spelled as such when the dialog refuses them.
TEST(PxhostDialogPlan, TheOverlayIsTheSecondInputByDefault) {
    struct Case {
        const char* plugin;
        std::vector<DialogOption> named;
        size_t movies;
        const char* steps;
    } cases[] = {
        {"PXLAY", {}, 2, "select:102=movie 1 select:103=movie 2 ok"},
        {"PXLAY", {{"x", "right"}}, 3, "select:102=movie 1 select:103=movie 2 click:109 ok"},
        {"PXLAY", {{"base", "#2"}}, 2, "select:102=movie 2 select:103=movie 2 ok"},
        {"PXLAY", {{"overlay", "#1"}}, 1, "select:103=movie 1 select:102=movie 1 ok"},
        {"PXLAY", {}, 1, "select:102=movie 1 ok"},
        {"PXDSV", {}, 1, "ok"},
        {"OTHER", {}, 1, "ok"},
    };
    for (const Case& c : cases) {
        // The cases are const and AddDefaultOptions changes the list it is given, so it works on a
        // copy. It has to run before PlanDialog, which plans only what stands in the list.
        std::vector<DialogOption> named = c.named;
        std::string problem;
        std::vector<PlanMovie> movies(kMovies.begin(), kMovies.begin() + static_cast<long>(c.movies));
        // Defaults are added only where they are missing and where such an input exists. With one
        // movie the overlay gets none, because "#2" would be refused. A given option keeps its
        // place before the added one, so "--overlay #1" yields select:103 before select:102. The
        // default does not avoid a movie already used: with "--base #2" both lists choose movie 2.
        AddDefaultOptions(c.plugin, c.movies, &named);
        DialogPlan plan;
        ASSERT_TRUE(PlanDialog(c.plugin, named, {}, movies, &plan, &problem)) << problem;
        EXPECT_EQ(Steps(plan), c.steps) << c.plugin;
    }
    std::vector<DialogOption> named;
    std::string problem;
    AddDefaultOptions("PXLAY", 2, &named);
    DialogPlan plan;
    ASSERT_TRUE(PlanDialog("PXLAY", named, {}, kMovies, &plan, &problem)) << problem;
    // The base is source 0 and the overlay source 1. The spelling shows the user that the refused
    // value was not one they typed.
    ASSERT_EQ(plan.sources.size(), 2u);
    EXPECT_EQ(plan.sources[1].spelled, "--overlay #2 (the default)");
}

// A '#' starts a comment only where a word could start: the item number
// of "select:ID=#N" and a text with '#' in it stay steps.
TEST(PxhostDialogPlan, ScriptLinesKeepTheirItemNumbers) {
    // In "No#5" and "=#2" the '#' follows a character that is no blank and stays. After a blank or
    // a tab, or at the start of the line, it cuts off the rest. Blanks at both ends and either
    // form of line end are removed too, and a line with nothing left gives an empty string.
    const struct {
        const char* line;
        const char* step;
    } cases[] = {
        {"select:102=#2\n", "select:102=#2"},
        {"  select:103=#1   # the overlay\r\n", "select:103=#1"},
        {"text:101=No#5\n", "text:101=No#5"},
        {"# a comment\n", ""},
        {"\tok\t#\n", "ok"},
        {"   \r\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DialogScriptLine(c.line), c.step) << c.line;
}

// Plans that must fail before any dialog opens: options of another dialog, words that are no
// choice, lists with too few or too many numbers, and generic steps that cannot be read. OTHER has
// no description, so named options mean nothing for it and it is sent to --dialog-step. 70000 is
// no control identifier, as these have 16 bits and end at 65535.
TEST(PxhostDialogPlan, OptionsThatADialogCannotTakeAreRefused) {
    struct Case {
        const char* plugin;
        std::vector<DialogOption> named;
        std::vector<std::string> generic;
        const char* words;
    } cases[] = {
        {"PXINV", {{"frames", "3"}}, {}, "PXINV has no dialog"},
        {"OTHER", {{"frames", "3"}}, {}, "OTHER takes --dialog-step instead"},
        {"PXDSV", {{"rect", "1,2,3,4"}}, {}, "--rect is not a parameter of PXDSV"},
        {"PXGLD", {{"move", "up"}}, {}, "top-to-bottom, bottom-to-top, left-to-right, right-to-left"},
        {"PXGLD", {{"window", "wide"}}, {}, "--window wide"},
        {"PXCRP", {{"rect", "1,2,3"}}, {}, "LEFT,TOP,RIGHT,BOTTOM"},
        {"PXCRP", {{"corner", "1,2,3"}}, {}, "LEFT,TOP"},
        {"PXCRP", {{"rect", "1,2,3,4"}, {"rect-size", "2x2"}}, {}, "use one of the two ways"},
        {"PXCRP", {{"background", "red"}}, {}, "a colour RRGGBB"},
        {"PXLAY", {{"x", "middle"}}, {}, "left, center, centre, right or a number"},
        {"PXLAY", {{"transparent", "yes"}}, {}, "a colour RRGGBB, on or off"},
        {"PXLAY", {{"base", "c.avi"}}, {}, "no --input has this name or path (the movies are a.avi, logo.avi, b)"},
        {"PXLAY", {{"overlay", "#4"}}, {}, "there are 3 inputs, #1 to #3"},
        {"PXPAN", {{"vertical", "left-to-right"}}, {}, "none, top-to-bottom, bottom-to-top"},
        {"PXPAN", {{"window", "3"}}, {}, "--window is not a parameter of PXPAN"},
        {"OTHER", {}, {"ok", "click:3"}, "comes after the dialog was closed"},
        {"OTHER", {}, {"click:70000"}, "a control identifier"},
        {"OTHER", {}, {"scroll:3=sideways"}, "a scroll code"},
        {"OTHER", {}, {"scroll:3=up*0"}, "a count from 1"},
        {"OTHER", {}, {"text:3"}, "ID=VALUE"},
        {"OTHER", {}, {"select:3="}, "select:ID=ITEM"},
        {"OTHER", {}, {"select:3=#0"}, "counts the items from 1"},
        {"OTHER", {}, {"color:3=12"}, "color:ID=RRGGBB"},
        {"OTHER", {}, {"color:FF0000"}, "a control identifier"},
    };
    for (const Case& c : cases) {
        DialogPlan plan;
        std::string problem;
        EXPECT_FALSE(PlanDialog(c.plugin, c.named, c.generic, kMovies, &plan, &problem)) << c.words;
        EXPECT_NE(problem.find(c.words), std::string::npos) << "got: " << problem;
    }
    // Two inputs of one name are told apart by number only.
    DialogPlan plan;
    std::string problem;
    // Here the given name fits both inputs. Picking the first would silently use the wrong movie
    // half the time, so the name is refused.
    EXPECT_FALSE(PlanDialog("PXLAY", {{"base", "a.avi"}}, {}, {{"a.avi", "x\\a.avi"}, {"a.avi", "y\\a.avi"}},
                            &plan, &problem));
    EXPECT_NE(problem.find("two inputs have this name"), std::string::npos) << problem;
    EXPECT_TRUE(PlanDialog("PXLAY", {{"base", "y\\a.avi"}}, {}, {{"a.avi", "x\\a.avi"}, {"a.avi", "y\\a.avi"}},
                           &plan, &problem))
        << problem;
    // Movies are counted from 1 in a step, so 2 is the second input, whose path alone matches what
    // was asked for.
    EXPECT_EQ(plan.steps[0].movie, 2) << "by its path";
}

// --- BMP files ----------------------------------------------------------------

// A .bmp file around a packed DIB, written here by the textbook: a 14-byte
// file header, an info header of `infoBytes` (its extra bytes 0 or the
// masks), then table and rows, top-down when asked.
std::vector<uint8_t> BmpOf(const std::vector<uint8_t>& dib, uint32_t infoBytes, bool topDown) {
    // The bytes between the 40-byte header and the rows: the colour table, or the three masks when
    // the compression field at offset 16 is 3 (BI_BITFIELDS).
    int64_t tableBytes = TestTableBytes(dib.data());
    bool bitfields = dib[16] == 3;
    std::vector<uint8_t> info(dib.begin(), dib.begin() + 40);
    Set32(&info, 0, infoBytes);
    std::vector<uint8_t> afterInfo(dib.begin() + 40, dib.begin() + 40 + tableBytes);
    info.resize(infoBytes, 0);
    // Headers of 52 bytes and more have the three masks as fields at offset 40, just where they
    // follow a 40-byte header. They are copied in after the resize has made room, and must then
    // not be written a second time behind the header, or the rows would begin 12 bytes late.
    if (bitfields && infoBytes >= 52) {
        memcpy(&info[40], &dib[40], 12);  // the masks live in the larger header
        afterInfo.clear();
    }
    std::vector<uint8_t> rows(dib.begin() + 40 + tableBytes, dib.end());
    // Copies whole rows from the last stored to the first and makes the height negative, the sign
    // of a top-down bitmap. The row length is found by division: a 24-bit picture of 5 x 3 has 48
    // bytes, so each row is 16, its filler included. The height must not be 0.
    if (topDown) {
        int32_t h = DibHeightOf(dib.data());
        size_t stride = rows.size() / static_cast<size_t>(h);
        std::vector<uint8_t> flipped;
        for (int32_t r = h - 1; r >= 0; --r)
            flipped.insert(flipped.end(), rows.begin() + stride * r, rows.begin() + stride * (r + 1));
        rows = flipped;
        Set32(&info, 8, static_cast<uint32_t>(-h));
    }
    std::vector<uint8_t> file = {'B', 'M'};
    Put32(&file, 0);
    Put32(&file, 0);
    // Where the rows begin, counted from the start of the file. With a 40-byte header and a full
    // table of 256 colours this is 14 + 40 + 1024 = 1078.
    Put32(&file, static_cast<uint32_t>(14 + info.size() + afterInfo.size()));
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), afterInfo.begin(), afterInfo.end());
    file.insert(file.end(), rows.begin(), rows.end());
    // The file's size at offset 2 was written as 0 above and is filled in now that all parts are
    // in place.
    Set32(&file, 2, static_cast<uint32_t>(file.size()));
    return file;
}

// Compares what makes up the picture and not all bytes. Size, table or masks and each pixel must
// agree, while other header fields and the filler at the end of rows may differ. The length is
// asserted first because the checks after it read the header.
void ExpectSamePicture(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& got, const std::string& what) {
    ASSERT_GE(got.size(), 40u) << what;
    ASSERT_EQ(DibWidthOf(got.data()), DibWidthOf(expected.data())) << what;
    ASSERT_EQ(DibHeightOf(got.data()), DibHeightOf(expected.data())) << what;
    ASSERT_EQ(TestPixelOffset(got.data()), TestPixelOffset(expected.data())) << what;
    // From offset 40 to the first row: the table or the masks. Both ranges have the same length,
    // since the offsets were asserted equal just before.
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 40, got.begin() + TestPixelOffset(got.data())),
              std::vector<uint8_t>(expected.begin() + 40, expected.begin() + TestPixelOffset(expected.data())))
        << what << ": table or masks";
    for (int32_t y = 0; y < DibHeightOf(expected.data()); ++y)
        for (int32_t x = 0; x < DibWidthOf(expected.data()); ++x)
            ASSERT_EQ(GetPixel(got.data(), x, y), GetPixel(expected.data(), x, y)) << what << " at " << x << "," << y;
}

// The slashes at the end of a folder's name are dropped before the suffix is added, or the partial
// folder would lie inside the output instead of beside it. The root alone has no name to keep and
// still gets a result.
TEST(PxhostOutputNames, ThePartialNameLiesBesideTheOutputAndIsNeverTooLongForAName) {
    struct Case {
        const char* path;
        const char* partial;
    } cases[] = {
        {"out.avi", "out.avi.pxhost-partial"},
        {"dir/frames/", "dir/frames.pxhost-partial"},
        {"C:\\movies\\out\\\\", "C:\\movies\\out.pxhost-partial"},
        {"/", "/.pxhost-partial"},
    };
    for (const Case& c : cases) EXPECT_EQ(PartialPathOf(c.path), c.partial) << c.path;
    // A name of 255 bytes, the most a file system takes: its partial name
    // fits too, stays the same for the same name and differs for another.
    std::string longName(251, 'a');
    // 251 + 4 bytes make 255. The suffix ".pxhost-partial" has 15 more, which would give 270, so
    // the name has to be shortened.
    longName += ".mp4";
    std::string partial = PartialPathOf("dir/" + longName);
    ASSERT_EQ(partial.compare(0, 4, "dir/"), 0);
    EXPECT_LE(partial.size() - 4, 255u);
    EXPECT_EQ(partial, PartialPathOf("dir/" + longName));
    // The other name is also 255 bytes long and starts with the same 250 letters; the two differ
    // only near the end, the part that shortening removes. Keeping just the beginning would give
    // both outputs one partial name.
    EXPECT_NE(partial, PartialPathOf("dir/" + longName.substr(1) + "b"));
    EXPECT_NE(partial.find(".pxhost-partial"), std::string::npos);
    // Shortened at a character's start: no UTF-8 character is cut in two.
    std::string kana;
    while (kana.size() < 250) kana += "\xe3\x81\x82";  // U+3042, three bytes
    // The loop stops at 252 bytes, 84 characters of three bytes, which is again too long once the
    // suffix is added. The kept part ends at the '~', so its length must divide by 3.
    std::string cut = LastComponentOf(PartialPathOf(kana));
    EXPECT_LE(cut.size(), 255u);
    size_t kept = cut.find('~');
    ASSERT_NE(kept, std::string::npos);
    EXPECT_EQ(kept % 3, 0u);
}

// Covers each depth with a small or a larger header and both row orders. The odd width of 5 leaves
// filler in the rows at 24 bits, so mistakes in the row length show up as wrong pixels.
TEST(PxhostBmp, EveryHeaderAndRowOrderGivesTheSameBottomUpDib) {
    struct Case {
        uint16_t bits;
        uint32_t compression;
        uint32_t infoBytes;
        bool topDown;
    } cases[] = {{1, 0, 40, false}, {4, 0, 40, true},    {8, 0, 124, false}, {16, 3, 40, false},
                 {16, 3, 124, true}, {24, 0, 40, true},  {24, 0, 108, false}, {32, 3, 56, false},
                 {32, 0, 40, false}};
    for (const Case& c : cases) {
        DibSpec spec;
        spec.width = 5;
        spec.height = 3;
        spec.bitCount = c.bits;
        spec.compression = c.compression;
        std::vector<uint8_t> dib = MakeDib(spec), got;
        std::string what = std::to_string(c.bits) + " bits, header " + std::to_string(c.infoBytes) +
                           (c.topDown ? ", top-down" : "");
        std::string problem;
        // The file is built twice, once for its address and once for its length. Both temporaries
        // last until the call has returned, and the result is a vector of its own that can be used
        // afterwards.
        ASSERT_TRUE(DibFromBmpFile(BmpOf(dib, c.infoBytes, c.topDown).data(), BmpOf(dib, c.infoBytes, c.topDown).size(),
                                   &got, &problem))
            << what << ": " << problem;
        ExpectSamePicture(dib, got, what);
        // Whatever the header in the file, the result has the plain one of 40 bytes.
        // ExpectSamePicture has also compared the heights, so a top-down file must have come back
        // with a positive one.
        EXPECT_EQ(got[0], 40) << what;
    }
}

// One good 8-bit file and copies of it with a single fault each, so that the reason given can only
// come from that fault. The offsets count the 14 bytes of the file header first, then the place in
// the info header: 16 for the compression, 14 for the depth and 8 for the height.
TEST(PxhostBmp, BrokenFilesAreRefusedWithTheReason) {
    DibSpec spec;
    spec.width = 4;
    spec.height = 4;
    spec.bitCount = 8;
    std::vector<uint8_t> good = BmpOf(MakeDib(spec), 40, false);
    std::vector<uint8_t> rle = good, deep = good, empty = good, short_ = good, headerOnly = good, odd = good;
    Set32(&rle, 14 + 16, 1);
    deep[14 + 14] = 12;
    Set32(&empty, 14 + 8, 0);
    // A single missing byte at the end of the rows must be noticed. The next copy breaks off
    // inside the info header, so the length has to be checked before the header's fields are read.
    short_.resize(good.size() - 1);
    headerOnly.resize(30);
    Set32(&odd, 14, 64);
    // Long enough for both headers, so it is refused for its first two bytes and not for being
    // short.
    std::vector<uint8_t> notBmp(100, 'x');
    struct Case {
        const std::vector<uint8_t>* file;
        const char* words;
    } cases[] = {
        {&rle, "compressed (RLE8)"},   {&deep, "12 bits per pixel"},     {&empty, "has no rows"},
        {&short_, "truncated"},        {&headerOnly, "truncated"},       {&odd, "info header of 64 bytes"},
        {&notBmp, "not a BMP file"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dib;
        std::string problem;
        EXPECT_FALSE(DibFromBmpFile(c.file->data(), c.file->size(), &dib, &problem)) << c.words;
        EXPECT_NE(problem.find(c.words), std::string::npos) << "got: " << problem;
    }
}

TEST(PxhostBmp, WrittenFilesReadBack) {
    DibSpec spec;
    spec.width = 3;
    spec.height = 2;
    spec.bitCount = 4;
    std::vector<uint8_t> dib = MakeDib(spec), file, back;
    BmpFileFromDib(dib.data(), dib.size(), &file);
    EXPECT_EQ(file[0], 'B');
    // Writing adds the 14-byte file header and leaves the DIB as it is. The width of 3 at 4 bits
    // fills one and a half bytes, so the rows contain an unused half byte as well as filler.
    EXPECT_EQ(file.size(), 14 + dib.size());
    std::string problem;
    ASSERT_TRUE(DibFromBmpFile(file.data(), file.size(), &back, &problem)) << problem;
    ExpectSamePicture(dib, back, "round trip");
}

// --- AVI layout ---------------------------------------------------------------

// An uncompressed AVI built chunk by chunk, with switches for the faults.
struct AviSpec {
    DibSpec frame;
    int frames = 3;
    // UINT32_MAX stands for leaving the value that MakeDib wrote. Only the format is changed; the
    // frames keep their uncompressed bytes.
    uint32_t compression = UINT32_MAX;  // written into strf when set
    bool index = true;
    bool absoluteOffsets = false;
    // -1 means one entry for each frame. A number given must not be above the number of frames,
    // since BuildAvi takes the entries from the list of frames written.
    int indexedFrames = -1;             // fewer index entries than frames
    // 0 means the full size. It must not be more than the bytes of a frame, because that many are
    // copied from the pixels.
    uint32_t shortChunkBytes = 0;       // frame 1 written with this many bytes
    bool openDml = false;
};

// Builds the file from the inside out: first the stream's header list, then the main header list
// around it, then the file with its frames and index. A list is complete before it is inserted, so
// its size can be written in front of it. All frames hold the same pixels, as the checks concern
// the layout and not the pictures.
std::vector<uint8_t> BuildAvi(const AviSpec& s) {
    std::vector<uint8_t> dib = MakeDib(s.frame);
    size_t formatBytes = static_cast<size_t>(TestPixelOffset(dib.data()));
    std::vector<uint8_t> format(dib.begin(), dib.begin() + static_cast<ptrdiff_t>(formatBytes));
    if (s.compression != UINT32_MAX) Set32(&format, 16, s.compression);
    std::vector<uint8_t> pixels(dib.begin() + static_cast<ptrdiff_t>(formatBytes), dib.end());

    std::vector<uint8_t> strl;
    PutText(&strl, "strl");
    PutText(&strl, "strh");
    // The stream header has 56 bytes: the type, four zero words, scale, rate, start and length,
    // and five more zero words, 14 words of 4 bytes. Adding or removing a word means changing this
    // size, or the reader will look for strf in the wrong place.
    Put32(&strl, 56);
    PutText(&strl, "vids");
    for (int i = 0; i < 4; ++i) Put32(&strl, 0);
    Put32(&strl, 1);   // scale
    Put32(&strl, 30);  // rate
    Put32(&strl, 0);
    Put32(&strl, static_cast<uint32_t>(s.frames));  // length
    for (int i = 0; i < 5; ++i) Put32(&strl, 0);
    PutText(&strl, "strf");
    Put32(&strl, static_cast<uint32_t>(format.size()));
    strl.insert(strl.end(), format.begin(), format.end());
    if (s.openDml) {
        PutText(&strl, "indx");
        Put32(&strl, 0);
    }
    std::vector<uint8_t> hdrl;
    PutText(&hdrl, "hdrl");
    PutText(&hdrl, "avih");
    Put32(&hdrl, 56);
    // The main header is all zeros, even its count of frames, so the number a reader announces can
    // only come from the length in the stream header.
    for (int i = 0; i < 14; ++i) Put32(&hdrl, 0);
    PutText(&hdrl, "LIST");
    Put32(&hdrl, static_cast<uint32_t>(strl.size()));
    hdrl.insert(hdrl.end(), strl.begin(), strl.end());

    std::vector<uint8_t> file;
    PutText(&file, "RIFF");
    Put32(&file, 0);
    PutText(&file, "AVI ");
    PutText(&file, "LIST");
    Put32(&file, static_cast<uint32_t>(hdrl.size()));
    file.insert(file.end(), hdrl.begin(), hdrl.end());
    PutText(&file, "LIST");
    // The size of the frame list is not known yet. Its place is remembered and the value is set
    // after the last frame, counted from the "movi" tag because a list's size includes its type.
    size_t moviSizeAt = file.size();
    Put32(&file, 0);
    size_t moviTag = file.size();
    PutText(&file, "movi");
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (int k = 0; k < s.frames; ++k) {
        uint32_t bytes = k == 1 && s.shortChunkBytes ? s.shortChunkBytes : static_cast<uint32_t>(pixels.size());
        // The index points at a frame's chunk header, counted either from the "movi" tag or from
        // the start of the file. In the first way the first frame is at 4, right behind the tag.
        // The entry must be noted before the chunk is appended.
        entries.push_back({static_cast<uint32_t>(s.absoluteOffsets ? file.size() : file.size() - moviTag), bytes});
        PutText(&file, "00db");
        Put32(&file, bytes);
        file.insert(file.end(), pixels.begin(), pixels.begin() + bytes);
        // RIFF chunks start at even offsets. The filler byte is not part of the chunk's size: a
        // frame of 5 bytes announces 5 and takes 6.
        if (bytes & 1) file.push_back(0);
    }
    Set32(&file, moviSizeAt, static_cast<uint32_t>(file.size() - moviTag));
    if (s.index) {
        int n = s.indexedFrames >= 0 ? s.indexedFrames : s.frames;
        PutText(&file, "idx1");
        Put32(&file, static_cast<uint32_t>(16 * n));
        for (int k = 0; k < n; ++k) {
            PutText(&file, "00db");
            // 0x10 marks a key frame, which each uncompressed frame is.
            Put32(&file, 0x10);
            Put32(&file, entries[k].first);
            Put32(&file, entries[k].second);
        }
    }
    // The RIFF size leaves out the tag and the size itself, 8 bytes. It is set before the second
    // RIFF is appended, as it covers the first one only.
    Set32(&file, 4, static_cast<uint32_t>(file.size() - 8));
    if (s.openDml) {
        PutText(&file, "RIFF");
        Put32(&file, 4);
        PutText(&file, "AVIX");
    }
    return file;
}

// The read function handed to CheckAviLayout, with a vector in place of a file. It gives all the
// bytes asked for or none: a range that passes the end returns false and leaves the buffer as it
// was.
bool ReadMemory(void* context, uint64_t offset, void* buffer, size_t bytes) {
    const std::vector<uint8_t>* file = static_cast<const std::vector<uint8_t>*>(context);
    if (offset + bytes > file->size()) return false;
    memcpy(buffer, file->data() + offset, bytes);
    return true;
}

// The context is a plain pointer without const, hence the cast; ReadMemory turns it back into a
// const vector and only reads. Tests pass a temporary file and look at the layout in later
// statements, so the layout must hold copies and not point into the file.
bool Check(const std::vector<uint8_t>& file, AviLayout* layout, std::string* problem) {
    ByteSource source = {const_cast<std::vector<uint8_t>*>(&file), ReadMemory, file.size()};
    return CheckAviLayout(source, layout, problem);
}

// The same movie with both kinds of index offsets must give the same layout. The expected sizes
// are 40 + 16 x 4 bytes for header and table, and rows of 5 bytes padded to 8, three of them, so
// 24 bytes a frame.
TEST(PxhostAviLayout, FindsTheFramesWhicheverWayTheIndexCounts) {
    for (bool absolute : {false, true}) {
        AviSpec s;
        s.frame.width = 5;
        s.frame.height = 3;
        s.frame.bitCount = 8;
        s.frame.clrUsed = 16;
        s.frames = 4;
        s.absoluteOffsets = absolute;
        AviLayout layout;
        std::string problem;
        ASSERT_TRUE(Check(BuildAvi(s), &layout, &problem)) << problem;
        EXPECT_EQ(layout.frameCount, 4u);
        EXPECT_EQ(layout.format.size(), 40u + 64u);
        EXPECT_EQ(layout.frameBytes, 8u * 3u);
        EXPECT_EQ(layout.rate, 30u);
        EXPECT_EQ(layout.scale, 1u);
    }
}

// A negative height: rows stored from the top, as ffmpeg writes
// uncompressed RGB. The frames are given bottom-up, with the positive
// height, and their rows are turned when read.
TEST(PxhostAviLayout, RowsStoredFromTheTopAreReadAsABottomUpMovie) {
    AviSpec s;
    s.frame.width = 5;
    s.frame.height = 3;
    s.frame.bitCount = 4;
    std::vector<uint8_t> file = BuildAvi(s);
    // Finds the format by its tag; building the string from iterators keeps the zero bytes in it.
    // From there 8 bytes skip tag and size, and 8 more lead to the height.
    size_t strf = std::string(file.begin(), file.end()).find("strf");
    Set32(&file, strf + 8 + 8, static_cast<uint32_t>(-3));
    AviLayout layout;
    std::string problem;
    ASSERT_TRUE(Check(file, &layout, &problem)) << problem;
    EXPECT_TRUE(layout.topDown);
    EXPECT_EQ(static_cast<int32_t>(layout.format[8] | layout.format[9] << 8 | layout.format[10] << 16 |
                                   layout.format[11] << 24),
              3);
    // Five pixels of 4 bits need 20 bits, so 3 bytes padded to 4, times the height of 3. A
    // negative height used in this product would give a senseless size.
    EXPECT_EQ(layout.frameBytes, 4u * 3u);
    EXPECT_EQ(layout.frameCount, 3u);
    // The layout still says topDown from the check before, so this also shows that each check sets
    // the flag anew.
    ASSERT_TRUE(Check(BuildAvi(s), &layout, &problem)) << problem;
    EXPECT_FALSE(layout.topDown);
}

// One small movie of 4 x 2 pixels with one fault in each copy, and the words that must name it.
// The compression code reads backwards because Put32 and Set32 write the low byte first: 0x48 is
// the 'H' that comes first in the file.
TEST(PxhostAviLayout, BrokenFilesAreRefusedWithTheReason) {
    AviSpec base;
    base.frame.width = 4;
    base.frame.height = 2;
    std::vector<uint8_t> good = BuildAvi(base);
    AviSpec noIndex = base, compressed = base, fewer = base, shortChunk = base, openDml = base, topDown = base;
    noIndex.index = false;
    compressed.compression = 0x34363248;  // 'H264'
    fewer.indexedFrames = 2;
    shortChunk.shortChunkBytes = 5;
    openDml.openDml = true;
    // 20 bytes less cut into the index at the end, while the RIFF header still announces the full
    // length. The frames themselves are complete, so only the comparison of lengths finds it.
    std::vector<uint8_t> cut(good.begin(), good.end() - 20), notAvi(good);
    memcpy(&notAvi[8], "WAVE", 4);
    std::vector<uint8_t> noRows = BuildAvi(topDown);
    size_t strf = std::string(noRows.begin(), noRows.end()).find("strf");
    Set32(&noRows, strf + 8 + 8, 0);  // a height of 0
    struct Case {
        std::vector<uint8_t> file;
        const char* words;
    } cases[] = {
        {cut, "truncated: the file has"},
        {BuildAvi(compressed), "compressed video ('H264')"},
        {BuildAvi(fewer), "its index holds 2 frames, its header announces 3"},
        {BuildAvi(shortChunk), "frame 1 has 5 bytes"},
        {BuildAvi(openDml), "the OpenDML index 'indx' at byte"},
        {notAvi, "not an AVI file"},
        {noRows, "frames of 4 x 0 pixels at 24 bits cannot be read"},
        {std::vector<uint8_t>(good.begin(), good.begin() + 6), "not an AVI file"},
    };
    for (const Case& c : cases) {
        AviLayout layout;
        std::string problem;
        EXPECT_FALSE(Check(c.file, &layout, &problem)) << c.words;
        EXPECT_NE(problem.find(c.words), std::string::npos) << "got: " << problem;
    }
    // Without an index the frame list is walked, and pxhost says so.
    AviLayout layout;
    std::string problem;
    // A missing index is no fault, unlike one that is too short: the three frames are still found,
    // and the note gives the caller something to tell the user.
    ASSERT_TRUE(Check(BuildAvi(noIndex), &layout, &problem)) << problem;
    EXPECT_EQ(layout.frameCount, 3u);
    EXPECT_NE(layout.note.find("no index (idx1)"), std::string::npos) << layout.note;
}

// --- raw frames ------------------------------------------------------------------

TEST(PxhostRaw, RowsFromTheTopWithoutPaddingBothWays) {
    DibSpec spec;
    spec.width = 5;  // stride 16: one filler byte
    spec.height = 3;
    std::vector<uint8_t> dib = MakeDib(spec);
    // Raw frames have no filler, so 5 x 3 pixels take 45 bytes where the rows of the DIB take 48.
    // The rows start at 40 because a 24-bit DIB made this way has no table.
    std::vector<uint8_t> raw(RawFrameBytes(5, 3));
    RawFromDibRows(dib.data() + 40, 5, 3, raw.data());
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            const uint8_t* p = &raw[(y * 5 + x) * 3];
            // The bytes of a raw pixel are blue, green, red, as in a 24-bit DIB, while GetPixel
            // returns red in bits 16 to 23. Shifting the three bytes into place makes the two
            // comparable.
            EXPECT_EQ(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16), GetPixel(dib.data(), x, y));
        }
    // Filled with 0xEE so that a byte the conversion leaves out stays visible. The function writes
    // rows only, so the header is copied in by hand for the comparison of the whole DIB.
    std::vector<uint8_t> back(dib.size(), 0xEE);
    memcpy(back.data(), dib.data(), 40);
    DibRowsFromRaw(raw.data(), 5, 3, back.data() + 40);
    EXPECT_EQ(back, dib);  // filler bytes 0, as MakeDib leaves them
}

// --- the copy AddFrame makes --------------------------------------------------

TEST(PxhostStreamCopy, CopiesEveryByteAtAnyAlignmentAndSize) {
    // Around the size where the streaming copy starts, with destinations
    // at every offset from a 16-byte boundary; the bytes around the copy
    // stay as they were.
    const size_t sizes[] = {0, 1, 63, 64, 65, (1u << 20) - 1, 1u << 20, (1u << 20) + 77, 3u << 20};
    // Both buffers are larger than the largest copy. The copy starts at most 31 bytes into the
    // target, which leaves 65 bytes or more behind it to show writing past the end.
    std::vector<uint8_t> source((3u << 20) + 64), target((3u << 20) + 96);
    // As 131 is odd, the pattern runs through all 256 values before it repeats. A copy that is
    // shifted by a few bytes therefore differs at each place.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 131 + 7);
    for (size_t bytes : sizes) {
        for (size_t offset : {0, 1, 5, 15}) {
            // Filled again for each copy, or the bytes of the one before could hide that the
            // present one wrote too little.
            std::fill(target.begin(), target.end(), 0xEE);
            StreamCopy(target.data() + 16 + offset, source.data() + 3, bytes);
            for (size_t i = 0; i < target.size(); ++i) {
                bool inside = i >= 16 + offset && i < 16 + offset + bytes;
                // Byte i of the target comes from source[3 + i - 16 - offset]: at offset 5 the
                // first byte copied is target[21], and it must equal source[3]. The index is
                // worked out only inside the copied range, where it cannot fall below 3.
                uint8_t expected = inside ? source[3 + i - 16 - offset] : 0xEE;
                ASSERT_EQ(target[i], expected) << bytes << " bytes at offset " << offset << ": byte " << i;
            }
        }
    }
}

}  // namespace
