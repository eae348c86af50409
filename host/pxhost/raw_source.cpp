// Raw bgr24 frames from a file, standard input or a pipe (a FIFO opened by
// its path reads as one). A pipe cannot be read twice, and a plug-in may
// fetch any frame again: its frames are kept in a temporary file, deleted
// when closed. With --frame-count the movie's length is known at once, so
// the pipe is read on a thread of its own while the plug-in runs, and a
// fetch of a frame that has not arrived yet waits for it.
#include <windows.h>

#include <string.h>

#include "bmp_file.h"
#include "byte_order.h"
#include "console.h"
#include "file_paths.h"
#include "frame_source.h"
#include "raw_frames.h"
#include "worker.h"

namespace {

std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

// Reads and writes at an offset without the file pointer, so that the
// pipe's thread may append while the reader reads earlier frames.
bool TransferAt(HANDLE file, uint64_t offset, void* buffer, size_t bytes, bool write) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (bytes > 0) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD piece = bytes > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes), done = 0;
        BOOL ok = write ? WriteFile(file, p, piece, &done, &at) : ReadFile(file, p, piece, &done, &at);
        if (!ok || done == 0) return false;
        p += done;
        offset += done;
        bytes -= done;
    }
    return true;
}

// A pipe's frames on their way into the temporary file. Shared by the
// pipe's thread and the reader under `shared.lock`.
struct PipeSpool {
    std::string label;       // "standard input" or the pipe's path
    std::string folder;      // of the temporary file
    HANDLE pipe = INVALID_HANDLE_VALUE;
    bool ownPipe = false;
    HANDLE spool = INVALID_HANDLE_VALUE;
    uint64_t frameBytes = 0;
    uint64_t wanted = 0;     // bytes to read; 0: up to the pipe's end
    Worker shared;           // its lock and signal; `stopping` ends the thread
    uint64_t arrived = 0;
    bool ended = false;
    std::string failure;     // why the pipe's frames stopped before its end

    ~PipeSpool() {
        if (spool != INVALID_HANDLE_VALUE) CloseHandle(spool);
        if (ownPipe && pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    }
};

std::string SpoolFailure(const PipeSpool& p, DWORD error, uint64_t kept) {
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        return p.label + ": the disk of the temporary folder " + p.folder + " is full after " +
               std::to_string(kept / p.frameBytes) + " frames (" + Megabytes(kept) +
               " kept); --temp-dir can name a folder with more space";
    return p.label + ": the temporary file in " + p.folder + " cannot take its frames (" + WindowsErrorText(error) +
           ")";
}

DWORD WINAPI SpoolPipe(void* context) {
    PipeSpool* p = static_cast<PipeSpool*>(context);
    std::vector<uint8_t> buffer(1 << 20);
    uint64_t at = 0;
    std::string failure;
    for (;;) {
        Lock(&p->shared);
        bool stop = p->shared.stopping;
        Unlock(&p->shared);
        uint64_t left = p->wanted ? p->wanted - at : buffer.size();
        if (stop || left == 0) break;
        DWORD want = left < buffer.size() ? static_cast<DWORD>(left) : static_cast<DWORD>(buffer.size()), got = 0;
        if (!ReadFile(p->pipe, buffer.data(), want, &got, nullptr) || got == 0) break;  // the pipe's end
        if (!TransferAt(p->spool, at, buffer.data(), got, true)) {
            failure = SpoolFailure(*p, GetLastError(), at);
            break;
        }
        at += got;
        Lock(&p->shared);
        p->arrived = at;
        Changed(&p->shared);
        Unlock(&p->shared);
    }
    Lock(&p->shared);
    p->ended = true;
    p->failure = failure;
    Changed(&p->shared);
    Unlock(&p->shared);
    return 0;
}

// A new temporary file of our own name in the folder.
bool CreateSpoolFile(PipeSpool* p, const std::string& tempDir, std::string* problem) {
    char folder[MAX_PATH];
    if (tempDir.empty()) {
        if (!GetTempPathA(MAX_PATH, folder)) {
            *problem = p->label + ": no temporary folder for its frames (" + WindowsErrorText(GetLastError()) + ")";
            return false;
        }
        p->folder = folder;
    } else {
        p->folder = tempDir;
        if (!IsFolder(tempDir)) {
            *problem = "--temp-dir " + tempDir + ": no such folder";
            return false;
        }
    }
    // A Unix path (under Wine) keeps its own separator in messages.
    bool unixStyle = p->folder.find('/') != std::string::npos && p->folder.find('\\') == std::string::npos;
    if (!EndsWithSlash(p->folder)) p->folder += unixStyle ? "/" : "\\";
    for (int n = 0; n < 1000; ++n) {
        std::string path = p->folder + "pxhost-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n) +
                           ".frames";
        p->spool = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (p->spool != INVALID_HANDLE_VALUE) return true;
        DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
        *problem = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL
                       ? SpoolFailure(*p, error, 0)
                       : p->label + ": cannot create a temporary file in " + p->folder + " (" +
                             WindowsErrorText(error) + ")";
        return false;
    }
    *problem = p->label + ": no free name for a temporary file in " + p->folder;
    return false;
}

struct RawSource {
    std::string label;
    HANDLE file = INVALID_HANDLE_VALUE;  // a raw file of frames (not a pipe's)
    bool ownFile = false;
    PipeSpool* pipe = nullptr;           // frames from a pipe
    HANDLE pipeThread = nullptr;         // reading it while the plug-in runs
    int32_t width = 0, height = 0, frames = 0;
    std::vector<uint8_t> raw;
};

// A pipe whose writer has stopped writing must not keep pxhost from
// ending: its read is cancelled, and a fetch waiting for it gives up.
void RawCancel(void* state) {
    RawSource* s = static_cast<RawSource*>(state);
    if (!s->pipe) return;
    Lock(&s->pipe->shared);
    s->pipe->shared.stopping = true;
    Changed(&s->pipe->shared);
    Unlock(&s->pipe->shared);
    if (s->pipeThread) CancelSynchronousIo(s->pipeThread);
}

void RawRelease(void* state) {
    RawSource* s = static_cast<RawSource*>(state);
    if (s->ownFile && s->file != INVALID_HANDLE_VALUE) CloseHandle(s->file);
    bool pipeEnded = true;
    if (s->pipeThread) {
        RawCancel(s);
        pipeEnded = WaitForSingleObject(s->pipeThread, 500) == WAIT_OBJECT_0;
        CloseHandle(s->pipeThread);
    }
    // If the thread does not end, what it uses is left to it.
    if (pipeEnded) delete s->pipe;
    delete s;
}

bool RawReadFrame(void* state, int64_t index, uint8_t* block, std::string* problem) {
    RawSource* s = static_cast<RawSource*>(state);
    uint64_t at = static_cast<uint64_t>(index) * s->raw.size();
    HANDLE from = s->file;
    if (s->pipe) {
        PipeSpool* pipe = s->pipe;
        uint64_t needed = at + s->raw.size();
        Lock(&pipe->shared);
        // Ctrl-C reaches a plug-in only through its next progress
        // report: a fetch waiting for a stalled pipe gives up itself.
        bool stopped = false;
        while (pipe->arrived < needed && !pipe->ended && !pipe->shared.stopping && !stopped) {
            SleepConditionVariableSRW(&pipe->shared.changed, &pipe->shared.lock, 100, 0);
            stopped = StopRequested();
        }
        uint64_t arrived = pipe->arrived;
        bool cancelled = (pipe->shared.stopping || stopped) && !pipe->ended;
        std::string failure = pipe->failure;
        Unlock(&pipe->shared);
        if (arrived < needed) {
            if (!failure.empty()) *problem = failure;
            else if (cancelled) *problem = s->label + ": stopped while waiting for frame " + std::to_string(index);
            else *problem = s->label + ": the input ended after " + std::to_string(arrived / s->raw.size()) + " of " +
                            std::to_string(s->frames) + " frames";
            return false;
        }
        from = pipe->spool;
    }
    if (!TransferAt(from, at, s->raw.data(), s->raw.size(), false)) {
        *problem = s->label + ": frame " + std::to_string(index) + " cannot be read (" +
                   WindowsErrorText(GetLastError()) + ")";
        return false;
    }
    DibRowsFromRaw(s->raw.data(), s->width, s->height, block + 40);
    return true;
}

const SourceCalls kRawSource = {RawReadFrame, RawCancel, RawRelease};

bool OpenRaw(RawSource* s, const InputOptions& o, const std::string& tempDir, SourceMovie* movie,
             std::string* problem) {
    bool standardInput = o.path == "-";
    s->label = standardInput ? "standard input" : o.path;
    HANDLE in = standardInput ? GetStdHandle(STD_INPUT_HANDLE)
                              : CreateFileA(o.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE || in == nullptr) {
        *problem = s->label + ": " + (standardInput ? std::string("no standard input") : WindowsErrorText(GetLastError()));
        return false;
    }
    bool ownHandle = !standardInput;
    if (o.width == 0) {
        *problem = s->label + ": raw bgr24 frames need --size WxH after the --input";
        if (ownHandle) CloseHandle(in);
        return false;
    }
    uint64_t frameBytes = RawFrameBytes(o.width, o.height);
    if (frameBytes > MAX_FRAME_BYTES) {
        *problem = s->label + ": frames of " + std::to_string(o.width) + "x" + std::to_string(o.height) +
                   " are too large";
        if (ownHandle) CloseHandle(in);
        return false;
    }
    s->width = o.width;
    s->height = o.height;
    std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
    uint64_t total = 0;
    if (GetFileType(in) == FILE_TYPE_DISK) {
        s->file = in;
        s->ownFile = ownHandle;
        LARGE_INTEGER bytes;
        GetFileSizeEx(in, &bytes);
        total = static_cast<uint64_t>(bytes.QuadPart);
    } else {
        PipeSpool* p = new PipeSpool();
        s->pipe = p;
        p->label = s->label;
        p->pipe = in;
        p->ownPipe = ownHandle;
        p->frameBytes = frameBytes;
        if (!CreateSpoolFile(p, tempDir, problem)) return false;
        if (o.frameCount > 0) {
            p->wanted = frameBytes * static_cast<uint64_t>(o.frameCount);
            ULARGE_INTEGER free;
            if (GetDiskFreeSpaceExA(p->folder.c_str(), &free, nullptr, nullptr) && free.QuadPart < p->wanted) {
                *problem = s->label + ": its " + std::to_string(o.frameCount) + " frames of " + size + " need " +
                           Megabytes(p->wanted) + " of temporary space in " + p->folder + ", which has " +
                           Megabytes(free.QuadPart) + " free; --temp-dir can name a folder with more space";
                return false;
            }
            s->pipeThread = CreateThread(nullptr, 0, SpoolPipe, p, 0, nullptr);
            if (!s->pipeThread) {
                *problem = s->label + ": no thread can be started to read it (" + WindowsErrorText(GetLastError()) + ")";
                return false;
            }
            total = p->wanted;
        } else {
            SpoolPipe(p);
            if (!p->failure.empty()) {
                *problem = p->failure;
                return false;
            }
            total = p->arrived;
        }
    }
    uint64_t frames = total / frameBytes, rest = total % frameBytes;
    if (o.frameCount > 0) {
        if (frames < static_cast<uint64_t>(o.frameCount)) {
            *problem = s->label + ": holds " + std::to_string(frames) + " whole frames of " + size +
                       "; --frame-count says " + std::to_string(o.frameCount);
            return false;
        }
        frames = static_cast<uint64_t>(o.frameCount);
    } else if (rest != 0) {
        *problem = s->label + ": truncated: " + std::to_string(rest) + " bytes after " + std::to_string(frames) +
                   (frames == 1 ? " whole frame" : " whole frames") + " do not make a whole " + size +
                   " bgr24 frame (is --size right?)";
        return false;
    }
    if (frames == 0 || frames > static_cast<uint64_t>(INT32_MAX)) {
        *problem = s->label + (frames == 0 ? ": holds no frames" : ": holds too many frames");
        return false;
    }
    s->frames = static_cast<int32_t>(frames);
    s->raw.resize(static_cast<size_t>(frameBytes));
    movie->frameCount = s->frames;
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
    return true;
}

}  // namespace

bool OpenRawSource(const InputOptions& options, const std::string& tempDir, SourceMovie* movie, FrameSource* opened,
                   std::string* problem) {
    RawSource* source = new RawSource();
    if (!OpenRaw(source, options, tempDir, movie, problem)) {
        RawRelease(source);
        return false;
    }
    opened->calls = &kRawSource;
    opened->state = source;
    return true;
}
