/* Control identifiers of the dissolve dialog, shared by its resource
   script and its dialog procedure. */
#pragma once

#define DISSOLVE_FRAME_COUNT_EDIT 101
#define DISSOLVE_FRAME_COUNT_SPIN 102
