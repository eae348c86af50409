// Raw bgr24 rows from the top, no padding: the frames ffmpeg's rawvideo
// reads, to a file or standard output.
#include "output_sink.h"

#include "file_paths.h"
#include "byte_order.h"
#include "raw_frames.h"

namespace {

struct RawSink {
    SinkTarget target;
    SinkFormat format;
    HANDLE file;
    uint64_t frameBytes;
};

size_t RawSlotBytes(const void* state) { return static_cast<size_t>(static_cast<const RawSink*>(state)->frameBytes); }

// Every frame has the same size and no index is kept, so there is no limit to check here.
bool RawTakes(const void*, int32_t, std::string*) { return true; }

void RawFill(const void* state, const uint8_t* frame, uint8_t* slot) {
    const RawSink* s = static_cast<const RawSink*>(state);
    // The pixels of a packed DIB follow its 40-byte header and any colour table, so both are
    // skipped.
    RawFromDibRows(frame + 40 + s->format.layout.tableBytes, s->format.width, s->format.height, slot);
}

bool RawWrite(void* state, int32_t index, uint8_t* slot, std::string* problem) {
    const RawSink* s = static_cast<const RawSink*>(state);
    if (WriteAll(s->file, slot, static_cast<size_t>(s->frameBytes))) return true;
    *problem = FrameNotWritten(s->target, index, GetLastError());
    return false;
}

// Raw output has no header or index to complete once the last frame is written.
bool RawEnd(void*, int32_t, std::string*) { return true; }

bool RawKeepWritten(void* state, int32_t frames, int32_t* kept, std::string* problem) {
    const RawSink* s = static_cast<const RawSink*>(state);
    *kept = frames;
    // A stream cannot be shortened, so its frames count as kept without a cut. A file is cut to
    // whole frames: 10 frames of 640x480 end at 10 * 921600 = 9216000 bytes, dropping anything
    // after them.
    if (s->file == s->target.stream || CutFileAt(s->file, s->frameBytes * static_cast<uint64_t>(frames))) return true;
    *problem = s->target.label + ": the frames written cannot be kept (" + WindowsErrorText(GetLastError()) + ")";
    return false;
}

void RawRelease(void* state) {
    RawSink* s = static_cast<RawSink*>(state);
    // Only a file opened by MakeRawSink is closed; a stream that came in with the target stays
    // open for its owner.
    if (s->file != s->target.stream) CloseHandle(s->file);
    delete s;
}

const SinkCalls kRawSink = {RawSlotBytes, RawTakes, RawFill, RawWrite, RawEnd, RawKeepWritten, RawRelease};

}  // namespace

bool MakeRawSink(const SinkTarget& target, const SinkFormat& format, OutputSink* sink, std::string* problem) {
    // Offsets 14 and 16 of the bitmap header hold the bit count and the compression, where 0 means
    // uncompressed. The check comes before the file is created, so a refused format leaves no new
    // file behind.
    uint32_t bits = ReadLe16(format.format.data() + 14), compression = ReadLe32(format.format.data() + 16);
    if (bits != 24 || compression != 0) {
        *problem = target.label + ": raw output takes 24-bit frames; this movie has " +
                   std::to_string(format.width) + "x" + std::to_string(format.height) + " at " +
                   std::to_string(bits) + " bits (write an .avi or a BMP folder instead)";
        return false;
    }
    HANDLE file = target.stream;
    // INVALID_HANDLE_VALUE as the stream means that the target is a path. The second test then
    // catches a failed creation.
    if (file == INVALID_HANDLE_VALUE) file = CreateForWriting(target.path);
    if (file == INVALID_HANDLE_VALUE) {
        *problem = target.label + ": cannot be written (" + WindowsErrorText(GetLastError()) + ")";
        return false;
    }
    uint64_t frameBytes = 3ull * static_cast<uint64_t>(format.width) * static_cast<uint64_t>(format.height);
    sink->calls = &kRawSink;
    // The sink is filled in only after every check has passed; from here RawRelease must run once
    // to free this state and close the file.
    sink->state = new RawSink{target, format, file, frameBytes};
    return true;
}
