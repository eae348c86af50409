/*
 * Opens each input with the source that fits its kind and reads its frames ahead on a thread of
 * the movie's own. OpenInputMovie fills the record, sets up the frame slots and starts the reader
 * last. ReadInputFrame then asks the slot queue for one frame and names those likely to follow,
 * and the reader fills slots through the source's readFrame. The queue is where the two threads
 * meet, so closing has to stop the reader before the source is released.
 */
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
    // Checked in 64 bits, before the size is narrowed to size_t. The 4096 leaves room for the
    // format in front of the pixels: a 40-byte header with 256 colours of 4 bytes takes 1064.
    if (bytes > MAX_FRAME_BYTES + 4096) {
        *problem = movie->path + ": its frames are too large (" + std::to_string(bytes) + " bytes each)";
        return false;
    }
    movie->frameBlockBytes = static_cast<size_t>(bytes);
    if (!SetUpSlots(&movie->reader, movie->frameBlockBytes, kReadAheadBytes)) {
        *problem = movie->path + ": not enough memory for one frame of " + std::to_string(bytes) + " bytes";
        return false;
    }
    // Each block begins with its own copy of the format, because readFrame counts on finding it
    // there. This has to be done before the reader starts.
    for (int i = 0; i < movie->reader.count; ++i)
        memcpy(movie->reader.slots[i].bytes.get(), movie->format.data(), movie->format.size());
    return true;
}

// The reader: reads the frames asked for, one waited for first, else in
// the order they were asked for.
DWORD WINAPI ReadFrames(void* context) {
    InputMovie* movie = static_cast<InputMovie*>(context);
    // A null slot is the signal to end the thread.
    while (Slot* slot = WaitForWantedSlot(&movie->reader)) {
        std::string problem;
        // Slots carry the movie's frame numbers, while sources count from 0: in a movie that
        // starts at 100, frame 103 is index 3.
        int64_t index = static_cast<int64_t>(slot->index) - movie->firstFrame;
        bool ok = movie->source.calls->readFrame(movie->source.state, index, slot->bytes.get(), &problem);
        // A failed read finishes its slot as well, with the reason, and the reader goes on to the
        // next one.
        FinishSlot(&movie->reader, slot, ok, problem);
    }
    return 0;
}

bool OpenMovieOfItsKind(InputMovie* movie, const std::string& tempDir, SourceMovie* found, std::string* problem) {
    const InputOptions& options = movie->options;
    // Tested first, because the path is then the base of a channel and says nothing about a file's
    // type.
    if (options.served) {
        movie->kind = INPUT_SERVED;
        return OpenServedSource(options.path, found, &movie->source, problem);
    }
    // Raw frames may come from a pipe, which is opened only once, by its source.
    if (options.path == "-" || options.width != 0 || options.frameCount != 0 || HasExtension(options.path, ".raw") ||
        HasExtension(options.path, ".bgr")) {
        // A given width or frame count makes any name raw: "clip.dat" with a width comes here, and
        // without either it is tried as an AVI.
        movie->kind = INPUT_RAW;
        return OpenRawSource(options, tempDir, found, &movie->source, problem);
    }
    // This look tells a folder from a file and gives a missing path a plain reason before any
    // format's reader sees it.
    DWORD attributes = GetFileAttributesA(options.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *problem = options.path + ": " + WindowsErrorText(GetLastError());
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        movie->kind = INPUT_BMP_FOLDER;
        return OpenBmpSource(options.path, false, found, &movie->source, problem);
    }
    if (HasExtension(options.path, ".bmp")) {
        // One picture is a movie of one frame.
        movie->kind = INPUT_BMP_FOLDER;
        return OpenBmpSource(options.path, true, found, &movie->source, problem);
    }
    // Whatever is left is tried as an AVI, with any extension, and its reader decides whether it
    // is one.
    movie->kind = INPUT_AVI;
    return OpenAviSource(options.path, found, &movie->source, problem);
}

}  // namespace

std::string MovieNameFor(const InputOptions& options) {
    if (options.hasName) return options.name;
    return options.path == "-" ? "standard input" : FileNameOf(WithoutTrailingSlash(options.path));
}

// The record must not hold an open movie, since it is overwritten without being closed, and it
// must stay at its address afterwards because the reader keeps the pointer. If a step after the
// opening of the source fails, the source stays in the record for CloseInputMovie to release.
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
    // The user's rate wins over the file's, and 25 frames a second stands in when neither gives
    // one: a file at 30/1 plays at 30 without an option, one with 0/0 at 25.
    movie->rate = options.rate.num ? options.rate : found.rate.num ? found.rate : FrameRate{25, 1};
    if (!AllocateFrameSlots(movie, movie->frameBytes, problem)) return false;
    // Started last, as the thread may use the source, the first frame number and the slots at
    // once.
    if (!StartWorker(&movie->reader.worker, ReadFrames, movie)) {
        *problem = movie->path + ": no thread can be started to read it (" + WindowsErrorText(GetLastError()) + ")";
        return false;
    }
    return true;
}

bool CheckMovieOptions(const InputMovie& movie, std::string* problem) {
    const InputOptions& o = movie.options;
    // The last frame is included: first 1 with 10 frames gives last 10. 64 bits keep the sum from
    // overflowing.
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
    // In the bitmap header the width stands at byte 4 and the height at byte 8.
    int32_t width = static_cast<int32_t>(ReadLe32(movie.format.data() + 4));
    int32_t height = static_cast<int32_t>(ReadLe32(movie.format.data() + 8));
    // A negative height marks rows stored from the top down; only the number of rows matters here.
    if (height < 0) height = -height;
    // The right and bottom edges belong to the area, so a 640x480 picture allows 0,0,639,479 and
    // refuses a right edge of 640.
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
    // Comes first, as a reader waiting inside readFrame for frames still to arrive could not
    // otherwise be stopped. A record that was never opened has no calls and skips this.
    if (movie->source.calls && movie->source.calls->cancel) movie->source.calls->cancel(movie->source.state);
    StopWorker(&movie->reader.worker);
    // Only after the reader has stopped, because readFrame uses the state that is freed here.
    ReleaseSource(&movie->source);
    *movie = InputMovie();  // the frame blocks go with the queue
}

const uint8_t* ReadInputFrame(InputMovie* movie, int32_t number, std::string* problem) {
    // Widened before subtracting, because the plug-in may ask for any number and a 32-bit
    // difference could overflow.
    int64_t index = static_cast<int64_t>(number) - movie->firstFrame;
    if (index < 0 || index >= movie->frameCount) {
        *problem = movie->path + ": the plug-in asked for frame " + std::to_string(number) + "; the movie has frames " +
                   std::to_string(movie->firstFrame) + " to " +
                   std::to_string(static_cast<int64_t>(movie->firstFrame) + movie->frameCount - 1);
        return nullptr;
    }
    // The frames expected next: onward in the direction of the last step
    // when it was one frame, else the following ones.
    int32_t step = movie->fetched && (number - movie->lastFetched == -1) ? -1 : 1;
    int32_t expected[MAX_SLOTS];
    int expectedCount = 0;
    int64_t last = static_cast<int64_t>(movie->firstFrame) + movie->frameCount - 1;
    // One slot is kept for the frame itself. With 4 slots and frames 1 to 10, asking for 9 after
    // 10 expects 8, 7 and 6; asking for 9 after 8 expects just 10, as 11 and 12 are dropped.
    for (int d = 1; d < movie->reader.count; ++d) {
        int64_t n = static_cast<int64_t>(number) + static_cast<int64_t>(step) * d;
        if (n >= movie->firstFrame && n <= last) expected[expectedCount++] = static_cast<int32_t>(n);
    }
    movie->fetched = true;
    // Noted before the request, so the direction is followed even across a frame that fails to
    // read.
    movie->lastFetched = number;
    Slot* slot = RequestSlot(&movie->reader, number, expected, expectedCount, problem);
    if (!slot) {
        // A reason that came with the failure is kept; this text fills in when there was none.
        if (problem->empty()) *problem = movie->path + ": no frame block is free for frame " + std::to_string(number);
        return nullptr;
    }
    // The pointer leads into a block owned by the movie, so the caller must not free it, and it
    // ends with CloseInputMovie at the latest.
    return slot->bytes.get();
}
