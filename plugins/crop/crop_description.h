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
    {CROP_LEFT_EDIT, -9999, 9999, 6, 0},  {CROP_TOP_EDIT, -9999, 9999, 6, 0}, {CROP_RIGHT_EDIT, -9999, 9999, 6, 0},
    {CROP_BOTTOM_EDIT, -9999, 9999, 6, 0}, {CROP_WIDTH_EDIT, 1, 9999, 0, 0},   {CROP_HEIGHT_EDIT, 1, 9999, 0, 0},
};

// The edges first: a width or height moves the right or bottom edge from
// the left or top one.
constexpr DialogOptionSpec CROP_OPTIONS[] = {
    {"rect", "L,T,R,B", OPTION_NUMBERS, 0, {CROP_LEFT_EDIT, CROP_TOP_EDIT, CROP_RIGHT_EDIT, CROP_BOTTOM_EDIT}, 4,
     nullptr, 0, nullptr, "LEFT,TOP,RIGHT,BOTTOM",
     "the dialog accepts a rectangle whose left edge is not right of its right edge and whose top is not below its "
     "bottom",
     "the rectangle's edges, right and bottom inclusive, rows from the top",
     "the whole frame, or the movie's --area", nullptr, 1},
    {"corner", "L,T", OPTION_NUMBERS, 0, {CROP_LEFT_EDIT, CROP_TOP_EDIT}, 2, nullptr, 0, nullptr, "LEFT,TOP",
     "the dialog accepts a rectangle whose left edge is not right of its right edge and whose top is not below its "
     "bottom",
     "the rectangle's top-left corner (with --rect-size instead of --rect)", "that of the whole frame", nullptr, 2},
    {"rect-size", "WxH", OPTION_SIZE, 1, {CROP_WIDTH_EDIT, CROP_HEIGHT_EDIT}, 2, nullptr, 0, nullptr,
     "WIDTHxHEIGHT", "the dialog accepts a width and height of 1 or more",
     "the rectangle's width and height from its top-left corner", "the frame's", nullptr, 2},
    {"background", "RRGGBB", OPTION_COLOUR, 1, {CROP_BACKGROUND_BUTTON}, 1, nullptr, 0, nullptr, "a colour RRGGBB",
     "", "the colour outside the frame, picked in the colour dialog", "white (FFFFFF, the window colour)", nullptr,
     0},
};

constexpr DialogDescription CROP_DIALOG = {
    "PXCRP", CROP_OPTIONS, CountOf(CROP_OPTIONS), "",
    "--rect gives all four edges; --corner and --rect-size give the rectangle the other way: use one of the two "
    "ways",
    nullptr, 0};
