// The pxhost command's end of the output channel (served_channel.h): a
// thread that takes each frame pxhost.exe puts into a slot of the shared
// memory, turns it into a rawvideo packet (raw_packet.h) and writes it with
// libavformat into a NUT stream on a file descriptor the caller gives (the
// write end of a pipe into `ffmpeg -f nut -i pipe:0 ...`), each frame at
// the time the caller gives. The movie's format comes from pxhost.exe when
// the plug-in creates it. A stream that cannot be written (the encoder
// gone) fails pxhost.exe's next frame with the line that says so, never a
// hang. Native (Linux) only: libavformat, libavcodec, libavutil.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "raw_packet.h"
#include "served_channel.h"

// When each frame of the new movie is shown.
struct FeedTiming {
    // Each frame's presentation time in timeBaseNum / timeBaseDen seconds,
    // ascending: the input frames' own times, so that a movie of variable
    // rate keeps its timing and its sync with the sound. Frames beyond the
    // list go on at its last step (one time alone: up to endTime).
    int64_t timeBaseNum = 1;
    int64_t timeBaseDen = 1;
    std::vector<int64_t> times;
    int64_t endTime = 0;  // where the last listed frame ends; 0: not known
    // Without times: frame i at i x rateDen / rateNum seconds.
    int64_t rateNum = 25;
    int64_t rateDen = 1;
};

// False with one line for a time base or rate that is no fraction of
// positive 32-bit parts, or times that do not ascend.
bool CheckFeedTiming(const FeedTiming& timing, std::string* problem);

// What the encoder is given. FEED_AS_MADE: the frames in the pixel format
// that holds them as they are. FEED_YUV420P, for an encoder that encodes
// yuv420p anyway: a 24-bit movie comes converted (libswscale, bicubic, as
// the ffmpeg command converts on one filter thread) and padded to even
// sizes with black on the right and at the bottom, as its pad filter
// would: half the bytes through the pipe, the conversion on the feed's
// thread beside the encoder's. Movies of other depths come as made.
enum FeedPixels { FEED_AS_MADE, FEED_YUV420P };

struct EncoderFeed;

// Makes BASE.asks and BASE.answers (BASE.frames follows with the format)
// and starts the thread; pxhost.exe is to be started with --served-output
// and BASE's Wine path. `streamFd` stays the caller's: closing it after
// FinishEncoderFeed is what shows the encoder the end. `wantedSlots`: the
// frames that can wait for the stream (fewer for large frames).
bool StartEncoderFeed(const std::string& base, int streamFd, const FeedTiming& timing, int wantedSlots,
                      EncoderFeed** feed, std::string* problem, FeedPixels pixels = FEED_AS_MADE);

// Frames written to the stream so far; from any thread.
int32_t EncoderFeedFrames(const EncoderFeed* feed);

struct FeedOutcome {
    int32_t framesFed = 0;      // packets written to the stream
    int32_t announced = -1;     // the frames the plug-in announced; -1: no movie was created
    std::string pixelFormat;    // the packets' (bgr24, yuv420p, ...), once a movie was created
    // pxhost.exe ended the movie (the plug-in closed it, or pxhost.exe
    // keeps what it made) and the stream's end is written; pxhost.exe's
    // exit code says whether the run succeeded.
    bool complete = false;
    std::string problem;        // why not, when a movie was created: one line
};

// Once pxhost.exe has ended (or to give up on it): takes what it sent,
// ends the stream (a movie cut short keeps the frames fed, readable),
// waits for the thread and removes the channel's files. Called while
// pxhost.exe still sends frames, it takes them until pxhost.exe pauses.
// Null is ignored.
void FinishEncoderFeed(EncoderFeed* feed, FeedOutcome* outcome);

// --- the NUT stream alone ---------------------------------------------------------

struct NutStream;

// Writes the stream's header for frames of `format` to `fd`.
bool OpenNutStream(int fd, const ServedFormat& format, const FeedTiming& timing, NutStream** stream,
                   std::string* problem, FeedPixels pixels = FEED_AS_MADE);
// The packets' pixel format as ffmpeg names it.
const char* NutPixelFormat(const NutStream* stream);
// Frame `index` (the next in order) from its DIB rows.
bool WriteNutFrame(NutStream* stream, int32_t index, const uint8_t* rows, std::string* problem);
// The stream's end; then only CloseNutStream.
bool EndNutStream(NutStream* stream, std::string* problem);
void CloseNutStream(NutStream* stream);
