/* Control identifiers of the scroll dialog, shared by its resource script
   and its dialog procedure. */
#pragma once

#define SCROLL_FRAME_COUNT_EDIT 101
#define SCROLL_HORIZONTAL_NONE 102
#define SCROLL_LEFT_TO_RIGHT 103
#define SCROLL_RIGHT_TO_LEFT 104
#define SCROLL_VERTICAL_NONE 105
#define SCROLL_TOP_TO_BOTTOM 106
#define SCROLL_BOTTOM_TO_TOP 107
#define SCROLL_FRAME_COUNT_SPIN 108
