// Small helpers for paths and files, and Windows errors in words for pxhost's messages.
// Windows build only.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <string>

// A Windows error in a few words, the same on every system language.
std::string WindowsErrorText(DWORD error);
std::string HexText(uint32_t value);

// The last component of a path ("movies\a.avi" gives "a.avi").
std::string FileNameOf(const std::string& path);
// The folder part with its separator ("movies\a.avi" gives "movies\"),
// empty for a bare name.
std::string FolderOf(const std::string& path);
std::string WithoutTrailingSlash(const std::string& path);
bool EndsWithSlash(const std::string& path);
// Whether the name ends in `extension` (".avi"), ignoring case.
bool HasExtension(const std::string& path, const char* extension);
std::string FullPathOf(const std::string& path);

// Reads `bytes` bytes at `offset` of an open file; false unless all came.
bool ReadFileAt(HANDLE file, uint64_t offset, void* buffer, size_t bytes);
HANDLE OpenForReading(const std::string& path);

// A path for Windows' wide file functions: they take names of any length,
// where the ANSI ones stop at MAX_PATH (260 characters, which a 255-byte
// file name in a folder passes). A full path that long gets "\\?\".
std::wstring WideFilePath(const std::string& path);
// The ANSI form of a wide name (a folder's entry).
std::string AnsiName(const wchar_t* name);

bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);
// Both names lead to one existing file or folder (also through a link or
// another spelling of the path).
bool SameFile(const std::string& a, const std::string& b);
// Removes a file, or a folder with the files in it.
bool RemovePath(const std::string& path);
