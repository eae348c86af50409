// The movies pxhost opens for the plug-in: uncompressed AVI files (read
// with Windows' AVIFile functions), folders of numbered BMP files, and raw
// bgr24 frames from a file or standard input. Each is checked whole when it
// is opened, so that a broken input is reported before the plug-in runs.
// Any frame can be read at any time; only the frame last handed out is
// kept in memory (frames from standard input wait in a temporary file).
// Windows build only.
#pragma once

#include <windows.h>

#include <vfw.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "options.h"

enum InputKind { INPUT_AVI, INPUT_BMP_FOLDER, INPUT_RAW };

struct InputMovie {
    InputKind kind = INPUT_AVI;
    std::string path;                // as given (ANSI)
    std::string name;                // what GetMovieInfo reports (ANSI)
    InputOptions options;
    std::vector<uint8_t> format;     // header and colour table of the frames
    int32_t firstFrame = 0;          // frames firstFrame .. firstFrame + frameCount - 1
    int32_t frameCount = 0;
    FrameRate rate;
    uint64_t frameBytes = 0;         // bytes of one frame's rows

    // AVI
    PAVIFILE aviFile = nullptr;
    PAVISTREAM aviStream = nullptr;
    // BMP folder: one file per frame, in frame order
    std::vector<std::string> files;
    std::vector<uint8_t> fileBytes;  // the last file read
    // raw: the file itself, or the temporary copy of standard input
    HANDLE raw = INVALID_HANDLE_VALUE;
    std::vector<uint8_t> rawFrame;

    // The frame last handed out: one block, rewritten by every read.
    uint8_t* frame = nullptr;
    size_t frameBlockBytes = 0;
};

// The movie's name as the plug-in sees it: --name, else the file name.
std::string MovieNameFor(const InputOptions& options);

// Opens and checks the movie. On failure returns false with one line
// naming the file and the problem.
bool OpenInputMovie(const InputOptions& options, InputMovie* movie, std::string* problem);
void CloseInputMovie(InputMovie* movie);

// Reads frame `number` (a frame number of the movie) into its block and
// answers the block, or null with the problem.
const uint8_t* ReadInputFrame(InputMovie* movie, int32_t number, std::string* problem);
