// The movie information record the host fills in, and the frame choices made
// from it. Pure: builds natively as well as for Windows.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint32_t MovieId;          // opaque, the host's
typedef uint32_t NewMovieHandle;   // opaque, the host's; 0 = not created

enum : uint32_t {
    MOVIE_INFO_BYTES = 1068,
    MOVIE_NAME_BYTES = 1024,
    MIF_NAME = 0x1,
    MIF_RANGE = 0x2,
    MIF_CURRENT = 0x4,
    MIF_SELECTION = 0x8,
    MIF_AREA = 0x10,
};

// The caller sets size to MOVIE_INFO_BYTES first. A field is valid only
// with its flag; ranges are inclusive; the area is a rectangle of the
// picture with right and bottom inclusive, rows counted from the top.
struct MovieInfo {
    uint32_t size;
    uint32_t flags;
    char name[MOVIE_NAME_BYTES];    // MIF_NAME, NUL-terminated
    int32_t firstFrame;             // MIF_RANGE
    int32_t lastFrame;
    int32_t currentFrame;           // MIF_CURRENT
    int32_t selectionFirst;         // MIF_SELECTION
    int32_t selectionLast;
    int32_t areaLeft;               // MIF_AREA
    int32_t areaTop;
    int32_t areaRight;
    int32_t areaBottom;
};

static_assert(sizeof(MovieInfo) == MOVIE_INFO_BYTES, "MovieInfo is 1068 bytes");
static_assert(offsetof(MovieInfo, flags) == 0x004, "layout");
static_assert(offsetof(MovieInfo, name) == 0x008, "layout");
static_assert(offsetof(MovieInfo, firstFrame) == 0x408, "layout");
static_assert(offsetof(MovieInfo, lastFrame) == 0x40C, "layout");
static_assert(offsetof(MovieInfo, currentFrame) == 0x410, "layout");
static_assert(offsetof(MovieInfo, selectionFirst) == 0x414, "layout");
static_assert(offsetof(MovieInfo, selectionLast) == 0x418, "layout");
static_assert(offsetof(MovieInfo, areaLeft) == 0x41C, "layout");
static_assert(offsetof(MovieInfo, areaTop) == 0x420, "layout");
static_assert(offsetof(MovieInfo, areaRight) == 0x424, "layout");
static_assert(offsetof(MovieInfo, areaBottom) == 0x428, "layout");

// An inclusive pair of frame numbers. Nothing ensures first <= last.
struct FrameRange {
    int32_t first;
    int32_t last;
};

// The standard frame choice: the selection, else the range, else the
// current frame alone, else frame 0 alone.
FrameRange PickFrameRange(const MovieInfo* info);

// The pair of the two-frame effects (A, B): a selection of more than one
// frame gives its ends; else around the current frame, (current - 1,
// current) when current - 1 is not before firstFrame, else (current,
// current + 1); else (firstFrame, firstFrame + 1). firstFrame is read
// whether or not MIF_RANGE is set. Numbers beyond the 32-bit range wrap.
FrameRange PickFramePair(const MovieInfo* info);

// The one frame of the single-frame effect: a selection of exactly one
// frame, else the current frame, else frame 0.
int32_t PickSingleFrame(const MovieInfo* info);

// The number of frames in first..last as the host is told it: last -
// first + 1 in 32-bit arithmetic that wraps rather than overflows. A
// reversed range gives 0 or less unless it wraps; PassesOf says how many
// frames are walked.
int32_t FrameCountOf(FrameRange range);

// The number of passes that walk first..last one frame number at a time:
// last - first + 1 in 64 bits, never wrapping; 0 or less for a reversed
// range.
int64_t PassesOf(FrameRange range);

// The frame number of pass `pass` of a walk from `first`: first + pass,
// wrapping as the pass number does rather than overflowing.
int32_t FrameOfPass(int32_t first, int32_t pass);

// Percent of a pass: done x 100 / total, truncated toward zero. The
// product is formed in 64 bits; total must be positive.
int32_t ProgressPercent(int64_t done, int64_t total);
