// The move dialog as data: its three numeric edits, its directions, and
// the options that fill them. Read by the dialog procedure, the effect
// (its preset frame count), pxhost and the tests.
#pragma once

#include "dialog_description.h"
#include "move_resource.h"

// Five characters: 99999 is the largest number that can be typed. The
// window's width and height step up to the frame's size, set per dialog
// (high 0 here); they open at the frame's size, the frame count at 2.
constexpr NumericEdit MOVE_WIDTH = {MOVE_WIDTH_EDIT, 1, 0, 5, 0};
constexpr NumericEdit MOVE_HEIGHT = {MOVE_HEIGHT_EDIT, 1, 0, 5, 0};
constexpr NumericEdit MOVE_FRAME_COUNT = {MOVE_FRAME_COUNT_EDIT, 2, 99999, 5, 2};

// Variant 0: a vertical move, whose window's size is a height; 1: a
// horizontal one, whose window's size is a width.
constexpr ChoiceWord MOVE_DIRECTION_WORDS[] = {
    {"top-to-bottom", MOVE_TOP_TO_BOTTOM_RADIO, 0}, {"bottom-to-top", MOVE_BOTTOM_TO_TOP_RADIO, 0},
    {"left-to-right", MOVE_LEFT_TO_RIGHT_RADIO, 1}, {"right-to-left", MOVE_RIGHT_TO_LEFT_RADIO, 1}};

// The direction first: a click on it resets the window to the whole frame.
constexpr DialogOptionSpec MOVE_OPTIONS[] = {
    {"move", "DIRECTION", OPTION_CHOICE, 0, {}, 0, MOVE_DIRECTION_WORDS, CountOf(MOVE_DIRECTION_WORDS), nullptr,
     nullptr, "", "the direction the window moves in", "top-to-bottom", nullptr, 0},
    {"window", "N", OPTION_NUMBER, 1, {MOVE_HEIGHT_EDIT, MOVE_WIDTH_EDIT}, 2, nullptr, 0, nullptr,
     "a size in pixels",
     "the window is from 1 to the frame's height (top-to-bottom, bottom-to-top) or width (left-to-right, "
     "right-to-left)",
     "the window's size along the movement (height, or width when horizontal)", "the whole frame", nullptr, 0},
    {"frames", "N", OPTION_NUMBER, 1, {MOVE_FRAME_COUNT_EDIT}, 1, nullptr, 0, &MOVE_FRAME_COUNT,
     "a number of frames", "the dialog accepts %d to %d frames", "the number of new frames", "2", nullptr, 0},
};

constexpr DialogDescription MOVE_DIALOG = {"PXGLD", MOVE_OPTIONS, CountOf(MOVE_OPTIONS), "", "", nullptr, 0};
