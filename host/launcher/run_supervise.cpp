// The supervision of a run: one loop over the stop signals, the ends of
// the run's programs and pxhost.exe's standard error, until every program
// has ended.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include "launcher_files.h"
#include "options.h"
#include "run_steps.h"
#include "wine_session.h"

namespace {

// How long pxhost.exe may take to answer a stop before it is ended by
// force. Before it can answer (it has not reached its own code, and has
// written nothing) a moment is enough; once it has the stop, it removes
// what it wrote, which takes no longer than a few frames.
const long long kStopUnansweredMs = 1000;
const long long kStopAnsweredMs = 3000;

void CloseFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

long long NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A moment the supervision waits for (0: none): true once it has come
// (and it is cleared); else the poll's timeout is shortened to it.
bool Due(long long* at, int* timeout) {
    if (!*at) return false;
    long long left = *at - NowMs();
    if (left <= 0) {
        *at = 0;
        return true;
    }
    *timeout = *timeout < 0 || left < *timeout ? static_cast<int>(left) : *timeout;
    return false;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// pxhost.exe's own lines that are the command's to say: what it wrote into
// the encoder's pipe is said by the command once the encoder's file is
// read back; after a stop, the plug-in's texts about frames it never got
// and pxhost.exe's account of the stop are consequences of the stop, which
// the command tells in one line of its own. False: not passed on.
bool PassOn(Run* run, const std::string& piece) {
    const PlannedOutput& out = run->plan.output;
    std::string target = WinePathOf(out.encoded ? out.channel : out.path, run->place.cwd);
    const std::string kept = "pxhost: kept the ";
    bool keptLine = StartsWith(piece, kept) && piece.find(target) != std::string::npos;
    if (keptLine) run->framesKeptByPxhost = atoll(piece.c_str() + kept.size());
    if (!out.encoded && StartsWith(piece, "pxhost: wrote " + target + ": ")) run->pxhostWrote = piece;
    if (out.encoded && StartsWith(piece, "pxhost: wrote " + target + ": ")) {
        long long frames = 0;
        int width = 0, height = 0;
        if (sscanf(piece.c_str() + 14 + target.size() + 2, "%lld frame%*[s ] of %dx%d", &frames, &width, &height) == 3) {
            run->handedWidth = width;
            run->handedHeight = height;
        }
        return false;
    }
    if (run->stops > 0) return false;
    // Progress for a log: the first line, then one a second, and the last.
    const std::string progress = "pxhost: progress ";
    if (run->plan.progressForALog && StartsWith(piece, progress)) {
        long long now = NowMs();
        bool last = StartsWith(piece, progress + "100%");
        if (!last && run->lastProgressMs >= 0 && now - run->lastProgressMs < 1000) return false;
        run->lastProgressMs = now;
        return true;
    }
    if (!out.encoded) return true;
    // What pxhost.exe says of the encoder's pipe (kept, or ended short) is
    // the command's to say of the encoder's file.
    return !keptLine && piece.find(target) == std::string::npos;
}

// Passes pxhost.exe's text on, a line (or a progress bar's \r step) at a
// time, with each of its names of the run's files in the user's terms.
void PassWineText(Run* run, const char* data, size_t size, bool flush) {
    run->errPending.append(data, size);
    if (flush && !run->errPending.empty() && run->errPending.back() != '\n') run->errPending += '\n';
    size_t start = 0;
    for (;;) {
        size_t end = run->errPending.find_first_of("\r\n", start);
        if (end == std::string::npos) break;
        std::string piece = run->errPending.substr(start, end + 1 - start);
        start = end + 1;
        if (!PassOn(run, piece)) continue;
        for (const auto& name : run->plan.shownNames) {
            for (size_t at = piece.find(name.first); at != std::string::npos;
                 at = piece.find(name.first, at + name.second.size()))
                piece.replace(at, name.first.size(), name.second);
        }
        // pxhost.exe's own lines wait for the run's end: what ended the run
        // may be said better in one line of the command's (run_settle.cpp).
        bool progress = StartsWith(piece, "pxhost: progress ") || piece.back() == '\r';
        if (run->holdLines && !progress) {
            run->heldLines.push_back(piece);
            continue;
        }
        ssize_t ignored = write(2, piece.data(), piece.size());
        (void)ignored;
    }
    run->errPending.erase(0, start);
}

void ReadWineText(Run* run) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(run->wineErrFd, buffer, sizeof buffer);
        if (n > 0) {
            PassWineText(run, buffer, static_cast<size_t>(n), false);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) {
            PassWineText(run, "", 0, true);
            CloseFd(&run->wineErrFd);
        }
        return;
    }
}

// What waits for pxhost.exe to reach a point of its run: a stop is passed
// on once pxhost.exe answers Ctrl-C (before, Wine would end it with exit
// code 0 and no word), and a finished decoder's FIFO is closed once
// pxhost.exe has opened it (closed before, the frames in it would be lost).
// True while something still waits.
bool PassWhatWaited(Run* run) {
    RunChild* pxhost = FindChild(&run->children, ROLE_PXHOST);
    bool ended = !pxhost || !IsRunning(*pxhost);
    if (run->stopHeld && (ended || Exists(run->plan.stopReadyFile))) {
        run->stopHeld = false;
        KillChild(pxhost, SIGINT);
        // What it keeps after a stop it is left to finish.
        if (run->stops == 1) run->killPxhostAt = run->command.keepPartial ? 0 : NowMs() + kStopAnsweredMs;
    }
    bool opened = ended || Exists(run->plan.inputsOpenFile);
    bool waiting = run->stopHeld;
    for (size_t i = 0; i < run->closeWhenOpened.size(); ++i) {
        if (run->closeWhenOpened[i] && opened) {
            run->closeWhenOpened[i] = false;
            CloseFd(&run->inputFifoFds[i]);  // pxhost.exe now sees where the frames end
        }
        waiting = waiting || run->closeWhenOpened[i];
    }
    return waiting;
}

// The encoder once pxhost.exe has gone: it finishes the frames it has
// when the movie is complete or the user keeps what was made; otherwise it
// is ended now.
void SettleEncoder(Run* run, bool pxhostCompleted) {
    RunChild* encoder = FindChild(&run->children, ROLE_ENCODER);
    bool keep = run->command.keepPartial && run->stops <= 1;
    if (run->stops == 0 && (pxhostCompleted || keep)) return;
    if (keep) {
        // The frames made so far are kept: the encoder has seen the end of
        // them and finishes its file; if that takes long, it is asked to
        // stop, and ffmpeg then ends what it has as a whole movie.
        if (!run->stopEncoderAt) run->stopEncoderAt = NowMs() + (run->feed ? 0 : 3000);
        return;
    }
    KillChild(encoder, SIGKILL);
}

// What the end of one program means for the others.
void ChildEnded(Run* run, RunChild* child) {
    switch (child->role) {
    case ROLE_DECODER:
        if (run->inputFifoFds[child->input] >= 0) run->closeWhenOpened[child->input] = true;
        break;
    case ROLE_ENCODER:
        // An encoder gone before pxhost.exe ends leaves it writing into a
        // pipe nobody reads.
        KillChild(FindChild(&run->children, ROLE_PXHOST), SIGKILL);
        break;
    case ROLE_PXHOST:
        CloseChannels(run);
        FinishFeed(run);  // the encoder now sees the end of the movie
        for (RunChild& c : run->children.list)
            if (c.role == ROLE_DECODER) KillChild(&c, SIGKILL);
        SettleEncoder(run, child->code == 0);
        break;
    }
}

// A stop reaches every part of the run at once: pxhost.exe as Ctrl-C (held
// until it can answer it), or, once pxhost.exe has gone, the encoder; a
// pxhost.exe that does not end in time is ended by force. A second stop
// ends pxhost.exe by its own second Ctrl-C, which removes its partial
// output, and by force if that takes more than a moment.
void StopSignal(Run* run, int s) {
    ++run->stops;
    RunChild* pxhost = FindChild(&run->children, ROLE_PXHOST);
    if (run->stops == 1) {
        run->firstStop = s;
        // On a terminal, until the run's one line about the stop replaces it.
        if (run->place.stderrIsTerminal) dprintf(2, "\rpxhost: %s: stopping (a second signal stops at once)", SignalName(s));
        if (pxhost && IsRunning(*pxhost)) {
            run->stopHeld = true;  // passed on by PassWhatWaited
            run->killPxhostAt = NowMs() + kStopUnansweredMs;
        } else {
            SettleEncoder(run, false);
        }
        return;
    }
    for (RunChild& c : run->children.list)
        if (c.role != ROLE_PXHOST) KillChild(&c, SIGKILL);
    if (pxhost && IsRunning(*pxhost) && !run->stopHeld) {
        KillChild(pxhost, SIGINT);
        long long soon = NowMs() + 2500;
        if (!run->killPxhostAt || run->killPxhostAt > soon) run->killPxhostAt = soon;
    } else {
        KillChild(pxhost, SIGKILL);
    }
}

// Without the signalfd, or when poll fails, no stop and no child's end can
// be read: the run cannot be supervised, so it does not go on.
void GiveUpSupervision(Run* run, int* signalFd) {
    Line(std::string("cannot wait for the run's programs: ") + strerror(errno));
    KillAll(&run->children, SIGKILL);
    WaitAll(&run->children);
    CloseFd(&run->wineErrFd);
    CloseFd(signalFd);
}

}  // namespace

void CloseChannels(Run* run) {
    for (size_t i = 0; i < run->channels.size(); ++i) {
        if (!run->channels[i]) continue;
        // In this order: the channel calls the server no more, the server
        // writes into the channel's memory no more (it may be decoding
        // ahead), and then the memory goes.
        StopInputChannel(run->channels[i]);
        CloseFrameServer(run->servers[i]);
        run->servers[i] = nullptr;
        InputChannelOutcome outcome;
        CloseInputChannel(run->channels[i], &outcome);
        run->channels[i] = nullptr;
        if (!outcome.problem.empty()) Line(run->command.inputs[i].path + ": " + outcome.problem);
        // For benchmarks: how soon the plug-in had its first frame.
        if (getenv("PXHOST_TIMINGS") && outcome.firstFrameMs > 0)
            dprintf(2, "pxhost: timing: %s: first frame handed over %.3f s after the command started (at %.3f)\n",
                    run->command.inputs[i].path.c_str(), (outcome.firstFrameMs - run->startedMs) / 1000.0,
                    outcome.firstFrameMs / 1000.0);
    }
}

void FinishFeed(Run* run) {
    if (run->feed) {
        FinishEncoderFeed(run->feed, &run->fed);
        run->feed = nullptr;
        run->feedFinished = true;
        run->framesHandedOver = run->fed.framesFed;
    }
    CloseFd(&run->streamFd);
}

void SuperviseRun(Run* run, const sigset_t* signals) {
    int signalFd = signalfd(-1, signals, SFD_CLOEXEC);
    if (signalFd < 0) {
        GiveUpSupervision(run, &signalFd);
        return;
    }
    std::vector<size_t> ended;
    for (;;) {
        bool waiting = PassWhatWaited(run);
        if (!AnyRunning(run->children)) {
            // Whatever pxhost.exe wrote last; a program that kept its
            // standard error open does not hold the run.
            if (run->wineErrFd >= 0) ReadWineText(run);
            PassWineText(run, "", 0, true);
            CloseFd(&run->wineErrFd);
            CloseFd(&signalFd);
            return;
        }
        int timeout = waiting ? 20 : -1;
        if (Due(&run->stopEncoderAt, &timeout)) {
            KillChild(FindChild(&run->children, ROLE_ENCODER), SIGINT);
            continue;
        }
        if (Due(&run->killPxhostAt, &timeout)) {
            KillChild(FindChild(&run->children, ROLE_PXHOST), SIGKILL);
            continue;
        }
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {run->wineErrFd, POLLIN, 0}};
        if (poll(fds, run->wineErrFd >= 0 ? 2 : 1, timeout) < 0) {
            if (errno == EINTR) continue;
            GiveUpSupervision(run, &signalFd);
            return;
        }
        if (run->wineErrFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadWineText(run);
        if (!(fds[0].revents & POLLIN)) continue;
        signalfd_siginfo info;
        if (read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        int s = static_cast<int>(info.ssi_signo);
        if (s != SIGCHLD) {
            StopSignal(run, s);
            continue;
        }
        ReapChildren(&run->children, &ended);
        for (size_t i : ended) ChildEnded(run, &run->children.list[i]);
    }
}

int RunPxhostDirectly(Run* run, const sigset_t* signals, const std::vector<std::string>& words) {
    ChildSpec spec;
    spec.argv = {"wine", run->pxhostExe};
    spec.argv.insert(spec.argv.end(), words.begin(), words.end());
    spec.environment = WineEnvironment(run->prefix);
    spec.stdinFd = CHILD_INHERIT;
    std::string problem;
    RunChild pxhost;
    pxhost.what = "pxhost.exe";
    if (!StartRunChild(&run->children, pxhost, spec, &problem)) {
        Line(problem);
        return EXIT_INTERNAL_ERROR;
    }
    SuperviseRun(run, signals);
    return run->children.list[0].code;
}
