// How the parameters given on the command line reach a plug-in's dialog:
// as the steps a user would take in it (type into an edit, click a button,
// step a spin, choose a combo item, answer the colour dialog, press OK).
// Named options of our six plug-ins become such steps here, using the
// control identifiers of their dialogs; any other plug-in takes the steps
// themselves. The dialog driver carries the steps out inside the dialog's
// modal loop. Pure: builds natively as well as for Windows.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "options.h"

enum DialogStepKind {
    STEP_TEXT,    // type `text` into edit `control`
    STEP_CLICK,   // click button, radio button or check box `control`
    STEP_SCROLL,  // WM_VSCROLL with `code` from scroll bar `control`, `count` times
    STEP_SELECT,  // choose item `text` (or item number `index`, from 1) of combo box `control`
    STEP_COLOUR,  // the answer of the next colour dialog: `colour`, or cancel
    STEP_OK,
    STEP_CANCEL,
};

struct DialogStep {
    DialogStepKind kind = STEP_OK;
    int32_t control = 0;
    std::string text;
    int32_t index = 0;        // STEP_SELECT by position when > 0
    int32_t code = 0;         // STEP_SCROLL: SB_LINEUP 0, SB_LINEDOWN 1, ...
    int32_t count = 1;
    uint32_t colour = 0;      // COLORREF, red in the low byte
    bool cancelColour = false;
};

// One step as written for --dialog-step: "text:101=5", "click:107",
// "scroll:108=up*3", "select:102=#2", "color:FF8000", "ok".
bool ParseDialogStep(const std::string& text, DialogStep* step, std::string* problem);

// The steps for a run: the named options turned into steps for the plug-in
// of this short name (its file name's stem, e.g. "PXCRP"), then the
// generic steps, then OK unless a step pressed OK or Cancel. Fails with a
// reason for a named option the plug-in has no control for, or a value out
// of its form. No steps at all leaves `steps` empty.
bool PlanDialog(const std::string& shortName, const std::vector<DialogOption>& named,
                const std::vector<std::string>& generic, std::vector<DialogStep>* steps,
                std::string* problem);

// The step as --dialog-step would spell it, for messages.
std::string DescribeStep(const DialogStep& step);
