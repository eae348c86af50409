// The frames of one input movie, whatever its format: an AVI file (read
// by pxhost's own reader, avi_layout.h), a folder of numbered BMP files,
// raw bgr24 frames from a file or a pipe, or frames the pxhost command
// serves. input_movies.h runs one on a reader thread of the movie's own:
// the source is opened and checked whole on the plug-in's thread, then
// only its reader calls readFrame, one call at a time. Windows build only.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "avi_layout.h"
#include "options.h"

// What a source says about its movie when it is opened.
struct SourceMovie {
    std::vector<uint8_t> format;  // 40-byte header, then colour table or masks
    int32_t firstFrame = 0;       // frames firstFrame .. firstFrame + frameCount - 1
    int32_t frameCount = 0;
    FrameRate rate;               // 0/0: the file names none
    uint64_t frameBytes = 0;      // bytes of one frame's pixel rows
    std::string note;             // said on standard error, when not empty
    AviAudioStream audio;         // an AVI's first sound stream, if any
};

// What one format does, a const table per format; `state` is the
// source's own record, which only its format's functions read.
struct SourceCalls {
    // Frame `index` (counted from the first, 0) into `block`: the format
    // (header and table) is there already; its colour table may be
    // replaced by the frame's own, then the pixel rows follow, bottom-up.
    // False with one line naming the file and the problem.
    bool (*readFrame)(void* state, int64_t index, uint8_t* block, std::string* problem);
    // Called from another thread before the reader is stopped: a read
    // that waits for frames still to arrive gives up. Null: no read waits.
    void (*cancel)(void* state);
    // Closes what the source opened and frees its state.
    void (*release)(void* state);
};

// No calls: no source.
struct FrameSource {
    const SourceCalls* calls = nullptr;
    void* state = nullptr;
};

// Releases what the source holds and empties it; safe on an empty source.
inline void ReleaseSource(FrameSource* source) {
    if (source->calls) source->calls->release(source->state);
    *source = FrameSource();
}

// Each returns false with one line naming the input and the problem.
bool OpenAviSource(const std::string& path, SourceMovie* movie, FrameSource* source, std::string* problem);
// A folder of frame_0000.bmp ..., or one .bmp file as a movie of one frame.
bool OpenBmpSource(const std::string& path, bool oneFile, SourceMovie* movie, FrameSource* source,
                   std::string* problem);
// Raw bgr24 frames: a file, standard input ("-") or a pipe such as a FIFO;
// frames from a pipe are kept in a temporary file in `tempDir` (empty:
// the temporary folder).
bool OpenRawSource(const InputOptions& options, const std::string& tempDir, SourceMovie* movie, FrameSource* source,
                   std::string* problem);
// Frames that the pxhost command serves through the input channel of base
// path `base` (served_channel.h); nothing of them is kept.
bool OpenServedSource(const std::string& base, SourceMovie* movie, FrameSource* source, std::string* problem);
