// PXCRP, "切り取り": the same rectangle cut out of every frame of the
// chosen range. The rectangle may reach beyond the frames or miss them;
// its pixels without a frame pixel get the background colour. Any depth
// the rectangle extraction takes; each output frame keeps its frame's
// pixel format and colour table.
#include "crop_dialog.h"
#include "crop_fill.h"
#include "effect_course.h"
#include "extract_rect.h"
#include "param_dialog.h"
#include "plugin.h"
#include "texts.h"

const char* const ShortName = "PXCRP";
const char* const DisplayName = NAME_CROP;
const char* const VersionText =
    "PXCRP version 1.1  Copyright (C) 2026 PX Effects. All rights reserved.";

namespace {

struct CropJob {
    int32_t firstFrame;
    InclusiveRect rect;
    COLORREF background;
    PackedDib* output;
    uint32_t outputBytes;  // sized from the first frame
};

// The rectangle's size, which the dialog shows and keeps at 1 or more;
// false when it is no picture size (a signed 32-bit count of 1 or more).
bool RectangleSize(const CropParams& p, int32_t* width, int32_t* height) {
    int64_t w = static_cast<int64_t>(p.right) - p.left + 1, h = static_cast<int64_t>(p.bottom) - p.top + 1;
    if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return false;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return true;
}

// Nothing compares a later frame with the first: one whose colour table or
// depth needs more bytes than the buffer has is refused by the extraction
// ("the destination buffer is unusable") before it writes.
bool CropPass(EffectRun* run, int32_t pass, void* context, const PackedDib** output) {
    CropJob* job = static_cast<CropJob*>(context);
    const PackedDib* frame = FetchFrame(run, run->movie, FrameOfPass(job->firstFrame, pass));
    if (frame == nullptr) return false;
    uint32_t fill = CropFillValue(frame, job->background);
    int result = ExtractRectInto(frame, job->output, job->outputBytes, job->rect, fill);
    if (result != EXTRACT_OK) return FailEffect(run, ExtractRectText(result));
    *output = job->output;
    return true;
}

// The whole first frame, or the host's area as it gives it.
CropParams PresetParams(const MovieInfo& info, const PackedDib* first) {
    CropParams p;
    p.background = GetSysColor(COLOR_WINDOW);
    if (info.flags & MIF_AREA) {
        p.left = info.areaLeft, p.top = info.areaTop, p.right = info.areaRight, p.bottom = info.areaBottom;
    } else {
        p.left = 0, p.top = 0, p.right = first->biWidth - 1, p.bottom = first->biHeight - 1;
    }
    return p;
}

bool RunCrop(EffectRun* run) {
    if (!CheckServices(run, SERVICES_FOR_FRAMES)) return false;
    if (!ReadMovieInfo(run, run->movie, &run->info)) return false;
    FrameRange range = PickFrameRange(&run->info);
    const PackedDib* first = FetchFrame(run, run->movie, range.first);
    if (first == nullptr || !RequirePositiveSize(run, first)) return false;

    CropParams params = PresetParams(run->info, first);
    if (!RunParamDialog(run->owner, CropDialogProc, &params)) return false;

    CropJob job;
    job.firstFrame = range.first;
    job.rect = {params.left, params.top, params.right, params.bottom};
    job.background = params.background;
    int32_t width = 0, height = 0;
    bool sizeOk = RectangleSize(params, &width, &height) &&
                  DibResizedCopyBytes(first, width, height, &job.outputBytes);
    job.output = static_cast<PackedDib*>(AllocOutputBuffer(run, sizeOk, job.outputBytes));
    if (job.output == nullptr) return false;
    if (!AskNewMovieName(run)) return false;
    DibWriteResizedHeader(job.output, first, width, height, DibTableReadable(first));

    int32_t frameCount = FrameCountOf(range);
    if (!CreateNewMovie(run, job.output, frameCount)) return false;
    return RunFrameLoop(run, PassesOf(range), frameCount, CropPass, &job);
}

}  // namespace

extern "C" int WINAPI EffectMovie(HWND owner, MovieId movie, const HostServices* services) {
    EffectRun run;
    BeginEffect(&run, owner, movie, services);
    return FinishEffect(&run, RunCrop(&run));
}
