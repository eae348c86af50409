#include "output_movie.h"

#include <string.h>

#include "byte_order.h"
#include "console.h"
#include "file_paths.h"

namespace {

// The slots of the writer take at most this much memory.
const uint64_t kWriteBehindBytes = 96ull << 20;

std::string FormatText(const uint8_t* h) {
    return std::to_string(static_cast<int32_t>(ReadLe32(h + 4))) + "x" +
           std::to_string(static_cast<int32_t>(ReadLe32(h + 8))) + " at " + std::to_string(ReadLe16(h + 14)) +
           " bits";
}

std::string Label(const OutputMovie* out) { return out->toStandardOutput ? "standard output" : out->path; }

// An existing name that is a pipe (a FIFO made for ffmpeg to read) is
// written directly; opening it waits for its reader. (Wine finds no
// attributes for a FIFO: it is known by opening it.)
HANDLE OpenIfStream(const std::string& path) {
    if (IsFolder(path)) return INVALID_HANDLE_VALUE;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    if (GetFileType(h) != FILE_TYPE_DISK) return h;
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
}

// The output cannot be completed; what is queued is still written, for
// --keep-partial.
void Refuse(OutputMovie* out, const std::string& problem) {
    Lock(&out->writer.worker);
    if (!out->failed) {
        out->failed = true;
        out->failure = problem;
    }
    Unlock(&out->writer.worker);
}

// A write failed: nothing more is written, and no one waits for the writer.
void Fail(OutputMovie* out, const std::string& problem) {
    Refuse(out, problem);
    BreakSlots(&out->writer);
}

// The writer: writes the full slots in order until it is stopped with none
// left, then completes the output. After a failure the queue is broken, so
// that no one waits for it.
DWORD WINAPI WriteFrames(void* context) {
    OutputMovie* out = static_cast<OutputMovie*>(context);
    SlotQueue* q = &out->writer;
    std::string problem;
    for (;;) {
        Slot* slot = WaitForFullSlot(q);
        if (!slot) break;
        if (!out->sink.calls->write(out->sink.state, slot->index, slot->bytes.get(), &problem)) {
            Fail(out, problem);
            return 0;
        }
        Lock(&q->worker);
        out->written++;
        Unlock(&q->worker);
        HandBackSlot(q);
    }
    Lock(&q->worker);
    bool failed = out->failed;
    Unlock(&q->worker);
    if (!failed && !out->sink.calls->end(out->sink.state, out->written, &problem)) Fail(out, problem);
    return 0;
}

// Stops the writer (it writes what is queued first) and closes a pipe.
bool Close(OutputMovie* out, std::string* problem) {
    // On the writer's own thread (a crash there) it cannot be waited for.
    if (OnWorker(&out->writer.worker)) return false;
    StopWorker(&out->writer.worker);
    if (out->ownsStream && out->stream != INVALID_HANDLE_VALUE) {
        ReleaseSink(&out->sink);
        CloseHandle(out->stream);
        out->stream = INVALID_HANDLE_VALUE;
    }
    out->closed = true;
    if (out->failed) *problem = out->failure;
    return !out->failed;
}

}  // namespace

OutputMovie::~OutputMovie() {
    if (!OnWorker(&writer.worker)) StopWorker(&writer.worker);
    ReleaseSink(&sink);
    if (ownsStream && stream != INVALID_HANDLE_VALUE) CloseHandle(stream);
}

bool PrepareOutput(const std::string& path, OutputKind kind, bool overwrite, OutputMovie* out, std::string* problem) {
    ReleaseSink(&out->sink);  // the assignment below only copies the record
    *out = OutputMovie();
    out->path = path;
    if (kind == OUTPUT_BY_NAME) {
        if (path == "-" || HasExtension(path, ".raw") || HasExtension(path, ".bgr")) kind = OUTPUT_RAW;
        else if (HasExtension(path, ".avi")) kind = OUTPUT_AVI;
        else if (EndsWithSlash(path) || IsFolder(path)) kind = OUTPUT_BMP_FOLDER;
        else {
            *problem = path + ": the name does not tell the format; end it in .avi, .raw or / (a folder of BMP "
                              "files), or give --output-format";
            return false;
        }
    }
    out->kind = kind;
    if (kind == OUTPUT_SERVED) {
        // The pxhost command's channel: what it takes stays taken.
        out->toStream = true;
        return true;
    }
    if (path == "-") {
        if (kind == OUTPUT_BMP_FOLDER) {
            *problem = "standard output takes raw frames or an AVI file (--output-format raw or avi)";
            return false;
        }
        out->toStandardOutput = out->toStream = true;
        out->stream = GetStdHandle(STD_OUTPUT_HANDLE);
        return true;
    }
    if (kind != OUTPUT_BMP_FOLDER) {
        HANDLE stream = OpenIfStream(path);
        if (stream != INVALID_HANDLE_VALUE) {
            out->toStream = out->ownsStream = true;
            out->stream = stream;
            return true;
        }
    }
    std::string stale;
    if (!ReservePartial(path, kind == OUTPUT_BMP_FOLDER, overwrite, &out->commit, &stale, problem)) return false;
    if (!stale.empty())
        PrintLine("pxhost: note: removed " + Utf8FromAnsi(stale) + ", the unfinished output of an earlier run");
    return true;
}

bool CreateOutput(OutputMovie* out, const uint8_t* format, int32_t frameCount, std::string* problem) {
    DibLayout layout;
    if (!DibLayoutOf(format, &layout)) {
        *problem = out->path + ": the plug-in created the movie with a format that no frame can have (" +
                   FormatText(format) + ")";
        return false;
    }
    out->format.assign(format, format + 40 + layout.tableBytes);
    WriteLe32(out->format.data(), 40);
    WriteLe32(out->format.data() + 20, static_cast<uint32_t>(layout.pixelBytes));
    out->layout = layout;
    out->announced = frameCount;
    if (out->rate.num == 0 || out->rate.den == 0) out->rate = {25, 1};

    SinkTarget target;
    target.label = Label(out);
    target.path = out->commit.partialPath;
    target.stream = out->stream;
    SinkFormat f;
    f.format = out->format;
    f.layout = layout;
    f.width = static_cast<int32_t>(ReadLe32(format + 4));
    f.height = static_cast<int32_t>(ReadLe32(format + 8));
    f.rate = out->rate;
    f.announced = frameCount;
    if (out->kind == OUTPUT_SERVED) target.path = out->path;
    bool made = out->kind == OUTPUT_AVI      ? MakeAviSink(target, f, &out->sink, problem)
              : out->kind == OUTPUT_RAW    ? MakeRawSink(target, f, &out->sink, problem)
              : out->kind == OUTPUT_SERVED ? MakeServedSink(target, f, &out->sink, problem)
                                           : MakeBmpFolderSink(target, f, &out->sink, problem);
    if (!made) return false;
    size_t slotBytes = out->sink.calls->slotBytes(out->sink.state);
    if (!SetUpSlots(&out->writer, slotBytes, kWriteBehindBytes)) {
        *problem = out->path + ": not enough memory for one frame of " + std::to_string(slotBytes) + " bytes";
        ReleaseSink(&out->sink);
        return false;
    }
    if (!StartWorker(&out->writer.worker, WriteFrames, out)) {
        *problem = out->path + ": no thread can be started to write it (" + WindowsErrorText(GetLastError()) + ")";
        ReleaseSink(&out->sink);
        return false;
    }
    out->created = true;
    return true;
}

bool WriteOutputFrame(OutputMovie* out, const uint8_t* frame, std::string* problem) {
    DibLayout layout;
    if (!DibLayoutOf(frame, &layout) || memcmp(frame + 4, out->format.data() + 4, 8) != 0 ||
        ReadLe16(frame + 14) != ReadLe16(out->format.data() + 14) ||
        ReadLe32(frame + 16) != ReadLe32(out->format.data() + 16)) {
        *problem = out->path + ": the plug-in handed over a frame of " + FormatText(frame) +
                   "; the movie was created with " + FormatText(out->format.data());
        return false;
    }
    bool takes = out->sink.calls->takes(out->sink.state, out->queued, problem);
    Slot* slot = takes ? WaitForEmptySlot(&out->writer) : nullptr;
    if (!slot) {
        Lock(&out->writer.worker);
        bool failed = out->failed;
        if (failed) *problem = out->failure;
        Unlock(&out->writer.worker);
        if (!failed) {
            if (problem->empty()) *problem = out->path + ": the movie is closed; frame " + std::to_string(out->queued) +
                                             " was not written";
            Refuse(out, *problem);  // a frame the sink refuses ends the movie
        }
        out->failureTold = true;
        return false;
    }
    // The one copy of the frame: into the slot, in its written form.
    out->sink.calls->fill(out->sink.state, frame, slot->bytes.get());
    slot->index = out->queued++;
    HandOverSlot(&out->writer);
    return true;
}

bool CloseOutput(OutputMovie* out, std::string* problem) {
    bool ok = Close(out, problem);
    if (!ok) out->failureTold = true;
    return ok;
}

bool FinishOutput(OutputMovie* out, bool keep, std::string* problem) {
    std::string failure;
    // The pxhost command keeps a movie that pxhost.exe ends: one not kept
    // is left without its end (the frames queued still go).
    if (!keep && out->kind == OUTPUT_SERVED && !out->closed) Refuse(out, out->path + ": the movie is not kept");
    bool whole = Close(out, &failure);
    if (out->toStream) {
        ReleaseSink(&out->sink);
        if (whole || !keep || out->failureTold) return true;
        *problem = failure;
        return false;
    }
    if (!keep || out->commit.partialPath.empty()) {
        ReleaseSink(&out->sink);
        RemovePartial(out->commit);
        return true;
    }
    if (whole) {
        ReleaseSink(&out->sink);
        return CommitPartial(out->commit, problem);
    }
    if (!out->keepPartial || !out->sink.calls) {
        ReleaseSink(&out->sink);
        RemovePartial(out->commit);
        if (out->failureTold) return true;
        *problem = failure;
        return false;
    }
    // --keep-partial: the frames written whole become a movie of their own.
    int32_t kept = 0;
    std::string why;
    bool made = out->sink.calls->keepWritten(out->sink.state, out->written, &kept, &why);
    ReleaseSink(&out->sink);
    if (!made) {
        RemovePartial(out->commit);
        *problem = (out->failureTold ? "" : failure + "; ") + why;
        return false;
    }
    out->written = kept;
    std::string named;
    if (!CommitPartial(out->commit, &named)) {
        *problem = named;
        return false;
    }
    if (out->failureTold) return true;
    *problem = failure + "; the " + std::to_string(kept) + " frames written whole are kept in " + out->path;
    return false;
}
