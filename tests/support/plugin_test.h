// What every Windows test of a plug-in needs: the real DLL loaded once from
// the build's bin folder with its calls watched, a real owner window, and
// readable views of the host's record.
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
#include "test_frames.h"

// The plug-in file beside the test program, loaded once for the program
// under its own name. A missing or broken file fails the test at once.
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

// The fixture of a plug-in's tests: the plug-in loaded, a fresh host with
// one movie "source" (no frames yet), and the rules of the course checked
// after every test.
class PluginFixture : public testing::Test {
protected:
    PluginFixture(const char* fileName, const char* shortName) : fileName_(fileName), shortName_(shortName) {}
    void SetUp() override;
    void TearDown() override;
    // Starts afresh within a test, for a table of cases: as after SetUp.
    void Restart();
    // MIF_RANGE with firstFrame and lastFrame on the movie.
    void SetRange(int32_t first, int32_t last);

    const char* const fileName_;
    const char* const shortName_;
    const PluginModule* plugin_ = nullptr;
    MovieId movie_ = 0;
};

// The functions the plug-in imports by name from one DLL, sorted.
std::vector<std::string> ImportedFunctions(const PluginModule& plugin, const char* dll);

// Frames unlike an 8 x 6 24-bit reference frame, in size or depth, each
// with the text of the course that refuses it ("a frame image cannot be
// had" for a size, "the number of colours is wrong" for a depth), for
// effects that take later frames to be like the first.
struct UnlikeFrame {
    const char* what;
    DibSpec spec;
    const char* text;  // UTF-8
};
DibSpec ReferenceFrameSpec();  // 8 x 6, 24 bits
std::vector<UnlikeFrame> FramesUnlikeTheReference();

// Fails the test unless exactly this one message was shown, owned by the owner window.
void ExpectOneMessage(const char* utf8Text, HWND owner = OwnerWindow());

// A reading the dialog driver took, its text in UTF-8; fails the test when
// no reading has that label.
ControlReading ReadingOf(const DialogRecord& record, const std::string& label);

// Nothing was built after the dialog: no buffer, no new name, no movie.
void ExpectNothingBuilt();

// The dialog ended itself as a cancel right after showing this one text
// (UTF-8), owned by it: the run's only message, then EndDialog with
// IDCANCEL as the last call but lookups and number writes, without the
// driver having to cancel it.
void ExpectDialogEndedWith(const DialogRecord& record, const char* utf8Text);

// The services check comes before any call: a table of size 35, or one
// without a slot the course needs, shows "ﾌﾟﾗｸﾞｲﾝを実行できません" and nothing
// else. `restart` makes the host and the movie afresh, `run` runs the
// effect once.
void ExpectServicesCheckedFirst(const std::function<void()>& restart, const std::function<int()>& run);

// What every parameter dialog owes the course, for one plug-in's tests:
// how to start afresh and run the effect with the driver playing steps,
// and a step that changes a number of the dialog (`changedEdit`) without
// making OK unusable.
struct DialogRun {
    const char* shortName = "";
    const char* fileName = "";                               // "PXGLD.PXE"
    std::function<void()> restart;                           // host and movie afresh
    std::function<int(const std::vector<DialogStep>&)> run;  // EffectMovie, the driver playing the steps
    std::function<DialogRecord()> record;                    // the driver's record of the last run
    DialogStep change;
    int32_t changedEdit = 0;
};

// The cancel button, Escape and the close box each end the dialog with
// one EndDialog(IDCANCEL) and the run with 0, without a text or a movie.
void ExpectEveryWayOutButOkBuildsNothing(const DialogRun& d);

// A failed EndDialog after OK or Cancel is only reported, owned by the
// dialog, which stays open and takes the next press.
void ExpectAFailedEndDialogLeavesTheDialogOpen(const DialogRun& d);

// A module that cannot be found by the plug-in's file name is reported to
// the host's window; no dialog opens.
void ExpectAMissingModuleIsReportedToTheHostWindow(const DialogRun& d);
