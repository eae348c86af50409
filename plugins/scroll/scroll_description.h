// The scroll dialog as data: its frame count, its two groups of
// directions, and the options that fill them. Read by the dialog
// procedure, pxhost and the tests.
#pragma once

#include "dialog_description.h"
#include "scroll_resource.h"

// Eight characters admit 99,999,999, which the OK rule then refuses. The
// record is not preset: the dialog opens at 1.
constexpr NumericEdit SCROLL_FRAME_COUNT = {SCROLL_FRAME_COUNT_EDIT, 1, 9999, 8, 1};

// Each group's buttons in the order of their values: none, from the
// start, from the end.
constexpr ChoiceWord SCROLL_HORIZONTAL_WORDS[] = {
    {"none", SCROLL_HORIZONTAL_NONE, 0}, {"left-to-right", SCROLL_LEFT_TO_RIGHT, 0},
    {"right-to-left", SCROLL_RIGHT_TO_LEFT, 0}};
constexpr ChoiceWord SCROLL_VERTICAL_WORDS[] = {
    {"none", SCROLL_VERTICAL_NONE, 0}, {"top-to-bottom", SCROLL_TOP_TO_BOTTOM, 0},
    {"bottom-to-top", SCROLL_BOTTOM_TO_TOP, 0}};

// The directions first: OK is disabled until one is chosen, so that a
// frame count the dialog does not accept is the one to blame.
constexpr DialogOptionSpec SCROLL_OPTIONS[] = {
    {"horizontal", "DIRECTION", OPTION_CHOICE, 0, {}, 0, SCROLL_HORIZONTAL_WORDS, CountOf(SCROLL_HORIZONTAL_WORDS),
     nullptr, nullptr, "", "the side the second frame comes in from", "none", nullptr, 0},
    {"vertical", "DIRECTION", OPTION_CHOICE, 0, {}, 0, SCROLL_VERTICAL_WORDS, CountOf(SCROLL_VERTICAL_WORDS),
     nullptr, nullptr, "", "the edge the second frame comes in from", "none", nullptr, 0},
    {"frames", "N", OPTION_NUMBER, 1, {SCROLL_FRAME_COUNT_EDIT}, 1, nullptr, 0, &SCROLL_FRAME_COUNT,
     "a number of frames", "the dialog accepts %d to %d frames", "the number of new frames", "1", nullptr, 0},
};

constexpr PluginRule SCROLL_RULES[] = {
    {MESSAGE_CANNOT_SUPERIMPOSE,
     "the frames are limited by the picture's size: --frames must be less than its width with --horizontal and "
     "less than its height with --vertical"},
    {MESSAGE_NO_FRAME,
     "PXPAN needs two frames: the ends of the selection, or the current frame and the one beside it"},
};

constexpr DialogDescription SCROLL_DIALOG = {
    "PXPAN", SCROLL_OPTIONS, CountOf(SCROLL_OPTIONS),
    "the dialog needs a direction: give --horizontal or --vertical other than none", "", SCROLL_RULES,
    CountOf(SCROLL_RULES)};
