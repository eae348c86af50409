// How the parameters given on the command line reach a plug-in's dialog:
// as the steps a user would take in it (type into an edit, click a button,
// step a spin, choose a combo item, answer the colour dialog, press OK).
// Named options of our plug-ins become such steps here, by a walk over the
// description each plug-in's folder gives of its dialog
// (framework/dialog_description.h); any other plug-in takes the steps
// themselves. The dialog driver (host/dialog_driver.h) carries the steps
// out inside the dialog's modal loop (dialog_fill.h). Each step remembers
// the option it came from and what the dialog accepts for it, so that a
// dialog that keeps OK disabled can be answered with the option to blame.
// Pure: builds natively as well as for Windows.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "dialog_description.h"
#include "options.h"

enum PlanStepKind {
    PLAN_TEXT,    // type `text` into edit `control`
    PLAN_CLICK,   // click button, radio button or check box `control`
    PLAN_SCROLL,  // WM_VSCROLL with `code` from scroll bar `control`, `count` times
    PLAN_SELECT,  // in combo box `control`: the item `text`, the `item`-th (from 1), or movie `movie`'s
    PLAN_COLOUR,  // click button `control`; the colour dialog it opens answers `colour`, or cancel
    PLAN_OK,
    PLAN_CANCEL,
};

struct PlanStep {
    PlanStepKind kind = PLAN_OK;
    int32_t control = 0;
    std::string text;
    int32_t item = 0;         // PLAN_SELECT by position when > 0
    int32_t movie = 0;        // PLAN_SELECT by the movie's MovieId when > 0
    int32_t code = 0;         // PLAN_SCROLL: SB_LINEUP 0, SB_LINEDOWN 1, ...
    int32_t count = 1;
    uint32_t colour = 0;      // COLORREF, red in the low byte
    bool cancelColour = false;
    int32_t source = -1;      // index into DialogPlan::sources; -1: pxhost's own OK
};

// An option (or a --dialog-step) as the user wrote it, and what the dialog
// accepts for it: the reason given when OK stays disabled after it.
struct StepSource {
    std::string spelled;      // "--frames 0", "--dialog-step text:101=5"
    std::string accepts;      // "the dialog accepts 1 to 9999999"; empty: not known
};

struct DialogPlan {
    std::vector<PlanStep> steps;
    std::vector<StepSource> sources;
    // What the dialog needs that its presets lack, for a dialog that opens
    // with OK disabled (PXPAN: a direction); empty when nothing is known.
    std::string needs;
    // Whether the user gave any dialog option or step at all.
    bool fromUser = false;
};

// One opened movie as the dialog options may name it: by the name the
// plug-in sees, by the path given to --input, or as #N, the N-th --input.
// Its MovieId is its place in the list, from 1.
struct PlanMovie {
    std::string name;
    std::string path;
};

// The input a movie option names: "#N" (the N-th --input), or a movie's
// name or path. False with what the option accepts when it names none, or
// a name that two inputs share. *id counts from 1.
bool FindPlanMovie(const std::string& value, const std::vector<PlanMovie>& movies, int32_t* id,
                   std::string* wanted);

// One step as written for --dialog-step: "text:101=5", "click:107",
// "scroll:108=up*3", "select:102=NAME", "select:102=#2", "color:106=FF8000",
// "color:106=cancel", "ok", "cancel".
bool ParseDialogStep(const std::string& text, PlanStep* step, std::string* problem);

// The steps for a run: the named options turned into steps for the plug-in
// of this short name (its file name's stem, e.g. "PXCRP"), then the
// generic steps, then OK unless a step pressed OK or Cancel. Without any
// option the plan is OK alone: the dialog's own presets. Fails with a
// reason for a named option the plug-in has no control for, or a value out
// of its form.
bool PlanDialog(const std::string& shortName, const std::vector<DialogOption>& named,
                const std::vector<std::string>& generic, const std::vector<PlanMovie>& movies, DialogPlan* plan,
                std::string* problem);

// One line of a --dialog-script file as the step it holds, "" for none:
// blanks around it and a comment are left out. A comment starts with '#'
// at the start of the line or after a blank, so that "select:102=#2"
// keeps its item number.
std::string DialogScriptLine(const std::string& line);

// The step as --dialog-step would spell it, for messages and tests.
std::string DescribeStep(const PlanStep& step);

// The description of one of our plug-ins' dialogs by the plug-in's short
// name, or null (PXINV has none; nor has another's plug-in).
const DialogDescription* FindDialogDescription(const std::string& shortName);

// Every description, in the order --help lists them.
const DialogDescription* const* DialogDescriptions(int32_t* count);

// The options pxhost gives a dialog by default (PXLAY: the first input as
// the base, the second as the overlay), added after those given, marked
// byDefault. A default naming an input that is not there is left out.
void AddDefaultOptions(const std::string& shortName, size_t movieCount, std::vector<DialogOption>* named);
