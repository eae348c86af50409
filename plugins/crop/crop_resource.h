/* Control identifiers of the crop dialog, shared by its resource script
   and its dialog procedure. Each scroll bar is its edit plus 7. */
#pragma once

#define CROP_LEFT_EDIT 101
#define CROP_TOP_EDIT 102
#define CROP_RIGHT_EDIT 103
#define CROP_BOTTOM_EDIT 104
#define CROP_WIDTH_EDIT 105
#define CROP_HEIGHT_EDIT 106
#define CROP_BACKGROUND_BUTTON 107
#define CROP_LEFT_SPIN 108
#define CROP_TOP_SPIN 109
#define CROP_RIGHT_SPIN 110
#define CROP_BOTTOM_SPIN 111
#define CROP_WIDTH_SPIN 112
#define CROP_HEIGHT_SPIN 113
