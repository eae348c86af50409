// The course that every EffectMovie follows, written once. Each step does
// its part, shows its own failure text with ShowError, and answers whether
// the course goes on; an effect lists the steps in its own order and ends
// every path with FinishEffect:
//
//     EffectRun run;
//     BeginEffect(&run, owner, movie, services);
//     return FinishEffect(&run, RunMyEffect(&run));
//
// where RunMyEffect returns false at the first step that fails. Because the
// steps show their text when they fail, the finish keeps the required order:
// the text, then CloseMovie, then GlobalFree of every buffer.
// Windows build only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "host_services.h"
#include "movie_info.h"
#include "packed_dib.h"

enum : int32_t { EFFECT_MAX_BUFFERS = 2 };

// One EffectMovie call. Nothing of it outlives the call.
struct EffectRun {
    HWND owner;                          // owns every message box
    MovieId movie;                       // the movie the user works on
    const HostServices* services;
    MovieInfo info;                      // of `movie`, once read
    char newMovieName[MOVIE_NAME_BYTES];
    NewMovieHandle newMovie;             // 0 until CreateMovie succeeded
    void* buffers[EFFECT_MAX_BUFFERS];   // released at the finish, in this order
    int32_t bufferCount;
};

enum ServiceNeeds {
    SERVICES_FOR_FRAMES,       // GetMovieInfo to AddFrame
    SERVICES_WITH_ENUM_MOVIES, // and EnumMovies
};

void BeginEffect(EffectRun* run, HWND owner, MovieId movie, const HostServices* services);

// size at least 36 and the needed slots set; ReportProgress is never needed.
bool CheckServices(EffectRun* run, ServiceNeeds needs);

// Clears the record, sets its size and asks the host to fill it; the name
// always ends within its buffer. True when the host filled it. Shows
// nothing, for the dialogs that read movies on their own terms.
bool AskMovieInfo(const HostServices* services, MovieId movie, MovieInfo* info);

// AskMovieInfo; a refusal shows "the movie's information cannot be had".
bool ReadMovieInfo(EffectRun* run, MovieId movie, MovieInfo* info);

// GetFrame; null shows "a frame image cannot be had".
const PackedDib* FetchFrame(EffectRun* run, MovieId movie, int32_t frame);

// The 24-bit check of the first frame an effect examines.
bool Require24Bit(EffectRun* run, const PackedDib* frame);

// A frame with a width or height of 0 or less has no rows to work on:
// "a frame image cannot be had".
bool RequirePositiveSize(EffectRun* run, const PackedDib* frame);

// For effects that walk pixel rows themselves: the frame must have a
// positive size and a layout of fewer than 2^31 bytes, colour table
// included (else "a frame image cannot be had"), the reference's bit
// count (else "the number of colours is wrong") and the reference's width
// and height (else "a frame image cannot be had"). Rows are then read only
// within the frame and written only within a buffer made for the reference.
bool RequireLikeReference(EffectRun* run, const PackedDib* frame, const PackedDib* reference);

// GetNewMovieName into run->newMovieName; an answer of 0 or less is the
// user's cancel, without a text.
bool AskNewMovieName(EffectRun* run);

// A GMEM_FIXED block, kept for the finish to release; null after showing
// "memory cannot be allocated". ok false means the size was not
// representable and counts as the same failure.
void* AllocOutputBuffer(EffectRun* run, bool sizeOk, uint32_t bytes);

// The two header-copy buffers of the two-frame effects, sized from frame A
// and kept for the finish: `copyOfA` holds A's picture (its 40-byte header
// with biClrUsed and biClrImportant 0, then its rows, found after any
// colour table), which the effect needs after A is gone; `work` is to be
// written for every output frame. False after showing "memory cannot be
// allocated", also when A's own layout, colour table included, is not
// below 2^31 bytes.
struct FrameCopyBuffers {
    PackedDib* copyOfA;
    PackedDib* work;
    uint32_t bufferBytes;  // of each
    uint32_t imageBytes;   // A's rows, filler included
};
bool CopyFrameAToBuffers(EffectRun* run, const PackedDib* frameA, FrameCopyBuffers* buffers);

bool CreateNewMovie(EffectRun* run, const PackedDib* format, int32_t frameCount);

// ReportProgress, when the host has it; false when the host asks to stop.
bool ReportPass(EffectRun* run, int32_t percent);

bool AddOutputFrame(EffectRun* run, const PackedDib* frame);

// One pass of the frame loop: fetch what pass k needs and compute its output
// frame; false stops the run after showing its own text. *output is the
// frame to add.
typedef bool (*EffectPassProc)(EffectRun* run, int32_t pass, void* context,
                               const PackedDib** output);

// The frame loop: for k = 0 to passes - 1, report k x 100 / progressDivisor,
// run the pass, add its frame. No pass when passes is 0 or less. True when
// every pass was added.
bool RunFrameLoop(EffectRun* run, int32_t passes, int32_t progressDivisor, EffectPassProc pass,
                  void* context);

// Shows a failure of the effect's own and answers false, for `return
// FailEffect(run, text);`.
bool FailEffect(EffectRun* run, const char* text);

// CloseMovie when the movie was created, then GlobalFree of every buffer;
// 1 for a completed movie, else 0.
int FinishEffect(EffectRun* run, bool completed);
