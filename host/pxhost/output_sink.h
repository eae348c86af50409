// One sink per output format (an AVI file, a folder of BMP files, raw
// bgr24 rows, the pxhost command's channel) behind one record of calls, which the writer of output_movie.h
// drives: the plug-in's thread puts each frame into a slot in the form it
// is written in, the writer thread writes the slots in order, and the end
// completes the file. A sink holds what it opened until it is released.
// Windows build only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "bmp_file.h"
#include "options.h"

struct SinkTarget {
    std::string label;  // what messages call the output: its name, or "standard output"
    std::string path;   // the file or folder to write, when not `stream`
    HANDLE stream = INVALID_HANDLE_VALUE;  // standard output or a pipe: written front to back, not the sink's
};

struct SinkFormat {
    std::vector<uint8_t> format;  // BITMAPINFOHEADER (biSizeImage set) and colour table or masks
    DibLayout layout = {};
    int32_t width = 0, height = 0;
    FrameRate rate;
    int32_t announced = 0;        // frames the plug-in said it would add
};

// What one format does, a const table per format; `state` is the
// sink's own record, which only its format's functions read.
struct SinkCalls {
    // Bytes of one slot.
    size_t (*slotBytes)(const void* state);
    // Whether frame `index` can be added; on the plug-in's thread, before it
    // is queued, so that a refusal names the frame at once.
    bool (*takes)(const void* state, int32_t index, std::string* problem);
    // Puts a frame (a packed DIB of the format) into a slot; plug-in's thread.
    void (*fill)(const void* state, const uint8_t* frame, uint8_t* slot);
    // Writes frame `index`, the next in order; writer thread.
    bool (*write)(void* state, int32_t index, uint8_t* slot, std::string* problem);
    // Completes the output after the last of `frames` frames.
    bool (*end)(void* state, int32_t frames, std::string* problem);
    // After a failure: makes the frames written whole an output of their
    // own (`*kept` of them, at most `frames`). False when none can be.
    bool (*keepWritten)(void* state, int32_t frames, int32_t* kept, std::string* problem);
    // Closes what the sink opened and frees its state.
    void (*release)(void* state);
};

// No calls: no sink.
struct OutputSink {
    const SinkCalls* calls = nullptr;
    void* state = nullptr;
};

// Releases what the sink holds and empties it; safe on an empty sink.
void ReleaseSink(OutputSink* sink);

// The AVI writer's parts stay within this many bytes; the environment
// variable PXHOST_AVI_PART_BYTES sets a smaller limit, for tests of files
// beyond it.
uint64_t AviPartLimit();

bool MakeAviSink(const SinkTarget& target, const SinkFormat& format, OutputSink* sink, std::string* problem);
bool MakeBmpFolderSink(const SinkTarget& target, const SinkFormat& format, OutputSink* sink, std::string* problem);
bool MakeRawSink(const SinkTarget& target, const SinkFormat& format, OutputSink* sink, std::string* problem);
// The pxhost command's output channel of base path `target.path`
// (served_channel.h): the format goes to it at once, each frame into a
// slot of its shared memory.
bool MakeServedSink(const SinkTarget& target, const SinkFormat& format, OutputSink* sink, std::string* problem);

// What the sinks share: one file written whole, and the line of a frame
// that could not be.
bool WriteAll(HANDLE file, const uint8_t* data, size_t bytes);
std::string FrameNotWritten(const SinkTarget& target, int32_t index, DWORD error);
HANDLE CreateForWriting(const std::string& path);
bool CutFileAt(HANDLE file, uint64_t bytes);
