// pxhost.exe's end of a process that cannot wait for the run to finish: a
// fault anywhere (the plug-in's or pxhost's own) and a second Ctrl-C. Either
// ends the process at once with its exit code and one last line, and
// first finishes the output being written, so that no partial movie is
// left behind (or, with --keep-partial after a second Ctrl-C, keeps it).
// What the ending thread needs is kept here where it reads it without the
// heap. Windows build only.
#pragma once

#include <windows.h>

#include <string>

#include "output_movie.h"

// First thing in main: from here on a Ctrl-C asks the run to stop and a
// second one stops it at once (console.h), and a fault is reported,
// however early.
void InstallProcessEnd();

// --keep-partial: a second Ctrl-C keeps the frames written so far.
void KeepPartialWhenStoppedAtOnce(bool keep);

// The output being written, or none; taken under the output lock.
void SetOutputBeingWritten(OutputMovie* out);

// The plug-in file the run loaded: faults in its code are its own, and
// the last line names it by `fileName`.
void SetPluginBeingRun(const std::string& fileName, HMODULE module);

// Around EffectMovie: a fault on this thread that no return address
// assigns is the plug-in's while it runs.
void PluginRunsOnThisThread(bool runs);

// The output is touched by the plug-in's calls on its thread and, when the
// process ends at once, by the thread that ends it: each holds the output
// lock meanwhile, so that the ending thread finds the output between two
// calls, never in the middle of one. Once the ending thread has taken it,
// LockOutputUnlessAbandoned fails (holding nothing), and the calls fail
// without touching the output.
void LockOutput();
void UnlockOutput();
bool LockOutputUnlessAbandoned();
