/*
 * Starts the program under test as a child process with its three standard streams tied to files,
 * and turns test movies into AVI files, BMP folders or raw pixels and back. TestMovie is the
 * common form: one shared header with colour table, plus a block of pixel rows per frame, which
 * WholeFrame joins into a complete DIB where one is needed. Scratch files live under a folder
 * named after this process's id. Runs reuse the same file names there, so two runs must not
 * overlap within a process; captured output is copied into ProgramRun before the next run replaces
 * it.
 */
#include "movie_files.h"

#include <vfw.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "plugin_module.h"
#include "test_plugins.h"
#include "test_frames.h"

namespace {

// Little-endian read. The top byte is cast before its shift so that a value of 0x80 or more does
// not go into the sign bit of an int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// An empty argument becomes a pair of quotes, since it would otherwise vanish from the command
// line. Text with a blank, a tab or a quote is wrapped, and inner quotes get a backslash.
std::string Quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string q = "\"";
    for (char c : arg) q += c == '"' ? std::string("\\\"") : std::string(1, c);
    return q + "\"";
}

HANDLE Inheritable(const std::string& path, bool write) {
    // TRUE marks the handle as inheritable; without it the child could not use the handle as a
    // standard stream, even though CreateProcessW is told to inherit.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string TempRoot() {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + "pxhost_test_" + std::to_string(GetCurrentProcessId());
}

// Deletes depth first, because RemoveDirectoryA only removes an empty folder. A path that does not
// exist is left at that, with no error reported.
void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            // Following these two entries would recurse into the same folder or climb to its
            // parent.
            if (name == "." || name == "..") continue;
            std::string child = path + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(child);
            else DeleteFileA(child.c_str());
        } while (FindNextFileA(find, &found));
        // An open search keeps the folder in use, so it is closed before the folder is removed.
        FindClose(find);
    }
    RemoveDirectoryA(path.c_str());
}

// Converts in two calls, the first only for the length. That length counts the terminator ("abc"
// gives 4), so the final resize cuts back to 3. A failed conversion gives an empty string.
std::wstring Wide(const std::string& text, UINT codePage) {
    int n = MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
    if (n > 0) MultiByteToWideChar(codePage, 0, text.c_str(), -1, &wide[0], n);
    wide.resize(wcslen(wide.c_str()));
    return wide;
}

// Standard output and error go to files rather than pipes, so the child cannot block on a full
// pipe while this side only waits for it to end. The code page applies to the arguments; the
// program's own path is converted as ANSI.
ProgramRun RunPxhostIn(UINT codePage, const std::vector<std::string>& args, const std::string& stdinFile) {
    std::string root = TempRoot();
    CreateDirectoryA(root.c_str(), nullptr);
    std::string outPath = root + "\\run.out", errPath = root + "\\run.err", inPath = stdinFile;
    // With no input file named, the child reads an empty file and meets end of input at once,
    // instead of waiting on the console.
    if (inPath.empty()) {
        inPath = root + "\\run.in";
        WriteBytes(inPath, {});
    }
    HANDLE in = Inheritable(inPath, false), out = Inheritable(outPath, true), err = Inheritable(errPath, true);
    std::string line = Quoted(ProgramFolder() + "pxhost.exe");
    std::wstring wideLine = Wide(line, CP_ACP);
    for (const std::string& a : args) wideLine += L" " + Wide(Quoted(a), codePage);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi = {};
    ProgramRun run;
    // CreateProcessW may write into its command line, so it gets a modifiable, terminated copy.
    std::vector<wchar_t> commandLine(wideLine.begin(), wideLine.end());
    commandLine.push_back(L'\0');
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        // A safety net against a hang, not a measure of speed.
        if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
        GetExitCodeProcess(pi.hProcess, &run.exitCode);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    } else {
        // 98 stands for a program that could not be started at all.
        run.exitCode = 98;
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    std::vector<uint8_t> o = ReadBytes(outPath), e = ReadBytes(errPath);
    run.out.assign(o.begin(), o.end());
    run.err.assign(e.begin(), e.end());
    return run;
}

}  // namespace

ProgramRun RunPxhost(const std::vector<std::string>& args, const std::string& stdinFile) {
    return RunPxhostIn(CP_ACP, args, stdinFile);
}

ProgramRun RunPxhostUtf8(const std::vector<std::string>& args) { return RunPxhostIn(CP_UTF8, args, ""); }

int CountLines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The root is made first because CreateDirectoryA creates one level only. Whatever an earlier call
// left under the same name is removed, so two tests that share a name also share, and clear, one
// folder.
std::string FreshFolder(const std::string& name) {
    std::string root = TempRoot();
    CreateDirectoryA(root.c_str(), nullptr);
    std::string folder = root + "\\" + name;
    RemoveTree(folder);
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

std::string PluginPath(const char* fileName) { return PluginFile(fileName); }

// True for a folder as well as for a file.
bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// An empty vector still creates an empty file, which RunPxhostIn relies on for its default input.
// A file that cannot be opened is passed over silently.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A missing file and an empty one both give an empty vector; use FileExists to tell them apart.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

TestMovie MakeTestMovie(int32_t width, int32_t height, uint16_t bits, uint32_t compression, int frames,
                        uint32_t seed) {
    TestMovie movie;
    for (int k = 0; k < frames; ++k) {
        DibSpec spec;
        spec.width = width;
        spec.height = height;
        spec.bitCount = bits;
        spec.compression = compression;
        spec.seed = seed + static_cast<uint32_t>(k);
        std::vector<uint8_t> dib = MakeDib(spec);
        // Splits the DIB where its pixels begin: what lies before is kept once, from the first
        // frame, and what follows becomes this frame's rows. With zero frames the format stays
        // empty.
        size_t at = static_cast<size_t>(TestPixelOffset(dib.data()));
        if (k == 0) movie.format.assign(dib.begin(), dib.begin() + static_cast<ptrdiff_t>(at));
        movie.rows.emplace_back(dib.begin() + static_cast<ptrdiff_t>(at), dib.end());
    }
    return movie;
}

std::vector<uint8_t> WholeFrame(const TestMovie& movie, size_t frame) {
    std::vector<uint8_t> dib = movie.format;
    dib.insert(dib.end(), movie.rows[frame].begin(), movie.rows[frame].end());
    return dib;
}

TestMovie RowsFromTheTop(const TestMovie& movie) {
    TestMovie flipped = movie;
    int32_t height = DibHeightOf(movie.format.data());
    int32_t negative = -height;
    // Byte 8 of the header is biHeight.
    memcpy(flipped.format.data() + 8, &negative, 4);
    for (size_t k = 0; k < movie.rows.size(); ++k) {
        // Dividing the block by the height gives the stride with its padding: a 24-bit 2x2 frame
        // has 16 bytes, so 8 per row, of which 6 are pixels.
        size_t stride = movie.rows[k].size() / static_cast<size_t>(height);
        for (int32_t y = 0; y < height; ++y)
            memcpy(flipped.rows[k].data() + static_cast<size_t>(y) * stride,
                   movie.rows[k].data() + static_cast<size_t>(height - 1 - y) * stride, stride);
    }
    return flipped;
}

void WriteAviWithAviFile(const std::string& path, const TestMovie& movie, uint32_t compression) {
    DeleteFileA(path.c_str());
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    AVIFileOpenA(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr);
    AVISTREAMINFOA info = {};
    info.fccType = streamtypeVIDEO;
    info.dwScale = movie.scale;
    info.dwRate = movie.rate;
    info.dwSuggestedBufferSize = static_cast<DWORD>(movie.rows.empty() ? 0 : movie.rows[0].size());
    AVIFileCreateStreamA(file, &stream, &info);
    std::vector<uint8_t> format = movie.format;
    // Byte 16 is biCompression. Only the local copy is patched, so the caller's movie keeps its
    // own value, and the rows are written unchanged.
    if (compression != UINT32_MAX) PutLe32(format.data() + 16, compression);
    AVIStreamSetFormat(stream, 0, format.data(), static_cast<LONG>(format.size()));
    for (size_t k = 0; k < movie.rows.size(); ++k)
        AVIStreamWrite(stream, static_cast<LONG>(k), 1, const_cast<uint8_t*>(movie.rows[k].data()),
                       static_cast<LONG>(movie.rows[k].size()), AVIIF_KEYFRAME, nullptr, nullptr);
    // The stream is released before its file, and both before AVIFileExit, which balances
    // AVIFileInit.
    AVIStreamRelease(stream);
    AVIFileRelease(file);
    AVIFileExit();
}

bool ReadAviByChunks(const std::string& path, TestMovie* movie) {
    std::vector<uint8_t> f = ReadBytes(path);
    *movie = TestMovie();
    if (f.size() < 12 || memcmp(f.data(), "RIFF", 4) != 0 || memcmp(f.data() + 8, "AVI ", 4) != 0) return false;
    // Walks a list's chunks; lists of interest are entered.
    bool haveFormat = false;
    // Holds start and end offsets of lists still to walk. The first begins after the 12 bytes of
    // "RIFF", size and "AVI ", and ends at the stated size or the file's end, whichever is
    // smaller.
    std::vector<std::pair<size_t, size_t>> lists = {{12, std::min<size_t>(f.size(), 8 + Le32(f.data() + 4))}};
    while (!lists.empty()) {
        // The list pushed last is walked first, so movi comes before the hdrl that precedes it in
        // the file. That does no harm, as rows and format are gathered independently.
        size_t at = lists.back().first, end = lists.back().second;
        lists.pop_back();
        while (at + 8 <= end) {
            uint32_t size = Le32(f.data() + at + 4);
            if (at + 8 + size > end) return false;
            const uint8_t* data = f.data() + at + 8;
            if (memcmp(f.data() + at, "LIST", 4) == 0) {
                // The extra 4 bytes skip the list's type, which stands before its first chunk.
                lists.push_back({at + 12, at + 8 + size});
            } else if (memcmp(f.data() + at, "strh", 4) == 0 && !haveFormat) {
                // Bytes 20 and 24 of the stream header are dwScale and dwRate; rate divided by
                // scale is frames per second.
                movie->scale = Le32(data + 20);
                movie->rate = Le32(data + 24);
            } else if (memcmp(f.data() + at, "strf", 4) == 0 && !haveFormat) {
                movie->format.assign(data, data + size);
                haveFormat = true;
            } else if (memcmp(f.data() + at + 2, "db", 2) == 0 || memcmp(f.data() + at + 2, "dc", 2) == 0) {
                movie->rows.emplace_back(data, data + size);
            }
            // RIFF pads odd chunks to an even length without counting the pad: a size of 5
            // advances by 8 + 5 + 1 = 14.
            at += 8 + size + (size & 1);
        }
        // Frames come in file order within movi: Windows' writer puts no
        // "rec " lists in it.
    }
    return haveFormat;
}

void WriteBmpFolder(const std::string& folder, const TestMovie& movie, int firstNumber, const char* stem) {
    CreateDirectoryA(folder.c_str(), nullptr);
    for (size_t k = 0; k < movie.rows.size(); ++k) {
        std::vector<uint8_t> dib = WholeFrame(movie, k);
        std::vector<uint8_t> file(14, 0);
        file[0] = 'B';
        file[1] = 'M';
        PutLe32(&file[2], static_cast<uint32_t>(14 + dib.size()));
        // Offset of the pixels from the file's start: 54 for a bare 40-byte header, more with a
        // colour table.
        PutLe32(&file[10], static_cast<uint32_t>(14 + movie.format.size()));
        file.insert(file.end(), dib.begin(), dib.end());
        char name[64];
        // At least four digits, as in frame_0000.bmp, so that ReadBmpFolder's sort by name matches
        // frame order up to number 9999.
        snprintf(name, sizeof name, "\\%s%04d.bmp", stem, firstNumber + static_cast<int>(k));
        WriteBytes(folder + name, file);
    }
}

bool ReadBmpFolder(const std::string& folder, TestMovie* movie) {
    *movie = TestMovie();
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*.bmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    do names.push_back(found.cFileName);
    while (FindNextFileA(find, &found));
    FindClose(find);
    // The search returns names in whatever order the file system keeps.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::vector<uint8_t> f = ReadBytes(folder + "\\" + name);
        // 54 is the 14-byte file header plus the 40-byte info header, whose size field is at 14
        // and whose height is at 22.
        if (f.size() < 54 || f[0] != 'B' || f[1] != 'M' || Le32(&f[14]) != 40) return false;
        size_t pixels = Le32(&f[10]);
        if (pixels > f.size() || static_cast<int32_t>(Le32(&f[22])) <= 0) return false;
        // The first file supplies the format for the whole movie; later files add only their rows.
        if (movie->format.empty()) movie->format.assign(f.begin() + 14, f.begin() + static_cast<ptrdiff_t>(pixels));
        movie->rows.emplace_back(f.begin() + static_cast<ptrdiff_t>(pixels), f.end());
    }
    return true;
}

std::vector<uint8_t> RawFromMovie(const TestMovie& movie) {
    std::vector<uint8_t> raw;
    std::vector<uint8_t> dib;
    for (size_t k = 0; k < movie.rows.size(); ++k) {
        dib = WholeFrame(movie, k);
        int32_t w = DibWidthOf(dib.data()), h = DibHeightOf(dib.data());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint32_t bgr = GetPixel(dib.data(), x, y);
                // Lowest byte first: a pixel of 0x123456 is stored as 56 34 12.
                raw.push_back(static_cast<uint8_t>(bgr));
                raw.push_back(static_cast<uint8_t>(bgr >> 8));
                raw.push_back(static_cast<uint8_t>(bgr >> 16));
            }
    }
    return raw;
}

bool MovieFromRaw(const std::vector<uint8_t>& raw, int32_t width, int32_t height, TestMovie* movie) {
    size_t frameBytes = static_cast<size_t>(width) * height * 3;
    // The zero test must come first, as it guards the remainder. A 4x2 frame takes 24 bytes, so 72
    // bytes make 3 frames and 70 are refused. Empty input passes as a movie with no frames.
    if (frameBytes == 0 || raw.size() % frameBytes != 0) return false;
    *movie = MakeTestMovie(width, height, 24, 0, static_cast<int>(raw.size() / frameBytes));
    for (size_t k = 0; k < movie->rows.size(); ++k) {
        // MakeTestMovie serves only for the header and the row layout; its pixels are overwritten
        // here, in a whole DIB because SetPixel needs the header, and the rows are then cut out
        // again.
        std::vector<uint8_t> dib = WholeFrame(*movie, k);
        const uint8_t* p = raw.data() + k * frameBytes;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x, p += 3) SetPixel(dib.data(), x, y, p[0] | p[1] << 8 | p[2] << 16);
        movie->rows[k].assign(dib.begin() + static_cast<ptrdiff_t>(movie->format.size()), dib.end());
    }
    return true;
}
