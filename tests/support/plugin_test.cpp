/*
 * Runs a real plug-in DLL against the in-memory host and holds checks that dialog plug-ins share.
 * The fixture loads the module once and gives each test a fresh host; RunEffect calls the plug-in,
 * and the views read the host's record afterwards. The shared checks go through table cases in one
 * order: restart the host, script a failure if the case has one, run with dialog steps, then
 * compare messages, calls and created movies. The host's script and record are shared state, so a
 * case depends on the restart before it.
 */
#include "plugin_test.h"

#include <algorithm>
#include <map>

#include "import_patch.h"

const PluginModule& LoadedPlugin(const char* fileName) {
    // The map never moves its elements, so returned references and the fixture's plugin_ stay
    // valid as more plug-ins are loaded.
    static std::map<std::string, PluginModule> loaded;
    auto it = loaded.find(fileName);
    if (it == loaded.end()) {
        PluginModule plugin;
        std::string problem;
        if (!LoadPluginModule(ProgramFolder() + fileName, &plugin, &problem)) {
            ADD_FAILURE() << problem;
            static PluginModule none;
            return none;
        }
        // Watching starts once, at the load; later calls find the module in the map and skip it.
        WatchPluginCalls(plugin.module);
        it = loaded.emplace(fileName, plugin).first;
    }
    return it->second;
}

void PluginFixture::SetUp() {
    plugin_ = &LoadedPlugin(fileName_);
    Restart();
}

void PluginFixture::TearDown() {
    // This has to precede ResetHost, which starts the host afresh.
    EXPECT_COURSE_RULES(shortName_);
    ResetHost();
}

void PluginFixture::Restart() {
    ResetHost();
    movie_ = AddMovie("source");
}

void PluginFixture::SetRange(int32_t first, int32_t last) {
    Movie(movie_).info.flags |= MIF_RANGE;
    Movie(movie_).info.firstFrame = first;
    Movie(movie_).info.lastFrame = last;
}

HWND OwnerWindow() {
    static HWND owner = CreateWindowExA(0, "STATIC", "test host", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240,
                                        nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    return owner;
}

int RunEffect(const PluginModule& plugin, MovieId movie) {
    // An empty module from a failed load ends here as a test failure instead of a call through a
    // null pointer.
    if (!plugin.EffectMovie) {
        ADD_FAILURE() << "no plug-in loaded";
        return -1;
    }
    return plugin.EffectMovie(OwnerWindow(), movie, Services());
}

int RunEffectWithDialog(const PluginModule& plugin, MovieId movie, const std::vector<DialogStep>& steps,
                        DialogRecord* dialog) {
    StartDialogDriver(steps, plugin.module);
    int result = RunEffect(plugin, movie);
    // The driver is stopped after every run, also when the caller does not want the record.
    DialogRecord record = StopDialogDriver();
    if (dialog) *dialog = record;
    return result;
}

std::string CopyPluginFile(const char* fileName, const char* copyName) {
    std::string from = ProgramFolder() + fileName, to = ProgramFolder() + copyName;
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) {
        ADD_FAILURE() << "cannot copy " << from << " to " << to;
        return std::string();
    }
    return to;
}

std::vector<std::string> MessageTexts() {
    std::vector<std::string> texts;
    for (const HostEvent& e : Messages()) texts.push_back(Utf8From932(e.text));
    return texts;
}

std::vector<int32_t> FetchedFrames() {
    std::vector<int32_t> frames;
    for (const HostEvent& e : EventsOf(POINT_GET_FRAME)) frames.push_back(e.args[1]);
    return frames;
}

std::vector<int32_t> ProgressCalls() {
    std::vector<int32_t> percents;
    for (const HostEvent& e : EventsOf(POINT_REPORT_PROGRESS)) percents.push_back(e.args[0]);
    return percents;
}

// With an empty leaveOut the whole record is returned; a point that is listed is dropped wherever
// it occurs.
std::vector<HostPoint> CallSequence(std::vector<HostPoint> leaveOut) {
    std::vector<HostPoint> points;
    for (const HostEvent& e : Events()) {
        bool skip = false;
        for (HostPoint p : leaveOut) skip |= p == e.point;
        if (!skip) points.push_back(e.point);
    }
    return points;
}

void ExpectOneMessage(const char* utf8Text, HWND owner) {
    std::vector<HostEvent> messages = Messages();
    // Stops here unless there is one message, as the lines below read messages[0].
    ASSERT_EQ(messages.size(), 1u) << "messages shown: " << testing::PrintToString(MessageTexts());
    EXPECT_EQ(Utf8From932(messages[0].text), utf8Text);
    EXPECT_EQ(messages[0].text, Cp932(utf8Text));
    EXPECT_EQ(messages[0].pointer, reinterpret_cast<uintptr_t>(owner)) << "owner window";
}

DibSpec ReferenceFrameSpec() {
    DibSpec spec;
    spec.width = 8;
    spec.height = 6;
    return spec;
}

// Each row departs from the 8 x 6, 24-bit reference in one property, so a refusal can be traced to
// it. The 7-pixel row takes 21 bytes, padded to 24, the same as 8 pixels: the byte count alone
// cannot tell "narrower" from the reference, only the width in the header can.
std::vector<UnlikeFrame> FramesUnlikeTheReference() {
    const char* const size = "映像のｲﾒｰｼﾞを取得できません";
    const char* const depth = "色数が不正です";
    struct { const char* what; int32_t width, height; uint16_t bits; const char* text; } table[] = {
        {"narrower", 7, 6, 24, size}, {"lower", 8, 5, 24, size},   {"wider", 9, 6, 24, size},
        {"higher", 8, 7, 24, size},   {"8-bit", 8, 6, 8, depth},   {"16-bit", 8, 6, 16, depth},
        {"32-bit", 8, 6, 32, depth},  {"width 0", 0, 6, 24, size}, {"height -1", 8, -1, 24, size},
    };
    std::vector<UnlikeFrame> frames;
    for (const auto& row : table) {
        DibSpec spec = ReferenceFrameSpec();
        spec.width = row.width, spec.height = row.height, spec.bitCount = row.bits;
        frames.push_back({row.what, spec, row.text});
    }
    return frames;
}

std::vector<std::string> ImportedFunctions(const PluginModule& plugin, const char* dll) {
    std::vector<std::string> names;
    ForEachImportedFunction(plugin.module, dll,
                            [](const char* name, void* context) {
                                static_cast<std::vector<std::string>*>(context)->push_back(name);
                            },
                            &names);
    std::sort(names.begin(), names.end());
    return names;
}

ControlReading ReadingOf(const DialogRecord& record, const std::string& label) {
    const ControlReading* r = record.Reading(label);
    if (r == nullptr) {
        ADD_FAILURE() << "no reading " << label;
        return ControlReading();
    }
    // The text is converted in a copy, leaving the record as the driver made it.
    ControlReading copy = *r;
    copy.text = Utf8From932(copy.text);
    return copy;
}

void ExpectNothingBuilt() {
    EXPECT_EQ(CallCount(POINT_GLOBAL_ALLOC), 0);
    EXPECT_EQ(CallCount(POINT_GET_NEW_MOVIE_NAME), 0);
    EXPECT_TRUE(Created().empty());
}

void ExpectDialogEndedWith(const DialogRecord& record, const char* utf8Text) {
    ExpectOneMessage(utf8Text, record.dialog);
    EXPECT_EQ(record.dialogs.size(), 1u);
    EXPECT_FALSE(record.ranOut) << "the driver had to cancel the dialog";
    // Lookups and number writes are left out because they may fall between or after the two calls
    // that matter: the message box, then EndDialog.
    std::vector<HostPoint> tail = CallSequence({POINT_GET_DLG_ITEM, POINT_SET_DLG_ITEM_INT});
    // Without two entries, the index size() - 2 below would wrap around.
    ASSERT_GE(tail.size(), 2u);
    EXPECT_EQ(tail.back(), POINT_END_DIALOG);
    EXPECT_EQ(tail[tail.size() - 2], POINT_MESSAGE_BOX);
    EXPECT_EQ(EventsOf(POINT_END_DIALOG).back().args[0], IDCANCEL);
}

// A nullSlot of 0 means that no slot is emptied, so the first case differs by its size alone: 35
// is one byte short of the 36 used by the others.
void ExpectServicesCheckedFirst(const std::function<void()>& restart, const std::function<int()>& run) {
    struct Case { const char* what; uint32_t size; int nullSlot; } cases[] = {
        {"size 35", 35, 0}, {"no GetMovieInfo", 36, 2}, {"no GetNewMovieName", 36, 3}, {"no CreateMovie", 36, 4},
        {"no CloseMovie", 36, 5}, {"no GetFrame", 36, 6}, {"no AddFrame", 36, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        // The script is set after restart, so that a reset of the host cannot undo it.
        Script().servicesSize = c.size;
        if (c.nullSlot) Script().nullSlot[c.nullSlot] = true;
        EXPECT_EQ(run(), 0);
        ExpectOneMessage("ﾌﾟﾗｸﾞｲﾝを実行できません");
        // With the message box left out nothing may remain, which shows that the plug-in made no
        // other recorded call.
        EXPECT_EQ(CallSequence({POINT_MESSAGE_BOX}), std::vector<HostPoint>());
    }
}

void ExpectEveryWayOutButOkBuildsNothing(const DialogRun& d) {
    struct Case { const char* what; DialogStep step; } cases[] = {
        {"cancel button", PressCancel()},
        {"Escape", PressEscape()},
        {"close box", PressCloseBox()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.restart();
        // The change is made first, so each way out has an edited value to discard.
        EXPECT_EQ(d.run({d.change, c.step}), 0);
        EXPECT_TRUE(Messages().empty());
        EXPECT_FALSE(d.record().ranOut) << "the dialog did not end itself";
        ExpectNothingBuilt();
        std::vector<HostEvent> ends = EventsOf(POINT_END_DIALOG);
        // A failure here returns from the whole function, so the remaining ways out are not tried.
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].args[0], IDCANCEL);
        EXPECT_COURSE_RULES(d.shortName);
    }
}

// The first EndDialog is made to fail, and the second press decides the result: OK then Cancel
// gives 0 and no movie, Cancel then OK gives 1 and one movie. The reading between the presses
// shows that the edit is still visible.
void ExpectAFailedEndDialogLeavesTheDialogOpen(const DialogRun& d) {
    struct Case { const char* what; DialogStep first; DialogStep then; int result; } cases[] = {
        {"OK, then OK again", PressOk(), PressOk(), 1},
        {"Cancel, then OK", PressCancel(), PressOk(), 1},
        {"OK, then Cancel", PressOk(), PressCancel(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.restart();
        Script().failAt[POINT_END_DIALOG] = 1;
        EXPECT_EQ(d.run({d.change, c.first, Read(d.changedEdit, "still open"), c.then}), c.result);
        DialogRecord record = d.record();
        ExpectOneMessage("ﾀﾞｲｱﾛｸﾞﾎﾞｯｸｽを破棄できません", record.dialog);
        EXPECT_TRUE(ReadingOf(record, "still open").visible);
        EXPECT_FALSE(record.ranOut);
        // One call that failed and one that closed the dialog.
        EXPECT_EQ(CallCount(POINT_END_DIALOG), 2);
        EXPECT_EQ(Created().size(), c.result == 1 ? 1u : 0u);
        EXPECT_COURSE_RULES(d.shortName);
    }
}

void ExpectAMissingModuleIsReportedToTheHostWindow(const DialogRun& d) {
    d.restart();
    Script().failAt[POINT_GET_MODULE_HANDLE] = 1;
    EXPECT_EQ(d.run({PressOk()}), 0);
    // The owner is the host's window because no dialog exists yet when the module lookup fails.
    ExpectOneMessage("ﾓｼﾞｭｰﾙのﾊﾝﾄﾞﾙを取得できません", OwnerWindow());
    std::vector<HostEvent> lookups = EventsOf(POINT_GET_MODULE_HANDLE);
    ASSERT_EQ(lookups.size(), 1u);
    // The lookup must use the plug-in's own file name.
    EXPECT_EQ(lookups[0].text, d.fileName);
    EXPECT_TRUE(d.record().dialogs.empty());
    ExpectNothingBuilt();
}
