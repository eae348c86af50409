// A plug-in's dialog filled from the command line: the plan's steps played
// in the real dialog by the dialog driver (host/dialog_driver.h), as a
// user would take them, then OK. The dialog is created by the plug-in's
// own call; this only stands between that call and Windows. Afterwards
// the driver's record tells whether the dialog took every step: a control
// that could not be used, an edit that did not take the whole text typed
// into it, or an OK button that stayed disabled all stop the run, with the
// option to blame and what the dialog accepts for it. Windows build only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "dialog_plan.h"

struct DialogFill {
    // What the plug-in's call answers: IDOK only when the dialog took every
    // step and closed with OK; IDCANCEL when it did not take them.
    INT_PTR answer = IDCANCEL;
    bool refused = false;      // `problem` names the step and why
    bool cancelled = false;    // a cancel step of the user's closed it
    bool notCreated = false;   // DialogBoxParamA could not create it
    DWORD error = 0;           // then: its last error
    std::string problem;       // ANSI, one line without the program's prefix
};

// Runs `showDialog` (the plug-in's own call of DialogBoxParamA or a
// sibling, for a dialog of `module`) with the plan played in the dialog.
DialogFill FillDialog(HINSTANCE module, const std::function<INT_PTR()>& showDialog, const DialogPlan& plan);
