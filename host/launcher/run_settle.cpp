// The end of a run: what becomes of the output, and the exit code.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "launcher_files.h"
#include "options.h"
#include "run_steps.h"

namespace {

// ffmpeg's own lines, each as one of ours.
void ShowLog(const std::string& what, const std::string& path) {
    std::string text = ReadSmallFile(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) Line(what + ": " + text.substr(start, end - start));
        start = end + 1;
    }
}

// Nothing of a run stays behind without a line that says so.
void Remove(const std::string& path) {
    if (!path.empty() && !RemoveTree(path)) Line("cannot remove " + path + ": " + strerror(errno));
}

void RemovePartials(Run* run) {
    Remove(run->plan.output.partialPath);
    Remove(run->plan.output.partialFolder);
}

// Moves the finished output under its own name.
bool CommitOutput(Run* run, std::string* problem) {
    const PlannedOutput& out = run->plan.output;
    if (!out.partialFolder.empty()) {
        // Picture files of a pattern: each into the output's folder.
        std::string target = FolderOf(out.path);
        if (DIR* d = opendir(out.partialFolder.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n == "." || n == "..") continue;
                if (rename((out.partialFolder + "/" + n).c_str(), (target + "/" + n).c_str()) != 0) {
                    *problem = "cannot move " + n + " into " + target + ": " + strerror(errno);
                    closedir(d);
                    return false;
                }
            }
            closedir(d);
        }
        Remove(out.partialFolder);
        run->kept = true;
        return true;
    }
    if (rename(out.partialPath.c_str(), out.path.c_str()) != 0) {
        *problem = "cannot rename " + out.partialPath + " to " + out.path + ": " + strerror(errno);
        return false;
    }
    run->kept = true;
    return true;
}

}  // namespace

int SettleRun(Run* run) {
    const LaunchCommand& c = run->command;
    const PlannedOutput& out = run->plan.output;
    RunChild* pxhost = FindChild(&run->children, ROLE_PXHOST);
    RunChild* encoder = FindChild(&run->children, ROLE_ENCODER);
    int pxhostCode = pxhost ? pxhost->code : EXIT_INTERNAL_ERROR;
    bool encoderFailed = encoder && encoder->code != 0;
    std::string problem;

    if (run->stops > 0) {
        std::string how = run->stops > 1 ? "stopped at once" : "stopped";
        bool kept = false;
        if (c.keepPartial && out.encoded && !encoderFailed && run->stops == 1) kept = CommitOutput(run, &problem);
        if (!kept) RemovePartials(run);
        // pxhost.exe ended at once leaves its partial output behind.
        if (!c.keepPartial && run->stops > 1) Remove(out.pxhostPartial);
        Line(std::string(SignalName(run->firstStop)) + ": " + how + "; " +
             (kept ? "the frames made so far are in " + out.path
                   : c.keepPartial && !out.encoded ? std::string("what pxhost.exe kept stays")
                                                   : std::string("nothing was written")));
        return EXIT_CANCELLED;
    }
    for (const RunChild& d : run->children.list) {
        if (d.role == ROLE_DECODER && d.code != 0 && !d.killed && pxhostCode != 0) ShowLog(d.what, d.log);
    }
    if (encoderFailed && !encoder->killed) {
        ShowLog(encoder->what, encoder->log);
        bool full = ReadSmallFile(encoder->log).find("No space left on device") != std::string::npos;
        Line("ffmpeg could not write " + out.path +
             (full ? ": the disk is full" : " (exit code " + std::to_string(encoder->code) + ")"));
        RemovePartials(run);
        return pxhostCode != 0 && !(pxhost && pxhost->killed) ? pxhostCode : EXIT_OUTPUT;
    }
    if (pxhostCode != 0) {
        if (c.keepPartial && out.encoded && encoder && encoder->code == 0) CommitOutput(run, &problem);
        else RemovePartials(run);
        return pxhostCode;
    }
    if (out.encoded && !CommitOutput(run, &problem)) {
        Line(problem);
        RemovePartials(run);
        return EXIT_OUTPUT;
    }
    return 0;
}

void CleanUpRun(Run* run) {
    for (int& fd : run->inputFifoFds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    // A run that failed before its supervision leaves no program behind.
    KillAll(&run->children, SIGKILL);
    WaitAll(&run->children);
    if (!run->kept) RemovePartials(run);
    if (run->outFifoFd >= 0) close(run->outFifoFd);
    run->outFifoFd = -1;
    for (int& fd : run->stdinPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    Remove(run->place.runDir);
}
