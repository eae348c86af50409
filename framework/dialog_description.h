// What a plug-in's parameter dialog is, as data: its numeric edits with
// their ranges and presets, and the command-line options that fill it.
// Each dialog plug-in's folder holds one description (<name>_description.h)
// that its dialog procedure, pxhost's dialog planner and help, and the
// tests all read. The tables are constants in a header: a program keeps
// only the ones it uses, so a plug-in carries its numeric edits and none
// of the option words. Pure: builds natively as well as for Windows.
//
// A row names each value it gives ({.name = "frames", .kind = OPTION_NUMBER,
// ...}), in the order of the record's fields. What every row must say has
// no default (gcc's -Wmissing-field-initializers names a row without it);
// what a row leaves out of the rest is nothing, none or 0. Designated
// initializers are C++20's; gcc and clang take them in this C++17 tree (a
// warning only under -pedantic).
#pragma once

#include <stdint.h>

// One numeric edit of a dialog: the range its spin steps within, the
// length its text is limited to (0: no limit is set), and the number it
// shows when the dialog opens (where the plug-in does not preset it from
// the movie). The spin step, the clamp and the tests all read it.
struct NumericEdit {
    int32_t id;
    int32_t low;
    int32_t high;
    int32_t textLimit;
    int32_t preset;
};

// How an option's value reaches the dialog.
enum DialogOptionKind {
    OPTION_NUMBER,      // a number, typed into controls[variant] (the variant the last choice set, from 0)
    OPTION_CHOICE,      // a word of `choices`: its button is clicked
    OPTION_NUMBERS,     // controlCount numbers "A,B,...", typed into controls[0..]
    OPTION_SIZE,        // "WxH", typed into controls[0] and controls[1]
    OPTION_COLOUR,      // "RRGGBB": button controls[0] is clicked and its colour dialog answered
    OPTION_MOVIE,       // an input, chosen in combo box controls[0]
    OPTION_PLACE,       // a word of `choices`, or a number: button controls[0] is clicked, then typed into controls[1]
    OPTION_KEY_COLOUR,  // "on", "off" or "RRGGBB": check box controls[0] is clicked, the colour answered
                        // through button controls[1]; only the last one given counts
};

// A word of an option and the button it clicks. A choice may also set the
// variant that later numbers go to (PXGLD: a horizontal move makes the
// window's size a width).
struct ChoiceWord {
    const char* word;
    int32_t button;
    int32_t variant = 0;
};

struct DialogOptionSpec {
    const char* name;      // the option without "--"
    const char* argument;  // its value as --help shows it
    DialogOptionKind kind;
    // Options are planned pass after pass, in command-line order within a
    // pass: a control whose use resets others goes in an earlier pass.
    int32_t pass = 0;
    int32_t controls[4] = {};
    int32_t controlCount = 0;  // OPTION_NUMBERS: the numbers; OPTION_NUMBER: the variants
    const ChoiceWord* choices = nullptr;
    int32_t choiceCount = 0;
    const NumericEdit* field = nullptr;  // the edit whose range `accepts` names, or null
    const char* form = nullptr;  // what a value must look like (choices: listed from the words)
    // What the dialog's OK rule asks of it, "" when nothing; with a field,
    // its low and high fill the two %d.
    const char* accepts = "";
    const char* help;    // what it sets, for --help
    const char* preset;  // what the plug-in uses when it is not given, for --help
    // The value pxhost gives when the option is not given; null: the
    // dialog's preset stands.
    const char* byDefault = nullptr;
    // Options of two different ways (not 0) cannot be given together.
    int32_t way = 0;
};

// The messages of the plug-ins that a plug-in's rule can explain.
enum PluginMessage {
    MESSAGE_NO_FRAME,
    MESSAGE_CANNOT_SUPERIMPOSE,
};

// A rule of the effect, in the user's terms, behind one of its messages.
struct PluginRule {
    PluginMessage message;
    const char* rule;
};

struct DialogDescription {
    const char* shortName;  // the plug-in file's stem, e.g. "PXCRP"
    const DialogOptionSpec* options;
    int32_t optionCount;
    const char* needs = "";      // what OK needs that the presets lack; "" when nothing
    const char* waysClash = "";  // why options of two ways are refused together
    const PluginRule* rules = nullptr;
    int32_t ruleCount = 0;
};

// The number of items of a constant table.
template <typename T, int32_t N>
constexpr int32_t CountOf(const T (&)[N]) {
    return N;
}
