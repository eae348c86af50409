// The frame server's side of libavformat and libavcodec: one open movie
// file (its first video stream, decoded by the decoder the ffmpeg command
// picks), the pass that indexes it, and decoding runs.
//
// A run starts at a keyframe of the index (or at the start of the file),
// feeds the packets from there in decode order and gives each frame that
// comes out with its number in the index: the frame whose timestamp its
// best-effort timestamp is, never a count of frames. A run checks the
// packets and frames against the index as it goes; what does not match
// ends it. Frames marked corrupt (decoded without their references) are
// given only by a run from the start of the file, where the ffmpeg command
// decodes them the same way.
//
// A damaged packet is decoded by concealment, whose result depends on how
// the decoder's frame threads happen to be laid out over the packets: the
// ffmpeg command's own output for such a frame changes with its thread
// count. When the decoder reports damage, the run ends (damageSeen) and is
// made again "checked": a second, single-threaded decoder is fed the same
// packets, and a frame is given only when both decode it alike; one they
// decode differently is damaged and given as such (no picture).
#pragma once

#include <stdint.h>

#include <string>

#include "frame_server.h"
#include "movie_index.h"

struct AVFrame;
struct MovieDecoder;

// The versions of the libraries that index and decode, for the index's key.
std::string LibraryVersions();

// Opens the file and the decoder of its first video stream. `threads` is
// the decoder's thread count (0: as many as suit the machine, at most
// kAutoDecoderThreads). SERVE_REFUSED for a stream that cannot be decoded
// at random (a codec whose keyframes are not known to start a decode, a
// cover picture).
const int kAutoDecoderThreads = 6;
ServeResult OpenMovieDecoder(const std::string& path, int threads, MovieDecoder** decoder, std::string* problem);
void CloseMovieDecoder(MovieDecoder* decoder);

// One demux pass over the video packets, then the first frames decoded
// from the start and the last ones from the last keyframes, to learn which
// packets are frames that decode. Fills everything of the index but its
// key. `progress` (may be null) hears the part of the file read, 0..100.
ServeResult IndexMovie(MovieDecoder* decoder, void (*progress)(void* context, int percent), void* context,
                       MovieIndex* index, std::string* problem);

// Whether an index (from the cache) describes the stream that is open.
bool IndexFitsMovie(const MovieDecoder* decoder, const MovieIndex& index, std::string* problem);

// Whether the decoder may give frames in another order than it is fed
// them (B-frames); otherwise the ffmpeg command numbers frames as they
// decode.
bool DecoderReorders(const MovieDecoder* decoder);

// Where a run is.
struct RunPosition {
    bool active = false;      // a run is under way and may give more frames
    bool ended = false;       // the packets ran out and the decoder was drained
    int32_t origin = -2;      // the keyframe it started from; -1: the start of the file
    int32_t nextOrdinal = 0;  // the packet it feeds next
    int32_t lastFrame = -1;   // the last frame that came out (-1: none yet)
    bool checked = false;     // frames are held to a single-threaded decode
    bool linear = false;      // its packets were read from the start of the file, as the index's
    bool damageSeen = false;  // it ended as the decoder reported damage: make it again checked
    // The first frame that should have come out and did not, seen by a run
    // from before that frame's keyframe: the ffmpeg command numbers the
    // frames from there on otherwise than the index.
    int32_t firstMissing = INT32_MAX;
};
const RunPosition& CurrentRun(const MovieDecoder* decoder);

// Starts a run at keyframe `keyframe` of the index (-1: the start of the
// file): seeks, and reads without decoding up to that packet. False with
// one line when the packet cannot be found.
bool StartRun(MovieDecoder* decoder, const MovieIndex& index, int32_t keyframe, bool checked,
              std::string* problem);

// Feeds the next packet (or, after the last, drains the decoder) and hands
// each frame that comes out to `take` with its number, in presentation
// order; `take` must not keep the picture, which is null for a frame found
// damaged. False, with the run no longer active, when the run ends, leaves
// the index (one line in *problem) or sees damage (damageSeen); *problem
// is empty when the packets simply ran out.
bool StepRun(MovieDecoder* decoder, const MovieIndex& index,
             void (*take)(void* context, int32_t frame, const AVFrame* picture), void* context,
             std::string* problem);

// Ends the run: the next one starts afresh.
void StopRun(MovieDecoder* decoder);
