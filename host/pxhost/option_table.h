// pxhost's table of options, shared by the parser (options.cpp) and the
// help (option_help.cpp). One row per option; the options of our
// plug-ins' dialogs come from their descriptions instead. Pure.
#pragma once

#include <stdint.h>

#include <string>

#include "dialog_description.h"
#include "options.h"

enum OptionGroup { GROUP_RUN, GROUP_INPUT, GROUP_OUTPUT, GROUP_DIALOG, GROUP_SAMPLE, GROUP_OTHER, GROUP_COMMAND };

typedef bool (*OptionHandler)(PxhostOptions* o, const std::string& value, std::string* problem);

struct OptionSpec {
    const char* name;       // without the leading "--"
    char shortName;         // 0: none
    const char* argument;   // nullptr: a switch without a value
    OptionGroup group;
    OptionHandler handle;
};

const OptionSpec* OptionTable(int32_t* count);

// The row of an option by its long name ("input") or its short one ('i');
// null for none.
const OptionSpec* FindOption(const std::string& name);
const OptionSpec* FindShortOption(char name);
// An option of one of our plug-ins' dialogs by its name; null for none.
const DialogOptionSpec* FindDialogOption(const std::string& name);

// Whether an option's value, by its argument's name, is a file or folder
// ("FILE", "MOVIE", "DIR", "CHANNEL"): the pxhost command turns those into
// Wine paths.
bool OptionNamesFile(const char* argument);

// The help line of an option of the table, "" for none.
const char* OptionHelp(const char* name);
