// One run of the pxhost command in its steps: the facts about the inputs
// are found, the run is planned (run_plan.h), its programs are started,
// supervised until they have all ended, and the run is settled: the
// output takes its name or is removed, and the exit code is decided.
#pragma once

#include <signal.h>

#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "encoder_feed.h"
#include "frame_channel.h"
#include "frame_server.h"
#include "pipe_relay.h"
#include "run_children.h"
#include "run_plan.h"

// Everything one command is made of, for the steps and the clean-up.
struct Run {
    std::string root, win32, prefix, pxhostExe;
    long long startedMs = 0;              // CLOCK_MONOTONIC when the command started
    LaunchCommand command;
    RunPlace place;
    std::vector<InputFacts> facts;
    std::vector<FrameServer*> servers;    // each served input's, null for the others
    std::vector<InputChannel*> channels;  // each served input's channel to pxhost.exe
    std::vector<PipeRelay*> relays;       // each pipe's relay of its decoder's frames
    RunPlan plan;
    RunChildren children;

    // Ends of pipes the command holds. A FIFO is held open for reading and
    // writing, so that neither side's open() waits for the other; closing
    // it lets its reader see the end.
    std::vector<int> inputFifoFds;        // a spooled input's FIFO, -1 for none
    std::vector<bool> closeWhenOpened;    // its decoder is done: close once pxhost.exe has the FIFO
    // The served output: pxhost.exe's frames through the feed, as NUT into
    // the encoder's standard input (streamFd, the pipe's writing end).
    EncoderFeed* feed = nullptr;
    FeedOutcome fed;
    bool feedFinished = false;
    int streamFd = -1;
    int stdinPipe[2] = {-1, -1};          // a decoded input on pxhost.exe's standard input
    int wineErrFd = -1;                   // pxhost.exe's standard error, passed on in the user's terms
    std::string errPending;
    bool holdLines = false;               // a plug-in run: pxhost.exe's lines are said when it ends
    std::vector<std::string> heldLines;
    long long lastProgressMs = -1;        // when a progress line was last passed on

    // What pxhost.exe said of the frames it handed the encoder: its own
    // lines on them are the command's to say, in the user's terms.
    int64_t framesHandedOver = -1;        // the frames fed into the encoder
    // pxhost.exe's "wrote CHANNEL: N frames of WxH at B bits": the size.
    int32_t handedWidth = 0, handedHeight = 0;
    int64_t framesKeptByPxhost = -1;      // "kept the N frames written so far in OUT"
    std::string soundNote;                // the read-back's word on sound that ends early
    std::string pxhostWrote;              // pxhost.exe's "wrote" line of an output of its own

    // Stops (SIGINT, SIGTERM, SIGHUP).
    int stops = 0;
    int firstStop = 0;
    bool stopHeld = false;                // came before pxhost.exe could answer Ctrl-C
    long long killPxhostAt = 0;           // after a stop it has not obeyed: pxhost.exe ends by force then (ms)
    long long stopEncoderAt = 0;          // a stopped run's encoder, finishing what it has, is stopped then (ms)

    // The output as it was before the run: a stop must not take for ours a
    // file that was there already.
    bool outputExistedBefore = false;
    unsigned long long outputIdentityBefore = 0;
    bool kept = false;                    // the output is under its own name
};

// pxhost.exe's exit codes are the command's too.
const char* SignalName(int signal);
void Line(const std::string& text);

// A stop that came while the run was being set up (the signals stay
// blocked until the supervision reads them).
bool StopPending(Run* run);

// What is known of each input before the run; false with the exit code
// and one line when an input cannot be read.
bool FindInputFacts(Run* run, int* exitCode, std::string* problem);

// The run's own folder under the temporary folder, and the free space there.
bool MakeRunFolder(Run* run, std::string* problem);

// Starts the run's programs as planned; false with one line.
bool StartRun(Run* run, std::string* problem);

// Waits for every program of the run to end, passing stops on and
// pxhost.exe's lines through.
void SuperviseRun(Run* run, const sigset_t* signals);

// pxhost.exe with only what the user gave (help, version, ...).
int RunPxhostDirectly(Run* run, const sigset_t* signals, const std::vector<std::string>& words);

// The outcome: the output takes its name or goes, and the exit code.
int SettleRun(Run* run);

// The identity of whatever has the name now (0: nothing): a file made
// anew has another.
unsigned long long IdentityOf(const std::string& path);

// Closes the served inputs' channels once pxhost.exe has gone; a line
// when pxhost.exe broke a channel's rules. Safe to call again.
void CloseChannels(Run* run);

// Ends the feed into the encoder once pxhost.exe has gone: the stream's
// end is written and the encoder sees it. Safe to call again.
void FinishFeed(Run* run);

// Whatever a run that ended early leaves: no program, no pipe, no
// partial output, no run folder.
void CleanUpRun(Run* run);
