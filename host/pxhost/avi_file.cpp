/*
 * Checks an AVI file on disk by lending its open handle to CheckAviLayout as a byte source, for
 * that call only, and releases AVIFile objects.
 */
#include "avi_file.h"

#include "file_paths.h"

namespace {

bool ReadFromHandle(void* context, uint64_t offset, void* buffer, size_t bytes) {
    return ReadFileAt(static_cast<HANDLE>(context), offset, buffer, bytes);
}

}  // namespace

bool CheckAviFile(const std::string& path, AviLayout* layout, std::string* problem) {
    HANDLE file = OpenForReading(path);
    if (file == INVALID_HANDLE_VALUE) {
        *problem = path + ": " + WindowsErrorText(GetLastError());
        return false;
    }
    LARGE_INTEGER size;
    GetFileSizeEx(file, &size);
    ByteSource source = {file, ReadFromHandle, static_cast<uint64_t>(size.QuadPart)};
    std::string why;
    bool ok = CheckAviLayout(source, layout, &why);
    CloseHandle(file);
    if (!ok) *problem = path + ": " + why;
    return ok;
}

// The stream goes before the file it belongs to. A second call finds null pointers and does
// nothing.
void ReleaseAvi(PAVIFILE* file, PAVISTREAM* stream) {
    if (*stream) AVIStreamRelease(*stream);
    if (*file) AVIFileRelease(*file);
    *stream = nullptr;
    *file = nullptr;
}
