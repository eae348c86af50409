#include "input_movies.h"

#include <string.h>

#include <algorithm>

#include "bmp_file.h"
#include "byte_order.h"
#include "console.h"
#include "file_paths.h"

namespace {

// Read-ahead takes at most this much memory per movie; one block is
// always there, the one handed out.
const uint64_t kReadAheadBytes = 96ull << 20;

bool AllocateFrameSlots(InputMovie* movie, uint64_t pixelRoom, std::string* problem) {
    uint64_t bytes = movie->format.size() + pixelRoom;
    if (bytes > MAX_FRAME_BYTES + 4096) {
        *problem = movie->path + ": its frames are too large (" + std::to_string(bytes) + " bytes each)";
        return false;
    }
    movie->frameBlockBytes = static_cast<size_t>(bytes);
    uint64_t wanted = kReadAheadBytes / bytes;
    int count = wanted >= MAX_FRAME_SLOTS ? MAX_FRAME_SLOTS : wanted < 1 ? 1 : static_cast<int>(wanted);
    for (int i = 0; i < count; ++i) {
        // Frames lie in writable memory, as the host contract promises.
        uint8_t* block = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, static_cast<size_t>(bytes), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (!block) break;  // fewer blocks read less far ahead
        memcpy(block, movie->format.data(), movie->format.size());
        movie->slots[movie->slotCount++].block = block;
    }
    if (movie->slotCount == 0) {
        *problem = movie->path + ": not enough memory for one frame of " + std::to_string(bytes) + " bytes";
        return false;
    }
    return true;
}

// The reader: reads the wanted slots, a waited-for one first, else in the
// order they were asked for.
DWORD WINAPI ReadFrames(void* context) {
    InputMovie* movie = static_cast<InputMovie*>(context);
    Worker* w = &movie->reader;
    Lock(w);
    while (!w->stopping) {
        FrameSlot* next = nullptr;
        for (int i = 0; i < movie->slotCount; ++i) {
            FrameSlot* s = &movie->slots[i];
            if (s->state != SLOT_WANTED) continue;
            if (!next || (s->urgent && !next->urgent) || (s->urgent == next->urgent && s->asked < next->asked)) next = s;
        }
        if (!next) {
            WaitForChange(w);
            continue;
        }
        next->state = SLOT_READING;
        int64_t index = static_cast<int64_t>(next->number) - movie->firstFrame;
        Unlock(w);
        std::string problem;
        bool ok = movie->source->ReadFrame(index, next->block, &problem);
        Lock(w);
        next->state = ok ? SLOT_READY : SLOT_FAILED;
        next->problem = problem;
        Changed(w);
    }
    Unlock(w);
    return 0;
}

FrameSlot* SlotHolding(InputMovie* movie, int32_t number) {
    for (int i = 0; i < movie->slotCount; ++i) {
        FrameSlot* s = &movie->slots[i];
        if (s->number == number && (s->state == SLOT_WANTED || s->state == SLOT_READING || s->state == SLOT_READY))
            return s;
    }
    return nullptr;
}

// A slot to read frame `number` into: a free one, else one read ahead for
// a frame not among `keep` (the frames expected next), the oldest first.
FrameSlot* SlotFor(InputMovie* movie, int32_t number, const int32_t* keep, int keepCount) {
    FrameSlot* chosen = nullptr;
    for (int i = 0; i < movie->slotCount; ++i) {
        FrameSlot* s = &movie->slots[i];
        if (s->state == SLOT_FREE || s->state == SLOT_FAILED) {
            chosen = s;
            break;
        }
        if (s->state != SLOT_READY && !(s->state == SLOT_WANTED && !s->urgent)) continue;
        bool kept = false;
        for (int k = 0; k < keepCount; ++k) kept |= s->number == keep[k];
        if (!kept && (!chosen || s->asked < chosen->asked)) chosen = s;
    }
    if (chosen) {
        chosen->state = SLOT_WANTED;
        chosen->number = number;
        chosen->urgent = false;
        chosen->asked = ++movie->requests;
    }
    return chosen;
}

bool OpenMovieOfItsKind(InputMovie* movie, const std::string& tempDir, SourceMovie* found, std::string* problem) {
    const InputOptions& options = movie->options;
    // Raw frames may come from a pipe, which is opened only once, by its source.
    if (options.path == "-" || options.width != 0 || options.frameCount != 0 || HasExtension(options.path, ".raw") ||
        HasExtension(options.path, ".bgr")) {
        movie->kind = INPUT_RAW;
        movie->source = OpenRawSource(options, tempDir, found, problem);
        return movie->source != nullptr;
    }
    DWORD attributes = GetFileAttributesA(options.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *problem = options.path + ": " + WindowsErrorText(GetLastError());
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        movie->kind = INPUT_BMP_FOLDER;
        movie->source = OpenBmpSource(options.path, false, found, problem);
    } else if (HasExtension(options.path, ".bmp")) {
        // One picture is a movie of one frame.
        movie->kind = INPUT_BMP_FOLDER;
        movie->source = OpenBmpSource(options.path, true, found, problem);
    } else {
        movie->kind = INPUT_AVI;
        movie->source = OpenAviSource(options.path, found, problem);
    }
    return movie->source != nullptr;
}

}  // namespace

std::string MovieNameFor(const InputOptions& options) {
    if (options.hasName) return options.name;
    return options.path == "-" ? "standard input" : FileNameOf(WithoutTrailingSlash(options.path));
}

bool OpenInputMovie(const InputOptions& options, const std::string& tempDir, InputMovie* movie,
                    std::string* problem) {
    *movie = InputMovie();
    movie->options = options;
    movie->path = options.path;
    movie->name = MovieNameFor(options);
    SourceMovie found;
    if (!OpenMovieOfItsKind(movie, tempDir, &found, problem)) return false;
    if (!found.note.empty()) PrintLine("pxhost: note: " + Utf8FromAnsi(found.note));
    movie->format = found.format;
    movie->firstFrame = found.firstFrame;
    movie->frameCount = found.frameCount;
    movie->frameBytes = found.frameBytes;
    movie->audio = found.audio;
    movie->rate = options.rate.num ? options.rate : found.rate.num ? found.rate : FrameRate{25, 1};
    if (!AllocateFrameSlots(movie, movie->frameBytes, problem)) return false;
    if (!StartWorker(&movie->reader, ReadFrames, movie)) {
        *problem = movie->path + ": no thread can be started to read it (" + WindowsErrorText(GetLastError()) + ")";
        return false;
    }
    return true;
}

bool CheckMovieOptions(const InputMovie& movie, std::string* problem) {
    const InputOptions& o = movie.options;
    int64_t first = movie.firstFrame, last = first + movie.frameCount - 1;
    std::string frames = "; the movie has frames " + std::to_string(first) + " to " + std::to_string(last);
    if (o.hasCurrent && (o.current < first || o.current > last)) {
        *problem = movie.path + ": --current " + std::to_string(o.current) + " is not a frame of the movie" + frames;
        return false;
    }
    if (o.hasSelection && (o.selectionFirst < first || o.selectionLast > last)) {
        *problem = movie.path + ": --selection " + std::to_string(o.selectionFirst) + "-" +
                   std::to_string(o.selectionLast) + " reaches beyond the movie" + frames;
        return false;
    }
    int32_t width = static_cast<int32_t>(ReadLe32(movie.format.data() + 4));
    int32_t height = static_cast<int32_t>(ReadLe32(movie.format.data() + 8));
    if (height < 0) height = -height;
    if (o.hasArea && (o.area[0] < 0 || o.area[1] < 0 || o.area[2] >= width || o.area[3] >= height)) {
        *problem = movie.path + ": --area " + std::to_string(o.area[0]) + "," + std::to_string(o.area[1]) + "," +
                   std::to_string(o.area[2]) + "," + std::to_string(o.area[3]) +
                   " reaches beyond the picture; the frames are " + std::to_string(width) + "x" +
                   std::to_string(height) + " (columns 0 to " + std::to_string(width - 1) + ", rows 0 to " +
                   std::to_string(height - 1) + ")";
        return false;
    }
    return true;
}

void CloseInputMovie(InputMovie* movie) {
    if (movie->source) movie->source->Cancel();
    StopWorker(&movie->reader);
    delete movie->source;
    for (int i = 0; i < movie->slotCount; ++i) VirtualFree(movie->slots[i].block, 0, MEM_RELEASE);
    *movie = InputMovie();
}

const uint8_t* ReadInputFrame(InputMovie* movie, int32_t number, std::string* problem) {
    int64_t index = static_cast<int64_t>(number) - movie->firstFrame;
    if (index < 0 || index >= movie->frameCount) {
        *problem = movie->path + ": the plug-in asked for frame " + std::to_string(number) + "; the movie has frames " +
                   std::to_string(movie->firstFrame) + " to " +
                   std::to_string(static_cast<int64_t>(movie->firstFrame) + movie->frameCount - 1);
        return nullptr;
    }
    Worker* w = &movie->reader;
    Lock(w);
    // The frame handed out last is the plug-in's no more.
    for (int i = 0; i < movie->slotCount; ++i)
        if (movie->slots[i].state == SLOT_HANDED_OUT) movie->slots[i].state = SLOT_FREE;
    // The frames expected next: onward in the direction of the last step
    // when it was one frame, else the following ones.
    int32_t step = movie->fetched && (number - movie->lastFetched == -1) ? -1 : 1;
    int32_t expected[MAX_FRAME_SLOTS];
    int expectedCount = 0;
    int64_t last = static_cast<int64_t>(movie->firstFrame) + movie->frameCount - 1;
    for (int d = 1; d < movie->slotCount; ++d) {
        int64_t n = static_cast<int64_t>(number) + static_cast<int64_t>(step) * d;
        if (n >= movie->firstFrame && n <= last) expected[expectedCount++] = static_cast<int32_t>(n);
    }
    movie->fetched = true;
    movie->lastFetched = number;

    FrameSlot* slot = SlotHolding(movie, number);
    if (!slot) slot = SlotFor(movie, number, expected, expectedCount);
    if (!slot) slot = SlotFor(movie, number, nullptr, 0);
    if (!slot) {  // every block is being read: cannot happen with one reader
        Unlock(w);
        *problem = movie->path + ": no frame block is free for frame " + std::to_string(number);
        return nullptr;
    }
    slot->urgent = true;
    for (int k = 0; k < expectedCount; ++k)
        if (!SlotHolding(movie, expected[k]) && !SlotFor(movie, expected[k], expected, expectedCount)) break;
    Changed(w);
    while (slot->state == SLOT_WANTED || slot->state == SLOT_READING) WaitForChange(w);
    const uint8_t* frame = nullptr;
    if (slot->state == SLOT_READY) {
        slot->state = SLOT_HANDED_OUT;
        frame = slot->block;
    } else {
        *problem = slot->problem;
        slot->state = SLOT_FREE;
    }
    Unlock(w);
    return frame;
}
