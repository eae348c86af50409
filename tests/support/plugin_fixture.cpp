/*
 * Runs a real plug-in DLL against the in-memory host and turns what the host recorded into values
 * a test can compare. SetUp loads the module and calls Restart, which gives a fresh host and sets
 * movie_; a run then goes through RunEffect, with the dialog driver around it when steps are to be
 * played. The views and checks read the host's shared record, so they belong after the run and
 * before the next ResetHost.
 */
#include "plugin_fixture.h"

#include <algorithm>
#include <map>

#include "dialog_checks.h"
#include "import_patch.h"

const PluginModule& LoadedPlugin(const char* fileName) {
    // Elements of a std::map keep their address when others are added, so the pointer a fixture
    // holds in plugin_ stays valid.
    static std::map<std::string, PluginModule> loaded;
    auto it = loaded.find(fileName);
    if (it == loaded.end()) {
        PluginModule plugin;
        std::string problem;
        if (!LoadPluginModule(PluginFile(fileName), &plugin, &problem)) {
            // A failed load is not stored: the next call tries again and fails its own test too.
            ADD_FAILURE() << problem;
            static PluginModule none;
            return none;
        }
        WatchPluginCalls(plugin.module);
        it = loaded.emplace(fileName, plugin).first;
    }
    return it->second;
}

void PluginFixture::SetUp() {
    plugin_ = &LoadedPlugin(fileName_);
    // Restart is virtual, so for a DialogPluginFixture this also runs MakeMovie.
    Restart();
}

void PluginFixture::TearDown() {
    // The rules are checked before ResetHost, while the host still holds the run.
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

// Both functions capture this, so the DialogRun must not outlive the fixture. The first does not
// reset the host; its caller does that beforehand. It stores the new id in movie_, which the
// second reads only when it is called.
DialogRun PluginFixture::RunOn(std::function<void()> makeMovies) {
    return {shortName_,
            [this, makeMovies] {
                movie_ = AddMovie("source");
                makeMovies();
            },
            [this](const std::vector<DialogStep>& steps, DialogRecord* record) {
                return RunEffectWithDialog(*plugin_, movie_, steps, record);
            }};
}

void DialogPluginFixture::Restart() {
    // The base comes first because MakeMovie may use movie_.
    PluginFixture::Restart();
    MakeMovie();
}

int DialogPluginFixture::Run(const std::vector<DialogStep>& steps) {
    return RunEffectWithDialog(*plugin_, movie_, steps, &dialog_);
}

ControlReading DialogPluginFixture::Reading(const std::string& label) { return ReadingOf(dialog_, label); }

int32_t DialogPluginFixture::CreatedFrameCount() { return Created().empty() ? -1 : Created()[0].frameCount; }

DialogRun DialogPluginFixture::Plugin() {
    return RunOn([this] { MakeMovie(); });
}

// Each spin step becomes four dialog steps, so two of them make eight and a final Cancel. The
// readings are labelled "0" and "ok 0", "1" and "ok 1", and so on, and are compared only after the
// dialog has closed.
void DialogPluginFixture::ExpectSpinSteps(int32_t edit, int32_t bar, const std::vector<SpinStep>& steps,
                                          bool okStaysEnabled) {
    std::vector<DialogStep> played;
    for (size_t n = 0; n < steps.size(); ++n) {
        std::string label = std::to_string(n);
        played.insert(played.end(), {TypeText(edit, steps[n].typed), Scroll(bar, steps[n].code), Read(edit, label),
                                     Read(IDOK, "ok " + label)});
    }
    played.push_back(PressCancel());
    EXPECT_EQ(Run(played), 0);
    for (size_t n = 0; n < steps.size(); ++n) {
        std::string label = std::to_string(n);
        SCOPED_TRACE("\"" + std::string(steps[n].typed) + "\" and code " + std::to_string(steps[n].code));
        EXPECT_EQ(Reading(label).text, steps[n].result);
        if (okStaysEnabled) {
            EXPECT_TRUE(Reading("ok " + label).enabled);
        }
    }
}

HWND OwnerWindow() {
    static HWND owner = CreateWindowExA(0, "STATIC", "test host", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240,
                                        nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    return owner;
}

int RunEffect(const PluginModule& plugin, MovieId movie) {
    // The null check covers the empty module of a failed load; -1 stands apart from the 0 of a
    // cancelled run.
    if (!plugin.EffectMovie) {
        ADD_FAILURE() << "no plug-in loaded";
        return -1;
    }
    return plugin.EffectMovie(OwnerWindow(), movie, Services());
}

int RunEffectWithDialog(const PluginModule& plugin, MovieId movie, const std::vector<DialogStep>& steps,
                        DialogRecord* dialog) {
    // The driver has to be started first, since the steps are played while EffectMovie is still
    // running.
    StartDialogDriver(steps, plugin.module, QueueScriptedColourAnswer);
    int result = RunEffect(plugin, movie);
    DialogRecord record = StopDialogDriver();
    if (dialog) *dialog = record;
    return result;
}

std::string CopyPluginFile(const char* fileName, const char* copyName) {
    // The copy goes beside the test program, where its name is its own.
    std::string from = PluginFile(fileName), to = ProgramFolder() + copyName;
    // FALSE lets the copy replace one left by an earlier run.
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) {
        ADD_FAILURE() << "cannot copy " << from << " to " << to;
        return std::string();
    }
    AddPluginFile(to);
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

std::vector<HostPoint> CallSequence(std::vector<HostPoint> leaveOut) {
    std::vector<HostPoint> points;
    for (const HostEvent& e : Events()) {
        bool skip = false;
        for (HostPoint p : leaveOut) skip |= p == e.point;
        if (!skip) points.push_back(e.point);
    }
    return points;
}

// ASSERT_EQ leaves only this function, which keeps messages[0] from being read when there is none;
// the calling test goes on. The text is compared in UTF-8, and again as the code page 932 bytes
// the plug-in passed.
void ExpectOneMessage(const char* utf8Text, HWND owner) {
    std::vector<HostEvent> messages = Messages();
    ASSERT_EQ(messages.size(), 1u) << "messages shown: " << testing::PrintToString(MessageTexts());
    EXPECT_EQ(Utf8From932(messages[0].text), utf8Text);
    EXPECT_EQ(messages[0].text, Cp932(utf8Text));
    EXPECT_EQ(messages[0].pointer, reinterpret_cast<uintptr_t>(owner)) << "owner window";
}

std::vector<std::string> ImportedFunctions(const PluginModule& plugin, const char* dll) {
    std::vector<std::string> names;
    // The callback captures nothing and gets the vector through its context pointer.
    ForEachImportedFunction(plugin.module, dll,
                            [](const char* name, void* context) {
                                static_cast<std::vector<std::string>*>(context)->push_back(name);
                            },
                            &names);
    std::sort(names.begin(), names.end());
    return names;
}

void ExpectNothingBuilt() {
    EXPECT_EQ(CallCount(POINT_GET_NEW_MOVIE_NAME), 0);
    EXPECT_EQ(CallCount(POINT_GLOBAL_ALLOC), 0);
    EXPECT_TRUE(Created().empty());
}

SweepReport ExpectCleanSweep(const SweepScenario& scenario) {
    SweepReport report = RunFailureSweep(scenario);
    for (const std::string& p : report.problems) ADD_FAILURE() << p;
    return report;
}
