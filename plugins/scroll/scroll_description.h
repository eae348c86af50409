// The scroll dialog as data: its frame count, its two groups of
// directions, and the options that fill them. Read by the dialog
// procedure, pxhost and the tests.
#pragma once

#include "dialog_description.h"
#include "scroll_resource.h"

// Eight characters admit 99,999,999, which the OK rule then refuses. The
// record is not preset: the dialog opens at 1.
constexpr NumericEdit SCROLL_FRAME_COUNT = {
    .id = SCROLL_FRAME_COUNT_EDIT, .low = 1, .high = 9999, .textLimit = 8, .preset = 1};

// Each group's buttons in the order of their values: none, from the
// start, from the end.
constexpr ChoiceWord SCROLL_HORIZONTAL_WORDS[] = {
    {"none", SCROLL_HORIZONTAL_NONE}, {"left-to-right", SCROLL_LEFT_TO_RIGHT}, {"right-to-left", SCROLL_RIGHT_TO_LEFT}};
constexpr ChoiceWord SCROLL_VERTICAL_WORDS[] = {
    {"none", SCROLL_VERTICAL_NONE}, {"top-to-bottom", SCROLL_TOP_TO_BOTTOM}, {"bottom-to-top", SCROLL_BOTTOM_TO_TOP}};

// The directions first: OK is disabled until one is chosen, so that a
// frame count the dialog does not accept is the one to blame.
constexpr DialogOptionSpec SCROLL_OPTIONS[] = {
    {.name = "horizontal", .argument = "DIRECTION", .kind = OPTION_CHOICE,
     .choices = SCROLL_HORIZONTAL_WORDS, .choiceCount = CountOf(SCROLL_HORIZONTAL_WORDS),
     .help = "the side the second frame comes in from", .preset = "none"},
    {.name = "vertical", .argument = "DIRECTION", .kind = OPTION_CHOICE,
     .choices = SCROLL_VERTICAL_WORDS, .choiceCount = CountOf(SCROLL_VERTICAL_WORDS),
     .help = "the edge the second frame comes in from", .preset = "none"},
    {.name = "frames", .argument = "N", .kind = OPTION_NUMBER, .pass = 1,
     .controls = {SCROLL_FRAME_COUNT_EDIT}, .controlCount = 1, .field = &SCROLL_FRAME_COUNT,
     .form = "a number of frames", .accepts = "the dialog accepts %d to %d frames",
     .help = "the number of new frames", .preset = "1"},
};

constexpr PluginRule SCROLL_RULES[] = {
    {MESSAGE_CANNOT_SUPERIMPOSE,
     "the frames are limited by the picture's size: --frames must be less than its width with --horizontal and "
     "less than its height with --vertical"},
    {MESSAGE_NO_FRAME,
     "PXPAN needs two frames: the ends of the selection, or the current frame and the one beside it"},
};

constexpr DialogDescription SCROLL_DIALOG = {
    .shortName = "PXPAN",
    .options = SCROLL_OPTIONS,
    .optionCount = CountOf(SCROLL_OPTIONS),
    .needs = "the dialog needs a direction: give --horizontal or --vertical other than none",
    .rules = SCROLL_RULES,
    .ruleCount = CountOf(SCROLL_RULES)};
