/*
 * Keeps the logs of failed programs and clears up after runs that died without doing so. A run
 * writes its process number, start time and partial outputs into its own folder. A later sweep of
 * the temporary root reads such records back, decides from the first two values whether the run
 * still lives, and deletes what a dead one left. The writer and the sweep share the record's name
 * and line format, so both must change together. Logs go to a lasting folder outside the run's
 * own, because CleanUpRun deletes that one.
 */
#include "run_records.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "launcher_files.h"

namespace {

const int kLogsKept = 20;
const char kRecordName[] = "run";
// The sweep leaves a recorded partial alone unless its path contains this text or lies under the
// /dev/shm prefix tested there.
const char kPartialMark[] = ".pxhost-partial";

// Makes each missing parent in turn, as mkdir makes one level only: "/a/b" gives "/a", then
// "/a/b". Starting at 1 skips the root's slash.
bool MakeFolders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// When the process started, in clock ticks since boot: a number that is
// now another program's is not the run's.
long long StartTicks(pid_t pid) {
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return -1;
    char buffer[1024];
    size_t n = fread(buffer, 1, sizeof buffer - 1, f);
    fclose(f);
    buffer[n] = '\0';
    // Field 22, counted after the command's name in parentheses.
    const char* p = strrchr(buffer, ')');
    if (!p) return -1;
    // The last ')' is sought because the command's name may itself hold spaces and parentheses.
    // Each space after it opens the next field, so the loop stops on the first digit of field 22.
    int field = 2;
    for (++p; *p && field < 22; ++p)
        if (*p == ' ') ++field;
    return atoll(p);
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string LogFolder() {
    const char* state = getenv("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is passed over, or the logs would land wherever the command was
    // started.
    if (state && *state == '/') return std::string(state) + "/pxhost";
    const char* home = getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/state/pxhost";
}

std::string KeepLog(const std::string& log, const std::string& kind) {
    std::string folder = LogFolder();
    if (!MakeFolders(folder)) return "";
    char stamp[32];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // The process number keeps apart two runs that fail in the same second, and the kind two
    // programs of one run.
    std::string kept = folder + "/" + stamp + "-" + std::to_string(getpid()) + "-" + kind + ".log";
    if (rename(log.c_str(), kept.c_str()) != 0) {
        // Another file system: copy.
        std::string text = ReadSmallFile(log);
        FILE* f = fopen(kept.c_str(), "wb");
        if (!f) return "";
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    // The newest few stay: the names sort by time.
    std::vector<std::string> logs;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (EndsWith(n, ".log")) logs.push_back(n);
        }
        closedir(d);
    }
    std::sort(logs.begin(), logs.end());
    // Adding to i, not subtracting from size(), avoids unsigned wrap-around with fewer than 20
    // logs. With 23, indexes 0 to 2 go.
    for (size_t i = 0; i + kLogsKept < logs.size(); ++i) unlink((folder + "/" + logs[i]).c_str());
    return kept;
}

std::string FirstLogLine(const std::string& log, size_t most) {
    std::string text = ReadSmallFile(log);
    // Blank lines at the start are skipped, and a lone carriage return ends a line too.
    size_t start = text.find_first_not_of("\r\n");
    if (start == std::string::npos) return "";
    size_t end = text.find_first_of("\r\n", start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.size() > most) line = line.substr(0, most) + "...";
    return line;
}

bool WriteRunRecord(const std::string& runDir, const std::vector<std::string>& partials) {
    // Written aside and renamed, so that a sweep running meanwhile never reads half a record.
    std::string path = runDir + "/" + kRecordName, temp = path + ".new";
    FILE* f = fopen(temp.c_str(), "w");
    if (!f) return false;
    fprintf(f, "%ld %lld\n", static_cast<long>(getpid()), StartTicks(getpid()));
    for (const std::string& p : partials) fprintf(f, "%s\n", p.c_str());
    // Buffered text may reach the disk only here, so a full disk can first show as a failing
    // fclose.
    bool ok = fclose(f) == 0;
    return ok && rename(temp.c_str(), path.c_str()) == 0;
}

void RemoveDeadRunsLeftovers(const std::string& tempRoot, std::vector<std::string>* removed) {
    removed->clear();
    DIR* d = opendir(tempRoot.c_str());
    if (!d) return;
    // Names are gathered first, so nothing is deleted from the folder while it is being read.
    std::vector<std::string> folders;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.compare(0, 7, "pxhost-") == 0) folders.push_back(tempRoot + "/" + n);
    }
    closedir(d);
    for (const std::string& folder : folders) {
        struct stat st;
        // Only our own folders: a run of another user's is not ours to judge.
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
        std::string record = ReadSmallFile(folder + "/" + kRecordName);
        long pid = 0;
        long long ticks = -1;
        // A folder without a readable record stays: its run may be just starting. Zero and
        // negative numbers are refused because kill would take them for process groups.
        if (sscanf(record.c_str(), "%ld %lld", &pid, &ticks) != 2 || pid <= 0) continue;
        // Signal 0 only asks whether the process exists; EPERM means it does, under another user.
        bool alive = kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
        // With "4242 981" recorded, a process 4242 that started at tick 5000 is another program,
        // and the run counts as dead.
        if (alive && StartTicks(static_cast<pid_t>(pid)) == ticks) continue;
        // The record's later lines: the partial outputs it may have left.
        size_t at = record.find('\n');
        // `at` stands on the newline before the next path; a final newline with nothing after it
        // ends the loop.
        while (at != std::string::npos && at + 1 < record.size()) {
            size_t end = record.find('\n', at + 1);
            std::string partial = record.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            at = end;
            bool ours = partial.find(kPartialMark) != std::string::npos || partial.compare(0, 16, "/dev/shm/pxhost-") == 0;
            if (partial.empty() || !ours || !Exists(partial)) continue;
            if (RemoveTree(partial)) removed->push_back(partial);
        }
        // The folder goes after the partials, since it holds the record that names them: a sweep
        // cut short before this can be repeated by the next command.
        if (RemoveTree(folder)) removed->push_back(folder);
    }
}
