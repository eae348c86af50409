// The crop dialog as data: its six numeric edits, its colour button, and
// the options that fill them. Read by the dialog procedure, pxhost and the
// tests.
#pragma once

#include "crop_resource.h"
#include "dialog_description.h"

// Six characters admit coordinates of -99999 to 999999, beyond the spin
// range; the width and height edits take any length. All open at the
// rectangle the plug-in presets from the frame.
constexpr NumericEdit CROP_EDITS[] = {
    {.id = CROP_LEFT_EDIT, .low = -9999, .high = 9999, .textLimit = 6, .preset = 0},
    {.id = CROP_TOP_EDIT, .low = -9999, .high = 9999, .textLimit = 6, .preset = 0},
    {.id = CROP_RIGHT_EDIT, .low = -9999, .high = 9999, .textLimit = 6, .preset = 0},
    {.id = CROP_BOTTOM_EDIT, .low = -9999, .high = 9999, .textLimit = 6, .preset = 0},
    {.id = CROP_WIDTH_EDIT, .low = 1, .high = 9999, .textLimit = 0, .preset = 0},
    {.id = CROP_HEIGHT_EDIT, .low = 1, .high = 9999, .textLimit = 0, .preset = 0},
};

#define CROP_RECT_ACCEPTS                                                                                  \
    "the dialog accepts a rectangle whose left edge is not right of its right edge and whose top is not " \
    "below its bottom"

// The edges first: a width or height moves the right or bottom edge from
// the left or top one.
constexpr DialogOptionSpec CROP_OPTIONS[] = {
    {.name = "rect", .argument = "L,T,R,B", .kind = OPTION_NUMBERS,
     .controls = {CROP_LEFT_EDIT, CROP_TOP_EDIT, CROP_RIGHT_EDIT, CROP_BOTTOM_EDIT}, .controlCount = 4,
     .form = "LEFT,TOP,RIGHT,BOTTOM", .accepts = CROP_RECT_ACCEPTS,
     .help = "the rectangle's edges, right and bottom inclusive, rows from the top",
     .preset = "the whole frame, or the movie's --area", .way = 1},
    {.name = "corner", .argument = "L,T", .kind = OPTION_NUMBERS,
     .controls = {CROP_LEFT_EDIT, CROP_TOP_EDIT}, .controlCount = 2,
     .form = "LEFT,TOP", .accepts = CROP_RECT_ACCEPTS,
     .help = "the rectangle's top-left corner (with --rect-size instead of --rect)",
     .preset = "that of the whole frame", .way = 2},
    {.name = "rect-size", .argument = "WxH", .kind = OPTION_SIZE, .pass = 1,
     .controls = {CROP_WIDTH_EDIT, CROP_HEIGHT_EDIT}, .controlCount = 2,
     .form = "WIDTHxHEIGHT", .accepts = "the dialog accepts a width and height of 1 or more",
     .help = "the rectangle's width and height from its top-left corner", .preset = "the frame's", .way = 2},
    {.name = "background", .argument = "RRGGBB", .kind = OPTION_COLOUR, .pass = 1,
     .controls = {CROP_BACKGROUND_BUTTON}, .controlCount = 1,
     .form = "a colour RRGGBB",
     .help = "the colour outside the frame, picked in the colour dialog",
     .preset = "white (FFFFFF, the window colour)"},
};

#undef CROP_RECT_ACCEPTS

constexpr DialogDescription CROP_DIALOG = {
    .shortName = "PXCRP",
    .options = CROP_OPTIONS,
    .optionCount = CountOf(CROP_OPTIONS),
    .waysClash = "--rect gives all four edges; --corner and --rect-size give the rectangle the other way: use one "
                 "of the two ways"};
