#include "output_movie.h"

#include <stdio.h>
#include <string.h>

#include "byte_order.h"
#include "file_paths.h"
#include "avi_file.h"
#include "raw_frames.h"
#include "stream_copy.h"

namespace {

std::string FormatText(const uint8_t* h) {
    return std::to_string(static_cast<int32_t>(ReadLe32(h + 4))) + "x" +
           std::to_string(static_cast<int32_t>(ReadLe32(h + 8))) + " at " + std::to_string(ReadLe16(h + 14)) +
           " bits";
}

std::string Megabytes(uint64_t bytes) {
    char text[32];
    snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

bool WriteAll(HANDLE file, const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        DWORD chunk = bytes > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes), done = 0;
        if (!WriteFile(file, data, chunk, &done, nullptr) || done == 0) return false;
        data += done;
        bytes -= done;
    }
    return true;
}

// An AVI of `frames` frames of `frameBytes`: the headers, then per frame
// its chunk header, its data padded to an even size and its index entry.
uint64_t AviBytesFor(uint64_t formatBytes, uint64_t frameBytes, int64_t frames) {
    uint64_t perFrame = 8 + frameBytes + (frameBytes & 1) + 16;
    return 4096 + formatBytes + perFrame * static_cast<uint64_t>(frames > 0 ? frames : 0);
}

std::string BmpFrameName(int32_t index) {
    char name[32];
    snprintf(name, sizeof name, "frame_%06ld.bmp", static_cast<long>(index));
    return name;
}

// The first entry of the folder that is not a .bmp file ("" when there is
// none): a folder that holds anything else is not an earlier output.
std::string FirstOtherThanBmp(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return "";
    std::string other;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !HasExtension(name, ".bmp")) other = name;
    } while (other.empty() && FindNextFileA(find, &found));
    FindClose(find);
    return other;
}

}  // namespace

bool PrepareOutput(const std::string& path, OutputKind kind, bool overwrite, OutputMovie* out, std::string* problem) {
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
    if (path == "-") {
        if (kind != OUTPUT_RAW) {
            *problem = "standard output takes raw frames only (--output-format raw)";
            return false;
        }
        out->toStandardOutput = true;
        out->raw = GetStdHandle(STD_OUTPUT_HANDLE);
        return true;
    }
    std::string target = WithoutTrailingSlash(path);
    if (PathExists(target)) {
        if (!overwrite) {
            *problem = path + ": already exists (--overwrite replaces it)";
            return false;
        }
        if (IsFolder(target) != (kind == OUTPUT_BMP_FOLDER)) {
            *problem = path + (kind == OUTPUT_BMP_FOLDER ? ": is a file, not a folder for BMP frames"
                                                         : ": is a folder");
            return false;
        }
        // Replacing removes the folder with all it holds: only a folder of
        // frames is taken for an earlier output, never one of other files.
        std::string other = kind == OUTPUT_BMP_FOLDER ? FirstOtherThanBmp(target) : "";
        if (!other.empty()) {
            *problem = path + ": holds " + other + ", not only BMP frames; --overwrite replaces a folder of BMP "
                              "frames only";
            return false;
        }
        out->replaces = true;
    }
    out->partialPath = target + ".pxhost-partial";
    if (PathExists(out->partialPath)) RemovePath(out->partialPath);  // left by a run that was killed
    bool made;
    if (kind == OUTPUT_BMP_FOLDER) {
        made = CreateDirectoryA(out->partialPath.c_str(), nullptr) != 0;
    } else {
        HANDLE f = CreateFileA(out->partialPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        made = f != INVALID_HANDLE_VALUE;
        if (made) CloseHandle(f);
    }
    if (!made) {
        *problem = path + ": cannot be written (" + WindowsErrorText(GetLastError()) + ")";
        return false;
    }
    return true;
}

namespace {

// The frame buffers of the writer take at most this much memory.
const uint64_t kWriteBehindBytes = 96ull << 20;

std::string FrameLabel(const OutputMovie* out, int32_t index) {
    return (out->toStandardOutput ? std::string("standard output") : out->path) + ": frame " + std::to_string(index);
}

// Makes the AVI file and its stream; on the writer's thread, where the
// AVIFile objects then live.
HRESULT CreateAviFile(OutputMovie* out) {
    HRESULT hr = AVIFileOpenA(&out->aviFile, out->partialPath.c_str(), OF_CREATE | OF_WRITE, nullptr);
    AVISTREAMINFOA info = {};
    info.fccType = streamtypeVIDEO;
    info.dwScale = out->rate.den;
    info.dwRate = out->rate.num;
    info.dwSuggestedBufferSize = static_cast<DWORD>(out->layout.pixelBytes);
    info.dwQuality = static_cast<DWORD>(-1);
    SetRect(&info.rcFrame, 0, 0, static_cast<int>(ReadLe32(out->format.data() + 4)),
            static_cast<int>(ReadLe32(out->format.data() + 8)));
    if (hr == 0) hr = AVIFileCreateStreamA(out->aviFile, &out->aviStream, &info);
    if (hr == 0) hr = AVIStreamSetFormat(out->aviStream, 0, out->format.data(), static_cast<LONG>(out->format.size()));
    return hr;
}

// Writes one buffer; false with the problem.
bool WriteSlotOut(OutputMovie* out, const WriteSlot& slot, std::string* problem) {
    const uint8_t* bytes = slot.bytes.data();
    size_t size = slot.bytes.size();
    switch (out->kind) {
    case OUTPUT_AVI: {
        HRESULT hr = AVIStreamWrite(out->aviStream, slot.index, 1, const_cast<uint8_t*>(bytes), static_cast<LONG>(size),
                                    AVIIF_KEYFRAME, nullptr, nullptr);
        if (hr != 0) {
            *problem = FrameLabel(out, slot.index) + " cannot be written (error 0x" + HexText(hr) + "; is the disk full?)";
            return false;
        }
        // Wine's AVIFile functions do not report a failed write: the file
        // must have grown with the frames, but for the little they buffer.
        out->aviChunkBytes += 8 + size + (size & 1);
        WIN32_FILE_ATTRIBUTE_DATA file;
        if (GetFileAttributesExA(out->partialPath.c_str(), GetFileExInfoStandard, &file)) {
            uint64_t onDisk = static_cast<uint64_t>(file.nFileSizeHigh) << 32 | file.nFileSizeLow;
            if (onDisk + (1u << 20) < out->aviChunkBytes) {
                *problem = FrameLabel(out, slot.index) + " was not written: the file has " + std::to_string(onDisk) +
                           " bytes, its frames need " + std::to_string(out->aviChunkBytes) + " (is the disk full?)";
                return false;
            }
        }
        return true;
    }
    case OUTPUT_RAW:
        if (WriteAll(out->raw, bytes, size)) return true;
        *problem = FrameLabel(out, slot.index) + " cannot be written (" + WindowsErrorText(GetLastError()) + ")";
        return false;
    case OUTPUT_BMP_FOLDER: {
        std::string path = out->partialPath + "\\" + BmpFrameName(slot.index);
        HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        bool ok = f != INVALID_HANDLE_VALUE && WriteAll(f, bytes, size);
        DWORD error = GetLastError();
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        if (ok) return true;
        *problem = FrameLabel(out, slot.index) + " cannot be written (" + WindowsErrorText(error) + ")";
        return false;
    }
    case OUTPUT_BY_NAME: break;
    }
    return false;
}

// The writer: makes the file, then writes the full buffers in order until
// it is stopped with none left. After a failure the buffers are only
// emptied, so that no one waits for them.
DWORD WINAPI WriteFrames(void* context) {
    OutputMovie* out = static_cast<OutputMovie*>(context);
    Worker* w = &out->writer;
    HRESULT created = 0;
    if (out->kind == OUTPUT_AVI) {
        AVIFileInit();
        created = CreateAviFile(out);
    }
    Lock(w);
    out->opened = true;
    if (created != 0) {
        out->failed = true;
        out->failure = out->path + ": Windows' AVIFile functions cannot create it (error 0x" + HexText(created) + ")";
    }
    Changed(w);
    for (;;) {
        WriteSlot& slot = out->slots[out->written % out->slotCount];
        if (!slot.full) {
            if (w->stopping) break;
            WaitForChange(w);
            continue;
        }
        if (out->failed) {  // nothing more is written
            slot.full = false;
            Changed(w);
            continue;
        }
        Unlock(w);
        std::string problem;
        bool ok = WriteSlotOut(out, slot, &problem);
        Lock(w);
        if (!ok) {
            out->failed = true;
            out->failure = problem;
        }
        slot.full = false;
        if (out->failed) {
            for (int i = 0; i < out->slotCount; ++i) out->slots[i].full = false;  // dropped
        } else {
            out->written++;
        }
        Changed(w);
    }
    Unlock(w);
    ReleaseAvi(&out->aviFile, &out->aviStream);
    if (out->kind != OUTPUT_AVI) return 0;
    AVIFileExit();
    // Wine's AVIFile functions do not report a failed write (a full disk
    // truncates the file unnoticed): the finished file is read back and
    // must hold every frame.
    AviLayout layout;
    std::string problem;
    bool whole = created != 0 || (CheckAviFile(out->partialPath, &layout, &problem) &&
                                  layout.frameCount == static_cast<uint32_t>(out->written));
    Lock(w);
    if (!whole && !out->failed) {
        out->failed = true;
        out->failure = out->path + ": the AVI file was not written whole; is the disk full? (" +
                       (problem.empty() ? std::to_string(layout.frameCount) + " of " + std::to_string(out->written) +
                                              " frames in it"
                                        : problem.substr(problem.find(": ") + 2)) +
                       ")";
    }
    Unlock(w);
    return 0;
}

}  // namespace

bool CreateOutput(OutputMovie* out, const uint8_t* format, int32_t frameCount, std::string* problem) {
    DibLayout layout;
    if (!DibLayoutOf(format, &layout)) {
        *problem = out->path + ": the plug-in created the movie with a format that no frame can have (" +
                   FormatText(format) + ")";
        return false;
    }
    uint32_t bits = ReadLe16(format + 14), compression = ReadLe32(format + 16);
    if (out->kind == OUTPUT_RAW && (bits != 24 || compression != 0)) {
        *problem = out->path + ": raw output takes 24-bit frames; this movie has " + FormatText(format) +
                   " (write an .avi or a BMP folder instead)";
        return false;
    }
    uint64_t aviBytes = AviBytesFor(40 + layout.tableBytes, layout.pixelBytes, frameCount);
    if (out->kind == OUTPUT_AVI && aviBytes > AVI_MAX_FILE_BYTES) {
        *problem = out->path + ": " + std::to_string(frameCount) + " frames of " + FormatText(format) + " make " +
                   Megabytes(aviBytes) + ", beyond the 2 GB an AVI 1.0 file can hold; write a BMP folder or raw "
                   "frames instead";
        return false;
    }
    out->format.assign(format, format + 40 + layout.tableBytes);
    WriteLe32(out->format.data(), 40);
    WriteLe32(out->format.data() + 20, static_cast<uint32_t>(layout.pixelBytes));
    out->layout = layout;
    out->announced = frameCount;
    out->aviBytes = AviBytesFor(out->format.size(), 0, 0);
    if (out->rate.num == 0 || out->rate.den == 0) out->rate = {25, 1};

    if (out->kind == OUTPUT_RAW && !out->toStandardOutput) {
        out->raw = CreateFileA(out->partialPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out->raw == INVALID_HANDLE_VALUE) {
            *problem = out->path + ": cannot be written (" + WindowsErrorText(GetLastError()) + ")";
            return false;
        }
    }
    // Buffers as large as a frame is written: the rows of an AVI chunk, a
    // whole BMP file, raw rows without padding.
    uint64_t frameBytes = out->kind == OUTPUT_AVI ? layout.pixelBytes
                        : out->kind == OUTPUT_RAW ? 3ull * ReadLe32(format + 4) * ReadLe32(format + 8)
                                                  : 14 + layout.totalBytes;
    uint64_t fit = kWriteBehindBytes / (frameBytes ? frameBytes : 1);
    int count = fit >= MAX_WRITE_SLOTS ? MAX_WRITE_SLOTS : fit < 1 ? 1 : static_cast<int>(fit);
    for (int i = 0; i < count; ++i) out->slots[i].bytes.resize(static_cast<size_t>(frameBytes));
    out->slotCount = count;
    if (!StartWorker(&out->writer, WriteFrames, out)) {
        *problem = out->path + ": no thread can be started to write it (" + WindowsErrorText(GetLastError()) + ")";
        CloseOutput(out, problem);
        return false;
    }
    Lock(&out->writer);
    while (!out->opened) WaitForChange(&out->writer);
    bool ok = !out->failed;
    if (!ok) *problem = out->failure;
    Unlock(&out->writer);
    if (!ok) {
        std::string ignored;
        CloseOutput(out, &ignored);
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
    uint64_t after = out->aviBytes + AviBytesFor(0, layout.pixelBytes, 1) - 4096;
    if (out->kind == OUTPUT_AVI && after > AVI_MAX_FILE_BYTES) {
        *problem = out->path + ": frame " + std::to_string(out->queued) +
                   " would take the AVI file beyond the 2 GB of AVI 1.0; it was not written";
        return false;
    }
    Worker* w = &out->writer;
    WriteSlot& slot = out->slots[out->queued % out->slotCount];
    Lock(w);
    while (slot.full && !out->failed) WaitForChange(w);
    bool failed = out->failed;
    if (failed) *problem = out->failure;
    Unlock(w);
    if (failed) return false;
    // The one copy of the frame: into the buffer, in its written form.
    const uint8_t* pixels = frame + 40 + layout.tableBytes;
    if (out->kind == OUTPUT_AVI) {
        StreamCopy(slot.bytes.data(), pixels, static_cast<size_t>(layout.pixelBytes));
    } else if (out->kind == OUTPUT_RAW) {
        RawFromDibRows(pixels, static_cast<int32_t>(ReadLe32(frame + 4)), static_cast<int32_t>(ReadLe32(frame + 8)),
                       slot.bytes.data());
    } else {
        BmpFileHeaderOf(frame, static_cast<size_t>(layout.totalBytes), slot.bytes.data());
        StreamCopy(slot.bytes.data() + 14, frame, static_cast<size_t>(layout.totalBytes));
    }
    out->aviBytes = after;
    Lock(w);
    slot.index = out->queued++;
    slot.full = true;
    Changed(w);
    Unlock(w);
    return true;
}

bool CloseOutput(OutputMovie* out, std::string* problem) {
    // On the writer's own thread (a crash there) it cannot be waited for.
    if (OnWorker(&out->writer)) return false;
    StopWorker(&out->writer);  // writes what is queued first
    if (out->raw != INVALID_HANDLE_VALUE && !out->toStandardOutput) CloseHandle(out->raw);
    if (!out->toStandardOutput) out->raw = INVALID_HANDLE_VALUE;
    out->closed = true;
    if (out->failed) *problem = out->failure;
    return !out->failed;
}

bool FinishOutput(OutputMovie* out, bool keep, std::string* problem) {
    std::string failure;
    bool whole = CloseOutput(out, &failure);
    if (out->toStandardOutput || out->partialPath.empty()) {
        if (!whole && keep) *problem = failure;
        return whole || !keep;
    }
    if (!keep || !whole) {
        RemovePath(out->partialPath);
        if (keep) *problem = failure;
        return !keep;
    }
    std::string target = WithoutTrailingSlash(out->path);
    bool moved;
    if (out->kind != OUTPUT_BMP_FOLDER) {
        moved = MoveFileExA(out->partialPath.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    } else {
        // A folder cannot replace another in one step: the old one is moved
        // aside first and removed once the new one has its name.
        std::string old = target + ".pxhost-old";
        if (PathExists(old)) RemovePath(old);
        bool aside = !out->replaces || !PathExists(target) || MoveFileA(target.c_str(), old.c_str());
        moved = aside && MoveFileA(out->partialPath.c_str(), target.c_str());
        if (moved && out->replaces) RemovePath(old);
        else if (!moved && out->replaces) MoveFileA(old.c_str(), target.c_str());
    }
    if (!moved) {
        *problem = out->path + ": the finished movie cannot take its name (" + WindowsErrorText(GetLastError()) +
                   "); it stays as " + out->partialPath;
        return false;
    }
    return true;
}
