// PXDSV, "浮かび上がり": N new frames that dissolve from frame A of the
// movie to frame B, the two end frames not included. 24-bit frames only.
#include <string.h>

#include "dissolve_dialog.h"
#include "dissolve_kernel.h"
#include "effect_course.h"
#include "param_dialog.h"
#include "plugin.h"
#include "texts.h"

const char* const ShortName = "PXDSV";
const char* const DisplayName = NAME_DISSOLVE;
const char* const VersionText =
    "PXDSV version 1.0  Copyright (C) 2026 PX Effects. All rights reserved.";

namespace {

struct DissolveJob {
    const PackedDib* copyOfA;  // ours: A is gone once B is fetched
    const PackedDib* frameB;   // the host's, read in place through the loop
    PackedDib* output;
    uint32_t imageBytes;       // A's rows, filler included
    int32_t frameCount;        // N
};

// Frame i gives A the weight N - i and B the weight i + 1 of N + 1.
bool BlendPass(EffectRun*, int32_t pass, void* context, const PackedDib** output) {
    DissolveJob* job = static_cast<DissolveJob*>(context);
    BlendBytes(DibPixels(job->copyOfA), DibPixels(job->frameB), DibPixels(job->output), job->imageBytes,
               job->frameCount - pass, pass + 1);
    *output = job->output;
    return true;
}

bool HasTwoFrames(const MovieInfo* info) {
    return (info->flags & MIF_RANGE) != 0 && info->firstFrame != info->lastFrame;
}

bool RunDissolve(EffectRun* run) {
    if (!CheckServices(run, SERVICES_FOR_FRAMES)) return false;
    if (!ReadMovieInfo(run, run->movie, &run->info)) return false;
    if (!HasTwoFrames(&run->info)) return FailEffect(run, TEXT_TOO_FEW_FRAMES);
    FrameRange pair = PickFramePair(&run->info);

    const PackedDib* frameA = FetchFrame(run, run->movie, pair.first);
    if (frameA == nullptr || !Require24Bit(run, frameA)) return false;
    if (!RequirePositiveSize(run, frameA)) return false;

    DissolveParams params = {0};
    if (!RunParamDialog(run->owner, DissolveDialogProc, &params)) return false;
    if (!AskNewMovieName(run)) return false;

    DissolveJob job;
    job.frameCount = params.frameCount;
    FrameCopyBuffers buffers;
    if (!CopyFrameAToBuffers(run, frameA, &buffers)) return false;
    job.copyOfA = buffers.copyOfA;
    job.output = buffers.work;
    job.imageBytes = buffers.imageBytes;
    memcpy(job.output, job.copyOfA, DIB_HEADER_BYTES);

    // Nothing compares B with A but us: the loop reads A's image size from
    // B, so a B of another size or depth is refused before it is read.
    job.frameB = FetchFrame(run, run->movie, pair.last);
    if (job.frameB == nullptr || !RequireLikeReference(run, job.frameB, job.copyOfA)) return false;

    if (!CreateNewMovie(run, job.frameB, job.frameCount)) return false;
    return RunFrameLoop(run, job.frameCount, job.frameCount, BlendPass, &job);
}

}  // namespace

extern "C" int WINAPI EffectMovie(HWND owner, MovieId movie, const HostServices* services) {
    EffectRun run;
    BeginEffect(&run, owner, movie, services);
    return FinishEffect(&run, RunDissolve(&run));
}
