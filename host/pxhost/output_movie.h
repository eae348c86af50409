// The new movie that pxhost writes: an AVI file, a folder of numbered BMP
// files, or raw bgr24 frames (output_sink.h), to a file, a pipe or
// standard output; or the frames handed to the pxhost command's channel,
// which encodes them. A file or folder is written under a partial name and
// takes its own name only when the run has completed (output_commit.h).
// A stream (standard output, a named pipe) cannot be taken back: frames
// written there stay written.
//
// Frames are written behind, on a writer thread: adding a frame copies it
// into a free slot of a slot queue (worker.h), already in the form it is
// written in, and returns; the writer thread writes the slots in order. A
// frame that cannot be written fails the next frame added, or the closing
// of the movie, with the one line that names it. Windows build only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "options.h"
#include "output_commit.h"
#include "output_sink.h"
#include "worker.h"

struct OutputMovie {
    std::string path;               // the output's own name, as given
    OutputKind kind = OUTPUT_AVI;
    bool toStandardOutput = false;
    bool toStream = false;          // standard output or a pipe: no partial name
    HANDLE stream = INVALID_HANDLE_VALUE;
    bool ownsStream = false;        // a pipe opened by name, closed at the end
    bool keepPartial = false;       // an unfinished movie keeps the frames written (--keep-partial)
    FrameRate rate;
    OutputCommit commit;

    bool created = false;
    std::vector<uint8_t> format;    // header and colour table given at creation
    DibLayout layout = {};
    int32_t announced = 0;
    int32_t queued = 0;             // frames taken by WriteOutputFrame
    OutputSink sink;                // released on every path that ends the movie

    // The writer; the rest is shared with it, under writer.worker.lock.
    SlotQueue writer;
    int32_t written = 0;            // frames the writer has written
    bool failed = false;            // a write failed: `failure` says which and why
    std::string failure;

    bool failureTold = false;       // `failure` was handed to a caller, who showed it
    bool closed = false;

    // Whatever path leaves it, the writer thread and the files end with it
    // (FinishOutput decides what remains of the movie).
    OutputMovie() = default;
    OutputMovie& operator=(OutputMovie&&) = default;
    ~OutputMovie();
};

// Decides the kind (from `kind`, else the name: "-", ".avi", ".raw",
// ".bgr", a trailing slash or an existing folder), refuses an existing
// output unless `overwrite`, and reserves the partial name, so that an
// unwritable place is found before anything runs. An existing pipe is
// written directly.
bool PrepareOutput(const std::string& path, OutputKind kind, bool overwrite, OutputMovie* out,
                   std::string* problem);

// Starts the movie with the format (a packed DIB: only its header and
// colour table are read) and the announced frame count. Refuses a format
// the kind cannot hold before any frame is written.
bool CreateOutput(OutputMovie* out, const uint8_t* format, int32_t frameCount, std::string* problem);

// Appends one frame, which must have the format's width, height, depth and
// compression; its rows are found by its own header. The frame is copied
// before this returns; false also when an earlier frame could not be
// written.
bool WriteOutputFrame(OutputMovie* out, const uint8_t* frame, std::string* problem);

// Writes what is left and completes the file; nothing more is written.
// False when a frame could not be written. Safe to call again.
bool CloseOutput(OutputMovie* out, std::string* problem);

// After the run: `keep` gives the movie its name (replacing an earlier
// output), otherwise the partial movie is removed. Closes first. A movie
// that could not be written whole takes its name only with `keepPartial`,
// completed with the frames written whole; false (with the problem) when
// the output failed in a way no caller was told of yet.
bool FinishOutput(OutputMovie* out, bool keep, std::string* problem);
