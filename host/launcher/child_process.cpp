#include "child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <atomic>
#include <poll.h>
#include <sys/signalfd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool PlaceStream(int fd, int target) {
    if (fd == CHILD_INHERIT) return true;
    int source = fd == CHILD_DEV_NULL ? open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY) : fd;
    return source >= 0 && (source == target || dup2(source, target) == target);
}

// A child that cannot be set up as asked does not run: in the launcher's
// session or with its streams it would hold what it must not.
[[noreturn]] void CannotSetUp(const ChildSpec& spec, const char* what) {
    dprintf(2, "pxhost: cannot start %s: %s: %s\n", spec.argv[0].c_str(), what, strerror(errno));
    _exit(127);
}

[[noreturn]] void BecomeChild(const ChildSpec& spec) {
    if (spec.newSession) {
        if (setsid() < 0) CannotSetUp(spec, "a session of its own");
    } else {
        if (spec.ownGroup && setpgid(0, 0) != 0) CannotSetUp(spec, "a process group of its own");
        // A run's programs end with the launcher, even when it is killed.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) CannotSetUp(spec, "its end with the launcher's");
    }
    if (!PlaceStream(spec.stdinFd, 0) || !PlaceStream(spec.stdoutFd, 1) || !PlaceStream(spec.stderrFd, 2))
        CannotSetUp(spec, "its standard streams");
    for (const std::string& e : spec.environment) {
        char* entry = strdup(e.c_str());
        if (!entry || putenv(entry) != 0) CannotSetUp(spec, "its environment");
    }
    const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE};
    for (int s : kSignals) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0) CannotSetUp(spec, "its signals");
    std::vector<char*> args;
    for (const std::string& a : spec.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    dprintf(2, "pxhost: cannot run %s: %s\n", args[0], strerror(errno));
    _exit(127);
}

std::atomic<int> g_stopWatch{-1};
std::atomic<int> g_stopSeen{0};

// Waits up to `milliseconds` for `fd` or a stop; true when a stop came.
bool StopWithin(int fd, int milliseconds) {
    if (g_stopSeen && g_stopWatch >= 0) return true;  // seen, and still watched: nothing waits any more
    pollfd fds[2] = {{g_stopWatch, POLLIN, 0}, {fd, POLLIN, 0}};
    int count = (g_stopWatch >= 0 ? 1 : 0) + (fd >= 0 ? 1 : 0);
    pollfd* first = g_stopWatch >= 0 ? &fds[0] : &fds[1];
    if (count == 0) return false;
    if (poll(first, static_cast<nfds_t>(count), milliseconds) <= 0) return false;
    return StopSeen() != 0;
}

}  // namespace

void WatchForStops(int signalFd) { g_stopWatch = signalFd; }

bool StopBefore(int fd, int milliseconds) { return StopWithin(fd, milliseconds); }

int StopSeen() {
    if (g_stopSeen || g_stopWatch < 0) return g_stopSeen;
    signalfd_siginfo info;
    if (read(g_stopWatch, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        g_stopSeen = static_cast<int>(info.ssi_signo);
    return g_stopSeen;
}

pid_t StartChild(const ChildSpec& spec, std::string* problem) {
    pid_t pid = fork();
    if (pid < 0) {
        *problem = std::string("cannot start ") + spec.argv[0] + ": " + strerror(errno);
        return 0;
    }
    if (pid == 0) BecomeChild(spec);
    // Also here, so that a signal sent before the child ran setpgid finds
    // the group already made.
    if (spec.ownGroup && !spec.newSession) setpgid(pid, pid);
    return pid;
}

bool RunCaptured(const ChildSpec& spec, std::string* output, int* status, std::string* problem) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *problem = std::string("cannot make a pipe: ") + strerror(errno);
        return false;
    }
    ChildSpec captured = spec;
    captured.stdoutFd = fds[1];
    pid_t pid = StartChild(captured, problem);
    close(fds[1]);
    if (pid == 0) {
        close(fds[0]);
        return false;
    }
    output->clear();
    char buffer[65536];
    for (;;) {
        if (StopWithin(fds[0], -1)) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            close(fds[0]);
            while (waitpid(pid, status, 0) < 0 && errno == EINTR) {}
            *problem = "stopped";
            return false;
        }
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) output->append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    close(fds[0]);
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {}
    return true;
}

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

int WaitChild(pid_t pid) {
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, g_stopWatch >= 0 ? WNOHANG : 0);
        if (r == pid) return ExitCodeOf(status);
        if (r < 0 && errno != EINTR) return 1;
        if (r == 0 && StopWithin(-1, 20)) {
            // A program that leads a group of its own (a script, and what
            // it started) ends with its group.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            return ExitCodeOf(status);
        }
    }
}
