// The dissolve dialog as data: its one numeric edit and the option that
// fills it. Read by the dialog procedure, pxhost and the tests.
#pragma once

#include "dialog_description.h"
#include "dissolve_resource.h"

// Eight characters admit 99,999,999, which the OK rule then refuses. The
// record is not preset: the dialog opens at 1.
constexpr NumericEdit DISSOLVE_FRAME_COUNT = {
    .id = DISSOLVE_FRAME_COUNT_EDIT, .low = 1, .high = 9999999, .textLimit = 8, .preset = 1};

constexpr DialogOptionSpec DISSOLVE_OPTIONS[] = {
    {.name = "frames", .argument = "N", .kind = OPTION_NUMBER,
     .controls = {DISSOLVE_FRAME_COUNT_EDIT}, .controlCount = 1, .field = &DISSOLVE_FRAME_COUNT,
     .form = "a number of frames", .accepts = "the dialog accepts %d to %d frames",
     .help = "the number of in-between frames", .preset = "1"},
};

constexpr DialogDescription DISSOLVE_DIALOG = {
    .shortName = "PXDSV", .options = DISSOLVE_OPTIONS, .optionCount = CountOf(DISSOLVE_OPTIONS)};
