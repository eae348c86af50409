// PXLAY, "重ね合わせ": lays the frames of one movie over the frames of
// another at a chosen position, optionally with one colour of the overlay
// transparent. Both movies are chosen in the dialog; a shorter overlay
// range is played again from its start. 24-bit frames, as the engine takes
// them.
#include <string.h>

#include "effect_course.h"
#include "overlay.h"
#include "param_dialog.h"
#include "plugin.h"
#include "superimpose_dialog.h"
#include "superimpose_rules.h"
#include "texts.h"

const char* const ShortName = "PXLAY";
const char* const DisplayName = NAME_SUPERIMPOSE;
const char* const VersionText =
    "PXLAY version 1.0  Copyright (C) 2026 PX Effects. All rights reserved.";

namespace {

struct SuperimposeJob {
    const SuperimposeParams* params;
    PackedDib* buffer;        // each base frame copied whole, then the overlay laid on
    uint32_t bufferBytes;     // the first base frame's header, table and rows
    FrameRange base;
    FrameRange overlay;
    int32_t overlayFrame;     // the overlay frame of the next pass
    KeyColour key;
};

// Output frame k: base frame (base first + k) with the overlay frame of
// its turn laid on.
bool SuperimposePass(EffectRun* run, int32_t pass, void* context, const PackedDib** output) {
    SuperimposeJob* job = static_cast<SuperimposeJob*>(context);
    const SuperimposeParams* params = job->params;
    const PackedDib* baseFrame = FetchFrame(run, params->baseMovie, FrameOfPass(job->base.first, pass));
    if (baseFrame == nullptr) return false;
    // Every base frame is copied with the first one's byte count. A frame
    // whose own header gives another count is not of the movie's format:
    // a smaller one would be read beyond its end, a larger one would leave
    // a header in the buffer that claims more than the buffer holds.
    uint32_t frameBytes = 0;
    if (!DibWholeCopyBytes(baseFrame, &frameBytes) || frameBytes != job->bufferBytes)
        return FailEffect(run, TEXT_CANNOT_SUPERIMPOSE);
    // Copied before the overlay frame is fetched: both may be of one movie.
    memcpy(job->buffer, baseFrame, job->bufferBytes);

    const PackedDib* overlayFrame = FetchFrame(run, params->overlayMovie, job->overlayFrame);
    if (overlayFrame == nullptr) return false;
    SuperimposeArgs args = {};
    args.base = job->buffer;
    args.overlay = overlayFrame;
    args.x = params->x;
    args.y = params->y;
    args.useKey1 = params->useTransparent;
    args.useKey2 = 0;
    args.key1 = job->key;
    args.key2 = job->key;
    int result = Superimpose(args);
    if (result != SUPERIMPOSE_DONE) return FailEffect(run, SuperimposeText(result));
    job->overlayFrame = NextOverlayFrame(job->overlayFrame, job->overlay);
    *output = job->buffer;
    return true;
}

bool RunSuperimpose(EffectRun* run) {
    if (!CheckServices(run, SERVICES_WITH_ENUM_MOVIES)) return false;
    // The dialog comes first: it chooses both movies. The MovieId the host
    // passed plays no part.
    SuperimposeParams params = {};
    params.services = run->services;
    if (!RunParamDialog(run->owner, SuperimposeDialogProc, &params)) return false;

    SuperimposeJob job = {};
    job.params = &params;
    if (!ReadMovieInfo(run, params.baseMovie, &run->info)) return false;
    job.base = PickFrameRange(&run->info);
    const PackedDib* firstBase = FetchFrame(run, params.baseMovie, job.base.first);
    if (firstBase == nullptr || !RequirePositiveSize(run, firstBase)) return false;
    bool sizeOk = DibWholeCopyBytes(firstBase, &job.bufferBytes);
    job.buffer = static_cast<PackedDib*>(AllocOutputBuffer(run, sizeOk, job.bufferBytes));
    if (job.buffer == nullptr) return false;

    MovieInfo overlayInfo;
    if (!ReadMovieInfo(run, params.overlayMovie, &overlayInfo)) return false;
    job.overlay = PickFrameRange(&overlayInfo);
    job.overlayFrame = job.overlay.first;
    if (!AskNewMovieName(run)) return false;

    job.key = KeyColourOf(params.useTransparent, params.transparentColour);
    int32_t frameCount = FrameCountOf(job.base);
    if (!CreateNewMovie(run, firstBase, frameCount)) return false;
    return RunFrameLoop(run, PassesOf(job.base), frameCount, SuperimposePass, &job);
}

}  // namespace

extern "C" int WINAPI EffectMovie(HWND owner, MovieId movie, const HostServices* services) {
    EffectRun run;
    BeginEffect(&run, owner, movie, services);
    return FinishEffect(&run, RunSuperimpose(&run));
}
