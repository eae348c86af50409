// What must hold after every EffectMovie call, and the failure sweep:
// run a scenario once to count the calls of every point that can fail,
// then once more for each of those calls with just that call failing, and
// check each run against the course. Windows build only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "memory_host.h"

// Our own spelling of a text, turned into the code page 932 bytes that the
// plug-ins pass to MessageBoxA.
std::string Cp932(const char* utf8);
// And back, for readable failure messages.
std::string Utf8From932(const std::string& cp932);

// The rules of every run, from the host's record: CloseMovie exactly once
// for each movie created and never otherwise, after its last AddFrame; no
// AddFrame after a failed call or a stop; every GlobalAlloc block freed
// once, after CloseMovie; frames the host gave not written; frames handed
// over fitting their blocks; every message box titled `shortName` with the
// style MB_ICONEXCLAMATION. Returns "" when all hold, else the broken
// rules, one per line.
std::string CheckCourseRules(const char* shortName);

struct SweepExpectation {
    int result = 0;          // EffectMovie's answer
    std::string text;        // the one message shown (UTF-8); "" = none
    HWND owner = nullptr;    // its owner, when checked
    bool checkOwner = false;
    bool ownerIsDialog = false;  // the owner is the run's dialog window instead
};

struct SweepScenario {
    const char* shortName = "";
    std::function<void()> setUp;  // after ResetHost: movies, frames, script
    std::function<int()> run;     // calls EffectMovie, answers its result
    // Overrides the standard expectation of a failure of call k of the
    // point; answers false to keep the standard one.
    std::function<bool(HostPoint point, int call, SweepExpectation* expected)> expect;
    HWND owner = nullptr;         // the standard owner of the messages
    // For plug-ins with a dialog: the dialog window of the last run (from
    // the dialog driver), the owner of the dialog's own messages.
    std::function<HWND()> dialogWindow;
};

// The standard answer of the course to a failure of one call:
// ReportProgress and GetNewMovieName stop without a text, CloseMovie is
// not looked at, the others show their text of the course. In a dialog
// whose script ends with OK: a failed module lookup is shown to the host's
// window; SetDlgItemInt, GetDlgItem, CheckRadioButton and GetDlgCtrlID end
// the dialog with their text owned by it (a plug-in whose failed lookup is
// only reported overrides GetDlgItem); a failed EndDialog is shown, the
// dialog stays open and is cancelled when the script has run out; the
// colour dialog failing to open changes nothing.
SweepExpectation StandardExpectation(HostPoint point, int baselineResult);

struct SweepReport {
    int runs = 0;
    int baselineCalls[POINT_COUNT] = {};
    std::vector<std::string> problems;  // one per run that broke a rule
};

// The baseline run must complete (result 1) without a message; then every
// call of every point except GlobalFree and MessageBoxA is failed in turn.
SweepReport RunFailureSweep(const SweepScenario& scenario);
