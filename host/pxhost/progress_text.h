// The words of pxhost's progress: a bar for a terminal, redrawn in place,
// and a line per whole percent for a log. Pure: builds natively as well.
#pragma once

#include <stdint.h>

#include <string>

// What is known of a run at one progress report. `framesTotal` is 0 until
// the plug-in has announced its new movie.
struct ProgressFacts {
    int32_t percent = 0;     // as the plug-in reported it
    int32_t framesDone = 0;  // frames of the new movie handed to pxhost
    int32_t framesTotal = 0;
    uint64_t elapsedMs = 0;  // since the plug-in started
    // When the first frame of the new movie was handed over (-1: not yet):
    // the time before it (a dialog, a movie still arriving) says nothing
    // of how fast the frames come.
    int64_t firstFrameMs = -1;
};

// "PXINV [#########           ]  45%  225/500 frames  81.2 fps  0:03 left",
// without a line end: the bar is redrawn over itself.
std::string ProgressBarText(const std::string& label, const ProgressFacts& facts);

// "progress 45%: 225/500 frames, 81.2 frames/s, 0:03 left": the word that
// scripts wait for first, as before the frames and the rate were shown.
std::string ProgressLineText(const ProgressFacts& facts);

// "0:07", "12:34", "1:02:03"; "?" for a time not known yet.
std::string DurationText(int64_t seconds);
