// The supervision of a run: one loop over the stop signals, the ends of
// the run's programs and pxhost.exe's standard error, until every program
// has ended.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "launcher_files.h"
#include "options.h"
#include "run_steps.h"
#include "wine_session.h"

namespace {

void CloseFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// Passes pxhost.exe's text on, a line (or a progress bar's \r step) at a
// time, with each of its names of the run's files in the user's terms.
void PassWineText(Run* run, const char* data, size_t size, bool flush) {
    run->errPending.append(data, size);
    size_t start = 0;
    for (;;) {
        size_t end = run->errPending.find_first_of("\r\n", start);
        if (end == std::string::npos) break;
        std::string piece = run->errPending.substr(start, end + 1 - start);
        for (const auto& name : run->plan.shownNames) {
            for (size_t at = piece.find(name.first); at != std::string::npos;
                 at = piece.find(name.first, at + name.second.size()))
                piece.replace(at, name.first.size(), name.second);
        }
        ssize_t ignored = write(2, piece.data(), piece.size());
        (void)ignored;
        start = end + 1;
    }
    run->errPending.erase(0, start);
    if (flush && !run->errPending.empty()) {
        ssize_t ignored = write(2, run->errPending.data(), run->errPending.size());
        (void)ignored;
        run->errPending.clear();
    }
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
    case ROLE_PXHOST: {
        CloseFd(&run->outFifoFd);  // the encoder now sees the end of the movie
        for (RunChild& c : run->children.list)
            if (c.role == ROLE_DECODER) KillChild(&c, SIGKILL);
        bool keepEncoding = child->code == 0 || (run->stops == 1 && run->command.keepPartial);
        if (!keepEncoding) KillChild(FindChild(&run->children, ROLE_ENCODER), SIGKILL);
        break;
    }
    }
}

void StopSignal(Run* run, int s) {
    ++run->stops;
    if (run->stops == 1) {
        run->firstStop = s;
        Line(std::string(SignalName(s)) + ": stopping (a second signal stops at once)");
        run->stopHeld = true;  // passed on by PassWhatWaited
        return;
    }
    KillAll(&run->children, SIGKILL);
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
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {run->wineErrFd, POLLIN, 0}};
        if (poll(fds, run->wineErrFd >= 0 ? 2 : 1, waiting ? 20 : -1) < 0) {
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
