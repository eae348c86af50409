/*
 * Takes paths apart, compares them and turns them into the forms Windows accepts, with a few file
 * operations built on top. Paths are strings in the ANSI code page; the existence, identity and
 * removal functions convert them through WideFilePath just before the call, which lets them reach
 * long names. Those functions and the ones that split a path pass it through WithoutTrailingSlash
 * first, so one spelling reaches the system.
 */
#include "file_paths.h"

#include "output_names.h"

#include <stdio.h>
#include <string.h>

std::string WindowsErrorText(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return "no such file";
    case ERROR_PATH_NOT_FOUND: return "no such folder";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_SHARING_VIOLATION: return "in use by another program";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "already exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "the disk is full";
    case ERROR_WRITE_PROTECT: return "the disk is write-protected";
    case ERROR_INVALID_NAME: return "not a valid name";
    case ERROR_BAD_EXE_FORMAT: return "not a 32-bit Windows DLL";
    case ERROR_MOD_NOT_FOUND: return "a DLL it needs is missing";
    // Codes without a text of their own keep their number, so 1460 gives "Windows error 1460".
    default: return "Windows error " + std::to_string(error);
    }
}

std::string HexText(uint32_t value) {
    char text[16];
    // Padded to eight capital digits: 255 gives "000000FF".
    snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
    return text;
}

bool EndsWithSlash(const std::string& path) {
    return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

bool HasExtension(const std::string& path, const char* extension) {
    size_t n = strlen(extension);
    // The name must be longer than the extension, so a file called just ".avi" has none; this also
    // keeps the pointer inside the string.
    return path.size() > n && _stricmp(path.c_str() + path.size() - n, extension) == 0;
}

std::string WithoutTrailingSlash(const std::string& path) { return OutputTarget(path); }

std::string FileNameOf(const std::string& path) {
    std::string p = WithoutTrailingSlash(path);
    // A colon separates too, so "C:a.avi" gives "a.avi". FolderOf cuts at the same place and gives
    // "C:".
    size_t slash = p.find_last_of("\\/:");
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    std::string p = WithoutTrailingSlash(path);
    size_t slash = p.find_last_of("\\/:");
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

std::string FullPathOf(const std::string& path) {
    char full[MAX_PATH * 4];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    // When the buffer is too small the call returns the size it needs, which the second test
    // catches. On any failure the path comes back as given.
    return n > 0 && n < sizeof full ? std::string(full, n) : path;
}

std::wstring WideFilePath(const std::string& path) {
    // With length -1 the count includes the terminator: "a.avi" gives 6 and a string of 5. A count
    // of 0 (failure) or 1 (empty) leaves the result empty.
    int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 1 ? static_cast<size_t>(n - 1) : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], n);
    // A margin for the names made inside a folder (frame_000000.bmp).
    if (wide.size() < MAX_PATH - 24 || wide.compare(0, 4, L"\\\\?\\") == 0) return wide;
    // The prefix turns off Windows' own handling of relative parts and forward slashes, so the
    // path has to be made full first. This call counts the terminator and the next does not: need
    // 301 goes with got 300, and got >= need means the second call did not fit.
    DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0) return wide;
    std::wstring full(need, L'\0');
    DWORD got = GetFullPathNameW(wide.c_str(), need, &full[0], nullptr);
    if (got == 0 || got >= need) return wide;
    full.resize(got);
    if (full.size() >= 3 && full[1] == L':') return L"\\\\?\\" + full;
    // A network path swaps its two leading backslashes for the prefix: \\server\share becomes
    // \\?\UNC\server\share.
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return full;
}

std::string AnsiName(const wchar_t* name) {
    int n = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
    std::string ansi(n > 1 ? static_cast<size_t>(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_ACP, 0, name, -1, &ansi[0], n, nullptr, nullptr);
    return ansi;
}

bool PathExists(const std::string& path) {
    return GetFileAttributesW(WideFilePath(WithoutTrailingSlash(path)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
    DWORD a = GetFileAttributesW(WideFilePath(WithoutTrailingSlash(path)).c_str());
    // The failure value has all bits set, the folder bit included, so it must be ruled out or a
    // missing path would pass as a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

bool IdentityOf(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    // Access 0 is enough to ask for the identity and, with all sharing allowed, works on files
    // others have open. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened.
    HANDLE h = CreateFileW(WideFilePath(WithoutTrailingSlash(path)).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    // Equal full names count as the same even if nothing exists there yet; only differing names
    // need the look at the disk.
    if (_stricmp(FullPathOf(WithoutTrailingSlash(a)).c_str(), FullPathOf(WithoutTrailingSlash(b)).c_str()) == 0)
        return true;
    BY_HANDLE_FILE_INFORMATION x, y;
    // A file index is unique only within its volume, hence the serial number. The chain of &&
    // keeps x and y from being compared unless both were filled.
    return IdentityOf(a, &x) && IdentityOf(b, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

bool RemovePath(const std::string& path) {
    std::string p = WithoutTrailingSlash(path);
    if (!IsFolder(p)) return DeleteFileW(WideFilePath(p).c_str()) != 0;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(WideFilePath(p + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = AnsiName(found.cFileName);
            // Following these two would lead the recursion back into this folder or up into its
            // parent.
            if (name == "." || name == "..") continue;
            // The result can be ignored: an entry that stays makes the removal of the folder below
            // fail, and that is what the caller hears.
            RemovePath(p + "\\" + name);
        } while (FindNextFileW(find, &found));
        // Closed before the folder is removed, since an open search would hold on to it.
        FindClose(find);
    }
    return RemoveDirectoryW(WideFilePath(p).c_str()) != 0;
}

bool ReadFileAt(HANDLE file, uint64_t offset, void* buffer, size_t bytes) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (bytes > 0) {
        // ReadFile takes a 32-bit count, so large reads go in pieces of at most 1 GiB: 2.5 GiB
        // becomes 1, 1 and 0.5.
        DWORD chunk = bytes > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes), got = 0;
        // Success with no bytes means the end of the file; without that test the loop would never
        // finish. The buffer may be partly filled when this returns false.
        if (!ReadFile(file, p, chunk, &got, nullptr) || got == 0) return false;
        p += got;
        bytes -= got;
    }
    return true;
}

HANDLE OpenForReading(const std::string& path) {
    // Sharing for reading alone keeps others from writing to the file while it is open. Failure
    // gives INVALID_HANDLE_VALUE, not null, and the caller closes the handle.
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}
