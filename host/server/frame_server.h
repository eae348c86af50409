// The frame server of the pxhost command: any frame of a movie file that
// can be read at random (mp4, mkv, mov, webm, avi with a codec, ts, ...),
// on demand, exactly as `ffmpeg -i FILE -map 0:v:0 -pix_fmt bgr24
// -fps_mode passthrough` decodes it, without a copy of the movie anywhere.
//
// Frame n is the n-th frame in presentation order. One demux pass makes an
// index of the video packets (timestamp, keyframe flag, byte position;
// nothing decoded), kept in the user's cache folder for the next command.
// A frame is found by its timestamp, never by counting the frames that come
// out of the decoder: seek to the last keyframe shown at or before it,
// decode, take the frame of that timestamp. Frames asked in order are
// decoded ahead on the server's own threads.
//
// Frames are put into slots the caller owns (the shared memory that
// pxhost.exe reads), as the rows of a 24-bit packed DIB: bottom row first,
// each row padded to a multiple of 4 bytes (DibStride), blue green red.
// Native (Linux) only: libavformat, libavcodec, libswscale. The server
// takes libav's log (av_log_set_callback) to hear of damage the decoder
// conceals, and prints none of it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// What a served movie is, from its index and its stream rather than from
// the container's claims.
struct ServedFacts {
    int32_t width = 0;             // as served: upright, after the rotation
    int32_t height = 0;
    int32_t frameCount = 0;        // the frames that decode
    int64_t rateNum = 0;           // the stream's frame rate (ffprobe's r_frame_rate)
    int64_t rateDen = 1;
    int64_t averageRateNum = 0;    // frames over duration (ffprobe's avg_frame_rate)
    int64_t averageRateDen = 1;
    int32_t aspectNum = 0;         // pixel aspect as served (turned with the picture); 0: square or unknown
    int32_t aspectDen = 1;
    int rotation = 0;              // degrees the frames were turned to be upright: 0, 90, 180, 270
    bool variableRate = false;     // the frames' durations differ
    // Presentation time of each frame, ascending, in timeBaseNum/timeBaseDen
    // seconds; endTime is where the last frame ends.
    int64_t timeBaseNum = 1;
    int64_t timeBaseDen = 1;
    std::vector<int64_t> frameTimes;
    int64_t endTime = 0;
    std::string codec;             // the decoder's name, e.g. "h264"
    std::string pixelFormat;       // as decoded, e.g. "yuv420p10le"
    int streamIndex = -1;          // the container's index of the video stream served
};

// Slots of frame bytes that the caller owns: `count` of them, each of
// `slotBytes` bytes (at least DibStride(width, 24) x height).
struct FrameStore {
    uint8_t* const* slots = nullptr;
    int count = 0;
    size_t slotBytes = 0;
};

struct ServeOptions {
    std::string cacheFolder;       // empty: $XDG_CACHE_HOME/pxhost, else ~/.cache/pxhost
    // While a long file is indexed: the part of it read so far, 0..100.
    void (*indexProgress)(void* context, int percent) = nullptr;
    void* progressContext = nullptr;
    int decoderThreads = 0;        // 0: as many as suit the machine
};

enum ServeResult {
    SERVE_OK,
    SERVE_REFUSED,     // cannot be served at random (no timestamps, ...): decode it in order instead
    SERVE_UNREADABLE,  // not a movie that can be read at all
};

struct FrameServer;

// Opens the file and loads its index from the cache, or makes it (one
// demux pass; the first and last frames are decoded once to learn which
// frames really decode). The line in *problem says why, for anything but
// SERVE_OK.
ServeResult OpenFrameServer(const std::string& path, const ServeOptions& options, FrameServer** server,
                            ServedFacts* facts, std::string* problem);

// Gives the server the slots it decodes into; before the first frame is
// asked for. False with one line when a slot cannot hold a frame.
bool AttachFrameStore(FrameServer* server, const FrameStore& store, std::string* problem);

// Frame `n` (0 .. frameCount - 1): the slot holding it, untouched until
// ReleaseFrame. -1 with one line naming the frame and the problem (past the
// end, a frame that does not decode, a damaged one whose concealment the
// ffmpeg command itself gives differently with each thread count, every
// slot held). Asking frames in order starts the decoding of the next ones.
// One caller thread at a time.
int AcquireFrame(FrameServer* server, int32_t n, std::string* problem);
void ReleaseFrame(FrameServer* server, int slot);

// From here on libav prints nothing in this process: the server hears its
// messages as signs of damage. Whoever else opens movies with libav in the
// process calls it first (a log callback of its own would deafen the
// server).
void QuietLibav();

// Stops the server's threads and frees what it holds; null is ignored.
void CloseFrameServer(FrameServer* server);
