/*
 * Keeps movie indexes on disk, so that a later open can do without the demux pass. IndexKeyOf
 * describes the movie by resolved path, size, modification time and library text; the path alone
 * picks the cache file's name, while loading hands the whole key to DecodeMovieIndex with the
 * bytes read. StoreCachedIndex takes the key from the index itself, so the caller fills index.key
 * first. Failures come back as false with a line of text, and OpenFrameServer then indexes the
 * movie or goes on without a stored copy.
 */
#include "index_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace {

// An index larger than this is no index of ours (17 bytes a packet: a
// movie of a hundred million packets).
const off_t kLargestIndexFile = off_t(2) << 30;

std::string Errno(const std::string& what) { return what + ": " + strerror(errno); }

// 64-bit FNV-1a, relying on unsigned wraparound. A change here renames the cache files, so those
// already stored are no longer found.
uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    // Unsigned, because a sign-extended byte above 127 would flip the upper bits of the hash as
    // well.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Works from the deepest folder upwards: for /a/b/c with only /a present, the calls recurse to /a,
// then make /a/b and /a/b/c on the way back.
bool MakeFolders(const std::string& folder) {
    if (folder.empty()) return false;
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
    // EEXIST counts as success because another process may make the folder after the stat above.
    return mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A write may take only part of the bytes, so the next one starts where it stopped.
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool IndexKeyOf(const std::string& path, const std::string& libraries, IndexKey* key, std::string* problem) {
    // With symbolic links resolved, different names for one movie share one index.
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) {
        *problem = Errno(path);
        return false;
    }
    struct stat st;
    if (stat(resolved, &st) != 0) {
        *problem = Errno(path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *problem = path + ": not a regular file";
        return false;
    }
    key->realPath = resolved;
    key->fileSize = static_cast<int64_t>(st.st_size);
    // Seconds are widened before multiplying: 12 s and 345 ns give 12000000345.
    key->modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    key->libraries = libraries;
    return true;
}

std::string IndexCacheFolder(const std::string& configured) {
    if (!configured.empty()) return configured;
    const char* xdg = getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/pxhost";
    const char* home = getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.cache/pxhost";
    // An empty folder turns caching off: loading and storing both return false for it.
    return std::string();
}

std::string IndexFilePath(const std::string& folder, const IndexKey& key) {
    char name[32];
    snprintf(name, sizeof(name), "%016llx.index", static_cast<unsigned long long>(Fnv1a(key.realPath)));
    return folder + "/" + name;
}

bool LoadCachedIndex(const std::string& folder, const IndexKey& key, MovieIndex* index, std::string* why) {
    if (folder.empty()) {
        *why = "no cache folder";
        return false;
    }
    std::string path = IndexFilePath(folder, key);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = Errno(path);
        return false;
    }
    struct stat st;
    // Checked on the open descriptor, and before the size is used to allocate memory.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kLargestIndexFile) {
        close(fd);
        *why = path + ": not an index file";
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    if (done != bytes.size()) {
        *why = path + ": cut short while read";
        return false;
    }
    std::string problem;
    if (!DecodeMovieIndex(bytes.data(), bytes.size(), key, index, &problem)) {
        *why = path + ": " + problem;
        return false;
    }
    return true;
}

bool StoreCachedIndex(const std::string& folder, const MovieIndex& index, std::string* problem) {
    if (folder.empty()) {
        *problem = "no cache folder: neither XDG_CACHE_HOME nor HOME is set";
        return false;
    }
    if (!MakeFolders(folder)) {
        *problem = Errno(folder);
        return false;
    }
    static std::atomic<unsigned> serial{0};
    std::string path = IndexFilePath(folder, index.key);
    char suffix[64];
    // The process id separates processes and the serial separates threads, so writers do not share
    // a temporary file.
    snprintf(suffix, sizeof(suffix), ".tmp.%ld.%u", static_cast<long>(getpid()), serial.fetch_add(1));
    std::string temporary = path + suffix;
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *problem = Errno(temporary);
        return false;
    }
    bool written = WriteAll(fd, EncodeMovieIndex(index));
    // Some file systems report a failed write only at close.
    if (close(fd) != 0) written = false;
    if (!written) {
        *problem = Errno(temporary);
        unlink(temporary.c_str());
        return false;
    }
    // Renaming within one folder replaces the old index in one step, so a reader opens either the
    // old file or the new one, never a half-written one.
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        *problem = Errno(path);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}
