// PXINV, "陰画": the photographic negative of every frame of the chosen
// range, as a new movie of as many frames. 24-bit frames only.
#include <string.h>

#include "effect_course.h"
#include "negative_kernel.h"
#include "plugin.h"
#include "texts.h"

const char* const ShortName = "PXINV";
const char* const DisplayName = NAME_NEGATIVE;
const char* const VersionText =
    "PXINV version 1.0  Copyright (C) 2026 PX Effects. All rights reserved.";

namespace {

struct NegativeJob {
    PackedDib reference;   // header of the first frame; the host's block is
                           // gone once the loop fetches that frame again
    int32_t first;
    PackedDib* output;
};

bool InvertPass(EffectRun* run, int32_t pass, void* context, const PackedDib** output) {
    NegativeJob* job = static_cast<NegativeJob*>(context);
    int32_t frameNumber = FrameOfPass(job->first, pass);
    const PackedDib* frame = FetchFrame(run, run->movie, frameNumber);
    if (frame == nullptr) return false;
    // The buffer and the new movie's format are the reference's: a frame of
    // another size or depth cannot be inverted into it.
    if (!RequireLikeReference(run, frame, &job->reference)) return false;
    const PackedDib* ref = &job->reference;
    InvertRows(DibPixels(frame), DibPixels(job->output),
               static_cast<size_t>(DibStride(ref->biWidth, 24)),
               3 * static_cast<size_t>(ref->biWidth), static_cast<size_t>(ref->biHeight));
    *output = job->output;
    return true;
}

bool RunNegative(EffectRun* run) {
    if (!CheckServices(run, SERVICES_FOR_FRAMES)) return false;
    if (!ReadMovieInfo(run, run->movie, &run->info)) return false;
    FrameRange range = PickFrameRange(&run->info);

    const PackedDib* reference = FetchFrame(run, run->movie, range.first);
    if (reference == nullptr || !Require24Bit(run, reference)) return false;
    if (!RequirePositiveSize(run, reference)) return false;
    if (!AskNewMovieName(run)) return false;

    NegativeJob job;
    memcpy(&job.reference, reference, sizeof job.reference);
    job.first = range.first;
    uint32_t bytes = 0;
    // The reference goes to CreateMovie as the format, table and all: one
    // that does not fit a block is refused before it, as the loop would
    // refuse that frame once fetched again.
    bool sizeOk = DibHeaderCopyBytes(reference, &bytes) && DibFitsBlock(reference);
    job.output = static_cast<PackedDib*>(AllocOutputBuffer(run, sizeOk, bytes));
    if (job.output == nullptr) return false;
    DibWriteHeaderCopy(job.output, reference);

    // The new movie takes the host's own first frame as its format. Its
    // count is the 32-bit one, as announced; the loop walks the frame
    // numbers from first to last, also when that count wrapped.
    int32_t count = FrameCountOf(range);
    if (!CreateNewMovie(run, reference, count)) return false;
    return RunFrameLoop(run, PassesOf(range), count, InvertPass, &job);
}

}  // namespace

extern "C" int WINAPI EffectMovie(HWND owner, MovieId movie, const HostServices* services) {
    EffectRun run;
    BeginEffect(&run, owner, movie, services);
    return FinishEffect(&run, RunNegative(&run));
}
