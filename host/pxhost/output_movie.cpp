#include "output_movie.h"

#include <stdio.h>
#include <string.h>

#include "byte_order.h"
#include "file_paths.h"
#include "raw_frames.h"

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
    if (out->kind == OUTPUT_AVI) {
        HRESULT hr = AVIFileOpenA(&out->aviFile, out->partialPath.c_str(), OF_CREATE | OF_WRITE, nullptr);
        AVISTREAMINFOA info = {};
        info.fccType = streamtypeVIDEO;
        info.dwScale = out->rate.den;
        info.dwRate = out->rate.num;
        info.dwSuggestedBufferSize = static_cast<DWORD>(layout.pixelBytes);
        info.dwQuality = static_cast<DWORD>(-1);
        SetRect(&info.rcFrame, 0, 0, static_cast<int>(ReadLe32(format + 4)), static_cast<int>(ReadLe32(format + 8)));
        if (hr == 0) hr = AVIFileCreateStreamA(out->aviFile, &out->aviStream, &info);
        if (hr == 0) hr = AVIStreamSetFormat(out->aviStream, 0, out->format.data(), static_cast<LONG>(out->format.size()));
        if (hr != 0) {
            *problem = out->path + ": Windows' AVIFile functions cannot create it (error 0x" + HexText(hr) + ")";
            CloseOutput(out);
            return false;
        }
    } else if (out->kind == OUTPUT_RAW) {
        if (!out->toStandardOutput) {
            out->raw = CreateFileA(out->partialPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            if (out->raw == INVALID_HANDLE_VALUE) {
                *problem = out->path + ": cannot be written (" + WindowsErrorText(GetLastError()) + ")";
                return false;
            }
        }
        out->buffer.resize(static_cast<size_t>(3ull * ReadLe32(format + 4) * ReadLe32(format + 8)));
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
    const uint8_t* pixels = frame + 40 + layout.tableBytes;
    switch (out->kind) {
    case OUTPUT_AVI: {
        uint64_t after = out->aviBytes + AviBytesFor(0, layout.pixelBytes, 1) - 4096;
        if (after > AVI_MAX_FILE_BYTES) {
            *problem = out->path + ": frame " + std::to_string(out->written) +
                       " would take the AVI file beyond the 2 GB of AVI 1.0; it was not written";
            return false;
        }
        LONG samples = 0, bytes = 0;
        HRESULT hr = AVIStreamWrite(out->aviStream, out->written, 1, const_cast<uint8_t*>(pixels),
                                    static_cast<LONG>(layout.pixelBytes), AVIIF_KEYFRAME, &samples, &bytes);
        if (hr != 0) {
            *problem = out->path + ": frame " + std::to_string(out->written) + " cannot be written (error 0x" +
                       HexText(hr) + "; is the disk full?)";
            return false;
        }
        out->aviBytes = after;
        break;
    }
    case OUTPUT_RAW: {
        int32_t width = static_cast<int32_t>(ReadLe32(frame + 4)), height = static_cast<int32_t>(ReadLe32(frame + 8));
        RawFromDibRows(pixels, width, height, out->buffer.data());
        if (!WriteAll(out->raw, out->buffer.data(), out->buffer.size())) {
            *problem = (out->toStandardOutput ? std::string("standard output") : out->path) + ": frame " +
                       std::to_string(out->written) + " cannot be written (" + WindowsErrorText(GetLastError()) + ")";
            return false;
        }
        break;
    }
    case OUTPUT_BMP_FOLDER: {
        BmpFileFromDib(frame, static_cast<size_t>(layout.totalBytes), &out->buffer);
        std::string path = out->partialPath + "\\" + BmpFrameName(out->written);
        HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        bool ok = f != INVALID_HANDLE_VALUE && WriteAll(f, out->buffer.data(), out->buffer.size());
        DWORD error = GetLastError();
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        if (!ok) {
            *problem = out->path + ": frame " + std::to_string(out->written) + " cannot be written (" +
                       WindowsErrorText(error) + ")";
            return false;
        }
        break;
    }
    case OUTPUT_BY_NAME: break;
    }
    ++out->written;
    return true;
}

void CloseOutput(OutputMovie* out) {
    if (out->aviStream) AVIStreamRelease(out->aviStream);
    if (out->aviFile) AVIFileRelease(out->aviFile);
    out->aviStream = nullptr;
    out->aviFile = nullptr;
    if (out->raw != INVALID_HANDLE_VALUE && !out->toStandardOutput) CloseHandle(out->raw);
    if (!out->toStandardOutput) out->raw = INVALID_HANDLE_VALUE;
}

bool FinishOutput(OutputMovie* out, bool keep, std::string* problem) {
    CloseOutput(out);
    if (out->toStandardOutput || out->partialPath.empty()) return true;
    if (!keep) {
        RemovePath(out->partialPath);
        return true;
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
