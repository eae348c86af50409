/*
 * Carries one effect from start to release, with EffectRun as the state its steps share.
 * BeginEffect clears that state, and CheckServices has to pass before the host's functions are
 * called. The new movie must exist before RunFrameLoop, which asks a callback for each output
 * frame and hands it to the host. A failed check shows its text through FailEffect and returns
 * false, so the caller can simply stop. FinishEffect ends the run on success and failure alike,
 * releasing what the run holds.
 */
#include "effect_course.h"

#include <string.h>

#include "plugin.h"
#include "texts.h"

// The zeroed newMovie and bufferCount tell FinishEffect that there is nothing to release yet, so
// it can follow a failure at any later step.
void BeginEffect(EffectRun* run, HWND owner, MovieId movie, const HostServices* services) {
    memset(run, 0, sizeof *run);
    run->owner = owner;
    run->movie = movie;
    run->services = services;
}

bool FailEffect(EffectRun* run, const char* text) {
    ShowError(run->owner, text);
    return false;
}

bool CheckServices(EffectRun* run, ServiceNeeds needs) {
    const HostServices* s = run->services;
    // The order matters: null and size are tested before any function pointer is read, since a
    // shorter table may not hold them. ReportProgress is not demanded here; ReportPass does
    // without it.
    bool ok = s != nullptr && s->size >= HOST_SERVICES_MIN_BYTES && s->GetMovieInfo &&
              s->GetNewMovieName && s->CreateMovie && s->CloseMovie && s->GetFrame && s->AddFrame;
    if (ok && needs == SERVICES_WITH_ENUM_MOVIES) ok = s->EnumMovies != nullptr;
    if (!ok) return FailEffect(run, TEXT_CANNOT_RUN);
    return true;
}

bool AskMovieInfo(const HostServices* services, MovieId movie, MovieInfo* info) {
    // Cleared first: the host fills only what it knows, and the pair rule
    // reads firstFrame even when MIF_RANGE is not set.
    memset(info, 0, sizeof *info);
    info->size = MOVIE_INFO_BYTES;
    if (services->GetMovieInfo(movie, info) == 0) return false;
    info->name[MOVIE_NAME_BYTES - 1] = '\0';
    return true;
}

bool ReadMovieInfo(EffectRun* run, MovieId movie, MovieInfo* info) {
    if (!AskMovieInfo(run->services, movie, info)) return FailEffect(run, TEXT_NO_MOVIE_INFO);
    return true;
}

const PackedDib* FetchFrame(EffectRun* run, MovieId movie, int32_t frame) {
    const PackedDib* dib = run->services->GetFrame(movie, frame);
    if (dib == nullptr) FailEffect(run, TEXT_NO_FRAME);
    return dib;
}

bool Require24Bit(EffectRun* run, const PackedDib* frame) {
    if (frame->biBitCount != 24) return FailEffect(run, TEXT_BAD_DEPTH);
    return true;
}

bool RequirePositiveSize(EffectRun* run, const PackedDib* frame) {
    if (!DibHasPositiveSize(frame)) return FailEffect(run, TEXT_NO_FRAME);
    return true;
}

bool RequireLikeReference(EffectRun* run, const PackedDib* frame, const PackedDib* reference) {
    if (!RequirePositiveSize(run, frame)) return false;
    if (frame->biBitCount != reference->biBitCount) return FailEffect(run, TEXT_BAD_DEPTH);
    if (frame->biWidth != reference->biWidth || frame->biHeight != reference->biHeight) {
        return FailEffect(run, TEXT_NO_FRAME);
    }
    // Its own colour table places its rows.
    if (!DibFitsBlock(frame)) return FailEffect(run, TEXT_NO_FRAME);
    return true;
}

bool AskNewMovieName(EffectRun* run) {
    memset(run->newMovieName, 0, sizeof run->newMovieName);
    int answer = run->services->GetNewMovieName(run->newMovieName, MOVIE_NAME_BYTES);
    // A host that filled the whole buffer still hands CreateMovie a string.
    run->newMovieName[MOVIE_NAME_BYTES - 1] = '\0';
    // An answer of 0 or less ends the effect without a text, unlike the failures that go through
    // FailEffect.
    return answer > 0;
}

void* AllocOutputBuffer(EffectRun* run, bool sizeOk, uint32_t bytes) {
    void* block = nullptr;
    // A failed size calculation or a full buffer list skips the allocation and ends in the same
    // no-memory text. A block obtained is recorded in the run, which owns it until FinishEffect.
    if (sizeOk && run->bufferCount < EFFECT_MAX_BUFFERS) block = GlobalAlloc(GMEM_FIXED, bytes);
    if (block == nullptr) {
        FailEffect(run, TEXT_NO_MEMORY);
        return nullptr;
    }
    run->buffers[run->bufferCount++] = block;
    return block;
}

bool CopyFrameAToBuffers(EffectRun* run, const PackedDib* frameA, FrameCopyBuffers* buffers) {
    memset(buffers, 0, sizeof *buffers);
    // A's own table places the rows copied from it.
    bool sizeOk = DibHeaderCopyBytes(frameA, &buffers->bufferBytes) &&
                  DibImageBytes(frameA, &buffers->imageBytes) && DibFitsBlock(frameA);
    buffers->copyOfA = static_cast<PackedDib*>(AllocOutputBuffer(run, sizeOk, buffers->bufferBytes));
    if (buffers->copyOfA == nullptr) return false;
    // If this second allocation fails, the first block stays in the run's list and is freed by
    // FinishEffect. GMEM_FIXED does not clear memory, so work holds no header or pixels until the
    // caller writes them.
    buffers->work = static_cast<PackedDib*>(AllocOutputBuffer(run, sizeOk, buffers->bufferBytes));
    if (buffers->work == nullptr) return false;
    DibWriteHeaderCopy(buffers->copyOfA, frameA);
    memcpy(DibPixels(buffers->copyOfA), DibPixels(frameA), buffers->imageBytes);
    return true;
}

bool CreateNewMovie(EffectRun* run, const PackedDib* format, int32_t frameCount) {
    run->newMovie = run->services->CreateMovie(run->newMovieName, format, frameCount);
    if (run->newMovie == 0) return FailEffect(run, TEXT_CANNOT_CREATE);
    return true;
}

bool ReportPass(EffectRun* run, int32_t percent) {
    if (run->services->ReportProgress == nullptr) return true;
    // A 0 from the host stops the loop, again without a text.
    return run->services->ReportProgress(percent) != 0;
}

bool AddOutputFrame(EffectRun* run, const PackedDib* frame) {
    if (run->services->AddFrame(run->newMovie, frame) == 0) return FailEffect(run, TEXT_CANNOT_ADD);
    return true;
}

bool RunFrameLoop(EffectRun* run, int64_t passes, int32_t progressDivisor, EffectPassProc pass,
                  void* context) {
    for (int64_t k = 0; k < passes; ++k) {
        if (!ReportPass(run, ProgressPercent(k, progressDivisor))) return false;
        const PackedDib* output = nullptr;
        // The pass number is cut to 32 bits, so pass 2147483648 reaches the callback as
        // -2147483648, while progress is computed from the uncut k. A callback returning true must
        // have set output, which goes straight to AddFrame.
        if (!pass(run, static_cast<int32_t>(static_cast<uint32_t>(k)), context, &output)) return false;
        if (!AddOutputFrame(run, output)) return false;
    }
    return true;
}

int FinishEffect(EffectRun* run, bool completed) {
    // The movie is closed even when the effect did not complete. Resetting the handle and the
    // count makes a second call release nothing twice.
    if (run->newMovie != 0) {
        run->services->CloseMovie(run->newMovie);
        run->newMovie = 0;
    }
    for (int32_t i = 0; i < run->bufferCount; ++i) GlobalFree(run->buffers[i]);
    run->bufferCount = 0;
    return completed ? 1 : 0;
}
