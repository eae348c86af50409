// The new movie that pxhost writes: an AVI file (through Windows' AVIFile
// functions), a folder of numbered BMP files, or raw bgr24 frames to a
// file or standard output. It is written under a partial name beside the
// output ("NAME.pxhost-partial") and takes its own name only when the run
// has completed, so that a failed or stopped run leaves nothing under the
// output name. Standard output cannot be taken back: frames written there
// stay written.
//
// Frames are written behind, on a writer thread: adding a frame copies it
// into a free one of a few frame buffers, already in the form it is
// written in (an AVI chunk's bytes, a BMP file, raw rows), and returns; the
// writer thread writes the buffers in order. A frame that cannot be
// written fails the next frame added, or the closing of the movie.
// Windows build only.
#pragma once

#include <windows.h>

#include <vfw.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "bmp_file.h"
#include "options.h"
#include "worker.h"

// The largest AVI file written: AVI 1.0 keeps sizes and offsets in signed
// 32 bits, and Windows' AVIFile functions write no OpenDML extension.
enum : uint64_t { AVI_MAX_FILE_BYTES = 0x7FFFFFFFull };

enum { MAX_WRITE_SLOTS = 4 };

struct WriteSlot {
    std::vector<uint8_t> bytes;     // the frame as it is written
    bool full = false;              // waiting for the writer
    int32_t index = 0;              // its place in the movie
};

struct OutputMovie {
    std::string path;               // the output's own name, as given
    std::string partialPath;        // where it is written until the end
    OutputKind kind = OUTPUT_AVI;
    bool toStandardOutput = false;
    bool replaces = false;          // an existing output goes at the end
    FrameRate rate;

    bool created = false;
    std::vector<uint8_t> format;    // header and colour table given at creation
    DibLayout layout = {};
    int32_t announced = 0;
    int32_t queued = 0;             // frames taken by WriteOutputFrame
    uint64_t aviBytes = 0;          // what the AVI file will hold so far

    // The writer's alone once it runs.
    PAVIFILE aviFile = nullptr;
    PAVISTREAM aviStream = nullptr;
    HANDLE raw = INVALID_HANDLE_VALUE;
    uint64_t aviChunkBytes = 0;     // the frame chunks written to the AVI file

    // Shared with the writer, under writer.lock.
    Worker writer;
    WriteSlot slots[MAX_WRITE_SLOTS];
    int slotCount = 0;
    int32_t written = 0;            // frames the writer has written
    bool opened = false;            // the writer has made the file (or failed to)
    bool failed = false;            // a write failed: `failure` says which and why
    std::string failure;

    bool closed = false;
};

// Decides the kind (from `kind`, else the name: "-", ".avi", ".raw",
// ".bgr", a trailing slash or an existing folder), refuses an existing
// output unless `overwrite`, and reserves the partial name, so that an
// unwritable place is found before anything runs.
bool PrepareOutput(const std::string& path, OutputKind kind, bool overwrite, OutputMovie* out,
                   std::string* problem);

// Starts the movie with the format (a packed DIB: only its header and
// colour table are read) and the announced frame count. Refuses a format
// the kind cannot hold, and an AVI that would grow beyond
// AVI_MAX_FILE_BYTES, before any frame is written.
bool CreateOutput(OutputMovie* out, const uint8_t* format, int32_t frameCount, std::string* problem);

// Appends one frame, which must have the format's width, height, depth and
// compression; its rows are found by its own header. The frame is copied
// before this returns; false also when an earlier frame could not be
// written.
bool WriteOutputFrame(OutputMovie* out, const uint8_t* frame, std::string* problem);

// Writes what is left and closes the files; nothing more is written.
// False when a frame could not be written. Safe to call again.
bool CloseOutput(OutputMovie* out, std::string* problem);

// After the run: `keep` gives the movie its name (replacing an earlier
// output), otherwise the partial movie is removed. Closes first; a movie
// that could not be written whole does not take its name.
bool FinishOutput(OutputMovie* out, bool keep, std::string* problem);
