// The movies pxhost opens for the plug-in: uncompressed AVI files,
// folders of numbered BMP files, raw bgr24 frames from a file, standard
// input or a pipe, and frames the pxhost command serves, each through its
// frame source (frame_source.h). Each is
// checked whole when it is opened, so that a broken input is reported
// before the plug-in runs. Any frame can be read at any time, with memory
// bounded by a few frames (frames from a pipe wait in a temporary file).
//
// Frames are read ahead on a reader thread of each movie's own, through a
// slot queue used by request (worker.h) of a few frame blocks: while the
// plug-in works on one frame, the next ones it is likely to ask for (the
// following frames, or the preceding ones when it goes backwards) are
// read. A fetch of a frame already read hands over its block; any other
// waits for its reading. The block handed out stays untouched until the
// next fetch on the same movie, as the host contract promises. Windows
// build only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "frame_source.h"
#include "options.h"
#include "worker.h"

enum InputKind { INPUT_AVI, INPUT_BMP_FOLDER, INPUT_RAW, INPUT_SERVED };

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
    size_t frameBlockBytes = 0;      // bytes of one frame block
    AviAudioStream audio;            // an AVI's first sound stream (not read yet)

    FrameSource source;              // used by the reader alone once it runs

    SlotQueue reader;                // the frame blocks, filled by the reader thread
    bool fetched = false;            // lastFetched is set
    int32_t lastFetched = 0;
};

// The movie's name as the plug-in sees it: --name, else the file name.
std::string MovieNameFor(const InputOptions& options);

// Opens and checks the movie; frames from a pipe are kept in `tempDir`
// (empty: the temporary folder). On failure returns false with one line
// naming the file and the problem. How the movie had to be read (an AVI
// without an index) is said on standard error.
bool OpenInputMovie(const InputOptions& options, const std::string& tempDir, InputMovie* movie,
                    std::string* problem);
void CloseInputMovie(InputMovie* movie);

// The movie's --current, --selection and --area lie in its frames and its
// picture, as an editor's would; otherwise one line names the option, the
// file and what the movie has.
bool CheckMovieOptions(const InputMovie& movie, std::string* problem);

// Frame `number` (a frame number of the movie): its block, which stays as
// it is until the next call for this movie, or null with the problem.
const uint8_t* ReadInputFrame(InputMovie* movie, int32_t number, std::string* problem);
