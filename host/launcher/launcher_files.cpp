/*
 * Wraps file system calls for the launcher, to test names, remove trees, tell whether two names
 * are one file and read short texts, with failures shown in the return value.
 */
#include "launcher_files.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0 || errno == ENOENT;
    bool removed = true;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // The recursion stands before `&& removed`, so the remaining entries are still removed
            // after one has failed.
            if (n != "." && n != "..") removed = RemoveTree(path + "/" + n) && removed;
        }
        closedir(d);
    }
    return (rmdir(path.c_str()) == 0 || errno == ENOENT) && removed;
}

unsigned long long FileIdentity(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return (static_cast<unsigned long long>(st.st_dev) << 48) ^ static_cast<unsigned long long>(st.st_ino);
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file that cannot be opened gives an empty string. Full reads bring 4096 bytes each, so 16 of
// them reach the limit of 65536.
std::string ReadSmallFile(const std::string& path) {
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < 65536) text.append(buffer, n);
        fclose(f);
    }
    return text;
}
