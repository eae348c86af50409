// Starting the programs a run is made of (wine, ffmpeg, ffprobe) with the
// standard streams and process group each needs. The caller keeps SIGINT,
// SIGTERM, SIGHUP and SIGCHLD blocked; children start with none blocked.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

enum : int { CHILD_INHERIT = -2, CHILD_DEV_NULL = -1 };

struct ChildSpec {
    std::vector<std::string> argv;
    std::vector<std::string> environment;  // NAME=VALUE, set in the child only
    int stdinFd = CHILD_DEV_NULL;
    int stdoutFd = CHILD_INHERIT;
    int stderrFd = CHILD_INHERIT;
    // Its own process group: a signal to the launcher's group (a terminal's
    // Ctrl-C, timeout's SIGTERM) does not reach it; the launcher decides.
    bool ownGroup = true;
    // Its own session: the Wine server and the prefix's services outlive
    // the command and must not belong to its terminal.
    bool newSession = false;
};

// Starts the program; 0 with one line in *problem when fork fails. A
// program that cannot be executed ends with status 127 and a line.
pid_t StartChild(const ChildSpec& spec, std::string* problem);

// Runs the program to its end with standard output captured; false when
// it cannot be started. *status as waitpid gives it.
bool RunCaptured(const ChildSpec& spec, std::string* output, int* status, std::string* problem);

// Before the run's supervision: while a signalfd of the stop signals is
// watched, RunCaptured and WaitChild return as soon as a stop arrives,
// ending the program they waited for, and StopSeen names the stop. So a
// stop ends a command that waits for ffprobe, for the Wine prefix or its
// server, at once.
void WatchForStops(int signalFd);
// The first stop seen (SIGINT, SIGTERM, SIGHUP), 0 for none; it looks
// for one first.
int StopSeen();
// Waits up to `milliseconds` (-1: for ever) until `fd` can be read, or a
// stop comes while stops are watched; true for a stop.
bool StopBefore(int fd, int milliseconds);

// The exit code a shell would show: the code, or 128 + the signal.
int ExitCodeOf(int status);

// Waits for the program to end and gives its exit code.
int WaitChild(pid_t pid);
