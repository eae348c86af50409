// The superimpose dialog as data: its coordinate edits, its alignment
// buttons, its movie lists and transparent colour, and the options that
// fill them. Read by the dialog procedure, pxhost and the tests.
#pragma once

#include "dialog_description.h"
#include "superimpose_resource.h"

// Six characters admit -99999 to 999999; the spin steps within -9999 to
// 9999 only. Both open at 0.
constexpr NumericEdit SUPERIMPOSE_COORDINATES[] = {
    {.id = SUPERIMPOSE_X_EDIT, .low = -9999, .high = 9999, .textLimit = 6, .preset = 0},
    {.id = SUPERIMPOSE_Y_EDIT, .low = -9999, .high = 9999, .textLimit = 6, .preset = 0},
};

constexpr ChoiceWord SUPERIMPOSE_X_WORDS[] = {
    {"left", SUPERIMPOSE_X_LEFT}, {"center", SUPERIMPOSE_X_CENTRE}, {"centre", SUPERIMPOSE_X_CENTRE},
    {"right", SUPERIMPOSE_X_RIGHT}};
constexpr ChoiceWord SUPERIMPOSE_Y_WORDS[] = {
    {"top", SUPERIMPOSE_Y_TOP}, {"middle", SUPERIMPOSE_Y_MIDDLE}, {"center", SUPERIMPOSE_Y_MIDDLE},
    {"bottom", SUPERIMPOSE_Y_BOTTOM}};

#define SUPERIMPOSE_PLACE_ACCEPTS                                                                          \
    "the dialog accepts a position at which the overlay shares at least two columns and two rows with the " \
    "base movie"

// The movies first, since choosing one sets both positions back to free;
// the transparent colour last, the last --transparent given.
constexpr DialogOptionSpec SUPERIMPOSE_OPTIONS[] = {
    {.name = "base", .argument = "MOVIE", .kind = OPTION_MOVIE,
     .controls = {SUPERIMPOSE_BASE_LIST}, .controlCount = 1,
     .accepts = SUPERIMPOSE_PLACE_ACCEPTS,
     .help = "the movie underneath: an input's name, its path as given to --input, or #N\n"
             "(the N-th --input, from 1); the dialog lists only movies of 24 bits",
     .preset = "the first --input", .byDefault = "#1"},
    {.name = "overlay", .argument = "MOVIE", .kind = OPTION_MOVIE,
     .controls = {SUPERIMPOSE_OVERLAY_LIST}, .controlCount = 1,
     .accepts = SUPERIMPOSE_PLACE_ACCEPTS,
     .help = "the movie laid on top, likewise", .preset = "the second --input (with one, the first)",
     .byDefault = "#2"},
    {.name = "x", .argument = "left|center|right|N", .kind = OPTION_PLACE, .pass = 1,
     .controls = {SUPERIMPOSE_X_FREE, SUPERIMPOSE_X_EDIT}, .controlCount = 2,
     .choices = SUPERIMPOSE_X_WORDS, .choiceCount = CountOf(SUPERIMPOSE_X_WORDS),
     .accepts = SUPERIMPOSE_PLACE_ACCEPTS, .help = "the overlay's column", .preset = "0"},
    {.name = "y", .argument = "top|middle|bottom|N", .kind = OPTION_PLACE, .pass = 1,
     .controls = {SUPERIMPOSE_Y_FREE, SUPERIMPOSE_Y_EDIT}, .controlCount = 2,
     .choices = SUPERIMPOSE_Y_WORDS, .choiceCount = CountOf(SUPERIMPOSE_Y_WORDS),
     .accepts = SUPERIMPOSE_PLACE_ACCEPTS, .help = "the overlay's row, from the top", .preset = "0"},
    {.name = "transparent", .argument = "RRGGBB|on|off", .kind = OPTION_KEY_COLOUR, .pass = 2,
     .controls = {SUPERIMPOSE_TRANSPARENT_CHECK, SUPERIMPOSE_COLOUR_BUTTON}, .controlCount = 2,
     .form = "a colour RRGGBB, on or off",
     .help = "this colour of the overlay is transparent (on: the dialog's preset colour,\n"
             "white, the window colour)",
     .preset = "off, no colour is transparent"},
};

#undef SUPERIMPOSE_PLACE_ACCEPTS

constexpr DialogDescription SUPERIMPOSE_DIALOG = {
    .shortName = "PXLAY", .options = SUPERIMPOSE_OPTIONS, .optionCount = CountOf(SUPERIMPOSE_OPTIONS)};
