// PXPAN, "ｽｸﾛｰﾙ": a transition of N new frames in which frame B of the
// movie slides in over frame A from a side, from the top or the bottom, or
// diagonally from a corner. 24-bit frames only.
#include <string.h>

#include "effect_course.h"
#include "param_dialog.h"
#include "plugin.h"
#include "scroll_dialog.h"
#include "slide_position.h"
#include "overlay.h"
#include "texts.h"

const char* const ShortName = "PXPAN";
const char* const DisplayName = NAME_SCROLL;
const char* const VersionText =
    "PXPAN version 1.0  Copyright (C) 2026 PX Effects. All rights reserved.";

namespace {

struct ScrollJob {
    const PackedDib* background;  // ours: A's header and rows, built once
    PackedDib* work;              // the background again for every frame, with B on it
    uint32_t bufferBytes;
    const PackedDib* frameB;      // the host's, read in place through the loop
    ScrollParams params;
};

// Frame i = pass + 1 of N: B has come in i x size / (N + 1) pixels from
// its side. The engine checks B itself: another depth, a broken header or
// no pixel in common with A (N at least B's width or height) stops the
// run with its text before this frame is added.
bool SlidePass(EffectRun* run, int32_t pass, void* context, const PackedDib** output) {
    ScrollJob* job = static_cast<ScrollJob*>(context);
    memcpy(job->work, job->background, job->bufferBytes);
    int32_t step = pass + 1;
    SuperimposeArgs args = {};
    args.base = job->work;
    args.overlay = job->frameB;
    args.x = SlideInPosition(step, job->params.frameCount, job->frameB->biWidth, job->params.horizontal);
    args.y = SlideInPosition(step, job->params.frameCount, job->frameB->biHeight, job->params.vertical);
    int result = Superimpose(args);
    if (result != SUPERIMPOSE_DONE) return FailEffect(run, SuperimposeText(result));
    *output = job->work;
    return true;
}

const PackedDib* FormatOfSlide(const PackedDib* frameB, const PackedDib* background) {
    bool sameShape = frameB->biWidth == background->biWidth && frameB->biHeight == background->biHeight &&
                     frameB->biBitCount == background->biBitCount;
    return sameShape ? frameB : background;
}

// B's rows lie behind its colour table. A B that does not fit a block, as
// the new movie's format, would have the host read that far: refused as a
// frame that cannot be had. Every other fault of B is the engine's to find.
bool RequireFrameBWithinReach(EffectRun* run, const PackedDib* frameB) {
    if (!DibFitsBlock(frameB)) return FailEffect(run, TEXT_NO_FRAME);
    return true;
}

bool RunScroll(EffectRun* run) {
    if (!CheckServices(run, SERVICES_FOR_FRAMES)) return false;
    if (!ReadMovieInfo(run, run->movie, &run->info)) return false;
    FrameRange pair = PickFramePair(&run->info);

    const PackedDib* frameA = FetchFrame(run, run->movie, pair.first);
    if (frameA == nullptr || !Require24Bit(run, frameA)) return false;
    if (!RequirePositiveSize(run, frameA)) return false;

    ScrollParams params = {};
    if (!RunParamDialog(run->owner, ScrollDialogProc, &params)) return false;
    if (!AskNewMovieName(run)) return false;

    // The background keeps A's header (biClrUsed and biClrImportant 0) and
    // rows, and drops any colour table: A is gone once B is fetched.
    ScrollJob job;
    job.params = params;
    FrameCopyBuffers buffers;
    if (!CopyFrameAToBuffers(run, frameA, &buffers)) return false;
    job.background = buffers.copyOfA;
    job.work = buffers.work;
    job.bufferBytes = buffers.bufferBytes;

    job.frameB = FetchFrame(run, run->movie, pair.last);
    if (job.frameB == nullptr || !RequireFrameBWithinReach(run, job.frameB)) return false;
    // B is the new movie's format when it has A's shape, as it does in a
    // movie of one format. Every frame added has A's size, though, so a B
    // of another size or depth would announce frames the movie never gets:
    // the background, whose header is that of every frame, stands in.
    if (!CreateNewMovie(run, FormatOfSlide(job.frameB, job.background), params.frameCount)) return false;
    return RunFrameLoop(run, params.frameCount, params.frameCount, SlidePass, &job);
}

}  // namespace

extern "C" int WINAPI EffectMovie(HWND owner, MovieId movie, const HostServices* services) {
    EffectRun run;
    BeginEffect(&run, owner, movie, services);
    return FinishEffect(&run, RunScroll(&run));
}
