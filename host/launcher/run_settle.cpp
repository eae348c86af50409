// The end of a run: what becomes of the output, the one line that says
// so, and the exit code.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

#include "launcher_files.h"
#include "frame_channel.h"
#include "options.h"
#include "output_check.h"
#include "run_records.h"
#include "run_steps.h"

namespace {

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

std::string FramesText(int64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

int64_t PictureFiles(const std::string& folder) {
    int64_t n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// Reads the encoder's file back against what pxhost.exe handed over.
// *facts: what it holds; false with one line when it is not that.
bool CheckEncoded(Run* run, int64_t frames, OutputFacts* facts, std::string* problem) {
    const PlannedOutput& out = run->plan.output;
    if (!out.partialFolder.empty()) {
        facts->frames = PictureFiles(out.partialFolder);
        facts->width = run->handedWidth;
        facts->height = run->handedHeight;
        if (facts->frames == frames) return true;
        *problem = "it holds " + std::to_string(facts->frames) + " of the " + std::to_string(frames) + " pictures";
        return false;
    }
    if (!ReadOutputFacts(out.partialPath, facts, problem)) return false;
    const RunPlan& plan = run->plan;
    OutputPromise promise;
    promise.frames = frames;
    promise.frameSeconds = static_cast<double>(plan.outputRateDen) / static_cast<double>(plan.outputRateNum);
    promise.seconds = static_cast<double>(frames) * promise.frameSeconds;
    if (!plan.outputTimes.empty() && frames == static_cast<int64_t>(plan.outputTimes.size())) {
        // The input frames' own times: to the last one, and a frame's time
        // more (a muxer gives the last frame the one before it).
        double tb = static_cast<double>(plan.outputTimeBaseNum) / static_cast<double>(plan.outputTimeBaseDen);
        const std::vector<int64_t>& t = plan.outputTimes;
        int64_t step = t.size() > 1 ? t.back() - t[t.size() - 2] : plan.outputEndTime - t.back();
        promise.seconds = static_cast<double>(t.back() + step) * tb;
        promise.frameSeconds = std::max(static_cast<double>(step) * tb, promise.seconds / static_cast<double>(frames));
    }
    promise.sound = plan.sound.carry;
    return KeepsPromise(*facts, promise, problem, &run->soundNote);
}

// "wrote out.mp4: 60 frames of 854x480 (padded from 853x480)".
std::string WroteText(Run* run, const OutputFacts& facts, int64_t frames) {
    std::string text = run->plan.output.path + ": " + FramesText(frames);
    if (facts.width > 0) text += " of " + std::to_string(facts.width) + "x" + std::to_string(facts.height);
    if (facts.width > 0 && run->handedWidth > 0 &&
        (facts.width != run->handedWidth || facts.height != run->handedHeight))
        text += " (padded from " + std::to_string(run->handedWidth) + "x" + std::to_string(run->handedHeight) + ")";
    return text;
}

// One line about a failed ffmpeg program: the first of its messages and
// where the rest are kept.
void SayProgramFailed(const RunChild& child, const std::string& what) {
    std::string first = FirstLogLine(child.log, 160);
    std::string kept = KeepLog(child.log, child.role == ROLE_ENCODER ? "encode" : "decode" + std::to_string(child.input + 1));
    std::string line = what;
    if (!first.empty()) line += " (" + first + ")";
    if (!kept.empty()) line += "; its messages are in " + kept;
    Line(line);
}

bool DiskWasFull(const RunChild& child) {
    std::string log = ReadSmallFile(child.log);
    return log.find("No space left on device") != std::string::npos || log.find("File too large") != std::string::npos;
}

// ffmpeg ends with 0 after an error it met writing the file's end (its
// index, the last packets): its log says so.
bool WriteFailed(const RunChild& child) {
    std::string log = ReadSmallFile(child.log);
    for (const char* sign : {"Error writing trailer", "No space left on device", "File too large", "Input/output error"})
        if (log.find(sign) != std::string::npos) return true;
    return false;
}

// The output that pxhost.exe writes itself: whether it took its name in
// this run (a stop may come after it did).
bool PxhostCommitted(Run* run) {
    const PlannedOutput& out = run->plan.output;
    if (out.pxhostPartial.empty() || Exists(out.pxhostPartial)) return false;
    unsigned long long now = IdentityOf(out.path);
    return now != 0 && (!run->outputExistedBefore || now != run->outputIdentityBefore);
}

int SettleStopped(Run* run, int pxhostCode, RunChild* encoder) {
    const LaunchCommand& c = run->command;
    const PlannedOutput& out = run->plan.output;
    std::string signal = SignalName(run->firstStop);
    std::string problem;
    // The movie was complete before the stop took effect: it is the run's
    // result, and is said as such.
    if (pxhostCode == 0 && !out.encoded && PxhostCommitted(run)) {
        Line("note: " + signal + " came after the run was complete");
        std::string wrote = run->pxhostWrote;
        for (const auto& name : run->plan.shownNames) {
            size_t at = wrote.find(name.first);
            if (at != std::string::npos) wrote.replace(at, name.first.size(), name.second);
        }
        if (!wrote.empty() && wrote.back() == '\n') wrote.pop_back();
        if (wrote.compare(0, 8, "pxhost: ") == 0) wrote.erase(0, 8);
        Line(wrote.empty() ? "wrote " + out.path : wrote);
        return EXIT_DONE;
    }
    if (c.keepPartial && out.encoded && encoder && run->stops == 1) {
        int64_t handed = run->framesHandedOver >= 0 ? run->framesHandedOver : run->framesKeptByPxhost;
        OutputFacts facts;
        // Whatever the encoder took before it was stopped is a movie of its
        // own; it is kept when it reads back whole.
        bool readable = !out.partialPath.empty() ? ReadOutputFacts(out.partialPath, &facts, &problem)
                                                 : (facts.frames = PictureFiles(out.partialFolder)) >= 0;
        if (readable && facts.frames > 0 && (handed < 0 || facts.frames <= handed) && CommitOutput(run, &problem)) {
            Line(signal + ": stopped");
            Line("kept the " + FramesText(facts.frames) + " made so far in " + out.path);
            return EXIT_CANCELLED;
        }
        RemovePartials(run);
        Line(signal + ": stopped; nothing was made yet, nothing was written");
        return EXIT_CANCELLED;
    }
    RemovePartials(run);
    if (!c.keepPartial || run->stops > 1) Remove(out.pxhostPartial);
    if (c.keepPartial && !out.encoded && run->stops == 1 && Exists(out.path) && PxhostCommitted(run)) {
        Line(signal + ": stopped");
        Line("kept the frames made so far in " + out.path);
        return EXIT_CANCELLED;
    }
    Line(signal + (run->stops > 1 ? ": stopped at once" : ": stopped") + "; nothing was written");
    return EXIT_CANCELLED;
}

void SayHeldLines(Run* run) {
    for (const std::string& line : run->heldLines) {
        ssize_t ignored = write(2, line.data(), line.size());
        (void)ignored;
    }
    run->heldLines.clear();
}

// The temporary folder's disk is full (a pipe's frames that filled it).
bool TemporaryDiskFull(const Run* run) {
    bool spooled = run->plan.readsUserStdin;
    uint64_t frame = 0;
    for (size_t i = 0; i < run->plan.inputs.size(); ++i) {
        const PlannedInput& in = run->plan.inputs[i];
        spooled = spooled || in.route == INPUT_SPOOLED;
        int32_t w = static_cast<int32_t>(in.width), h = static_cast<int32_t>(in.height);
        if (w == 0 && !run->command.inputs[i].size.empty()) ParseSize(run->command.inputs[i].size, &w, &h);
        frame = std::max<uint64_t>(frame, static_cast<uint64_t>(w) * 3u * static_cast<uint64_t>(h));
    }
    struct statvfs fs;
    if (!spooled || statvfs(run->place.runDir.c_str(), &fs) != 0) return false;
    // The frames are kept in pieces of 1 MB: what failed left less than
    // a piece or a frame.
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < 2 * std::max<uint64_t>(frame, 1u << 20);
}

int SettleRunOf(Run* run);

}  // namespace

int SettleRun(Run* run) {
    int code = SettleRunOf(run);
    SayHeldLines(run);
    return code;
}

namespace {

int SettleRunOf(Run* run) {
    const LaunchCommand& c = run->command;
    const PlannedOutput& out = run->plan.output;
    RunChild* pxhost = FindChild(&run->children, ROLE_PXHOST);
    RunChild* encoder = FindChild(&run->children, ROLE_ENCODER);
    int pxhostCode = pxhost ? pxhost->code : EXIT_INTERNAL_ERROR;
    std::string problem;

    if (run->stops > 0) return SettleStopped(run, pxhostCode, encoder);

    // A decoder that failed explains a failure of pxhost.exe, which then
    // only says that the frames stopped coming: the decoder's line is the
    // one line. A temporary disk that filled up is the output's trouble.
    bool decoderFailed = false;
    for (const RunChild& d : run->children.list) {
        if (d.role != ROLE_DECODER || d.code == 0 || d.killed || pxhostCode == 0) continue;
        if (!decoderFailed) run->heldLines.clear();
        decoderFailed = true;
        SayProgramFailed(d, "ffmpeg could not decode " + c.inputs[d.input].path);
    }
    bool spoolFull = false, spoolTooSmall = false;
    for (const std::string& line : run->heldLines) {
        spoolFull = spoolFull || line.find("the disk of the temporary folder") != std::string::npos;
        spoolTooSmall = spoolTooSmall || line.find(" of temporary space in ") != std::string::npos;
    }
    if (!decoderFailed && pxhostCode == EXIT_INPUT && spoolTooSmall) {
        // Space another program took after the command's own check: as
        // that check, the output's trouble; pxhost.exe's line says it.
        RemovePartials(run);
        return EXIT_OUTPUT;
    }
    if (!decoderFailed && pxhostCode == EXIT_INPUT && (spoolFull || TemporaryDiskFull(run))) {
        run->heldLines.clear();
        Line("the disk of the temporary folder " + run->place.tempRoot +
             " is full: the decoded frames filled it during the run; nothing was written (choose another folder "
             "with --temp-dir or TMPDIR)");
        RemovePartials(run);
        return EXIT_OUTPUT;
    }
    if (out.encoded && encoder) {
        bool encoderFirst = pxhost && pxhost->killed && !encoder->killed;
        // What pxhost.exe and its plug-in said of frames the encoder did
        // not take follows from the encoder's end: its line is the one.
        if ((encoder->code != 0 && !encoder->killed) || encoderFirst) run->heldLines.clear();
        if (encoder->code != 0 && !encoder->killed) {
            SayProgramFailed(*encoder, "ffmpeg could not write " + out.path +
                                           (DiskWasFull(*encoder) ? ": the disk is full" : ""));
            RemovePartials(run);
            return EXIT_OUTPUT;
        }
        if (encoderFirst) {
            // It ended well but before it had every frame (its options may
            // say so, or a part of the input it reads itself ended it).
            SayProgramFailed(*encoder, "ffmpeg stopped taking frames before the movie was complete" +
                                           std::string(c.encoderOptions.empty() ? "" : " (see --encoder-options)"));
            RemovePartials(run);
            return EXIT_OUTPUT;
        }
    }
    if (pxhostCode >= 128) {
        // Ended by a signal nobody in the run sent.
        Line("pxhost.exe ended by signal " + std::to_string(pxhostCode - 128) + "; nothing was written");
        RemovePartials(run);
        return EXIT_INTERNAL_ERROR;
    }
    if (pxhostCode != 0) {
        if (c.keepPartial && out.encoded && encoder && encoder->code == 0) {
            int64_t kept = run->framesKeptByPxhost >= 0 ? run->framesKeptByPxhost : run->framesHandedOver;
            OutputFacts facts;
            if (kept > 0 && CheckEncoded(run, kept, &facts, &problem) && CommitOutput(run, &problem))
                Line("kept the " + FramesText(kept) + " written so far in " + out.path);
            else
                RemovePartials(run);
        } else {
            RemovePartials(run);
        }
        return pxhostCode;
    }
    if (!out.encoded) return EXIT_DONE;  // pxhost.exe said what it wrote
    OutputFacts facts;
    if (!run->fed.complete) {
        Line("pxhost.exe did not end the movie it handed to ffmpeg (" +
             (run->fed.problem.empty() ? std::string("no word why") : run->fed.problem) + "); " + out.path +
             " is not kept");
        RemovePartials(run);
        return EXIT_INTERNAL_ERROR;
    }
    if (encoder && WriteFailed(*encoder)) {
        SayProgramFailed(*encoder, "ffmpeg could not write " + out.path + (DiskWasFull(*encoder) ? ": the disk is full" : ""));
        RemovePartials(run);
        return EXIT_OUTPUT;
    }
    if (!CheckEncoded(run, run->framesHandedOver, &facts, &problem)) {
        if (encoder) SayProgramFailed(*encoder, "ffmpeg did not write " + out.path + " whole: " + problem);
        RemovePartials(run);
        return EXIT_OUTPUT;
    }
    if (!CommitOutput(run, &problem)) {
        Line(problem);
        RemovePartials(run);
        return EXIT_OUTPUT;
    }
    Line("wrote " + WroteText(run, facts, run->framesHandedOver) + (run->soundNote.empty() ? "" : "; " + run->soundNote));
    return EXIT_DONE;
}

}  // namespace

unsigned long long IdentityOf(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return 0;
    return (static_cast<unsigned long long>(st.st_dev) << 40) ^ static_cast<unsigned long long>(st.st_ino) ^
           (static_cast<unsigned long long>(st.st_mtim.tv_nsec) << 20) ^ static_cast<unsigned long long>(st.st_mtim.tv_sec);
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
    CloseChannels(run);
    FinishFeed(run);
    for (PipeRelay*& relay : run->relays) {
        FinishPipeRelay(relay, nullptr);
        relay = nullptr;
    }
    for (FrameServer*& server : run->servers) {
        CloseFrameServer(server);
        server = nullptr;
    }
    for (int& fd : run->stdinPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    Remove(run->place.runDir);
    if (!run->place.channelDir.empty()) RemoveChannelFolder(run->place.channelDir);
}
