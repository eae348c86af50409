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

class AviSink : public OutputSink {
public:
    AviSink(const SinkTarget& target, const SinkFormat& format, const AviPlan& plan, HANDLE file)
        : target_(target), format_(format), plan_(plan), file_(file),
          seekable_(target.stream == INVALID_HANDLE_VALUE) {}
    ~AviSink() override {
        if (file_ != target_.stream) CloseHandle(file_);
    }
    size_t SlotBytes() const override { return kRoomInFront + plan_.stream.frameBytes; }

    bool Takes(int32_t index, std::string* problem) const override {
        uint64_t most = seekable_ ? AviCapacity(plan_) : plan_.frames;
        if (static_cast<uint64_t>(index) < most) return true;
        *problem = target_.label + ": frame " + std::to_string(index) + " is beyond the " +
                   std::to_string(plan_.frames) + " frames the plug-in announced" +
                   (seekable_ ? ", more than the AVI file was laid out for" : "; a stream holds those only") +
                   "; it was not written";
        return false;
    }

    void Fill(const uint8_t* frame, uint8_t* slot) const override {
        StreamCopy(slot + kRoomInFront, frame + 40 + format_.layout.tableBytes, plan_.stream.frameBytes);
    }

    bool Write(int32_t index, uint8_t* slot, std::string* problem) override {
        // Beyond the announced frames the parts are laid out full.
        const AviPlan& layout = static_cast<uint32_t>(index) < plan_.frames ? plan_ : full_;
        uint64_t rows = AviFrameChunkOffset(layout, static_cast<uint32_t>(index)) + 8;
        uint64_t inFront = rows - done_ < kRoomInFront ? rows - done_ : kRoomInFront;
        if (!WriteRendered(layout, rows - inFront)) {
            *problem = FrameNotWritten(target_, index, GetLastError());
            return false;
        }
        uint8_t* start = slot + kRoomInFront - inFront;
        RenderAviBytes(layout, done_, start, static_cast<size_t>(inFront));
        if (!WriteAll(file_, start, static_cast<size_t>(inFront + plan_.stream.frameBytes))) {
            *problem = FrameNotWritten(target_, index, GetLastError());
            return false;
        }
        done_ = rows + plan_.stream.frameBytes;
        return true;
    }

    bool End(int32_t frames, std::string* problem) override {
        if (!seekable_ && static_cast<uint32_t>(frames) != plan_.frames) {
            *problem = target_.label + ": the plug-in added " + std::to_string(frames) + " of the " +
                       std::to_string(plan_.frames) + " frames it announced; the AVI stream is incomplete";
            return false;
        }
        if (Complete(static_cast<uint32_t>(frames))) return true;
        *problem = target_.label + ": the end of the AVI file cannot be written (" +
                   WindowsErrorText(GetLastError()) + ")";
        return false;
    }

    bool KeepWritten(int32_t frames, int32_t* kept, std::string* problem) override {
        *kept = 0;
        if (!seekable_) {
            *problem = target_.label + ": a stream cannot be completed after a failure";
            return false;
        }
        // The disk may be full: the index of fewer frames fits where the
        // last frames were, so frames are given up until the end fits.
        uint64_t n = static_cast<uint32_t>(frames);
        for (;;) {
            AviPlan shorter = AviPlanFor(plan_, static_cast<uint32_t>(n));
            done_ = n == 0 ? 0 : AviFrameChunkOffset(shorter, static_cast<uint32_t>(n - 1)) + 8 + plan_.stream.frameBytes;
            if (CutFileAt(file_, done_) && Complete(static_cast<uint32_t>(n))) {
                *kept = static_cast<int32_t>(n);
                return true;
            }
            if (n == 0) break;
            uint64_t chunk = 8 + plan_.stream.frameBytes;
            uint64_t drop = (AviFileBytes(shorter) - done_ + 2 * chunk) / chunk;
            n = n > drop ? n - drop : 0;
        }
        *problem = target_.label + ": the frames written cannot be kept (" + WindowsErrorText(GetLastError()) + ")";
        return false;
    }

    AviPlan full_;  // the plan with every reserved part full

private:
    // Writes the file's own bytes from where it stands up to `end`.
    bool WriteRendered(const AviPlan& layout, uint64_t end) {
        if (done_ >= end) return true;
        if (block_.empty()) block_.resize(kBlockBytes);
        while (done_ < end) {
            size_t bytes = end - done_ < kBlockBytes ? static_cast<size_t>(end - done_) : kBlockBytes;
            RenderAviBytes(layout, done_, block_.data(), bytes);
            if (!WriteAll(file_, block_.data(), bytes)) return false;
            done_ += bytes;
        }
        return true;
    }

    // Writes the end of a file of `frames` frames, its last frame just
    // written; on a disk, where that is not the planned number, the parts'
    // headers are made again for it.
    bool Complete(uint32_t frames) {
        AviPlan final = AviPlanFor(plan_, frames);
        if (!WriteRendered(final, AviFileBytes(final))) return false;
        if (frames == plan_.frames || !seekable_) return true;
        if (!CutFileAt(file_, done_)) return false;
        std::vector<uint8_t> header;
        for (uint32_t part = 0; part < AviPartCount(final); ++part) {
            uint64_t at = AviPartStart(final, part);
            header.resize(static_cast<size_t>(AviPartHeaderBytes(final, part)));
            RenderAviBytes(final, at, header.data(), header.size());
            LARGE_INTEGER to;
            to.QuadPart = static_cast<LONGLONG>(at);
            if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN) || !WriteAll(file_, header.data(), header.size()))
                return false;
        }
        return true;
    }

    SinkTarget target_;
    SinkFormat format_;
    AviPlan plan_;
    HANDLE file_;
    bool seekable_;
    uint64_t done_ = 0;  // bytes of the file written, front to back
    std::vector<uint8_t> block_;
};

}  // namespace

bool MakeAviSink(const SinkTarget& target, const SinkFormat& format, std::unique_ptr<OutputSink>* sink,
                 std::string* problem) {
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
    AviSink* avi = new AviSink(target, format, plan, file);
    avi->full_ = AviPlanFor(plan, static_cast<uint32_t>(AviCapacity(plan)));
    sink->reset(avi);
    return true;
}
