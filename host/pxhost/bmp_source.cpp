// Folders of numbered BMP files (frame_0000.bmp, frame_0001.bmp, ...), and
// one .bmp file as a movie of one frame. Every file's headers are checked
// when the movie is opened, so that a broken or odd-sized frame is reported
// before the plug-in runs, not when it reaches that frame.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "bmp_file.h"
#include "byte_order.h"
#include "file_paths.h"
#include "frame_source.h"

namespace {

// The state behind a FrameSource, allocated in OpenBmpSource and deleted by BmpRelease.
// CheckFrames fills `files` and `blockBytes`, and both must be set before the first BmpReadFrame.
struct BmpSource {
    std::string path;
    std::vector<std::string> files;  // one per frame, in frame order
    std::vector<uint8_t> fileBytes;  // the last file read
    size_t blockBytes = 0;
};

// `index` counts from 0 into `files` whatever number the first file bears, and is not
// range-checked here. `block` must hold `blockBytes` bytes. The file is parsed anew on each read,
// so one that was changed or cut short after opening is still reported.
bool BmpReadFrame(void* state, int64_t index, uint8_t* block, std::string* problem) {
    BmpSource* s = static_cast<BmpSource*>(state);
    const std::string& name = s->files[static_cast<size_t>(index)];
    HANDLE file = OpenForReading(name);
    std::string why;
    bool ok = file != INVALID_HANDLE_VALUE;
    if (ok) {
        LARGE_INTEGER size;
        GetFileSizeEx(file, &size);
        // The 4096 bytes over the frame limit leave room for what a file holds besides its DIB,
        // such as the file header and a longer info header.
        ok = size.QuadPart <= static_cast<LONGLONG>(MAX_FRAME_BYTES + 4096);
        if (ok) {
            s->fileBytes.resize(static_cast<size_t>(size.QuadPart));
            // An empty file skips the read and counts as read, so that the parser names the
            // problem instead of "cannot be read".
            ok = s->fileBytes.empty() || ReadFileAt(file, 0, s->fileBytes.data(), s->fileBytes.size());
        }
        CloseHandle(file);
    }
    // `why` is filled only when the parser ran, which is why the message chooses by `ok`.
    if (!ok || !DibFromBmpFileInto(s->fileBytes.data(), s->fileBytes.size(), block, s->blockBytes, &why)) {
        *problem = name + ": " + (ok ? why : "cannot be read");
        return false;
    }
    return true;
}

void BmpRelease(void* state) { delete static_cast<BmpSource*>(state); }

const SourceCalls kBmpSource = {BmpReadFrame, nullptr, BmpRelease};

// "frame_0012.bmp": the stem before the number, and the number.
bool SplitNumberedName(const std::string& name, std::string* stem, int64_t* number) {
    // Testing the extension first also ensures that the name has the 4 characters subtracted next.
    if (!HasExtension(name, ".bmp")) return false;
    size_t end = name.size() - 4, start = end;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    // Nine digits at most keep the number within 32 bits. Only the last run of digits counts:
    // take2_0012.bmp splits into "take2_" and 12.
    if (start == end || end - start > 9) return false;
    *stem = name.substr(0, start);
    *number = _atoi64(name.substr(start, end - start).c_str());
    return true;
}

// Checks all headers in one pass, then reads frame 0 in full. `paths` must not be empty, as the
// first file sets the size and format that the others are held to.
bool CheckFrames(BmpSource* source, const std::vector<std::string>& paths, int32_t firstNumber, SourceMovie* movie,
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
        // A short file gives all its bytes, a longer one its first 150, enough for the largest
        // info header or for a 40-byte one with masks behind it.
        size_t startBytes = fileBytes < BMP_INFO_BYTES ? static_cast<size_t>(fileBytes) : BMP_INFO_BYTES;
        bool read = startBytes == 0 || ReadFileAt(file, 0, start, startBytes);
        CloseHandle(file);
        BmpInfo info;
        std::string why;
        if (!read || !ReadBmpInfo(start, startBytes, fileBytes, &info, &why)) {
            *problem = path + ": " + (read ? why : "cannot be read");
            return false;
        }
        // `files` is still empty only for the first path, so `first` is set before anything is
        // compared with it.
        if (source->files.empty()) {
            // Tables must be equally long because all frames share one block size; their colours
            // may differ. Row order may differ too, since the headers compared already have
            // positive heights.
            first = info;
        } else if (memcmp(info.header + 4, first.header + 4, 12) != 0 ||  // size, planes, depth, compression
                   info.layout.tableBytes != first.layout.tableBytes) {
            auto describe = [](const BmpInfo& b) {
                return std::to_string(static_cast<int32_t>(ReadLe32(b.header + 4))) + "x" +
                       std::to_string(static_cast<int32_t>(ReadLe32(b.header + 8))) + " at " +
                       std::to_string(ReadLe16(b.header + 14)) + " bits";
            };
            *problem = source->path + ": frames of mixed sizes (" + FileNameOf(path) + " is " + describe(info) + ", " +
                       FileNameOf(paths[0]) + " " + describe(first) + ")";
            return false;
        }
        if (fileBytes > largestFile) largestFile = fileBytes;
        source->files.push_back(path);
    }
    movie->firstFrame = firstNumber;
    movie->frameCount = static_cast<int32_t>(paths.size());
    movie->frameBytes = first.layout.pixelBytes;
    movie->format.assign(first.header, first.header + 40);
    movie->format.resize(static_cast<size_t>(40 + first.layout.tableBytes));
    // Room for the largest file is set aside once, so later reads need not grow the buffer unless
    // a file has grown.
    source->fileBytes.reserve(static_cast<size_t>(largestFile));
    // The format must have its full length by now, because the block is header, table and rows
    // together, and BmpReadFrame refuses a frame larger than this.
    source->blockBytes = static_cast<size_t>(movie->format.size() + movie->frameBytes);
    // The colour table of the format is the first frame's; each frame
    // brings its own when it is read.
    std::vector<uint8_t> frame(source->blockBytes);
    // The header pass read at most 150 bytes of each file, too few for a table of 256 colours
    // (1024 bytes), so the table comes from a full read.
    if (!BmpReadFrame(source, 0, frame.data(), problem)) return false;
    memcpy(movie->format.data(), frame.data(), movie->format.size());
    return true;
}

// Collects the folder's .bmp files and requires one unbroken run of numbers, which may start
// anywhere. The paths come out in frame order, and `firstNumber` is set only on success.
bool ListFolder(BmpSource* source, std::vector<std::string>* paths, int32_t* firstNumber, std::string* problem) {
    std::string folder = WithoutTrailingSlash(source->path);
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
            // Directories are passed over even when their names end in .bmp.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            if (!HasExtension(name, ".bmp")) continue;
            std::string thisStem;
            int64_t number;
            // Other kinds of file are ignored, but a .bmp without a number stops the listing,
            // since its place in the movie is unknown. Each early return in this loop has to close
            // the find handle itself.
            if (!SplitNumberedName(name, &thisStem, &number)) {
                *problem = source->path + ": " + name + " has no frame number (frames are named like frame_0000.bmp)";
                FindClose(find);
                return false;
            }
            // Stems are compared without regard to case, so Frame_0001.bmp and frame_0002.bmp
            // belong together.
            if (!frames.empty() && _stricmp(thisStem.c_str(), stem.c_str()) != 0) {
                *problem = source->path + ": holds two sequences of frames (" + frames[0].name + " and " + name + ")";
                FindClose(find);
                return false;
            }
            stem = thisStem;
            frames.push_back({number, name});
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    if (frames.empty()) {
        *problem = source->path + ": the folder holds no .bmp files";
        return false;
    }
    // The order of the listing is not relied on. Sorting by number rather than name puts
    // frame_2.bmp before frame_10.bmp.
    std::sort(frames.begin(), frames.end(), [](const Numbered& a, const Numbered& b) { return a.number < b.number; });
    for (size_t i = 1; i < frames.size(); ++i) {
        // Names padded differently can share a number, as frame_1.bmp and frame_01.bmp do. This
        // test precedes the one for gaps, which would otherwise report frame 2 as missing.
        if (frames[i].number == frames[i - 1].number) {
            *problem = source->path + ": " + frames[i - 1].name + " and " + frames[i].name + " are both frame " +
                       std::to_string(frames[i].number);
            return false;
        }
        if (frames[i].number != frames[i - 1].number + 1) {
            *problem = source->path + ": frame " + std::to_string(frames[i - 1].number + 1) + " is missing (" +
                       frames[i - 1].name + " is followed by " + frames[i].name + ")";
            return false;
        }
    }
    if (frames.back().number > INT32_MAX) {
        *problem = source->path + ": frame numbers beyond " + std::to_string(INT32_MAX) + " cannot be used";
        return false;
    }
    for (const Numbered& f : frames) paths->push_back(folder + "\\" + f.name);
    *firstNumber = static_cast<int32_t>(frames[0].number);
    return true;
}

}  // namespace

// On success `opened` takes ownership of the source; on failure the source is deleted here and
// `opened` stays untouched, though `movie` may be partly filled.
bool OpenBmpSource(const std::string& path, bool oneFile, SourceMovie* movie, FrameSource* opened,
                   std::string* problem) {
    BmpSource* source = new BmpSource();
    source->path = path;
    std::vector<std::string> paths;
    int32_t firstNumber = 0;
    // A single file needs no number in its name and becomes frame 0.
    if (oneFile) paths.push_back(path);
    bool ok = (oneFile || ListFolder(source, &paths, &firstNumber, problem)) &&
              CheckFrames(source, paths, firstNumber, movie, problem);
    if (!ok) {
        BmpRelease(source);
        return false;
    }
    opened->calls = &kBmpSource;
    opened->state = source;
    return true;
}
