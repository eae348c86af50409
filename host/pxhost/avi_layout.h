// pxhost's AVI reader: where every frame of an AVI file lies, and how its
// bytes become the rows of a packed DIB. The file is untrusted: the RIFF
// chunks are walked with every size bounded by the chunk around it and by
// the file, every index entry is checked against the chunk it points to
// (its id, its size, inside a frame list), and whatever does not add up is
// refused in one line naming the chunk and its byte offset. AVI 1.0
// (idx1) and OpenDML (RIFF AVIX parts, indx super index, ix## standard
// indexes, dmlh) are read; a file without a usable index is read by
// walking its frame lists. Pure: builds natively as well as for Windows.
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

// One frame's chunk: where its data starts in the file and its size.
struct AviFrameChunk {
    uint64_t at;
    uint32_t bytes;
};

enum AviIndexKind {
    AVI_INDEX_IDX1,     // the AVI 1.0 index
    AVI_INDEX_OPENDML,  // the indx super index and its standard indexes
    AVI_INDEX_WALKED,   // no usable index: the frame lists were walked
};

// The first audio stream, kept for the sound of the new movie.
struct AviAudioStream {
    bool present = false;
    uint32_t streamIndex = 0;
    std::vector<uint8_t> format;  // its WAVEFORMATEX (strf), as stored
    uint32_t scale = 0;           // blocks per second = rate / scale
    uint32_t rate = 0;
    uint32_t sampleSize = 0;
};

// Beyond this many frames a file is refused rather than indexed: about
// 3.9 days at 25 frames per second, and 128 MB of frame table.
enum : uint32_t { MAX_AVI_FRAMES = 1u << 23 };

struct AviLayout {
    // The header the plug-in is given, made here: 40 bytes, a positive
    // height (bottom-up rows), biSizeImage computed from the size and
    // depth, never taken from the file; then the colour table or masks.
    std::vector<uint8_t> format;
    uint32_t streamIndex = 0;      // of the video stream, among all streams
    uint32_t frameCount = 0;
    uint32_t scale = 1;            // frames per second = rate / scale
    uint32_t rate = 25;
    uint64_t frameBytes = 0;       // rows padded to 4 bytes, as the plug-in gets them
    uint64_t packedFrameBytes = 0; // the same rows without padding
    uint64_t largestChunk = 0;
    // The file stores its rows from the top (a negative biHeight); they are
    // turned when read.
    bool topDown = false;
    AviIndexKind index = AVI_INDEX_IDX1;
    std::vector<AviFrameChunk> frames;
    AviAudioStream audio;
    uint32_t skippedStreams = 0;   // streams other than the video and audio ones used
    std::string note;              // said on standard error when not empty
};

// False with the problem in words ("truncated: ...", "compressed video
// ('MJPG') ...", "not an AVI file", "the chunk 'JUNK' at byte 120 ...")
// when the file cannot be read as it claims.
bool CheckAviLayout(const ByteSource& file, AviLayout* layout, std::string* problem);

// How many bytes of a frame's chunk make its rows: a whole padded frame,
// or a frame stored without row padding (a chunk of exactly that size).
inline uint64_t AviBytesToRead(const AviLayout& layout, const AviFrameChunk& chunk) {
    return chunk.bytes >= layout.frameBytes ? layout.frameBytes : layout.packedFrameBytes;
}

// The bytes read from a frame's chunk (AviBytesToRead of them) into the
// bottom-up padded rows of the plug-in's frame; filler bytes become 0.
void AviRowsFromChunk(const AviLayout& layout, const uint8_t* chunk, uint64_t chunkBytes, uint8_t* pixels);
