// The move dialog as data: its three numeric edits, its directions, and
// the options that fill them. Read by the dialog procedure, the effect
// (its preset frame count), pxhost and the tests.
#pragma once

#include "dialog_description.h"
#include "move_resource.h"

// Five characters: 99999 is the largest number that can be typed. The
// window's width and height step up to the frame's size, set per dialog
// (high 0 here); they open at the frame's size, the frame count at 2.
constexpr NumericEdit MOVE_WIDTH = {.id = MOVE_WIDTH_EDIT, .low = 1, .high = 0, .textLimit = 5, .preset = 0};
constexpr NumericEdit MOVE_HEIGHT = {.id = MOVE_HEIGHT_EDIT, .low = 1, .high = 0, .textLimit = 5, .preset = 0};
constexpr NumericEdit MOVE_FRAME_COUNT = {
    .id = MOVE_FRAME_COUNT_EDIT, .low = 2, .high = 99999, .textLimit = 5, .preset = 2};

// Variant 0: a vertical move, whose window's size is a height; 1: a
// horizontal one, whose window's size is a width.
constexpr ChoiceWord MOVE_DIRECTION_WORDS[] = {
    {.word = "top-to-bottom", .button = MOVE_TOP_TO_BOTTOM_RADIO, .variant = 0},
    {.word = "bottom-to-top", .button = MOVE_BOTTOM_TO_TOP_RADIO, .variant = 0},
    {.word = "left-to-right", .button = MOVE_LEFT_TO_RIGHT_RADIO, .variant = 1},
    {.word = "right-to-left", .button = MOVE_RIGHT_TO_LEFT_RADIO, .variant = 1},
};

// The direction first: a click on it resets the window to the whole frame.
constexpr DialogOptionSpec MOVE_OPTIONS[] = {
    {.name = "move", .argument = "DIRECTION", .kind = OPTION_CHOICE,
     .choices = MOVE_DIRECTION_WORDS, .choiceCount = CountOf(MOVE_DIRECTION_WORDS),
     .help = "the direction the window moves in", .preset = "top-to-bottom"},
    {.name = "window", .argument = "N", .kind = OPTION_NUMBER, .pass = 1,
     .controls = {MOVE_HEIGHT_EDIT, MOVE_WIDTH_EDIT}, .controlCount = 2,
     .form = "a size in pixels",
     .accepts = "the window is from 1 to the frame's height (top-to-bottom, bottom-to-top) or width "
                "(left-to-right, right-to-left)",
     .help = "the window's size along the movement (height, or width when horizontal)",
     .preset = "the whole frame"},
    {.name = "frames", .argument = "N", .kind = OPTION_NUMBER, .pass = 1,
     .controls = {MOVE_FRAME_COUNT_EDIT}, .controlCount = 1, .field = &MOVE_FRAME_COUNT,
     .form = "a number of frames", .accepts = "the dialog accepts %d to %d frames",
     .help = "the number of new frames", .preset = "2"},
};

constexpr DialogDescription MOVE_DIALOG = {
    .shortName = "PXGLD", .options = MOVE_OPTIONS, .optionCount = CountOf(MOVE_OPTIONS)};
