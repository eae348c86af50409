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
// The output's services hold the output lock (process_end.h) while they
// touch it. The plug-in's first progress report makes the fault a test
// asks for (test_fault.h).
void StartFileHost(std::vector<InputMovie>* movies, OutputMovie* output, const std::string& label);

const HostServices* FileHostServices();
RunOutcome& Outcome();
