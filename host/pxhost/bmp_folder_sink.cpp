// A folder of numbered BMP files, frame_000000.bmp on, one file per frame.
#include "output_sink.h"

#include <stdio.h>

#include "file_paths.h"
#include "stream_copy.h"

namespace {

// Zero padding keeps names in frame order when sorted as text, up to index 999999; index 12 gives
// frame_000012.bmp, and 1000000 simply takes a seventh digit.
std::string BmpFrameName(int32_t index) {
    char name[32];
    snprintf(name, sizeof name, "frame_%06ld.bmp", static_cast<long>(index));
    return name;
}

// Holds its own copies of target and format, and belongs to the OutputSink's state until
// BmpRelease deletes it.
struct BmpFolderSink {
    SinkTarget target;
    SinkFormat format;
};

size_t BmpSlotBytes(const void* state) {
    return static_cast<size_t>(14 + static_cast<const BmpFolderSink*>(state)->format.layout.totalBytes);
}

bool BmpTakes(const void*, int32_t, std::string*) { return true; }

// Builds the complete file image in the slot, so that BmpWrite has a single block to write. The
// slot needs BmpSlotBytes bytes: 14 for the file header, then the DIB.
void BmpFill(const void* state, const uint8_t* frame, uint8_t* slot) {
    size_t bytes = static_cast<size_t>(static_cast<const BmpFolderSink*>(state)->format.layout.totalBytes);
    BmpFileHeaderOf(frame, bytes, slot);
    StreamCopy(slot + 14, frame, bytes);
}

bool BmpWrite(void* state, int32_t index, uint8_t* slot, std::string* problem) {
    const BmpFolderSink* s = static_cast<const BmpFolderSink*>(state);
    std::string path = s->target.path + "\\" + BmpFrameName(index);
    HANDLE f = CreateFileW(WideFilePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    bool ok = f != INVALID_HANDLE_VALUE && WriteAll(f, slot, BmpSlotBytes(s));
    // The error is taken before CloseHandle and DeleteFileW, either of which could replace it.
    DWORD error = GetLastError();
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    if (ok) return true;
    DeleteFileW(WideFilePath(path).c_str());  // the folder keeps whole frames only
    *problem = FrameNotWritten(s->target, index, error);
    return false;
}

bool BmpEnd(void*, int32_t, std::string*) { return true; }

// Each frame is a finished file of its own, so nothing has to be repaired or dropped and the count
// is kept as it is.
bool BmpKeepWritten(void*, int32_t frames, int32_t* kept, std::string*) {
    *kept = frames;
    return true;
}

void BmpRelease(void* state) { delete static_cast<BmpFolderSink*>(state); }

const SinkCalls kBmpFolderSink = {BmpSlotBytes, BmpTakes, BmpFill, BmpWrite, BmpEnd, BmpKeepWritten, BmpRelease};

}  // namespace

bool MakeBmpFolderSink(const SinkTarget& target, const SinkFormat& format, OutputSink* sink, std::string* problem) {
    // Separate files need a path to be created under, which an open stream does not give.
    if (target.stream != INVALID_HANDLE_VALUE) {
        *problem = target.label + ": a folder of BMP files cannot be written to a stream";
        return false;
    }
    sink->calls = &kBmpFolderSink;
    sink->state = new BmpFolderSink{target, format};
    return true;
}
