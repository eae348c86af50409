// The plug-in's own calls of Windows that pxhost answers itself: its
// message boxes become lines on standard error, and its dialog is either
// shown to the user or, in a batch run, filled from the command line
// (dialog_fill.h), where the colour dialogs it opens are answered from the
// command line too. Only the plug-in module's imports are redirected
// (host/import_patch.h). Windows build only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "dialog_plan.h"
#include "options.h"

struct PluginCallsOutcome {
    int messages = 0;          // message boxes shown as lines
    int dialogs = 0;           // dialogs the plug-in opened
    bool dialogRefused = false;   // the dialog did not take the parameters given
    bool dialogCancelled = false;
    bool dialogNotCreated = false;
};

// Redirects the plug-in module's message boxes (MessageBoxA, W, ExA,
// ExW), its modal dialogs (DialogBoxParamA, W, DialogBoxIndirectParamA, W)
// and, in a batch run, ChooseColorA. `show` lets its dialog appear to the
// user; otherwise the plan is carried out in it. `title` names the plug-in
// in lines about its dialog.
void WatchPluginCalls(HMODULE plugin, bool show, const DialogPlan& plan, const std::string& title);
PluginCallsOutcome& PluginCalls();

// The English meaning of one of our plug-ins' texts (code page 932), or ""
// for a text of another plug-in.
const char* MeaningOf(const char* cp932Text);
