// An AVI file of the layout in avi_writer.h, written front to back: each
// frame goes out in one write, its chunk header and whatever lies between
// it and the frame before (headers, indexes of a finished part) rendered
// into the room kept in front of its rows. A file on a disk whose movie
// ends with another number of frames than announced is completed by
// rewriting its headers; a pipe takes the announced frames only.
#include "output_sink.h"

#include <stdio.h>

#include "avi_writer.h"
#include "file_paths.h"
#include "stream_copy.h"

namespace {

// Room in front of a slot's rows for the bytes before them; more (the
// header of a large file, the index at a part's end) goes out in blocks.
const size_t kRoomInFront = 64 << 10;
const size_t kBlockBytes = 1 << 20;

std::string Gigabytes(uint64_t bytes) {
    char text[32];
    snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

struct AviSink {
    SinkTarget target;
    SinkFormat format;
    AviPlan plan;
    AviPlan full;  // the plan with every reserved part full
    HANDLE file = INVALID_HANDLE_VALUE;
    bool seekable = false;
    uint64_t done = 0;  // bytes of the file written, front to back
    std::vector<uint8_t> block;
};

// Writes the file's own bytes from where it stands up to `end`.
bool WriteRendered(AviSink* s, const AviPlan& layout, uint64_t end) {
    if (s->done >= end) return true;
    if (s->block.empty()) s->block.resize(kBlockBytes);
    while (s->done < end) {
        size_t bytes = end - s->done < kBlockBytes ? static_cast<size_t>(end - s->done) : kBlockBytes;
        RenderAviBytes(layout, s->done, s->block.data(), bytes);
        if (!WriteAll(s->file, s->block.data(), bytes)) return false;
        s->done += bytes;
    }
    return true;
}

// Writes the end of a file of `frames` frames, its last frame just
// written; on a disk, where that is not the planned number, the parts'
// headers are made again for it.
bool Complete(AviSink* s, uint32_t frames) {
    AviPlan final = AviPlanFor(s->plan, frames);
    if (!WriteRendered(s, final, AviFileBytes(final))) return false;
    if (frames == s->plan.frames || !s->seekable) return true;
    if (!CutFileAt(s->file, s->done)) return false;
    std::vector<uint8_t> header;
    for (uint32_t part = 0; part < AviPartCount(final); ++part) {
        uint64_t at = AviPartStart(final, part);
        header.resize(static_cast<size_t>(AviPartHeaderBytes(final, part)));
        RenderAviBytes(final, at, header.data(), header.size());
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(at);
        if (!SetFilePointerEx(s->file, to, nullptr, FILE_BEGIN) || !WriteAll(s->file, header.data(), header.size()))
            return false;
    }
    return true;
}

size_t AviSlotBytes(const void* state) {
    const AviSink* s = static_cast<const AviSink*>(state);
    return kRoomInFront + s->plan.stream.frameBytes;
}

bool AviTakes(const void* state, int32_t index, std::string* problem) {
    const AviSink* s = static_cast<const AviSink*>(state);
    uint64_t most = s->seekable ? AviCapacity(s->plan) : s->plan.frames;
    if (static_cast<uint64_t>(index) < most) return true;
    *problem = s->target.label + ": frame " + std::to_string(index) + " is beyond the " +
               std::to_string(s->plan.frames) + " frames the plug-in announced" +
               (s->seekable ? ", more than the AVI file was laid out for" : "; a stream holds those only") +
               "; it was not written";
    return false;
}

void AviFill(const void* state, const uint8_t* frame, uint8_t* slot) {
    const AviSink* s = static_cast<const AviSink*>(state);
    StreamCopy(slot + kRoomInFront, frame + 40 + s->format.layout.tableBytes, s->plan.stream.frameBytes);
}

bool AviWrite(void* state, int32_t index, uint8_t* slot, std::string* problem) {
    AviSink* s = static_cast<AviSink*>(state);
    // Beyond the announced frames the parts are laid out full.
    const AviPlan& layout = static_cast<uint32_t>(index) < s->plan.frames ? s->plan : s->full;
    uint64_t rows = AviFrameChunkOffset(layout, static_cast<uint32_t>(index)) + 8;
    uint64_t inFront = rows - s->done < kRoomInFront ? rows - s->done : kRoomInFront;
    if (!WriteRendered(s, layout, rows - inFront)) {
        *problem = FrameNotWritten(s->target, index, GetLastError());
        return false;
    }
    uint8_t* start = slot + kRoomInFront - inFront;
    RenderAviBytes(layout, s->done, start, static_cast<size_t>(inFront));
    if (!WriteAll(s->file, start, static_cast<size_t>(inFront + s->plan.stream.frameBytes))) {
        *problem = FrameNotWritten(s->target, index, GetLastError());
        return false;
    }
    s->done = rows + s->plan.stream.frameBytes;
    return true;
}

bool AviEnd(void* state, int32_t frames, std::string* problem) {
    AviSink* s = static_cast<AviSink*>(state);
    if (!s->seekable && static_cast<uint32_t>(frames) != s->plan.frames) {
        *problem = s->target.label + ": the plug-in added " + std::to_string(frames) + " of the " +
                   std::to_string(s->plan.frames) + " frames it announced; the AVI stream is incomplete";
        return false;
    }
    if (Complete(s, static_cast<uint32_t>(frames))) return true;
    *problem = s->target.label + ": the end of the AVI file cannot be written (" + WindowsErrorText(GetLastError()) +
               ")";
    return false;
}

bool AviKeepWritten(void* state, int32_t frames, int32_t* kept, std::string* problem) {
    AviSink* s = static_cast<AviSink*>(state);
    *kept = 0;
    if (!s->seekable) {
        *problem = s->target.label + ": a stream cannot be completed after a failure";
        return false;
    }
    // The disk may be full: the index of fewer frames fits where the
    // last frames were, so frames are given up until the end fits.
    uint64_t n = static_cast<uint32_t>(frames);
    for (;;) {
        AviPlan shorter = AviPlanFor(s->plan, static_cast<uint32_t>(n));
        s->done = n == 0 ? 0
                         : AviFrameChunkOffset(shorter, static_cast<uint32_t>(n - 1)) + 8 + s->plan.stream.frameBytes;
        if (CutFileAt(s->file, s->done) && Complete(s, static_cast<uint32_t>(n))) {
            *kept = static_cast<int32_t>(n);
            return true;
        }
        if (n == 0) break;
        uint64_t chunk = 8 + s->plan.stream.frameBytes;
        uint64_t drop = (AviFileBytes(shorter) - s->done + 2 * chunk) / chunk;
        n = n > drop ? n - drop : 0;
    }
    *problem = s->target.label + ": the frames written cannot be kept (" + WindowsErrorText(GetLastError()) + ")";
    return false;
}

void AviRelease(void* state) {
    AviSink* s = static_cast<AviSink*>(state);
    if (s->file != s->target.stream) CloseHandle(s->file);
    delete s;
}

const SinkCalls kAviSink = {AviSlotBytes, AviTakes, AviFill, AviWrite, AviEnd, AviKeepWritten, AviRelease};

}  // namespace

bool MakeAviSink(const SinkTarget& target, const SinkFormat& format, OutputSink* sink, std::string* problem) {
    AviStreamFormat stream;
    stream.format = format.format;
    stream.frameBytes = static_cast<uint32_t>(format.layout.pixelBytes);
    stream.rate = format.rate.num;
    stream.scale = format.rate.den;
    AviPlan plan;
    uint32_t frames = format.announced > 0 ? static_cast<uint32_t>(format.announced) : 0;
    std::string why;
    if (format.layout.pixelBytes > 0xFFFFFFFFu || !PlanAvi(stream, frames, AviPartLimit(), &plan, &why)) {
        *problem = target.label + ": " + (why.empty() ? "a frame is larger than an AVI chunk can be" : why);
        return false;
    }
    // A super index of 64 Ki parts (64 TB at 1 GB a part) is room enough;
    // more is a frame count no disk holds.
    if (plan.reservedParts > 65536) {
        *problem = target.label + ": " + std::to_string(frames) + " frames make " + Gigabytes(AviFileBytes(plan)) +
                   ", more than an AVI file that pxhost writes can hold";
        return false;
    }
    HANDLE file = target.stream;
    if (file == INVALID_HANDLE_VALUE) file = CreateForWriting(target.path);
    if (file == INVALID_HANDLE_VALUE) {
        *problem = target.label + ": cannot be written (" + WindowsErrorText(GetLastError()) + ")";
        return false;
    }
    AviSink* avi = new AviSink();
    avi->target = target;
    avi->format = format;
    avi->plan = plan;
    avi->full = AviPlanFor(plan, static_cast<uint32_t>(AviCapacity(plan)));
    avi->file = file;
    avi->seekable = target.stream == INVALID_HANDLE_VALUE;
    sink->calls = &kAviSink;
    sink->state = avi;
    return true;
}
