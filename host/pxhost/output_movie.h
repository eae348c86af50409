// The new movie that pxhost writes: an AVI file (through Windows' AVIFile
// functions), a folder of numbered BMP files, or raw bgr24 frames to a
// file or standard output. It is written under a partial name beside the
// output ("NAME.pxhost-partial") and takes its own name only when the run
// has completed, so that a failed or stopped run leaves nothing under the
// output name. Standard output cannot be taken back: frames written there
// stay written. Windows build only.
#pragma once

#include <windows.h>

#include <vfw.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "bmp_file.h"
#include "options.h"

// The largest AVI file written: AVI 1.0 keeps sizes and offsets in signed
// 32 bits, and Windows' AVIFile functions write no OpenDML extension.
enum : uint64_t { AVI_MAX_FILE_BYTES = 0x7FFFFFFFull };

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
    int32_t written = 0;
    uint64_t aviBytes = 0;          // what the AVI file will hold so far

    PAVIFILE aviFile = nullptr;
    PAVISTREAM aviStream = nullptr;
    HANDLE raw = INVALID_HANDLE_VALUE;
    std::vector<uint8_t> buffer;    // a raw frame, or a BMP file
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
// compression; its rows are found by its own header.
bool WriteOutputFrame(OutputMovie* out, const uint8_t* frame, std::string* problem);

// Closes the files; nothing more is written.
void CloseOutput(OutputMovie* out);

// After the run: `keep` gives the movie its name (replacing an earlier
// output), otherwise the partial movie is removed. Closes first.
bool FinishOutput(OutputMovie* out, bool keep, std::string* problem);
