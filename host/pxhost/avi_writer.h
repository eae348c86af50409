// The layout of the AVI files pxhost writes. Frames are uncompressed and
// all of one size, and the plug-in announces their number when it creates
// the movie, so every byte of the file is known before the first frame:
// the file is written front to back in one pass, without a seek, and can
// go to a pipe. Within the part limit (1 GB) it is a plain AVI 1.0 file
// (hdrl, movi, idx1); beyond it, OpenDML: the first part keeps its idx1
// (for readers of AVI 1.0, which then see the frames of that part), an
// indx super index in the stream header names an ix00 standard index at
// the end of each part's movi, and further parts are `RIFF AVIX`.
//
// A file is a sequence of frame data, written by the caller, and the bytes
// between them (headers, chunk headers, indexes), rendered here on demand
// for any range, so that no index is held in memory whole. Pure: builds
// natively as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The RIFF parts of a file stay within this, as other writers keep them.
enum : uint64_t { AVI_PART_LIMIT = 1ull << 30 };

struct AviStreamFormat {
    std::vector<uint8_t> format;  // BITMAPINFOHEADER and colour table or masks, as strf holds it
    uint32_t frameBytes = 0;      // one frame's rows
    uint32_t rate = 25, scale = 1;  // frames per second = rate / scale
};

struct AviPlan {
    AviStreamFormat stream;
    uint64_t partLimit = AVI_PART_LIMIT;
    bool openDml = false;
    uint32_t frames = 0;            // frames in the file
    uint32_t reservedParts = 1;     // entries of the super index (OpenDML), else 1
    uint32_t firstPartFrames = 0;   // the frames the first part holds at most
    uint32_t laterPartFrames = 0;   // those of each later part (OpenDML)
    uint64_t headerBytes = 0;       // from the file's start to the first frame chunk
};

// Plans a file of `frames` frames whose parts stay within `partLimit`
// (AVI_PART_LIMIT but in tests); false with the problem when no such file
// can hold them.
bool PlanAvi(const AviStreamFormat& stream, uint32_t frames, uint64_t partLimit, AviPlan* plan,
             std::string* problem);

// The most frames `plan`'s header room allows: a file planned for some
// frames can end with any number up to this (AviPlanFor).
uint64_t AviCapacity(const AviPlan& plan);

// The same file with another number of frames, at most AviCapacity: its
// frames lie where `plan` puts them; only the counts and the end differ.
AviPlan AviPlanFor(const AviPlan& plan, uint32_t frames);

// Where frame `index`'s chunk header lies (its rows follow 8 bytes on),
// and the file's whole size.
uint64_t AviFrameChunkOffset(const AviPlan& plan, uint32_t index);
uint64_t AviFileBytes(const AviPlan& plan);

// The RIFF parts of the file: where each starts, and the bytes of its
// headers (for the first, all before frame 0), which name its size.
uint32_t AviPartCount(const AviPlan& plan);
uint64_t AviPartStart(const AviPlan& plan, uint32_t part);
uint64_t AviPartHeaderBytes(const AviPlan& plan, uint32_t part);

// Writes the bytes of the file in [offset, offset + bytes) into `out`,
// except frame rows, which it leaves as they are.
void RenderAviBytes(const AviPlan& plan, uint64_t offset, uint8_t* out, size_t bytes);
