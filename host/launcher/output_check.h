// What an encoded output holds, read back (with libavformat, as ffprobe
// reads it) before it takes its name: ffmpeg's exit code alone does not
// say that a movie is whole (it ends with 0 after "Error writing trailer
// ... No space left on device").
#pragma once

#include <stdint.h>

#include <string>

struct OutputFacts {
    int64_t frames = -1;         // video packets read back (a frame each)
    int32_t width = 0, height = 0;
    double videoSeconds = -1;    // -1: the container does not say
    bool hasSound = false;
    double soundSeconds = -1;
};

// Reads the movie file back (packets counted, nothing decoded). False with
// one line when it cannot be read.
bool ReadOutputFacts(const std::string& path, OutputFacts* facts, std::string* problem);

// What the output must hold: the frames pxhost.exe handed over, lasting
// `seconds`, with sound when sound was put in.
struct OutputPromise {
    int64_t frames = 0;
    double seconds = 0;
    double frameSeconds = 0;     // one frame's time, the tolerance of a duration
    bool sound = false;
};

// Whether the facts keep the promise; otherwise one line saying what the
// file holds instead. Sound that ends before the picture (the input's own
// ends there: a recording cut short) keeps it, with a note in *soundNote
// to be said. Pure.
bool KeepsPromise(const OutputFacts& facts, const OutputPromise& promise, std::string* problem,
                  std::string* soundNote);
