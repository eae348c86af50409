/* Control identifiers of the superimpose dialog, shared by its resource
   script and its dialog procedure. */
#pragma once

#define LAYER_TRANSPARENT_CHECK 101
#define LAYER_BASE_LIST 102
#define LAYER_OVERLAY_LIST 103
#define LAYER_X_EDIT 104
#define LAYER_Y_EDIT 105
#define LAYER_COLOUR_BUTTON 106
#define LAYER_X_LEFT 107
#define LAYER_X_CENTRE 108
#define LAYER_X_RIGHT 109
#define LAYER_X_FREE 110
#define LAYER_Y_TOP 111
#define LAYER_Y_MIDDLE 112
#define LAYER_Y_BOTTOM 113
#define LAYER_Y_FREE 114
#define LAYER_X_SPIN 115
#define LAYER_Y_SPIN 116
