// pxhost's table of options, shared by the parser (options.cpp) and the
// help (option_help.cpp). One row per option; the options of our
// plug-ins' dialogs come from their descriptions instead. Pure.
#pragma once

#include <stdint.h>

#include <string>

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

// The help line of an option of the table, "" for none.
const char* OptionHelp(const char* name);
