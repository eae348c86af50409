// A folder of numbered BMP files, frame_000000.bmp on, one file per frame.
#include "output_sink.h"

#include <stdio.h>

#include "file_paths.h"
#include "stream_copy.h"

namespace {

std::string BmpFrameName(int32_t index) {
    char name[32];
    snprintf(name, sizeof name, "frame_%06ld.bmp", static_cast<long>(index));
    return name;
}

class BmpFolderSink : public OutputSink {
public:
    BmpFolderSink(const SinkTarget& target, const SinkFormat& format) : target_(target), format_(format) {}
    size_t SlotBytes() const override { return static_cast<size_t>(14 + format_.layout.totalBytes); }
    bool Takes(int32_t, std::string*) const override { return true; }
    void Fill(const uint8_t* frame, uint8_t* slot) const override {
        size_t bytes = static_cast<size_t>(format_.layout.totalBytes);
        BmpFileHeaderOf(frame, bytes, slot);
        StreamCopy(slot + 14, frame, bytes);
    }
    bool Write(int32_t index, uint8_t* slot, std::string* problem) override {
        std::string path = target_.path + "\\" + BmpFrameName(index);
        HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        bool ok = f != INVALID_HANDLE_VALUE && WriteAll(f, slot, SlotBytes());
        DWORD error = GetLastError();
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        if (ok) return true;
        DeleteFileA(path.c_str());  // the folder keeps whole frames only
        *problem = FrameNotWritten(target_, index, error);
        return false;
    }
    bool End(int32_t, std::string*) override { return true; }
    bool KeepWritten(int32_t frames, int32_t* kept, std::string*) override {
        *kept = frames;
        return true;
    }

private:
    SinkTarget target_;
    SinkFormat format_;
};

}  // namespace

bool MakeBmpFolderSink(const SinkTarget& target, const SinkFormat& format, std::unique_ptr<OutputSink>* sink,
                       std::string* problem) {
    if (target.stream != INVALID_HANDLE_VALUE) {
        *problem = target.label + ": a folder of BMP files cannot be written to a stream";
        return false;
    }
    sink->reset(new BmpFolderSink(target, format));
    return true;
}
