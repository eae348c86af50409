// What every Windows test of a plug-in starts from: the real DLL loaded
// once from the build's bin folder with its calls watched, a real owner
// window, the fixtures, readable views of the host's record and the checks
// every run ends with. The shared checks of a dialog plug-in are in
// dialog_checks.h, the frames and runs the effects share in frame_cases.h.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api_watch.h"
#include "dialog_driver.h"
#include "memory_host.h"
#include "plugin_module.h"
#include "run_checks.h"
#include "test_plugins.h"
#include "test_frames.h"

// The plug-in file given to the test program (test_plugins.h), loaded once
// for the program under its own name. A missing or broken file fails the
// test at once.
const PluginModule& LoadedPlugin(const char* fileName);

// A hidden top-level window made once, the owner the tests pass to
// EffectMovie.
HWND OwnerWindow();

// EffectMovie with the owner window and the host's services.
int RunEffect(const PluginModule& plugin, MovieId movie);

// RunEffect with the dialog driver playing `steps` in the plug-in's dialog;
// the driver's record goes to *dialog when given.
int RunEffectWithDialog(const PluginModule& plugin, MovieId movie, const std::vector<DialogStep>& steps,
                        DialogRecord* dialog = nullptr);

// A copy of the plug-in file beside the test program, under another name;
// answers its path (empty after a failure of the test).
std::string CopyPluginFile(const char* fileName, const char* copyName);

// The texts of the message boxes shown, in UTF-8.
std::vector<std::string> MessageTexts();

// The frame numbers fetched with GetFrame, in order.
std::vector<int32_t> FetchedFrames();

// The percents passed to ReportProgress, in order.
std::vector<int32_t> ProgressCalls();

// The points of the record, in order, leaving out those given.
std::vector<HostPoint> CallSequence(std::vector<HostPoint> leaveOut = {});

// Fails the test with the broken rules of the course, if any.
#define EXPECT_COURSE_RULES(shortName) EXPECT_EQ(CheckCourseRules(shortName), "")

// A dialog plug-in for the shared checks of a dialog plug-in (dialog_checks.h): setUp fills the host
// afresh (after ResetHost), run calls EffectMovie with the dialog driver
// playing `steps` and keeps the dialog's record.
struct DialogRun {
    const char* shortName;
    std::function<void()> setUp;
    std::function<int(const std::vector<DialogStep>& steps, DialogRecord* record)> run;
};

// The fixture of a plug-in's tests: the plug-in loaded, a fresh host with
// one movie "source" (no frames yet), and the rules of the course checked
// after every test.
class PluginFixture : public testing::Test {
protected:
    PluginFixture(const char* fileName, const char* shortName) : fileName_(fileName), shortName_(shortName) {}
    void SetUp() override;
    void TearDown() override;
    // Starts afresh within a test, for a table of cases: as after SetUp.
    virtual void Restart();
    // MIF_RANGE with firstFrame and lastFrame on the movie.
    void SetRange(int32_t first, int32_t last);
    // This plug-in for the shared dialog checks: a fresh host with the
    // movie "source", then `makeMovies`; EffectMovie on that movie.
    DialogRun RunOn(std::function<void()> makeMovies);

    const char* const fileName_;
    const char* const shortName_;
    const PluginModule* plugin_ = nullptr;
    MovieId movie_ = 0;
};

// A spin step: `typed` typed into an edit, then `code` sent from its
// scroll bar, after which the edit shows `result`.
struct SpinStep {
    const char* typed;
    int32_t code;
    const char* result;
};

// The fixture of a dialog plug-in's tests: as PluginFixture, then the
// movies of MakeMovie after SetUp and every Restart, and the dialog
// driver's record of the last Run.
class DialogPluginFixture : public PluginFixture {
protected:
    DialogPluginFixture(const char* fileName, const char* shortName) : PluginFixture(fileName, shortName) {}
    void Restart() override;
    // Sets up the host the tests start from, after the movie "source" is
    // added: nothing more here.
    virtual void MakeMovie() {}
    // EffectMovie on movie_ with the dialog driver playing `steps`.
    int Run(const std::vector<DialogStep>& steps);
    // The last run's reading with this label, as ReadingOf.
    ControlReading Reading(const std::string& label);
    // The frame count that reached CreateMovie, or -1.
    int32_t CreatedFrameCount();
    // This plug-in for the shared dialog checks, on the host of MakeMovie.
    DialogRun Plugin();
    // Plays every spin step in one opening of the dialog, then cancels it:
    // the edit shows each step's result, and, with okStaysEnabled, OK is
    // enabled after each.
    void ExpectSpinSteps(int32_t edit, int32_t bar, const std::vector<SpinStep>& steps, bool okStaysEnabled);

    DialogRecord dialog_;
};

// The functions the plug-in imports by name from one DLL, sorted.
std::vector<std::string> ImportedFunctions(const PluginModule& plugin, const char* dll);

// Fails the test unless exactly this one message was shown, owned by the owner window.
void ExpectOneMessage(const char* utf8Text, HWND owner = OwnerWindow());

// Nothing was built after the dialog: no name asked for, no buffer, no
// movie.
void ExpectNothingBuilt();

// RunFailureSweep, each rule a run broke failing the test.
SweepReport ExpectCleanSweep(const SweepScenario& scenario);
