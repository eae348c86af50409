/* Control identifiers of the move dialog, shared by its resource script
   and its dialog procedure. Each scroll bar is its edit plus 8. */
#pragma once

#define MOVE_WIDTH_EDIT 101
#define MOVE_HEIGHT_EDIT 102
#define MOVE_FRAME_COUNT_EDIT 103
#define MOVE_DIRECTION_GROUP 104
#define MOVE_TOP_TO_BOTTOM_RADIO 105
#define MOVE_BOTTOM_TO_TOP_RADIO 106
#define MOVE_LEFT_TO_RIGHT_RADIO 107
#define MOVE_RIGHT_TO_LEFT_RADIO 108
#define MOVE_WIDTH_SPIN 109
#define MOVE_HEIGHT_SPIN 110
#define MOVE_FRAME_COUNT_SPIN 111
