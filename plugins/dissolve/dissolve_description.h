// The dissolve dialog as data: its one numeric edit and the option that
// fills it. Read by the dialog procedure, pxhost and the tests.
#pragma once

#include "dialog_description.h"
#include "dissolve_resource.h"

// Eight characters admit 99,999,999, which the OK rule then refuses. The
// record is not preset: the dialog opens at 1.
constexpr NumericEdit DISSOLVE_FRAME_COUNT = {DISSOLVE_FRAME_COUNT_EDIT, 1, 9999999, 8, 1};

constexpr DialogOptionSpec DISSOLVE_OPTIONS[] = {
    {"frames", "N", OPTION_NUMBER, 0, {DISSOLVE_FRAME_COUNT_EDIT}, 1, nullptr, 0, &DISSOLVE_FRAME_COUNT,
     "a number of frames", "the dialog accepts %d to %d frames", "the number of in-between frames", "1", nullptr,
     0},
};

constexpr DialogDescription DISSOLVE_DIALOG = {"PXDSV", DISSOLVE_OPTIONS, CountOf(DISSOLVE_OPTIONS), "", "",
                                               nullptr, 0};
