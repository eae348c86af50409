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

// A dialog plug-in for the shared checks of a dialog plug-in (below): setUp fills the host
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

// The reading of a dialog with this label, its texts (items included) in
// UTF-8; an empty reading, and a failure of the test, when none was taken.
ControlReading ReadingOf(const DialogRecord& record, const std::string& label);

// Nothing was built after the dialog: no name asked for, no buffer, no
// movie.
void ExpectNothingBuilt();

// A number written into an edit of the dialog with SetDlgItemInt.
struct WrittenNumber {
    int32_t edit;
    int32_t value;
};

// The numbers written in the last run were exactly these, in order, each
// signed and into the dialog of `record`.
void ExpectNumbersWritten(const DialogRecord& record, const std::vector<WrittenNumber>& written);

// A CheckRadioButton: the group's first and last button, and the one
// checked.
struct RadioCheck {
    int32_t first, last, checked;
};

// The radio buttons checked in the last run were exactly these, in order,
// each in the dialog of `record`.
void ExpectRadioButtonsChecked(const DialogRecord& record, const std::vector<RadioCheck>& checks);

// The dialog ended itself as a cancel right after showing this one text
// (UTF-8), owned by it: the run's only message, then EndDialog as the
// last call but lookups, number writes and the calls of `alsoAfter`,
// without the driver having to cancel it; every EndDialog with IDCANCEL.
void ExpectDialogEndedWith(const DialogRecord& record, const char* utf8Text,
                           const std::vector<HostPoint>& alsoAfter = {});

// A dialog call failing while the dialog opens or in a command: the call
// (the `call`-th of `point`; POINT_COUNT for none, when the steps alone
// make the failure) and the steps played, the text it shows (UTF-8), and
// whether the dialog had been shown by then.
struct DialogEndingFailure {
    const char* what;
    HostPoint point;
    int call;
    std::vector<DialogStep> steps;
    const char* text;
    bool shown;
};

// Each failure ends the dialog itself as a cancel right after its text
// (ExpectDialogEndedWith, with `alsoAfter`): nothing built, the course's
// rules kept.
void ExpectFailedCallsEndTheDialog(const DialogRun& plugin, const std::vector<DialogEndingFailure>& failures,
                                   const std::vector<HostPoint>& alsoAfter = {});

// A lookup of OK after a change of an edit, the `call`-th GetDlgItem.
struct OkLookupFailure {
    const char* what;
    int call;
};

// Each failed lookup is only reported, owned by the dialog: the dialog,
// after `before`, stays open with OK enabled, and OK makes the movie, which
// `expectMovie` looks at.
void ExpectFailedOkLookupsOnlyReported(const DialogRun& plugin, const std::vector<DialogStep>& before,
                                       const std::vector<OkLookupFailure>& lookups,
                                       const std::function<void()>& expectMovie);

// The failure sweep (run_checks.h) of a dialog plug-in run with these
// steps, the messages of the course owned by the owner window and the
// dialog's own by the dialog.
SweepScenario DialogSweep(const DialogRun& plugin, const std::vector<DialogStep>& steps);

// The services check comes first: a table of 35 bytes, or a null slot of
// those the course needs (EnumMovies too when `needsEnumMovies`), shows
// "ﾌﾟﾗｸﾞｲﾝを実行できません" to the owner window before any other call,
// and no dialog opens.
void ExpectServicesCheckedFirst(const DialogRun& plugin, const std::vector<DialogStep>& steps, bool needsEnumMovies);

// Cancel, Escape and the close box, each after `before`, end the dialog
// with IDCANCEL: no text, nothing built, the course's rules kept.
void ExpectEveryWayOutButOkBuildsNothing(const DialogRun& plugin, const std::vector<DialogStep>& before);

// A failed EndDialog is only reported, owned by the dialog: the dialog
// stays open and takes the next press (OK then OK and Cancel then OK make
// the movie, OK then Cancel does not). `before` leaves OK enabled.
void ExpectFailedEndDialogKeepsItOpen(const DialogRun& plugin, const std::vector<DialogStep>& before);

// A module that cannot be found by the plug-in's file name is reported to
// the owner window; no dialog opens, nothing is built.
void ExpectMissingModuleReported(const DialogRun& plugin, const std::vector<DialogStep>& steps);

// A step: a WM_COMMAND to the shown dialog as control `control` sends it,
// with notification `code` and the control's window as lParam (SendCommand
// below on ActOnDialog), for the codes a click or typing does not send.
DialogStep SendCommand(int32_t control, int32_t code);

// The dialog procedure answers TRUE for WM_COMMAND, also from controls it
// ignores, and FALSE for other messages it does not handle; asked
// directly while the dialog is shown.
void ExpectCommandsAnsweredTrueAndOthersFalse(const DialogRun& plugin);

// Notifications of the `edits` other than EN_CHANGE (focus, update, text
// limit, scrolling) are ignored: no lookup of OK, no number written.
void ExpectOnlyAChangeOfAnEditCounts(const DialogRun& plugin, const std::vector<int32_t>& edits);

// RunFailureSweep, each rule a run broke failing the test.
SweepReport ExpectCleanSweep(const SweepScenario& scenario);

// A step that hands the plug-in's dialog, while it is shown, to `act`: for
// what no user's click sends (a notification a control sends only on a
// double click, a button checked without a command).
DialogStep ActOnDialog(std::function<void(HWND dialog)> act);

// A WM_COMMAND with `code` from control `id` of the dialog, as the control
// sends it.
void SendCommand(HWND dialog, int32_t id, int code);

// What the dialog procedure itself answers to a message (TRUE for those
// it handles), read past the dialog manager.
LRESULT DialogProcAnswer(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// A width and height of a 24-bit frame too large to buffer.
struct FrameSize {
    int32_t width, height;
};

// Frame sizes whose 24-bit stride or image size, formed in 32 bits, would
// wrap to a small block, and the plainly too large 40000 x 40000.
std::vector<FrameSize> SizesTooLargeToBuffer();

// The header of a frame of `spec` that says it is width x height, without
// any pixels: a frame too large to buffer for an effect that reads only
// the header before it sizes its buffers.
std::vector<uint8_t> HeaderClaimingSize(const DibSpec& spec, int32_t width, int32_t height);

// The host stops the run at the third progress report (`steps` ask for
// three frames or more): no text, the movie closed with two frames.
void ExpectStopAtTheThirdProgressReport(const DialogRun& plugin, const std::vector<DialogStep>& steps);

// Two GMEM_FIXED buffers of `bytes` each were taken, and released in the
// order they were taken.
void ExpectTwoBuffersReleasedInOrder(int32_t bytes);

// For the effects of a frame pair: a name the host cancels (0, or less)
// ends the run quietly before any buffer is taken and before frame B is
// fetched.
void ExpectCancelledNameStopsBeforeFrameB(const DialogRun& plugin, const std::vector<DialogStep>& steps);
