// The programs one run is made of -- pxhost.exe under Wine, the ffmpeg
// decoders of spooled inputs, the ffmpeg encoder of the output -- in one
// table: one loop reaps them all, one call stops them all.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "child_process.h"

enum ChildRole { ROLE_PXHOST, ROLE_DECODER, ROLE_ENCODER };

struct RunChild {
    ChildRole role = ROLE_PXHOST;
    int input = -1;          // a decoder's input, counted from 0
    std::string what;        // for lines: "ffmpeg, decoding in.mp4"
    std::string log;         // its standard error, when kept in a file
    pid_t pid = 0;
    int code = -1;           // its exit code once it has ended (128 + signal when killed)
    bool killed = false;     // the run ended it
};

struct RunChildren {
    std::vector<RunChild> list;
};

// Starts the program as a child of the run; false with one line.
bool StartRunChild(RunChildren* children, const RunChild& child, const ChildSpec& spec, std::string* problem);

bool IsRunning(const RunChild& child);
bool AnyRunning(const RunChildren& children);

// The child of the role (and input), or null.
RunChild* FindChild(RunChildren* children, ChildRole role, int input = -1);

// Reaps every child that has ended, without waiting; the ones reaped now
// are listed in *ended (indexes into the list).
void ReapChildren(RunChildren* children, std::vector<size_t>* ended);

// Ends a child that still runs, marking it killed.
void KillChild(RunChild* child, int signal);
void KillAll(RunChildren* children, int signal);

// Waits for every child to end (after KillAll); a child stopped by
// SIGKILL ends at once.
void WaitAll(RunChildren* children);
