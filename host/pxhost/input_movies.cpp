#include "input_movies.h"

#include <string.h>

#include <algorithm>

#include "avi_file.h"
#include "bmp_file.h"
#include "byte_order.h"
#include "file_paths.h"
#include "raw_frames.h"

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

bool OpenAvi(InputMovie* movie, std::string* problem) {
    AviLayout layout;
    if (!CheckAviFile(movie->path, &layout, problem)) return false;
    if (layout.frameCount == 0) {
        *problem = movie->path + ": the movie has no frames";
        return false;
    }
    HRESULT hr = AVIFileOpenA(&movie->aviFile, movie->path.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr);
    if (hr == 0) hr = AVIFileGetStream(movie->aviFile, &movie->aviStream, streamtypeVIDEO, 0);
    if (hr != 0) {
        *problem = movie->path + ": Windows' AVIFile functions cannot open it (error 0x" + HexText(hr) + ")";
        return false;
    }
    if (AVIStreamLength(movie->aviStream) < static_cast<LONG>(layout.frameCount)) {
        *problem = movie->path + ": Windows' AVIFile functions find " +
                   std::to_string(AVIStreamLength(movie->aviStream)) + " of its " +
                   std::to_string(layout.frameCount) + " frames";
        return false;
    }
    // The reader opens the file again on its own thread, where its AVIFile
    // objects then live.
    ReleaseAvi(&movie->aviFile, &movie->aviStream);
    movie->format = layout.format;
    movie->frameCount = static_cast<int32_t>(layout.frameCount);
    movie->frameBytes = layout.frameBytes;
    movie->topDown = layout.topDown;
    if (!movie->options.rate.num) movie->rate = {layout.rate, layout.scale};
    return AllocateFrameSlots(movie, layout.largestChunk, problem);
}

// Turns rows stored from the top into the bottom-up order of a packed DIB.
void FlipRows(uint8_t* pixels, uint64_t pixelBytes, int32_t height) {
    size_t stride = static_cast<size_t>(pixelBytes / static_cast<uint64_t>(height));
    std::vector<uint8_t> row(stride);
    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels + static_cast<size_t>(top) * stride;
        uint8_t* b = pixels + static_cast<size_t>(bottom) * stride;
        memcpy(row.data(), a, stride);
        memcpy(a, b, stride);
        memcpy(b, row.data(), stride);
    }
}

// Reads frame `index` (counted from the movie's first) into a block.
bool ReadFrameInto(InputMovie* movie, int64_t index, uint8_t* block, std::string* problem) {
    std::string number = std::to_string(movie->firstFrame + index);
    uint8_t* pixels = block + movie->format.size();
    switch (movie->kind) {
    case INPUT_AVI: {
        LONG bytes = 0, samples = 0;
        LONG room = static_cast<LONG>(movie->frameBlockBytes - movie->format.size());
        HRESULT hr = movie->aviStream ? AVIStreamRead(movie->aviStream, AVIStreamStart(movie->aviStream) +
                                                                            static_cast<LONG>(index),
                                                      1, pixels, room, &bytes, &samples)
                                      : AVIERR_FILEOPEN;
        if (hr != 0 || static_cast<uint64_t>(bytes) < movie->frameBytes) {
            *problem = movie->path + ": frame " + number + " cannot be read (error 0x" + HexText(hr) + ")";
            return false;
        }
        if (movie->topDown) FlipRows(pixels, movie->frameBytes, static_cast<int32_t>(ReadLe32(movie->format.data() + 8)));
        return true;
    }
    case INPUT_RAW: {
        uint64_t at = static_cast<uint64_t>(index) * movie->rawFrame.size();
        if (!ReadFileAt(movie->raw, at, movie->rawFrame.data(), movie->rawFrame.size())) {
            *problem = movie->path + ": frame " + number + " cannot be read (" + WindowsErrorText(GetLastError()) + ")";
            return false;
        }
        DibRowsFromRaw(movie->rawFrame.data(), movie->options.width, movie->options.height, pixels);
        return true;
    }
    case INPUT_BMP_FOLDER: break;
    }
    const std::string& path = movie->files[static_cast<size_t>(index)];
    HANDLE file = OpenForReading(path);
    std::string why;
    bool ok = file != INVALID_HANDLE_VALUE;
    if (ok) {
        LARGE_INTEGER size;
        GetFileSizeEx(file, &size);
        ok = size.QuadPart <= static_cast<LONGLONG>(MAX_FRAME_BYTES + 4096);
        if (ok) {
            movie->fileBytes.resize(static_cast<size_t>(size.QuadPart));
            ok = movie->fileBytes.empty() || ReadFileAt(file, 0, movie->fileBytes.data(), movie->fileBytes.size());
        }
        CloseHandle(file);
    }
    if (!ok || !DibFromBmpFileInto(movie->fileBytes.data(), movie->fileBytes.size(), block, movie->frameBlockBytes,
                                   &why)) {
        *problem = path + ": " + (ok ? why : "cannot be read");
        return false;
    }
    return true;
}

// "frame_0012.bmp": the stem before the number, and the number.
bool SplitNumberedName(const std::string& name, std::string* stem, int64_t* number) {
    if (!HasExtension(name, ".bmp")) return false;
    size_t end = name.size() - 4, start = end;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    if (start == end || end - start > 9) return false;
    *stem = name.substr(0, start);
    *number = _atoi64(name.substr(start, end - start).c_str());
    return true;
}

// Every file is checked when the movie is opened: a broken or odd-sized
// frame is reported before the plug-in runs, not when it reaches that frame.
bool OpenBmpFrames(InputMovie* movie, const std::vector<std::string>& paths, int32_t firstNumber,
                   std::string* problem) {
    BmpInfo first;
    uint64_t largestFile = 0;
    for (const std::string& path : paths) {
        HANDLE file = OpenForReading(path);
        if (file == INVALID_HANDLE_VALUE) {
            *problem = path + ": " + WindowsErrorText(GetLastError());
            return false;
        }
        LARGE_INTEGER size;
        GetFileSizeEx(file, &size);
        uint8_t start[BMP_INFO_BYTES] = {};
        uint64_t fileBytes = static_cast<uint64_t>(size.QuadPart);
        size_t startBytes = fileBytes < BMP_INFO_BYTES ? static_cast<size_t>(fileBytes) : BMP_INFO_BYTES;
        bool read = startBytes == 0 || ReadFileAt(file, 0, start, startBytes);
        CloseHandle(file);
        BmpInfo info;
        std::string why;
        if (!read || !ReadBmpInfo(start, startBytes, fileBytes, &info, &why)) {
            *problem = path + ": " + (read ? why : "cannot be read");
            return false;
        }
        if (movie->files.empty()) {
            first = info;
        } else if (memcmp(info.header + 4, first.header + 4, 12) != 0 ||  // size, planes, depth, compression
                   info.layout.tableBytes != first.layout.tableBytes) {
            auto describe = [](const BmpInfo& b) {
                return std::to_string(static_cast<int32_t>(ReadLe32(b.header + 4))) + "x" +
                       std::to_string(static_cast<int32_t>(ReadLe32(b.header + 8))) + " at " +
                       std::to_string(ReadLe16(b.header + 14)) + " bits";
            };
            *problem = movie->path + ": frames of mixed sizes (" + FileNameOf(path) + " is " + describe(info) + ", " +
                       FileNameOf(paths[0]) + " " + describe(first) + ")";
            return false;
        }
        if (fileBytes > largestFile) largestFile = fileBytes;
        movie->files.push_back(path);
    }
    movie->firstFrame = firstNumber;
    movie->frameCount = static_cast<int32_t>(paths.size());
    movie->frameBytes = first.layout.pixelBytes;
    movie->format.assign(first.header, first.header + 40);
    movie->format.resize(static_cast<size_t>(40 + first.layout.tableBytes));
    if (!movie->options.rate.num) movie->rate = {25, 1};
    movie->fileBytes.reserve(static_cast<size_t>(largestFile));
    if (!AllocateFrameSlots(movie, movie->frameBytes, problem)) return false;
    // The colour table of the format is the first frame's; each frame
    // brings its own when it is read.
    if (!ReadFrameInto(movie, 0, movie->slots[0].block, problem)) return false;
    memcpy(movie->format.data(), movie->slots[0].block, movie->format.size());
    return true;
}

bool OpenBmpFolder(InputMovie* movie, std::string* problem) {
    std::string folder = WithoutTrailingSlash(movie->path);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    struct Numbered {
        int64_t number;
        std::string name;
    };
    std::vector<Numbered> frames;
    std::string stem;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            if (!HasExtension(name, ".bmp")) continue;
            std::string thisStem;
            int64_t number;
            if (!SplitNumberedName(name, &thisStem, &number)) {
                *problem = movie->path + ": " + name + " has no frame number (frames are named like frame_0000.bmp)";
                FindClose(find);
                return false;
            }
            if (!frames.empty() && _stricmp(thisStem.c_str(), stem.c_str()) != 0) {
                *problem = movie->path + ": holds two sequences of frames (" + frames[0].name + " and " + name + ")";
                FindClose(find);
                return false;
            }
            stem = thisStem;
            frames.push_back({number, name});
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    if (frames.empty()) {
        *problem = movie->path + ": the folder holds no .bmp files";
        return false;
    }
    std::sort(frames.begin(), frames.end(), [](const Numbered& a, const Numbered& b) { return a.number < b.number; });
    for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].number == frames[i - 1].number) {
            *problem = movie->path + ": " + frames[i - 1].name + " and " + frames[i].name + " are both frame " +
                       std::to_string(frames[i].number);
            return false;
        }
        if (frames[i].number != frames[i - 1].number + 1) {
            *problem = movie->path + ": frame " + std::to_string(frames[i - 1].number + 1) + " is missing (" +
                       frames[i - 1].name + " is followed by " + frames[i].name + ")";
            return false;
        }
    }
    if (frames.back().number > INT32_MAX) {
        *problem = movie->path + ": frame numbers beyond " + std::to_string(INT32_MAX) + " cannot be used";
        return false;
    }

    std::vector<std::string> paths;
    for (const Numbered& f : frames) paths.push_back(folder + "\\" + f.name);
    return OpenBmpFrames(movie, paths, static_cast<int32_t>(frames[0].number), problem);
}

// Standard input cannot be read twice: it is copied into a temporary file
// (deleted when closed) from which any frame can be read again.
HANDLE SpoolStandardInput(uint64_t* bytes, std::string* problem) {
    char folder[MAX_PATH], path[MAX_PATH];
    if (!GetTempPathA(MAX_PATH, folder) || !GetTempFileNameA(folder, "pxh", 0, path)) {
        *problem = "standard input: no temporary file for its frames (" + WindowsErrorText(GetLastError()) + ")";
        return INVALID_HANDLE_VALUE;
    }
    HANDLE spool = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (spool == INVALID_HANDLE_VALUE) {
        *problem = std::string("standard input: cannot create the temporary file ") + path + " (" +
                   WindowsErrorText(GetLastError()) + ")";
        return spool;
    }
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::vector<uint8_t> buffer(1 << 20);
    *bytes = 0;
    for (;;) {
        DWORD got = 0, written = 0;
        if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) || got == 0) break;
        if (!WriteFile(spool, buffer.data(), got, &written, nullptr) || written != got) {
            *problem = std::string("standard input: the temporary file ") + path + " cannot take its frames (" +
                       WindowsErrorText(GetLastError()) + ")";
            CloseHandle(spool);
            return INVALID_HANDLE_VALUE;
        }
        *bytes += got;
    }
    return spool;
}

bool OpenRaw(InputMovie* movie, std::string* problem) {
    const InputOptions& o = movie->options;
    bool standardInput = movie->path == "-";
    std::string label = standardInput ? "standard input" : movie->path;
    if (o.width == 0) {
        *problem = label + ": raw bgr24 frames need --size WxH after the --input";
        return false;
    }
    uint64_t frameBytes = RawFrameBytes(o.width, o.height);
    if (frameBytes > MAX_FRAME_BYTES) {
        *problem = label + ": frames of " + std::to_string(o.width) + "x" + std::to_string(o.height) + " are too large";
        return false;
    }
    uint64_t total = 0;
    if (standardInput) {
        movie->raw = SpoolStandardInput(&total, problem);
        if (movie->raw == INVALID_HANDLE_VALUE) return false;
    } else {
        movie->raw = OpenForReading(movie->path);
        if (movie->raw == INVALID_HANDLE_VALUE) {
            *problem = label + ": " + WindowsErrorText(GetLastError());
            return false;
        }
        LARGE_INTEGER size;
        GetFileSizeEx(movie->raw, &size);
        total = static_cast<uint64_t>(size.QuadPart);
    }
    uint64_t frames = total / frameBytes, rest = total % frameBytes;
    std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
    if (rest != 0) {
        *problem = label + ": truncated: " + std::to_string(rest) + " bytes after " + std::to_string(frames) +
                   (frames == 1 ? " whole frame" : " whole frames") + " do not make a whole " + size +
                   " bgr24 frame (is --size right?)";
        return false;
    }
    if (frames == 0 || frames > static_cast<uint64_t>(INT32_MAX)) {
        *problem = label + (frames == 0 ? ": holds no frames" : ": holds too many frames");
        return false;
    }
    movie->frameCount = static_cast<int32_t>(frames);
    movie->format.assign(40, 0);
    uint8_t* h = movie->format.data();
    WriteLe32(h, 40);
    WriteLe32(h + 4, static_cast<uint32_t>(o.width));
    WriteLe32(h + 8, static_cast<uint32_t>(o.height));
    WriteLe16(h + 12, 1);
    WriteLe16(h + 14, 24);
    DibLayout layout;
    DibLayoutOf(h, &layout);
    WriteLe32(h + 20, static_cast<uint32_t>(layout.pixelBytes));
    movie->frameBytes = layout.pixelBytes;
    movie->rawFrame.resize(static_cast<size_t>(frameBytes));
    if (!movie->options.rate.num) movie->rate = {25, 1};
    return AllocateFrameSlots(movie, layout.pixelBytes, problem);
}

// The reader: reads the wanted slots, a waited-for one first, else in the
// order they were asked for.
DWORD WINAPI ReadFrames(void* context) {
    InputMovie* movie = static_cast<InputMovie*>(context);
    Worker* w = &movie->reader;
    if (movie->kind == INPUT_AVI) {
        AVIFileInit();
        if (AVIFileOpenA(&movie->aviFile, movie->path.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr) == 0)
            AVIFileGetStream(movie->aviFile, &movie->aviStream, streamtypeVIDEO, 0);
    }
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
        bool ok = ReadFrameInto(movie, index, next->block, &problem);
        Lock(w);
        next->state = ok ? SLOT_READY : SLOT_FAILED;
        next->problem = problem;
        Changed(w);
    }
    Unlock(w);
    ReleaseAvi(&movie->aviFile, &movie->aviStream);
    if (movie->kind == INPUT_AVI) AVIFileExit();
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

bool OpenMovieOfItsKind(InputMovie* movie, std::string* problem) {
    const InputOptions& options = movie->options;
    if (options.path == "-") {
        movie->kind = INPUT_RAW;
        return OpenRaw(movie, problem);
    }
    DWORD attributes = GetFileAttributesA(options.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *problem = options.path + ": " + WindowsErrorText(GetLastError());
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        movie->kind = INPUT_BMP_FOLDER;
        return OpenBmpFolder(movie, problem);
    }
    if (options.width != 0 || HasExtension(options.path, ".raw") || HasExtension(options.path, ".bgr")) {
        movie->kind = INPUT_RAW;
        return OpenRaw(movie, problem);
    }
    if (HasExtension(options.path, ".bmp")) {
        // One picture is a movie of one frame.
        movie->kind = INPUT_BMP_FOLDER;
        return OpenBmpFrames(movie, {options.path}, 0, problem);
    }
    movie->kind = INPUT_AVI;
    return OpenAvi(movie, problem);
}

}  // namespace

std::string MovieNameFor(const InputOptions& options) {
    if (options.hasName) return options.name;
    return options.path == "-" ? "standard input" : FileNameOf(WithoutTrailingSlash(options.path));
}

bool OpenInputMovie(const InputOptions& options, InputMovie* movie, std::string* problem) {
    *movie = InputMovie();
    movie->options = options;
    movie->path = options.path;
    movie->rate = options.rate;
    movie->name = MovieNameFor(options);
    if (!OpenMovieOfItsKind(movie, problem)) return false;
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
    StopWorker(&movie->reader);
    ReleaseAvi(&movie->aviFile, &movie->aviStream);
    if (movie->raw != INVALID_HANDLE_VALUE) CloseHandle(movie->raw);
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
