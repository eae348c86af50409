// The shared checks of a plug-in's parameter dialog, each run on the real
// dialog through the dialog driver (a DialogRun of plugin_fixture.h): the
// readings, the numbers and radio buttons written, the ways a dialog ends,
// failing calls, and the steps no user's click sends.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "plugin_fixture.h"

// The reading of a dialog with this label, its texts (items included) in
// UTF-8; an empty reading, and a failure of the test, when none was taken.
ControlReading ReadingOf(const DialogRecord& record, const std::string& label);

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
