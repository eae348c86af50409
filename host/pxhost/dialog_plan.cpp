#include "dialog_plan.h"

#include <stdio.h>

namespace {

// Control identifiers of our plug-ins' dialogs.
enum : int32_t {
    DSV_FRAMES = 101,
    GLD_WIDTH = 101, GLD_HEIGHT = 102, GLD_FRAMES = 103, GLD_TOP_TO_BOTTOM = 105,
    CRP_LEFT = 101, CRP_WIDTH = 105, CRP_HEIGHT = 106, CRP_COLOUR_BUTTON = 107,
    LAY_USE_TRANSPARENT = 101, LAY_BASE = 102, LAY_OVERLAY = 103, LAY_X = 104, LAY_Y = 105,
    LAY_COLOUR_BUTTON = 106, LAY_X_LEFT = 107, LAY_X_FREE = 110, LAY_Y_TOP = 111, LAY_Y_FREE = 114,
    PAN_FRAMES = 101, PAN_HORIZONTAL_NONE = 102, PAN_VERTICAL_NONE = 105,
};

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

DialogStep Text(int32_t control, const std::string& text) {
    DialogStep s;
    s.kind = STEP_TEXT;
    s.control = control;
    s.text = text;
    return s;
}

DialogStep Click(int32_t control) {
    DialogStep s;
    s.kind = STEP_CLICK;
    s.control = control;
    return s;
}

DialogStep Colour(uint32_t colour) {
    DialogStep s;
    s.kind = STEP_COLOUR;
    s.colour = colour;
    return s;
}

DialogStep Select(int32_t control, const std::string& movie) {
    DialogStep s;
    s.kind = STEP_SELECT;
    s.control = control;
    int32_t index;
    if (movie.size() > 1 && movie[0] == '#' && ParseInt32(movie.substr(1), &index) && index > 0)
        s.index = index;
    else
        s.text = movie;
    return s;
}

bool Refuse(std::string* problem, const DialogOption& o, const std::string& wanted) {
    *problem = "--" + o.name + " " + o.value + ": " + wanted;
    return false;
}

std::string Number(int32_t n) { return std::to_string(n); }

// The named option in the steps of one plug-in. Each returns false with a
// reason when the value is not of the option's form.
bool NamedFrames(const DialogOption& o, int32_t edit, std::vector<DialogStep>* steps, std::string* problem) {
    int32_t n;
    if (!ParseInt32(o.value, &n)) return Refuse(problem, o, "a number of frames");
    // Typed as given: whether the number is acceptable is the dialog's to say.
    steps->push_back(Text(edit, Number(n)));
    return true;
}

bool PlanDissolve(const DialogOption& o, std::vector<DialogStep>* steps, std::string* problem) {
    if (o.name == "frames") return NamedFrames(o, DSV_FRAMES, steps, problem);
    return false;
}

// PXGLD: the direction is clicked first, since a click resets the window
// size to the whole frame; the window's size goes into the edit of the
// dimension that the direction leaves adjustable.
bool PlanMove(const std::vector<DialogOption>& named, std::vector<DialogStep>* steps, std::string* problem,
              std::string* unknown) {
    int32_t direction = 0;
    for (const DialogOption& o : named) {
        if (o.name != "move") continue;
        const NamedChoice* c = FindChoice(kMoveDirections, o.value);
        if (!c) return Refuse(problem, o, ChoiceWords(kMoveDirections));
        direction = c->offset;
        steps->push_back(Click(GLD_TOP_TO_BOTTOM + c->offset));
    }
    for (const DialogOption& o : named) {
        if (o.name == "move") continue;
        if (o.name == "frames") {
            if (!NamedFrames(o, GLD_FRAMES, steps, problem)) return false;
        } else if (o.name == "window") {
            int32_t n;
            if (!ParseInt32(o.value, &n)) return Refuse(problem, o, "a size in pixels");
            steps->push_back(Text(direction >= 2 ? GLD_WIDTH : GLD_HEIGHT, Number(n)));
        } else {
            *unknown = o.name;
            return false;
        }
    }
    return true;
}

bool PlanCrop(const DialogOption& o, std::vector<DialogStep>* steps, std::string* problem) {
    if (o.name == "rect") {
        int32_t v[4];
        if (!ParseIntList(o.value, v, 4)) return Refuse(problem, o, "LEFT,TOP,RIGHT,BOTTOM");
        for (int i = 0; i < 4; ++i) steps->push_back(Text(CRP_LEFT + i, Number(v[i])));
        return true;
    }
    if (o.name == "rect-size") {
        int32_t w, h;
        if (!ParseSize(o.value, &w, &h)) return Refuse(problem, o, "WIDTHxHEIGHT");
        steps->push_back(Text(CRP_WIDTH, Number(w)));
        steps->push_back(Text(CRP_HEIGHT, Number(h)));
        return true;
    }
    if (o.name == "background") {
        uint32_t colour;
        if (!ParseColour(o.value, &colour)) return Refuse(problem, o, "a colour RRGGBB");
        steps->push_back(Colour(colour));
        steps->push_back(Click(CRP_COLOUR_BUTTON));
        return true;
    }
    return false;
}

bool PlanAlignment(const DialogOption& o, const NamedChoice* words, int32_t firstButton, int32_t freeButton,
                   int32_t edit, std::vector<DialogStep>* steps, std::string* problem) {
    const NamedChoice* c = FindChoice(words, o.value);
    if (c) {
        steps->push_back(Click(firstButton + c->offset));
        return true;
    }
    int32_t n;
    if (!ParseInt32(o.value, &n)) return Refuse(problem, o, ChoiceWords(words) + " or a number of pixels");
    steps->push_back(Click(freeButton));
    steps->push_back(Text(edit, Number(n)));
    return true;
}

// PXLAY: the movies are chosen first, since choosing a movie sets both
// groups back to free positions; the positions follow.
bool PlanSuperimpose(const std::vector<DialogOption>& named, std::vector<DialogStep>* steps,
                     std::string* problem, std::string* unknown) {
    for (const DialogOption& o : named) {
        if (o.name == "base") steps->push_back(Select(LAY_BASE, o.value));
        if (o.name == "overlay") steps->push_back(Select(LAY_OVERLAY, o.value));
    }
    for (const DialogOption& o : named) {
        if (o.name == "base" || o.name == "overlay") continue;
        bool ok = true;
        if (o.name == "x") {
            ok = PlanAlignment(o, kXAlign, LAY_X_LEFT, LAY_X_FREE, LAY_X, steps, problem);
        } else if (o.name == "y") {
            ok = PlanAlignment(o, kYAlign, LAY_Y_TOP, LAY_Y_FREE, LAY_Y, steps, problem);
        } else if (o.name == "transparent") {
            uint32_t colour;
            if (!ParseColour(o.value, &colour)) return Refuse(problem, o, "a colour RRGGBB");
            steps->push_back(Click(LAY_USE_TRANSPARENT));
            steps->push_back(Colour(colour));
            steps->push_back(Click(LAY_COLOUR_BUTTON));
        } else {
            *unknown = o.name;
            return false;
        }
        if (!ok) return false;
    }
    return true;
}

bool PlanScroll(const DialogOption& o, std::vector<DialogStep>* steps, std::string* problem) {
    if (o.name == "frames") return NamedFrames(o, PAN_FRAMES, steps, problem);
    const NamedChoice* words = o.name == "horizontal" ? kHorizontal : o.name == "vertical" ? kVertical : nullptr;
    if (!words) return false;
    const NamedChoice* c = FindChoice(words, o.value);
    if (!c) return Refuse(problem, o, ChoiceWords(words));
    steps->push_back(Click((o.name == "horizontal" ? PAN_HORIZONTAL_NONE : PAN_VERTICAL_NONE) + c->offset));
    return true;
}

// Options that apply one at a time, in command-line order.
typedef bool (*PlanOne)(const DialogOption& o, std::vector<DialogStep>* steps, std::string* problem);

bool PlanEach(PlanOne plan, const std::vector<DialogOption>& named, std::vector<DialogStep>* steps,
              std::string* problem, std::string* unknown) {
    for (const DialogOption& o : named) {
        problem->clear();
        if (plan(o, steps, problem)) continue;
        if (problem->empty()) *unknown = o.name;
        return false;
    }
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

bool ParseDialogStep(const std::string& text, DialogStep* step, std::string* problem) {
    *step = DialogStep();
    auto bad = [&](const char* form) {
        *problem = "--dialog-step " + text + ": " + form;
        return false;
    };
    if (text == "ok") { step->kind = STEP_OK; return true; }
    if (text == "cancel") { step->kind = STEP_CANCEL; return true; }
    size_t colon = text.find(':');
    if (colon == std::string::npos) return bad("text:ID=TEXT, click:ID, scroll:ID=CODE, select:ID=ITEM, color:RRGGBB, ok or cancel");
    std::string verb = text.substr(0, colon), rest = text.substr(colon + 1);
    if (verb == "color" || verb == "colour") {
        step->kind = STEP_COLOUR;
        if (rest == "cancel") {
            step->cancelColour = true;
            return true;
        }
        return ParseColour(rest, &step->colour) || bad("color:RRGGBB or color:cancel");
    }
    size_t eq = rest.find('=');
    std::string id = rest.substr(0, eq), value = eq == std::string::npos ? "" : rest.substr(eq + 1);
    if (!ParseInt32(id, &step->control) || step->control < 0 || step->control > 0xFFFF)
        return bad("a control identifier from 0 to 65535");
    if (verb == "click") {
        step->kind = STEP_CLICK;
        return eq == std::string::npos || bad("click:ID");
    }
    if (eq == std::string::npos) return bad("ID=VALUE");
    if (verb == "text") {
        step->kind = STEP_TEXT;
        step->text = value;
        return true;
    }
    if (verb == "select") {
        if (value.empty()) return bad("select:ID=ITEM or select:ID=#N");
        *step = Select(step->control, value);
        return true;
    }
    if (verb == "scroll") {
        step->kind = STEP_SCROLL;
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
                const std::vector<std::string>& generic, std::vector<DialogStep>* steps, std::string* problem) {
    steps->clear();
    std::string unknown;
    bool ok = true;
    if (!named.empty()) {
        if (shortName == "PXDSV") ok = PlanEach(PlanDissolve, named, steps, problem, &unknown);
        else if (shortName == "PXGLD") ok = PlanMove(named, steps, problem, &unknown);
        else if (shortName == "PXCRP") ok = PlanEach(PlanCrop, named, steps, problem, &unknown);
        else if (shortName == "PXLAY") ok = PlanSuperimpose(named, steps, problem, &unknown);
        else if (shortName == "PXPAN") ok = PlanEach(PlanScroll, named, steps, problem, &unknown);
        else {
            *problem = "--" + named[0].name + " is an option of our own plug-ins' dialogs; " + shortName +
                       (shortName == "PXINV" ? " has no dialog" : " takes --dialog-step instead");
            return false;
        }
    }
    if (!ok) {
        if (!unknown.empty()) *problem = "--" + unknown + " is not a parameter of " + shortName;
        return false;
    }
    bool ended = false;
    for (const std::string& text : generic) {
        DialogStep step;
        if (!ParseDialogStep(text, &step, problem)) return false;
        if (ended) {
            *problem = "--dialog-step " + text + ": comes after the dialog was closed by ok or cancel";
            return false;
        }
        ended = step.kind == STEP_OK || step.kind == STEP_CANCEL;
        steps->push_back(step);
    }
    if (!steps->empty() && !ended) steps->push_back(DialogStep());
    return true;
}

std::string DescribeStep(const DialogStep& s) {
    char colour[16];
    snprintf(colour, sizeof colour, "%02X%02X%02X", s.colour & 0xFF, s.colour >> 8 & 0xFF, s.colour >> 16 & 0xFF);
    switch (s.kind) {
    case STEP_TEXT: return "text:" + Number(s.control) + "=" + s.text;
    case STEP_CLICK: return "click:" + Number(s.control);
    case STEP_SCROLL:
        return "scroll:" + Number(s.control) + "=" + Number(s.code) + (s.count > 1 ? "*" + Number(s.count) : "");
    case STEP_SELECT:
        return "select:" + Number(s.control) + "=" + (s.index > 0 ? "#" + Number(s.index) : s.text);
    case STEP_COLOUR: return s.cancelColour ? "color:cancel" : std::string("color:") + colour;
    case STEP_OK: return "ok";
    case STEP_CANCEL: return "cancel";
    }
    return "?";
}
