// HostServices over movie files: the services a plug-in calls, answered
// from the opened input movies and written into the one output movie.
// MovieIds are 1, 2, ... in the order of the inputs; the one new movie's
// handle is 1. The services take no context, so there is one host per
// process, reached through the functions below. Windows build only.
#pragma once

#include <string>
#include <vector>

#include "host_services.h"
#include "input_movies.h"
#include "output_movie.h"

// What the host saw of the run, for the exit code and the summary.
struct RunOutcome {
    int createCalls = 0;
    bool created = false;
    bool closed = false;
    bool stoppedByUser = false;     // ReportProgress answered 0 after Ctrl-C
    int hostExitCode = 0;           // EXIT_INPUT or EXIT_OUTPUT: the host failed a call
    int progressCalls = 0;
};

// Takes the movies and the prepared output; `label` heads the progress bar.
void StartFileHost(std::vector<InputMovie>* movies, OutputMovie* output, const std::string& label);

// The output is touched by the plug-in's calls on its thread and, when a
// fault or a second Ctrl-C ends the process, by the thread that ends it:
// each holds the output lock meanwhile, so that the ending thread finds the
// output between two calls, never in the middle of one. Once abandoned
// (under the lock) the calls fail without touching it.
void LockOutput();
void UnlockOutput();
bool LockOutputWithin(DWORD milliseconds);
void AbandonOutput();

// Test hook: PXHOST_TEST_FAULT=host faults in pxhost's own code at the
// plug-in's first progress report, =system inside a system DLL that pxhost
// calls there, =thread inside a system DLL on a thread of pxhost's own (as
// a reader thread would in a file-reading library). Read at StartFileHost.

const HostServices* FileHostServices();
RunOutcome& Outcome();
