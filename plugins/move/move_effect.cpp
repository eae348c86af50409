// PXGLD, "移動": one still frame becomes a moving shot. A window of the
// chosen size slides across the frame in equal steps from one edge to the
// opposite edge, and each position is one frame of the new movie. Any
// depth the rectangle extraction takes; the output keeps the frame's pixel
// format and colour table.
#include "effect_course.h"
#include "extract_rect.h"
#include "move_description.h"
#include "move_dialog.h"
#include "move_window.h"
#include "param_dialog.h"
#include "plugin.h"
#include "texts.h"

const char* const ShortName = "PXGLD";
const char* const DisplayName = NAME_MOVE;
const char* const VersionText =
    "PXGLD version 1.0  Copyright (C) 2026 PX Effects. All rights reserved.";

namespace {

struct MoveJob {
    const PackedDib* source;  // the host's, fetched once and read through the loop
    PackedDib* output;
    uint32_t outputBytes;
    MoveParams params;
};

bool MovePass(EffectRun* run, int32_t pass, void* context, const PackedDib** output) {
    MoveJob* job = static_cast<MoveJob*>(context);
    const MoveParams& p = job->params;
    InclusiveRect window = MoveWindowForPass(p.direction, job->source->biWidth, job->source->biHeight, p.width,
                                             p.height, pass, p.frameCount - 1);
    int result = ExtractRectInto(job->source, job->output, job->outputBytes, window, 0);
    if (result != EXTRACT_OK) return FailEffect(run, ExtractRectText(result));
    *output = job->output;
    return true;
}

bool RunMove(EffectRun* run) {
    if (!CheckServices(run, SERVICES_FOR_FRAMES)) return false;
    if (!ReadMovieInfo(run, run->movie, &run->info)) return false;
    MoveJob job;
    // The one frame is read until the last pass: nothing else is fetched.
    job.source = FetchFrame(run, run->movie, PickSingleFrame(&run->info));
    if (job.source == nullptr || !RequirePositiveSize(run, job.source)) return false;

    job.params = {MOVE_FRAME_COUNT.preset, MOVE_TOP_TO_BOTTOM, job.source->biWidth, job.source->biHeight};
    if (!RunParamDialog(run->owner, MoveDialogProc, &job.params)) return false;

    const MoveParams& p = job.params;
    bool sizeOk = DibResizedCopyBytes(job.source, p.width, p.height, &job.outputBytes);
    job.output = static_cast<PackedDib*>(AllocOutputBuffer(run, sizeOk, job.outputBytes));
    if (job.output == nullptr) return false;
    if (!AskNewMovieName(run)) return false;
    DibWriteResizedHeader(job.output, job.source, p.width, p.height, DibTableReadable(job.source));
    if (!CreateNewMovie(run, job.output, p.frameCount)) return false;
    // The dialog gives two frames or more: at least one step.
    int32_t steps = p.frameCount > 1 ? p.frameCount - 1 : 1;
    return RunFrameLoop(run, p.frameCount, steps, MovePass, &job);
}

}  // namespace

extern "C" int WINAPI EffectMovie(HWND owner, MovieId movie, const HostServices* services) {
    EffectRun run;
    BeginEffect(&run, owner, movie, services);
    return FinishEffect(&run, RunMove(&run));
}
