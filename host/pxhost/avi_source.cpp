// AVI files through pxhost's own reader: the layout is checked whole when
// the file is opened, then each frame is one read of its chunk at its
// offset, straight into the frame block when its rows are stored as the
// plug-in takes them.
#include <windows.h>

#include "avi_layout.h"
#include "file_paths.h"
#include "frame_source.h"

namespace {

bool ReadFromHandle(void* context, uint64_t offset, void* buffer, size_t bytes) {
    return ReadFileAt(static_cast<HANDLE>(context), offset, buffer, bytes);
}

struct AviSource {
    std::string path;
    HANDLE file = INVALID_HANDLE_VALUE;
    AviLayout layout;
    std::vector<uint8_t> stored;  // a frame as stored, when it must be turned or repacked
};

bool AviReadFrame(void* state, int64_t index, uint8_t* block, std::string* problem) {
    AviSource* s = static_cast<AviSource*>(state);
    const AviFrameChunk& chunk = s->layout.frames[static_cast<size_t>(index)];
    uint64_t bytes = AviBytesToRead(s->layout, chunk);
    uint8_t* pixels = block + s->layout.format.size();
    bool direct = !s->layout.topDown && bytes == s->layout.frameBytes;
    if (!direct && s->stored.size() < bytes) s->stored.resize(static_cast<size_t>(s->layout.frameBytes));
    if (!ReadFileAt(s->file, chunk.at, direct ? pixels : s->stored.data(), static_cast<size_t>(bytes))) {
        *problem = s->path + ": frame " + std::to_string(index) + " cannot be read at byte " +
                   std::to_string(chunk.at) + " (" + WindowsErrorText(GetLastError()) + ")";
        return false;
    }
    if (!direct) AviRowsFromChunk(s->layout, s->stored.data(), bytes, pixels);
    return true;
}

void AviRelease(void* state) {
    AviSource* s = static_cast<AviSource*>(state);
    if (s->file != INVALID_HANDLE_VALUE) CloseHandle(s->file);
    delete s;
}

const SourceCalls kAviSource = {AviReadFrame, nullptr, AviRelease};

}  // namespace

bool OpenAviSource(const std::string& path, SourceMovie* movie, FrameSource* opened, std::string* problem) {
    AviSource* source = new AviSource();
    source->path = path;
    source->file = OpenForReading(path);
    if (source->file == INVALID_HANDLE_VALUE) {
        *problem = path + ": " + WindowsErrorText(GetLastError());
        AviRelease(source);
        return false;
    }
    LARGE_INTEGER size;
    GetFileSizeEx(source->file, &size);
    ByteSource bytes = {source->file, ReadFromHandle, static_cast<uint64_t>(size.QuadPart)};
    std::string why;
    if (!CheckAviLayout(bytes, &source->layout, &why) || source->layout.frameCount == 0) {
        *problem = path + ": " + (why.empty() ? "the movie has no frames" : why);
        AviRelease(source);
        return false;
    }
    const AviLayout& l = source->layout;
    movie->format = l.format;
    movie->frameCount = static_cast<int32_t>(l.frameCount);
    movie->frameBytes = l.frameBytes;
    movie->rate = {l.rate, l.scale};
    movie->audio = l.audio;
    if (!l.note.empty()) movie->note = path + ": " + l.note;
    opened->calls = &kAviSource;
    opened->state = source;
    return true;
}
