#include "dialog_plan.h"

#include <stdio.h>

namespace {

// Control identifiers of our plug-ins' dialogs.
enum : int32_t {
    DSV_FRAMES = 101,
    GLD_WIDTH = 101, GLD_HEIGHT = 102, GLD_FRAMES = 103, GLD_TOP_TO_BOTTOM = 105,
    CRP_LEFT = 101, CRP_TOP = 102, CRP_RIGHT = 103, CRP_BOTTOM = 104, CRP_WIDTH = 105, CRP_HEIGHT = 106,
    CRP_COLOUR_BUTTON = 107,
    LAY_USE_TRANSPARENT = 101, LAY_BASE = 102, LAY_OVERLAY = 103, LAY_X = 104, LAY_Y = 105,
    LAY_COLOUR_BUTTON = 106, LAY_X_LEFT = 107, LAY_X_FREE = 110, LAY_Y_TOP = 111, LAY_Y_FREE = 114,
    PAN_FRAMES = 101, PAN_HORIZONTAL_NONE = 102, PAN_VERTICAL_NONE = 105,
};

// What each dialog's OK rule asks of an option, in the user's words.
const char* const kDissolveFrames = "the dialog accepts 1 to 9999999 frames";
const char* const kMoveFrames = "the dialog accepts 2 to 99999 frames";
const char* const kMoveWindow = "the window can be no larger than the frame";
const char* const kCropEdges =
    "the dialog accepts a rectangle whose left edge is not right of its right edge and whose top is not below "
    "its bottom";
const char* const kCropSize = "the dialog accepts a width and height of 1 or more";
const char* const kOverlayPlace =
    "the dialog accepts a position at which the overlay shares at least two columns and two rows with the base "
    "movie";
const char* const kScrollFrames = "the dialog accepts 1 to 9999 frames";
const char* const kScrollNeeds =
    "the dialog needs a direction: give --horizontal or --vertical other than none";

struct NamedChoice {
    const char* word;
    int32_t offset;  // from the group's first button
};

const NamedChoice kMoveDirections[] = {
    {"top-to-bottom", 0}, {"bottom-to-top", 1}, {"left-to-right", 2}, {"right-to-left", 3}, {nullptr, 0}};
const NamedChoice kHorizontal[] = {{"none", 0}, {"left-to-right", 1}, {"right-to-left", 2}, {nullptr, 0}};
const NamedChoice kVertical[] = {{"none", 0}, {"top-to-bottom", 1}, {"bottom-to-top", 2}, {nullptr, 0}};
const NamedChoice kXAlign[] = {{"left", 0}, {"center", 1}, {"centre", 1}, {"right", 2}, {nullptr, 0}};
const NamedChoice kYAlign[] = {{"top", 0}, {"middle", 1}, {"center", 1}, {"bottom", 2}, {nullptr, 0}};

const NamedChoice* FindChoice(const NamedChoice* choices, const std::string& word) {
    for (; choices->word; ++choices)
        if (word == choices->word) return choices;
    return nullptr;
}

std::string ChoiceWords(const NamedChoice* choices) {
    std::string words;
    for (; choices->word; ++choices) words += (words.empty() ? "" : ", ") + std::string(choices->word);
    return words;
}

std::string Number(int32_t n) { return std::to_string(n); }

// Builds a plan, one source after another.
struct Planner {
    DialogPlan* plan;
    std::string* problem;
    const std::vector<PlanMovie>* movies;

    // Starts the steps of one option; what follows belongs to it.
    void Begin(const DialogOption& o, const char* accepts) {
        plan->sources.push_back({"--" + o.name + " " + o.value, accepts ? accepts : ""});
    }
    void Add(PlanStep s) {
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
        *problem = "--" + o.name + " " + o.value + ": " + wanted;
        return false;
    }
    bool Unknown(const DialogOption& o, const std::string& shortName) {
        *problem = "--" + o.name + " is not a parameter of " + shortName;
        return false;
    }
};

// Typed as given: whether the number is acceptable is the dialog's to say.
bool PlanNumber(Planner* p, const DialogOption& o, int32_t edit, const char* accepts, const char* form) {
    int32_t n;
    if (!ParseInt32(o.value, &n)) return p->Refuse(o, form);
    p->Begin(o, accepts);
    p->Text(edit, Number(n));
    return true;
}

bool PlanDissolve(Planner* p, const std::vector<DialogOption>& named) {
    for (const DialogOption& o : named) {
        if (o.name != "frames") return p->Unknown(o, "PXDSV");
        if (!PlanNumber(p, o, DSV_FRAMES, kDissolveFrames, "a number of frames")) return false;
    }
    return true;
}

// PXGLD: the direction is clicked first, since a click resets the window
// size to the whole frame; the window's size goes into the edit of the
// dimension that the direction leaves adjustable.
bool PlanMove(Planner* p, const std::vector<DialogOption>& named) {
    int32_t direction = 0;
    for (const DialogOption& o : named) {
        if (o.name != "move") continue;
        const NamedChoice* c = FindChoice(kMoveDirections, o.value);
        if (!c) return p->Refuse(o, ChoiceWords(kMoveDirections));
        direction = c->offset;
        p->Begin(o, nullptr);
        p->Click(GLD_TOP_TO_BOTTOM + c->offset);
    }
    for (const DialogOption& o : named) {
        if (o.name == "move") continue;
        bool ok;
        if (o.name == "frames") ok = PlanNumber(p, o, GLD_FRAMES, kMoveFrames, "a number of frames");
        else if (o.name == "window")
            ok = PlanNumber(p, o, direction >= 2 ? GLD_WIDTH : GLD_HEIGHT, kMoveWindow, "a size in pixels");
        else return p->Unknown(o, "PXGLD");
        if (!ok) return false;
    }
    return true;
}

// PXCRP: the edges first (--rect, or --corner), then the size, which
// moves the right and bottom edges from the left and top ones.
bool PlanCrop(Planner* p, const std::vector<DialogOption>& named) {
    bool edges = false, cornerOrSize = false;
    for (const DialogOption& o : named) {
        edges |= o.name == "rect";
        cornerOrSize |= o.name == "corner" || o.name == "rect-size";
    }
    if (edges && cornerOrSize) {
        *p->problem = "--rect gives all four edges; --corner and --rect-size give the rectangle the other way: "
                      "use one of the two ways";
        return false;
    }
    for (const DialogOption& o : named) {
        if (o.name != "rect" && o.name != "corner") continue;
        int n = o.name == "rect" ? 4 : 2;
        int32_t v[4];
        if (!ParseIntList(o.value, v, n)) return p->Refuse(o, n == 4 ? "LEFT,TOP,RIGHT,BOTTOM" : "LEFT,TOP");
        p->Begin(o, kCropEdges);
        const int32_t edits[4] = {CRP_LEFT, CRP_TOP, CRP_RIGHT, CRP_BOTTOM};
        for (int i = 0; i < n; ++i) p->Text(edits[i], Number(v[i]));
    }
    for (const DialogOption& o : named) {
        if (o.name == "rect" || o.name == "corner") continue;
        if (o.name == "rect-size") {
            int32_t w, h;
            if (!ParseSize(o.value, &w, &h)) return p->Refuse(o, "WIDTHxHEIGHT");
            p->Begin(o, kCropSize);
            p->Text(CRP_WIDTH, Number(w));
            p->Text(CRP_HEIGHT, Number(h));
        } else if (o.name == "background") {
            uint32_t colour;
            if (!ParseColour(o.value, &colour)) return p->Refuse(o, "a colour RRGGBB");
            p->Begin(o, nullptr);
            p->Colour(CRP_COLOUR_BUTTON, colour);
        } else {
            return p->Unknown(o, "PXCRP");
        }
    }
    return true;
}

// "sample.avi", "in\sample.avi" or "#2": the MovieId of one of the inputs.
bool FindMovie(Planner* p, const DialogOption& o, int32_t* id) {
    const std::vector<PlanMovie>& movies = *p->movies;
    std::string names;
    for (const PlanMovie& m : movies) names += (names.empty() ? "" : ", ") + m.name;
    int32_t n;
    if (o.value.size() > 1 && o.value[0] == '#' && ParseInt32(o.value.substr(1), &n)) {
        if (n < 1 || static_cast<size_t>(n) > movies.size())
            return p->Refuse(o, "there are " + std::to_string(movies.size()) + " inputs, #1 to #" +
                                    std::to_string(movies.size()));
        *id = n;
        return true;
    }
    int32_t found = 0;
    for (size_t i = 0; i < movies.size(); ++i) {
        if (movies[i].name != o.value && movies[i].path != o.value) continue;
        if (found && movies[found - 1].name == movies[i].name)
            return p->Refuse(o, "two inputs have this name; choose one as #N (the N-th --input) or give them "
                                "names of their own with --name");
        if (!found) found = static_cast<int32_t>(i) + 1;
    }
    if (!found) return p->Refuse(o, "no --input has this name or path (the movies are " + names + ")");
    *id = found;
    return true;
}

bool PlanAlignment(Planner* p, const DialogOption& o, const NamedChoice* words, int32_t firstButton,
                   int32_t freeButton, int32_t edit) {
    const NamedChoice* c = FindChoice(words, o.value);
    int32_t n = 0;
    if (!c && !ParseInt32(o.value, &n)) return p->Refuse(o, ChoiceWords(words) + " or a number of pixels");
    p->Begin(o, kOverlayPlace);
    if (c) {
        p->Click(firstButton + c->offset);
    } else {
        p->Click(freeButton);
        p->Text(edit, Number(n));
    }
    return true;
}

// PXLAY: the movies are chosen first, since choosing a movie sets both
// groups back to free positions; the positions follow. The transparent
// colour is the last --transparent's: on (the dialog's preset colour),
// off, or a colour.
bool PlanSuperimpose(Planner* p, const std::vector<DialogOption>& named) {
    for (const DialogOption& o : named) {
        if (o.name != "base" && o.name != "overlay") continue;
        PlanStep s;
        s.kind = PLAN_SELECT;
        s.control = o.name == "base" ? LAY_BASE : LAY_OVERLAY;
        if (!FindMovie(p, o, &s.movie)) return false;
        p->Begin(o, kOverlayPlace);
        p->Add(s);
    }
    const DialogOption* transparent = nullptr;
    for (const DialogOption& o : named) {
        if (o.name == "base" || o.name == "overlay") continue;
        bool ok = true;
        if (o.name == "x") ok = PlanAlignment(p, o, kXAlign, LAY_X_LEFT, LAY_X_FREE, LAY_X);
        else if (o.name == "y") ok = PlanAlignment(p, o, kYAlign, LAY_Y_TOP, LAY_Y_FREE, LAY_Y);
        else if (o.name == "transparent") transparent = &o;
        else return p->Unknown(o, "PXLAY");
        if (!ok) return false;
    }
    if (transparent && transparent->value != "off") {
        uint32_t colour = 0;
        bool on = transparent->value == "on";
        if (!on && !ParseColour(transparent->value, &colour))
            return p->Refuse(*transparent, "a colour RRGGBB, on or off");
        p->Begin(*transparent, nullptr);
        p->Click(LAY_USE_TRANSPARENT);  // the check box starts unchecked
        if (!on) p->Colour(LAY_COLOUR_BUTTON, colour);
    }
    return true;
}

// PXPAN: the directions first, so that OK, disabled until a direction is
// chosen, is enabled when the frame count is typed and a count the
// dialog does not accept is the one to blame.
bool PlanScroll(Planner* p, const std::vector<DialogOption>& named) {
    for (const DialogOption& o : named) {
        bool horizontal = o.name == "horizontal";
        if (!horizontal && o.name != "vertical") continue;
        const NamedChoice* words = horizontal ? kHorizontal : kVertical;
        const NamedChoice* c = FindChoice(words, o.value);
        if (!c) return p->Refuse(o, ChoiceWords(words));
        p->Begin(o, nullptr);
        p->Click((horizontal ? PAN_HORIZONTAL_NONE : PAN_VERTICAL_NONE) + c->offset);
    }
    for (const DialogOption& o : named) {
        if (o.name == "horizontal" || o.name == "vertical") continue;
        if (o.name != "frames") return p->Unknown(o, "PXPAN");
        if (!PlanNumber(p, o, PAN_FRAMES, kScrollFrames, "a number of frames")) return false;
    }
    p->plan->needs = kScrollNeeds;
    return true;
}

bool ParseScrollCode(const std::string& word, int32_t* code) {
    static const char* const kCodes[] = {"up", "down", "pageup", "pagedown", "thumbposition", "thumb",
                                         "top", "bottom", "end", nullptr};
    static const int32_t kValues[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; kCodes[i]; ++i) {
        if (word == kCodes[i]) {
            *code = kValues[i];
            return true;
        }
    }
    return ParseInt32(word, code) && *code >= 0 && *code <= 0xFFFF;
}

}  // namespace

bool ParseDialogStep(const std::string& text, PlanStep* step, std::string* problem) {
    *step = PlanStep();
    auto bad = [&](const char* form) {
        *problem = "--dialog-step " + text + ": " + form;
        return false;
    };
    if (text == "ok") { step->kind = PLAN_OK; return true; }
    if (text == "cancel") { step->kind = PLAN_CANCEL; return true; }
    size_t colon = text.find(':');
    if (colon == std::string::npos)
        return bad("text:ID=TEXT, click:ID, scroll:ID=CODE, select:ID=ITEM, color:ID=RRGGBB, ok or cancel");
    std::string verb = text.substr(0, colon), rest = text.substr(colon + 1);
    size_t eq = rest.find('=');
    std::string id = rest.substr(0, eq), value = eq == std::string::npos ? "" : rest.substr(eq + 1);
    if (!ParseInt32(id, &step->control) || step->control < 0 || step->control > 0xFFFF)
        return bad("a control identifier from 0 to 65535");
    if (verb == "click") {
        step->kind = PLAN_CLICK;
        return eq == std::string::npos || bad("click:ID");
    }
    if (eq == std::string::npos) return bad("ID=VALUE");
    if (verb == "text") {
        step->kind = PLAN_TEXT;
        step->text = value;
        return true;
    }
    if (verb == "select") {
        if (value.empty()) return bad("select:ID=ITEM or select:ID=#N");
        step->kind = PLAN_SELECT;
        int32_t n;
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
    plan->fromUser = !named.empty() || !generic.empty();
    Planner p = {plan, problem, &movies};
    if (!named.empty()) {
        bool ok;
        if (shortName == "PXDSV") ok = PlanDissolve(&p, named);
        else if (shortName == "PXGLD") ok = PlanMove(&p, named);
        else if (shortName == "PXCRP") ok = PlanCrop(&p, named);
        else if (shortName == "PXLAY") ok = PlanSuperimpose(&p, named);
        else if (shortName == "PXPAN") ok = PlanScroll(&p, named);
        else {
            *problem = "--" + named[0].name + " is an option of our own plug-ins' dialogs; " + shortName +
                       (shortName == "PXINV" ? " has no dialog" : " takes --dialog-step instead");
            return false;
        }
        if (!ok) return false;
    } else if (shortName == "PXPAN") {
        plan->needs = kScrollNeeds;
    }
    bool ended = false;
    for (const std::string& text : generic) {
        PlanStep step;
        if (!ParseDialogStep(text, &step, problem)) return false;
        if (ended) {
            *problem = "--dialog-step " + text + ": comes after the dialog was closed by ok or cancel";
            return false;
        }
        ended = step.kind == PLAN_OK || step.kind == PLAN_CANCEL;
        plan->sources.push_back({"--dialog-step " + text, ""});
        p.Add(step);
    }
    if (!ended) plan->steps.push_back(PlanStep());  // OK, pressed by pxhost itself
    return true;
}

std::string DialogScriptLine(const std::string& line) {
    std::string s = line;
    for (size_t i = 0; i < s.size(); ++i) {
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
