// A check of an AVI file's structure before Windows' AVIFile functions
// read it: those trust the file, and a truncated or unindexed one makes
// them fail late, read short frames or stop the process. This walks the
// RIFF chunks, finds the first video stream, and checks that its format
// is uncompressed and that every frame its index names lies whole inside
// the file. Pure: builds natively as well as for Windows.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Reads `bytes` bytes at `offset`; false when they are not all there.
struct ByteSource {
    void* context;
    bool (*read)(void* context, uint64_t offset, void* buffer, size_t bytes);
    uint64_t size;
};

struct AviLayout {
    std::vector<uint8_t> format;   // the video stream's BITMAPINFOHEADER and colour table or masks
    uint32_t streamIndex = 0;      // among all streams of the file
    uint32_t frameCount = 0;       // video frames in the index
    uint32_t scale = 1;            // frames per second = rate / scale
    uint32_t rate = 25;
    uint64_t frameBytes = 0;       // bytes of one frame's rows
    uint64_t largestChunk = 0;     // the largest frame chunk: some writers pad them
    // The file stores its rows from the top (a negative biHeight, as ffmpeg
    // writes uncompressed RGB); `format` has the positive height of the
    // bottom-up frames the plug-ins are given, whose rows are then flipped.
    bool topDown = false;
};

// False with the problem in words ("truncated: ...", "compressed video
// ('MJPG') ...", "not an AVI file") when the file cannot be read whole.
bool CheckAviLayout(const ByteSource& file, AviLayout* layout, std::string* problem);
