/*
 * Turns a plan into the driver's flat list of steps, lets the plug-in's own call show the dialog
 * while they are played, and judges the record afterwards. ScriptOf puts readings between the
 * steps, under labels that the judging code builds again to find them. planStepOf leads from a
 * refused driver step back to its plan step and, through that step's source, to the option named
 * in the message. A refused step is reported before an edit that took too little, and either one
 * turns the answer into IDCANCEL.
 */
#include "dialog_fill.h"

#include <vector>

#include "dialog_driver.h"

namespace {

// Labels of the driver's readings: the OK button before any step and after
// the steps of each source, and each edit right after it was typed into.
const char* const kOkAtStart = "ok:start";
std::string OkAfter(int32_t source) { return "ok:" + std::to_string(source); }
std::string TypedBy(size_t planStep) { return "typed:" + std::to_string(planStep); }

// The two vectors run in parallel, and Push is what keeps them the same length.
struct Script {
    std::vector<DialogStep> steps;
    std::vector<size_t> planStepOf;  // for each driver step, the plan step it plays (or reads after)
};

void Push(Script* script, const DialogStep& step, size_t planStep) {
    script->steps.push_back(step);
    script->planStepOf.push_back(planStep);
}

Script ScriptOf(const DialogPlan& plan) {
    Script script;
    // This reading belongs to no plan step and is booked under step 0, which exists because
    // PlanDialog ends each finished plan with at least an OK or a cancel.
    Push(&script, Read(IDOK, kOkAtStart), 0);
    for (size_t i = 0; i < plan.steps.size(); ++i) {
        const PlanStep& s = plan.steps[i];
        switch (s.kind) {
        case PLAN_TEXT:
            Push(&script, TypeText(s.control, s.text), i);
            // Read straight after the typing, before a later step can change the edit.
            Push(&script, Read(s.control, TypedBy(i)), i);
            break;
        case PLAN_CLICK: Push(&script, Click(s.control), i); break;
        case PLAN_SCROLL:
            // A count of 3 becomes three driver steps, all leading back to the same plan step.
            for (int32_t k = 0; k < s.count; ++k) Push(&script, Scroll(s.control, s.code), i);
            break;
        case PLAN_SELECT:
            // A movie is found by its item data, wherever it stands in the list. An item number
            // counts from 1 in the plan and from 0 in the driver, so #3 selects index 2. The text
            // is used when neither is set.
            Push(&script,
                 s.movie > 0  ? SelectItemWithData(s.control, s.movie)
                 : s.item > 0 ? SelectItem(s.control, s.item - 1)
                              : SelectItemText(s.control, s.text),
                 i);
            break;
        case PLAN_COLOUR: {
            ColourAnswer answer;
            answer.chosen = !s.cancelColour;
            answer.colour = s.colour;
            Push(&script, ChooseColour(s.control, answer), i);
            break;
        }
        case PLAN_OK: Push(&script, PressOk(), i); break;
        case PLAN_CANCEL: Push(&script, PressCancel(), i); break;
        }
        // The steps of one source stand together, so a change of source in the next step marks the
        // end of this one.
        bool lastOfSource = i + 1 == plan.steps.size() || plan.steps[i + 1].source != s.source;
        // No reading follows OK or cancel, as these close the dialog. A negative source is the OK
        // that pxhost adds itself.
        if (s.source >= 0 && lastOfSource && s.kind != PLAN_OK && s.kind != PLAN_CANCEL)
            Push(&script, Read(IDOK, OkAfter(s.source)), i);
    }
    return script;
}

std::string Spelled(const DialogPlan& plan, const PlanStep& step) {
    return step.source >= 0 ? plan.sources[static_cast<size_t>(step.source)].spelled : std::string("OK");
}

// OK stayed disabled: the option after whose steps it was disabled for
// good is to blame; when it never was enabled, what the dialog needs.
std::string WhyOkStayedDisabled(const DialogPlan& plan, const DialogRecord& record) {
    // One below -1, so that "enabled only when the dialog opened" stays distinct and the search
    // for the culprit can start at lastEnabled + 1 = 0.
    const int32_t kNever = -2;
    const ControlReading* start = record.Reading(kOkAtStart);
    int32_t lastEnabled = start && start->enabled ? -1 : kNever;  // -1: when the dialog opened
    for (size_t s = 0; s < plan.sources.size(); ++s) {
        const ControlReading* r = record.Reading(OkAfter(static_cast<int32_t>(s)));
        if (r && r->enabled) lastEnabled = static_cast<int32_t>(s);
    }
    if (lastEnabled != kNever) {
        // If OK was enabled after source 0 and disabled after sources 1 and 2, source 1 gets the
        // blame: it is the first played after the last enabled reading.
        for (size_t s = static_cast<size_t>(lastEnabled + 1); s < plan.sources.size(); ++s) {
            if (!record.Reading(OkAfter(static_cast<int32_t>(s)))) continue;  // not played
            const StepSource& source = plan.sources[s];
            return source.spelled + ": " +
                   (source.accepts.empty() ? std::string("the dialog keeps OK disabled after it") : source.accepts) +
                   "; OK stayed disabled";
        }
        // No source was read after the last enabled reading, so there is none to blame.
        return "OK was disabled when it was to be pressed";
    }
    if (!plan.needs.empty()) return plan.needs + "; OK stayed disabled";
    // Never enabled: the last option whose rule is known is to blame (the
    // options pxhost gives by default among them).
    for (size_t s = plan.sources.size(); s-- > 0;) {
        const StepSource& source = plan.sources[s];
        if (!source.accepts.empty() && record.Reading(OkAfter(static_cast<int32_t>(s))))
            return source.spelled + ": " + source.accepts + "; OK stayed disabled";
    }
    return plan.fromUser ? "OK was disabled when the dialog opened and stayed disabled after every step given"
                         : "OK is disabled when the dialog opens; give the parameters it needs";
}

}  // namespace

DialogFill FillDialog(HINSTANCE module, const std::function<INT_PTR()>& showDialog, const DialogPlan& plan) {
    Script script = ScriptOf(plan);
    // Has to come before showDialog, which returns only once the dialog has closed.
    StartDialogDriver(script.steps, module, QueueColourAnswer);
    INT_PTR result = showDialog();
    // Fetched before StopDialogDriver, whose own calls could overwrite the last error.
    DWORD error = GetLastError();
    DialogRecord record = StopDialogDriver();

    DialogFill fill;
    fill.answer = result;
    // A dialog can also close itself with the answer -1, so the record must show as well that no
    // dialog appeared.
    if (result == -1 && record.dialogs.empty()) {
        fill.notCreated = true;
        fill.error = error;
        fill.problem = "the plug-in's dialog cannot be created (error " + std::to_string(error) + ")";
        return fill;
    }
    if (!record.refusedSteps.empty()) {
        // Only the first refusal is reported.
        size_t driverStep = record.refusedSteps[0];
        const PlanStep& step = plan.steps[script.planStepOf[driverStep]];
        // Drops the driver's own prefix up to the first ": ", since the option as spelled takes
        // its place.
        std::string why = record.refused[0].substr(record.refused[0].find(": ") + 2);
        std::string combo = "combo box " + std::to_string(step.control);
        // Recognises a missing item by the start of the driver's wording; if that wording changes,
        // the messages for missing items below are no longer chosen.
        bool noItem = step.kind == PLAN_SELECT && why.find(combo + " has no") == 0;
        if (step.kind == PLAN_OK) fill.problem = WhyOkStayedDisabled(plan, record);
        else if (noItem && step.movie > 0)
            fill.problem = Spelled(plan, step) + ": the dialog does not list this movie (PXLAY lists the movies "
                                                 "whose frames have 24 bits)";
        else if (noItem && step.item > 0)
            fill.problem = Spelled(plan, step) + ": " + combo + " has fewer than " + std::to_string(step.item) + " items";
        else if (noItem) fill.problem = Spelled(plan, step) + ": " + combo + " has no item '" + step.text + "'";
        else fill.problem = Spelled(plan, step) + ": " + why;
        fill.refused = true;
    }
    // Only PLAN_TEXT steps have a reading under this label, so the others are passed over. If
    // "12345" was typed and the edit holds "123", the message quotes "123".
    for (size_t i = 0; !fill.refused && i < plan.steps.size(); ++i) {
        const ControlReading* typed = record.Reading(TypedBy(i));
        if (typed && typed->text != plan.steps[i].text) {
            fill.problem = Spelled(plan, plan.steps[i]) + ": the dialog's edit " +
                           std::to_string(plan.steps[i].control) + " took only \"" + typed->text + "\" of it";
            fill.refused = true;
        }
    }
    if (fill.refused) {
        fill.answer = IDCANCEL;  // whatever the dialog answered, the run is not made
        return fill;
    }
    // The user's cancel counts only if it is the plan's last step and the driver played the whole
    // script; a dialog that closed early by itself is not reported as cancelled.
    bool cancelStep = !plan.steps.empty() && plan.steps.back().kind == PLAN_CANCEL &&
                      static_cast<size_t>(record.stepsPlayed) == script.steps.size();
    fill.cancelled = result != IDOK && cancelStep;
    return fill;
}
