// A movie that comes through a pipe (a FIFO, a device) can be read once
// only, in order: ffmpeg decodes it into a NUT stream of bgr24 frames on a
// pipe of the command's, whose header gives the picture's size and rate
// before pxhost.exe starts, and a thread of the command hands the frames
// on to pxhost.exe as the raw frames it reads (rows from the top, no
// padding: what the NUT packets hold). Native (Linux) only: libavformat.
#pragma once

#include <stdint.h>

#include <string>

struct PipeRelay;

struct RelayedMovie {
    int64_t width = 0, height = 0;
    int64_t rateNum = 25, rateDen = 1;
};

// Reads the stream's header from `fd` (the decoder's output, which the
// relay then owns). A stop (child_process.h) ends the wait. False with one
// line.
bool OpenPipeRelay(int fd, PipeRelay** relay, RelayedMovie* movie, std::string* problem);

// Hands every frame to `outFd` on a thread of its own, and closes `outFd`
// at the stream's end, so that pxhost.exe sees it.
bool StartPipeRelay(PipeRelay* relay, int outFd, std::string* problem);

// Once the decoder and pxhost.exe have ended: waits for the thread, frees
// all. *frames: those handed on. Null is ignored.
void FinishPipeRelay(PipeRelay* relay, int64_t* frames);
