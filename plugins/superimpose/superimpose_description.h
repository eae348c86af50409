// The superimpose dialog as data: its coordinate edits, its alignment
// buttons, its movie lists and transparent colour, and the options that
// fill them. Read by the dialog procedure, pxhost and the tests.
#pragma once

#include "dialog_description.h"
#include "superimpose_resource.h"

// Six characters admit -99999 to 999999; the spin steps within -9999 to
// 9999 only. Both open at 0.
constexpr NumericEdit SUPERIMPOSE_COORDINATES[] = {
    {SUPERIMPOSE_X_EDIT, -9999, 9999, 6, 0},
    {SUPERIMPOSE_Y_EDIT, -9999, 9999, 6, 0},
};

constexpr ChoiceWord SUPERIMPOSE_X_WORDS[] = {
    {"left", SUPERIMPOSE_X_LEFT, 0}, {"center", SUPERIMPOSE_X_CENTRE, 0}, {"centre", SUPERIMPOSE_X_CENTRE, 0},
    {"right", SUPERIMPOSE_X_RIGHT, 0}};
constexpr ChoiceWord SUPERIMPOSE_Y_WORDS[] = {
    {"top", SUPERIMPOSE_Y_TOP, 0}, {"middle", SUPERIMPOSE_Y_MIDDLE, 0}, {"center", SUPERIMPOSE_Y_MIDDLE, 0},
    {"bottom", SUPERIMPOSE_Y_BOTTOM, 0}};

#define SUPERIMPOSE_PLACE_ACCEPTS                                                                                     \
    "the dialog accepts a position at which the overlay shares at least two columns and two rows with the base " \
    "movie"

// The movies first, since choosing one sets both positions back to free;
// the transparent colour last, the last --transparent given.
constexpr DialogOptionSpec SUPERIMPOSE_OPTIONS[] = {
    {"base", "MOVIE", OPTION_MOVIE, 0, {SUPERIMPOSE_BASE_LIST}, 1, nullptr, 0, nullptr, nullptr, SUPERIMPOSE_PLACE_ACCEPTS,
     "the movie underneath: an input's name, its path as given to --input, or #N\n"
     "(the N-th --input, from 1); the dialog lists only movies of 24 bits",
     "the first --input", "#1", 0},
    {"overlay", "MOVIE", OPTION_MOVIE, 0, {SUPERIMPOSE_OVERLAY_LIST}, 1, nullptr, 0, nullptr, nullptr,
     SUPERIMPOSE_PLACE_ACCEPTS, "the movie laid on top, likewise", "the second --input (with one, the first)", "#2", 0},
    {"x", "left|center|right|N", OPTION_PLACE, 1, {SUPERIMPOSE_X_FREE, SUPERIMPOSE_X_EDIT}, 2, SUPERIMPOSE_X_WORDS,
     CountOf(SUPERIMPOSE_X_WORDS), nullptr, nullptr, SUPERIMPOSE_PLACE_ACCEPTS, "the overlay's column", "0", nullptr, 0},
    {"y", "top|middle|bottom|N", OPTION_PLACE, 1, {SUPERIMPOSE_Y_FREE, SUPERIMPOSE_Y_EDIT}, 2, SUPERIMPOSE_Y_WORDS,
     CountOf(SUPERIMPOSE_Y_WORDS), nullptr, nullptr, SUPERIMPOSE_PLACE_ACCEPTS, "the overlay's row, from the top", "0",
     nullptr, 0},
    {"transparent", "RRGGBB|on|off", OPTION_KEY_COLOUR, 2, {SUPERIMPOSE_TRANSPARENT_CHECK, SUPERIMPOSE_COLOUR_BUTTON}, 2,
     nullptr, 0, nullptr, "a colour RRGGBB, on or off", "",
     "this colour of the overlay is transparent (on: the dialog's preset colour,\n"
     "white, the window colour)",
     "off, no colour is transparent", nullptr, 0},
};

#undef SUPERIMPOSE_PLACE_ACCEPTS

constexpr DialogDescription SUPERIMPOSE_DIALOG = {"PXLAY", SUPERIMPOSE_OPTIONS, CountOf(SUPERIMPOSE_OPTIONS), "", "", nullptr, 0};
