#include "output_commit.h"

#include <windows.h>

#include "console.h"
#include "file_paths.h"
#include "output_names.h"

namespace {

// The first entry of the folder that is not a .bmp file ("" when there is
// none): a folder that holds anything else is not an earlier output.
std::string FirstOtherThanBmp(const std::string& folder) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(WideFilePath(folder + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return "";
    std::string other;
    do {
        std::string name = AnsiName(found.cFileName);
        if (name == "." || name == "..") continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !HasExtension(name, ".bmp")) other = name;
    } while (other.empty() && FindNextFileW(find, &found));
    FindClose(find);
    return other;
}

}  // namespace

bool ReservePartial(const std::string& path, bool folder, bool overwrite, OutputCommit* commit,
                    std::string* removedStale, std::string* problem) {
    *commit = OutputCommit();
    commit->path = path;
    commit->target = WithoutTrailingSlash(path);
    commit->folder = folder;
    const std::string& target = commit->target;
    if (PathExists(target)) {
        if (!overwrite) {
            *problem = path + ": already exists (--overwrite replaces it)";
            return false;
        }
        if (IsFolder(target) != folder) {
            *problem = path + (folder ? ": is a file, not a folder for BMP frames" : ": is a folder");
            return false;
        }
        // Replacing removes the folder with all it holds: only a folder of
        // frames is taken for an earlier output, never one of other files.
        std::string other = folder ? FirstOtherThanBmp(target) : "";
        if (!other.empty()) {
            *problem = path + ": holds " + other + ", not only BMP frames; --overwrite replaces a folder of BMP "
                              "frames only";
            return false;
        }
        commit->replaces = true;
    }
    // The partial name is made on the name as the file system stores it
    // (UTF-8), where its length limit lies, and the same for the pxhost
    // command, which removes what a run killed at once left.
    commit->partialPath = AnsiFromUtf8(PartialPathOf(Utf8FromAnsi(target)));
    if (PathExists(commit->partialPath)) {
        if (!RemovePath(commit->partialPath)) {
            *problem = commit->partialPath + ": left by an earlier run, and cannot be removed (" +
                       WindowsErrorText(GetLastError()) + ")";
            return false;
        }
        *removedStale = commit->partialPath;
    }
    bool made;
    if (folder) {
        made = CreateDirectoryW(WideFilePath(commit->partialPath).c_str(), nullptr) != 0;
    } else {
        HANDLE f = CreateFileW(WideFilePath(commit->partialPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        made = f != INVALID_HANDLE_VALUE;
        if (made) CloseHandle(f);
    }
    if (!made) {
        *problem = path + ": cannot be written (" + WindowsErrorText(GetLastError()) + ")";
        commit->partialPath.clear();
        return false;
    }
    return true;
}

bool CommitPartial(const OutputCommit& commit, std::string* problem) {
    const std::string& target = commit.target;
    bool moved;
    if (!commit.folder) {
        moved = MoveFileExW(WideFilePath(commit.partialPath).c_str(), WideFilePath(target).c_str(),
                            MOVEFILE_REPLACE_EXISTING) != 0;
    } else {
        // A folder cannot replace another in one step: the old one is moved
        // aside first and removed once the new one has its name.
        std::string old = target + ".pxhost-old";
        if (PathExists(old)) RemovePath(old);
        bool aside = !commit.replaces || !PathExists(target) ||
                     MoveFileW(WideFilePath(target).c_str(), WideFilePath(old).c_str());
        moved = aside && MoveFileW(WideFilePath(commit.partialPath).c_str(), WideFilePath(target).c_str());
        if (moved && commit.replaces) RemovePath(old);
        else if (!moved && commit.replaces) MoveFileW(WideFilePath(old).c_str(), WideFilePath(target).c_str());
    }
    if (!moved) {
        *problem = commit.path + ": the finished movie cannot take its name (" + WindowsErrorText(GetLastError()) +
                   "); it stays as " + commit.partialPath;
        return false;
    }
    return true;
}

void RemovePartial(const OutputCommit& commit) {
    if (!commit.partialPath.empty() && PathExists(commit.partialPath)) RemovePath(commit.partialPath);
}
