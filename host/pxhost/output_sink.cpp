#include "output_sink.h"

#include <stdlib.h>

#include "avi_writer.h"
#include "file_paths.h"

uint64_t AviPartLimit() {
    char text[32];
    DWORD n = GetEnvironmentVariableA("PXHOST_AVI_PART_BYTES", text, sizeof text);
    if (n == 0 || n >= sizeof text) return AVI_PART_LIMIT;
    uint64_t limit = strtoull(text, nullptr, 10);
    return limit > 0 && limit < AVI_PART_LIMIT ? limit : AVI_PART_LIMIT;
}

void ReleaseSink(OutputSink* sink) {
    if (sink->calls) sink->calls->release(sink->state);
    *sink = OutputSink();
}

bool WriteAll(HANDLE file, const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        DWORD chunk = bytes > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes), done = 0;
        if (!WriteFile(file, data, chunk, &done, nullptr)) return false;
        if (done == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        data += done;
        bytes -= done;
    }
    return true;
}

std::string FrameNotWritten(const SinkTarget& target, int32_t index, DWORD error) {
    return target.label + ": frame " + std::to_string(index) + " cannot be written (" + WindowsErrorText(error) + ")";
}

HANDLE CreateForWriting(const std::string& path) {
    // Shared for deletion: a stop that cannot wait for the writer removes
    // the partial file while it is open. Opened, not truncated: the partial
    // name was reserved as an empty file, and ext4 writes a file truncated
    // and rewritten out to the disk when it is closed (its guard for
    // programs that replace a file in place), which would make every
    // output wait for the disk.
    HANDLE file = CreateFileW(WideFilePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    LARGE_INTEGER size;
    if (file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &size) && size.QuadPart != 0 && !CutFileAt(file, 0)) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

bool CutFileAt(HANDLE file, uint64_t bytes) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(bytes);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}
