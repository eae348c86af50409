// Raw bgr24 rows from the top, no padding: the frames ffmpeg's rawvideo
// reads, to a file or standard output.
#include "output_sink.h"

#include "file_paths.h"
#include "byte_order.h"
#include "raw_frames.h"

namespace {

class RawSink : public OutputSink {
public:
    RawSink(const SinkTarget& target, const SinkFormat& format, HANDLE file)
        : target_(target), format_(format), file_(file),
          frameBytes_(3ull * static_cast<uint64_t>(format.width) * static_cast<uint64_t>(format.height)) {}
    ~RawSink() override {
        if (file_ != target_.stream) CloseHandle(file_);
    }
    size_t SlotBytes() const override { return static_cast<size_t>(frameBytes_); }
    bool Takes(int32_t, std::string*) const override { return true; }
    void Fill(const uint8_t* frame, uint8_t* slot) const override {
        RawFromDibRows(frame + 40 + format_.layout.tableBytes, format_.width, format_.height, slot);
    }
    bool Write(int32_t index, uint8_t* slot, std::string* problem) override {
        if (WriteAll(file_, slot, static_cast<size_t>(frameBytes_))) return true;
        *problem = FrameNotWritten(target_, index, GetLastError());
        return false;
    }
    bool End(int32_t, std::string*) override { return true; }
    bool KeepWritten(int32_t frames, int32_t* kept, std::string* problem) override {
        *kept = frames;
        if (file_ == target_.stream || CutFileAt(file_, frameBytes_ * static_cast<uint64_t>(frames))) return true;
        *problem = target_.label + ": the frames written cannot be kept (" + WindowsErrorText(GetLastError()) + ")";
        return false;
    }

private:
    SinkTarget target_;
    SinkFormat format_;
    HANDLE file_;
    uint64_t frameBytes_;
};

}  // namespace

bool MakeRawSink(const SinkTarget& target, const SinkFormat& format, std::unique_ptr<OutputSink>* sink,
                 std::string* problem) {
    uint32_t bits = ReadLe16(format.format.data() + 14), compression = ReadLe32(format.format.data() + 16);
    if (bits != 24 || compression != 0) {
        *problem = target.label + ": raw output takes 24-bit frames; this movie has " +
                   std::to_string(format.width) + "x" + std::to_string(format.height) + " at " +
                   std::to_string(bits) + " bits (write an .avi or a BMP folder instead)";
        return false;
    }
    HANDLE file = target.stream;
    if (file == INVALID_HANDLE_VALUE) file = CreateForWriting(target.path);
    if (file == INVALID_HANDLE_VALUE) {
        *problem = target.label + ": cannot be written (" + WindowsErrorText(GetLastError()) + ")";
        return false;
    }
    sink->reset(new RawSink(target, format, file));
    return true;
}
