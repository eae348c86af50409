/*
 * Translates command-line options into the ordered steps that fill a plug-in's dialog, without
 * touching the dialog itself. PlanDialog first takes the named options through the plug-in's
 * description, where PlanDescribed sets the order and PlanOption makes the steps; then it parses
 * the generic steps in the order given and adds an OK unless one of them closed the dialog. Each
 * step is tied to its option by the index of the newest entry in plan->sources, so a source has to
 * be pushed before its steps. A failure returns false with the user's message in *problem and may
 * leave the plan half built. AddDefaultOptions extends the list of named options and so belongs
 * before PlanDialog.
 */
#include "dialog_plan.h"

#include <stdio.h>

#include "crop_description.h"
#include "dissolve_description.h"
#include "move_description.h"
#include "scroll_description.h"
#include "superimpose_description.h"

namespace {

// The dialogs of our plug-ins, each as its folder describes it.
const DialogDescription* const kDialogs[] = {&DISSOLVE_DIALOG, &MOVE_DIALOG, &CROP_DIALOG,
                                             &SUPERIMPOSE_DIALOG, &SCROLL_DIALOG};
// Ours, without a dialog.
const char* const kWithoutDialog = "PXINV";

std::string Number(int32_t n) { return std::to_string(n); }

// Compares exactly, case included. The result points into the description's own table, and null
// means an unknown word.
const ChoiceWord* FindChoice(const DialogOptionSpec& spec, const std::string& word) {
    for (int32_t i = 0; i < spec.choiceCount; ++i)
        if (word == spec.choices[i].word) return &spec.choices[i];
    return nullptr;
}

std::string ChoiceWords(const DialogOptionSpec& spec) {
    std::string words;
    for (int32_t i = 0; i < spec.choiceCount; ++i) words += (words.empty() ? "" : ", ") + std::string(spec.choices[i].word);
    return words;
}

const DialogOptionSpec* FindSpec(const DialogDescription& d, const std::string& name) {
    for (int32_t i = 0; i < d.optionCount; ++i)
        if (name == d.options[i].name) return &d.options[i];
    return nullptr;
}

std::string Spelled(const DialogOption& o) {
    // The mark tells users that a value in an error message is not one they gave.
    return "--" + o.name + " " + o.value + (o.byDefault ? " (the default)" : "");
}

// What the dialog accepts for an option, its field's range filled in.
std::string AcceptsOf(const DialogOptionSpec& spec) {
    // With a field, accepts is a printf format that takes low and then high; without one it is
    // passed on unformatted.
    if (!spec.field) return spec.accepts;
    char text[256];
    snprintf(text, sizeof text, spec.accepts, spec.field->low, spec.field->high);
    return text;
}

// Builds a plan, one source after another.
struct Planner {
    // Planner owns none of these three; they have to outlive it.
    DialogPlan* plan;
    std::string* problem;
    const std::vector<PlanMovie>* movies;
    // Index into the controls of a later number option; 0 until a choice has been planned.
    int32_t variant = 0;  // the one the last choice set

    // Starts the steps of one option; what follows belongs to it.
    void Begin(const DialogOption& o, const DialogOptionSpec& spec) {
        // Called once the value has been parsed, so a refused option leaves no source behind.
        plan->sources.push_back({Spelled(o), AcceptsOf(spec)});
    }
    void Add(PlanStep s) {
        // The newest source owns the step, which is why Begin comes first.
        s.source = static_cast<int32_t>(plan->sources.size()) - 1;
        plan->steps.push_back(s);
    }
    void Text(int32_t control, const std::string& text) {
        PlanStep s;
        s.kind = PLAN_TEXT;
        s.control = control;
        s.text = text;
        Add(s);
    }
    void Click(int32_t control) {
        PlanStep s;
        s.kind = PLAN_CLICK;
        s.control = control;
        Add(s);
    }
    void Colour(int32_t button, uint32_t colour) {
        PlanStep s;
        s.kind = PLAN_COLOUR;
        s.control = button;
        s.colour = colour;
        Add(s);
    }
    bool Refuse(const DialogOption& o, const std::string& wanted) {
        *problem = Spelled(o) + ": " + wanted;
        // False, so that a caller can set the message and give up in one return statement.
        return false;
    }
};

// "sample.avi", "in\sample.avi" or "#2": the MovieId of one of the inputs.
bool FindMovie(Planner* p, const DialogOption& o, int32_t* id) {
    // FindPlanMovie knows nothing of options; Refuse puts the option's spelling in front of its
    // text.
    std::string wanted;
    if (!FindPlanMovie(o.value, *p->movies, id, &wanted)) return p->Refuse(o, wanted);
    return true;
}

}  // namespace

// The id counts from 1 in the order of the inputs, so "#2" and the name of the second input both
// give 2. On failure *id is left alone and *wanted says what would have been accepted.
bool FindPlanMovie(const std::string& value, const std::vector<PlanMovie>& movies, int32_t* id,
                   std::string* wanted) {
    std::string names;
    for (const PlanMovie& m : movies) names += (names.empty() ? "" : ", ") + m.name;
    int32_t n;
    // A lone "#", or one followed by something that is no number, falls through and is looked up
    // as a name. "#2" is read as a number even if a movie bears that name.
    if (value.size() > 1 && value[0] == '#' && ParseInt32(value.substr(1), &n)) {
        // Testing n < 1 first keeps a negative number out of the unsigned comparison.
        if (n < 1 || static_cast<size_t>(n) > movies.size()) {
            *wanted = "there are " + std::to_string(movies.size()) + " inputs, #1 to #" + std::to_string(movies.size());
            return false;
        }
        *id = n;
        return true;
    }
    // 0 means none found yet, as positions count from 1.
    int32_t found = 0;
    for (size_t i = 0; i < movies.size(); ++i) {
        if (movies[i].name != value && movies[i].path != value) continue;
        // Two matches are refused only if their names are equal. One file given twice under
        // different names and looked up by its path matches both, and the first is kept.
        if (found && movies[found - 1].name == movies[i].name) {
            *wanted = "two inputs have this name; choose one as #N (the N-th --input) or give them names of their "
                      "own with --name";
            return false;
        }
        if (!found) found = static_cast<int32_t>(i) + 1;
    }
    if (!found) {
        *wanted = "no --input has this name or path (the movies are " + names + ")";
        return false;
    }
    *id = found;
    return true;
}

namespace {

// The steps of one option, as its kind says. Numbers are typed as given:
// whether one is acceptable is the dialog's to say.
bool PlanOption(Planner* p, const DialogOption& o, const DialogOptionSpec& spec) {
    // Each case below checks the whole value before Begin, so a refused option adds neither source
    // nor steps.
    const int32_t* controls = spec.controls;
    switch (spec.kind) {
    case OPTION_NUMBER: {
        int32_t n;
        if (!ParseInt32(o.value, &n)) return p->Refuse(o, spec.form);
        // After a choice with variant 1, an option with two controls types into controls[1], while
        // an option with one control falls back to controls[0].
        int32_t variant = p->variant < spec.controlCount ? p->variant : 0;
        p->Begin(o, spec);
        p->Text(controls[variant], Number(n));
        return true;
    }
    case OPTION_CHOICE: {
        const ChoiceWord* c = FindChoice(spec, o.value);
        if (!c) return p->Refuse(o, ChoiceWords(spec));
        // Remembered for the number options planned after this one; the choice must therefore be
        // in an earlier pass or given before them.
        p->variant = c->variant;
        p->Begin(o, spec);
        p->Click(c->button);
        return true;
    }
    case OPTION_NUMBERS: {
        // Room for four numbers: a description of this kind must not list more than four controls.
        int32_t v[4];
        int32_t n = spec.controlCount;
        if (!ParseIntList(o.value, v, n)) return p->Refuse(o, spec.form);
        p->Begin(o, spec);
        for (int32_t i = 0; i < n; ++i) p->Text(controls[i], Number(v[i]));
        return true;
    }
    case OPTION_SIZE: {
        int32_t w, h;
        if (!ParseSize(o.value, &w, &h)) return p->Refuse(o, spec.form);
        p->Begin(o, spec);
        p->Text(controls[0], Number(w));
        p->Text(controls[1], Number(h));
        return true;
    }
    case OPTION_COLOUR: {
        uint32_t colour;
        if (!ParseColour(o.value, &colour)) return p->Refuse(o, spec.form);
        p->Begin(o, spec);
        p->Colour(controls[0], colour);
        return true;
    }
    case OPTION_MOVIE: {
        PlanStep s;
        s.kind = PLAN_SELECT;
        s.control = controls[0];
        // The step carries the movie's id rather than a list position, so the order of the
        // dialog's list does not matter.
        if (!FindMovie(p, o, &s.movie)) return false;
        p->Begin(o, spec);
        p->Add(s);
        return true;
    }
    case OPTION_PLACE: {
        const ChoiceWord* c = FindChoice(spec, o.value);
        int32_t n = 0;
        // The words are tried first, and only another value has to be a number.
        if (!c && !ParseInt32(o.value, &n)) return p->Refuse(o, ChoiceWords(spec) + " or a number of pixels");
        p->Begin(o, spec);
        if (c) {
            p->Click(c->button);
        } else {
            // A number takes two steps: the button that stands for a typed position, then the edit
            // that holds it.
            p->Click(controls[0]);
            p->Text(controls[1], Number(n));
        }
        return true;
    }
    case OPTION_KEY_COLOUR: {
        // Leaves no source either, so OK is not read after it and it cannot be blamed.
        if (o.value == "off") return true;  // the check box starts unchecked
        uint32_t colour = 0;
        bool on = o.value == "on";
        if (!on && !ParseColour(o.value, &colour)) return p->Refuse(o, spec.form);
        p->Begin(o, spec);
        p->Click(controls[0]);
        // "on" only ticks the box and keeps the dialog's own colour; a colour given ticks the box
        // and then chooses it.
        if (!on) p->Colour(controls[1], colour);
        return true;
    }
    }
    return true;
}

// A walk over the dialog's description: each option given, pass after
// pass; of a key colour only the last one given counts.
bool PlanDescribed(Planner* p, const DialogDescription& d, const std::vector<DialogOption>& named) {
    // The first loop checks each name before a single step is planned, so an unknown option leaves
    // the plan without steps.
    int32_t lastPass = 0, ways = 0;
    for (const DialogOption& o : named) {
        const DialogOptionSpec* spec = FindSpec(d, o.name);
        if (!spec) {
            *p->problem = "--" + o.name + " is not a parameter of " + d.shortName;
            return false;
        }
        if (spec->pass > lastPass) lastPass = spec->pass;
        // Way 0 means that the option belongs to no particular way; the others get one bit each.
        if (spec->way) ways |= 1 << spec->way;
    }
    // Nonzero when more than one bit is set. Ways 1 and 2 give binary 110, and 110 & 101 = 100, a
    // clash; way 1 given twice stays 010, and 010 & 001 = 0.
    if (ways & (ways - 1)) {
        *p->problem = d.waysClash;
        return false;
    }
    // Lower passes are played first, and within a pass the order given is kept. This lets a choice
    // come before the numbers that depend on it, wherever the user wrote them.
    for (int32_t pass = 0; pass <= lastPass; ++pass) {
        for (size_t i = 0; i < named.size(); ++i) {
            const DialogOption& o = named[i];
            // Not null: the loop above has already found each of these names.
            const DialogOptionSpec& spec = *FindSpec(d, o.name);
            if (spec.pass != pass) continue;
            if (spec.kind == OPTION_KEY_COLOUR) {
                bool later = false;
                // Playing two would click the check box twice and clear it again. With "on"
                // followed by "off", the "on" is skipped here and the "off" plans nothing, so the
                // box stays unchecked.
                for (size_t k = i + 1; k < named.size(); ++k) later |= named[k].name == o.name;
                if (later) continue;
            }
            if (!PlanOption(p, o, spec)) return false;
        }
    }
    return true;
}

bool ParseScrollCode(const std::string& word, int32_t* code) {
    // Runs in parallel with kValues; the null pointer ends the search and has no value of its own.
    static const char* const kCodes[] = {"up", "down", "pageup", "pagedown", "thumbposition", "thumb",
                                         "top", "bottom", "end", nullptr};
    // The scroll codes of Windows, SB_LINEUP to SB_ENDSCROLL; "thumb" is the tracking code 5, sent
    // while dragging, and "thumbposition" is 4.
    static const int32_t kValues[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; kCodes[i]; ++i) {
        if (word == kCodes[i]) {
            *code = kValues[i];
            return true;
        }
    }
    // Another code may be given as a number, within the 16 bits that a scroll message has for it.
    return ParseInt32(word, code) && *code >= 0 && *code <= 0xFFFF;
}

}  // namespace

bool ParseDialogStep(const std::string& text, PlanStep* step, std::string* problem) {
    *step = PlanStep();
    // Quotes the whole step and returns false, so that it can end a return expression.
    auto bad = [&](const char* form) {
        *problem = "--dialog-step " + text + ": " + form;
        return false;
    };
    if (text == "ok") { step->kind = PLAN_OK; return true; }
    if (text == "cancel") { step->kind = PLAN_CANCEL; return true; }
    // The first colon ends the verb and the first '=' after it ends the identifier, so the value
    // may contain both: "text:100=a=b:c" types "a=b:c" into control 100.
    size_t colon = text.find(':');
    if (colon == std::string::npos)
        return bad("text:ID=TEXT, click:ID, scroll:ID=CODE, select:ID=ITEM, color:ID=RRGGBB, ok or cancel");
    std::string verb = text.substr(0, colon), rest = text.substr(colon + 1);
    size_t eq = rest.find('=');
    // Without '=' the value is empty, as it is for "text:100="; the checks below therefore ask eq,
    // not the value.
    std::string id = rest.substr(0, eq), value = eq == std::string::npos ? "" : rest.substr(eq + 1);
    if (!ParseInt32(id, &step->control) || step->control < 0 || step->control > 0xFFFF)
        return bad("a control identifier from 0 to 65535");
    if (verb == "click") {
        step->kind = PLAN_CLICK;
        // A click takes no value, so "click:5=x" is refused.
        return eq == std::string::npos || bad("click:ID");
    }
    if (eq == std::string::npos) return bad("ID=VALUE");
    if (verb == "text") {
        step->kind = PLAN_TEXT;
        // May be empty: "text:100=" is a valid step.
        step->text = value;
        return true;
    }
    if (verb == "select") {
        if (value.empty()) return bad("select:ID=ITEM or select:ID=#N");
        step->kind = PLAN_SELECT;
        int32_t n;
        // "#3" means the third item; a lone "#" or "#abc" is taken as the text of an item.
        if (value.size() > 1 && value[0] == '#' && ParseInt32(value.substr(1), &n)) {
            if (n < 1) return bad("select:ID=#N counts the items from 1");
            step->item = n;
        } else {
            step->text = value;
        }
        return true;
    }
    if (verb == "color" || verb == "colour") {
        step->kind = PLAN_COLOUR;
        if (value == "cancel") {
            step->cancelColour = true;
            return true;
        }
        return ParseColour(value, &step->colour) || bad("color:ID=RRGGBB or color:ID=cancel");
    }
    if (verb == "scroll") {
        step->kind = PLAN_SCROLL;
        // "scroll:7=down*3" gives code 1 and count 3. Without a star the count keeps its preset
        // value and the whole value is the code.
        size_t star = value.find('*');
        if (star != std::string::npos &&
            (!ParseInt32(value.substr(star + 1), &step->count) || step->count < 1 || step->count > 100000))
            return bad("scroll:ID=CODE*COUNT with a count from 1 to 100000");
        if (!ParseScrollCode(value.substr(0, star), &step->code))
            return bad("a scroll code: up, down, pageup, pagedown, thumb, top, bottom, end or a number");
        return true;
    }
    return bad("text, click, scroll, select, color, ok or cancel");
}

bool PlanDialog(const std::string& shortName, const std::vector<DialogOption>& named,
                const std::vector<std::string>& generic, const std::vector<PlanMovie>& movies, DialogPlan* plan,
                std::string* problem) {
    *plan = DialogPlan();
    // Defaults do not count as the user's. WhyOkStayedDisabled uses this to choose between saying
    // that the steps given were not enough and asking for parameters.
    plan->fromUser = !generic.empty();
    for (const DialogOption& o : named) plan->fromUser |= !o.byDefault;
    Planner p = {plan, problem, &movies};
    // Null for a plug-in that is not in kDialogs; such a one can still be filled by generic steps.
    const DialogDescription* d = FindDialogDescription(shortName);
    if (d) {
        plan->needs = d->needs;
        if (!PlanDescribed(&p, *d, named)) return false;
    } else if (!named.empty()) {
        *problem = "--" + named[0].name + " is an option of our own plug-ins' dialogs; " + shortName +
                   (shortName == kWithoutDialog ? " has no dialog" : " takes --dialog-step instead");
        return false;
    }
    bool ended = false;
    for (const std::string& text : generic) {
        PlanStep step;
        if (!ParseDialogStep(text, &step, problem)) return false;
        // Tested before ended is updated, so the closing step itself passes and the one after it
        // is refused.
        if (ended) {
            *problem = "--dialog-step " + text + ": comes after the dialog was closed by ok or cancel";
            return false;
        }
        ended = step.kind == PLAN_OK || step.kind == PLAN_CANCEL;
        // The empty second member means that no rule is known for a generic step, so messages fall
        // back to a general wording.
        plan->sources.push_back({"--dialog-step " + text, ""});
        p.Add(step);
    }
    // Pushed directly, because Add would tie it to the last option given.
    if (!ended) plan->steps.push_back(PlanStep());  // OK, pressed by pxhost itself
    return true;
}

// Gives the step text of one script line, or an empty string for a line that is blank or only a
// comment.
std::string DialogScriptLine(const std::string& line) {
    std::string s = line;
    for (size_t i = 0; i < s.size(); ++i) {
        // A '#' starts a comment only at the beginning or after a blank, so "select:12=#2" keeps
        // its item number, while "click:5  # next" becomes "click:5".
        if (s[i] == '#' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) {
            s.erase(i);
            break;
        }
    }
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t start = s.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : s.substr(start);
}

std::string DescribeStep(const PlanStep& s) {
    char colour[16];
    // Red is in the lowest byte, so 0x0000FF is shown as FF0000, the RRGGBB order of the command
    // line.
    snprintf(colour, sizeof colour, "%02X%02X%02X", s.colour & 0xFF, s.colour >> 8 & 0xFF, s.colour >> 16 & 0xFF);
    switch (s.kind) {
    case PLAN_TEXT: return "text:" + Number(s.control) + "=" + s.text;
    case PLAN_CLICK: return "click:" + Number(s.control);
    case PLAN_SCROLL:
        return "scroll:" + Number(s.control) + "=" + Number(s.code) + (s.count > 1 ? "*" + Number(s.count) : "");
    case PLAN_SELECT:
        return "select:" + Number(s.control) + "=" +
               (s.movie > 0 ? "movie " + Number(s.movie) : s.item > 0 ? "#" + Number(s.item) : s.text);
    case PLAN_COLOUR:
        return "color:" + Number(s.control) + "=" + (s.cancelColour ? std::string("cancel") : std::string(colour));
    case PLAN_OK: return "ok";
    case PLAN_CANCEL: return "cancel";
    }
    return "?";
}

const DialogDescription* FindDialogDescription(const std::string& shortName) {
    for (const DialogDescription* d : kDialogs)
        if (shortName == d->shortName) return d;
    return nullptr;
}

// The array is static and stays owned here; *count receives its length.
const DialogDescription* const* DialogDescriptions(int32_t* count) {
    *count = CountOf(kDialogs);
    return kDialogs;
}

void AddDefaultOptions(const std::string& shortName, size_t movieCount, std::vector<DialogOption>* named) {
    const DialogDescription* d = FindDialogDescription(shortName);
    if (!d) return;
    // Gathered apart and appended at the end, so the user's options keep their order and come
    // first within a pass.
    std::vector<DialogOption> added;
    for (int32_t i = 0; i < d->optionCount; ++i) {
        const DialogOptionSpec& spec = d->options[i];
        if (!spec.byDefault) continue;
        bool given = false;
        // One option of the same name, whatever its value, keeps the default out.
        for (const DialogOption& o : *named) given |= o.name == spec.name;
        if (given) continue;
        // "#N" names the N-th input; beyond the inputs given the dialog's
        // own preset stands (PXLAY's first movie for both).
        int32_t n = 0;
        // With one input, a default of "#2" is left out, since 2 > 1, instead of failing later in
        // FindPlanMovie.
        if (spec.byDefault[0] == '#' && ParseInt32(spec.byDefault + 1, &n) && static_cast<size_t>(n) > movieCount)
            continue;
        DialogOption o;
        o.name = spec.name;
        o.value = spec.byDefault;
        o.byDefault = true;
        added.push_back(o);
    }
    named->insert(named->end(), added.begin(), added.end());
}
