// pxhost's side of the terminal: one line per message on standard error in
// the encoding its reader expects, the progress bar, and Ctrl-C. Windows
// build only.
#pragma once

#include <stdint.h>

#include <string>

#include "options.h"
#include "progress_text.h"

// Decides how standard error is written: a console gets UTF-16 through
// WriteConsoleW (any console shows it); a pipe or file gets UTF-8 under
// Wine (its Unix side reads UTF-8) and the console's code page on Windows,
// unless `encoding` says otherwise. The bar is drawn on a console only,
// unless `progress` says otherwise. Under Wine a Unix terminal as standard
// error is a console too (GetConsoleMode succeeds on it), a pipe or file
// is not: the bar appears on a terminal and stays out of logs.
void InitConsole(TextEncoding encoding, ProgressMode progress);

// Writes one line (UTF-8, without its newline) to standard error, first
// ending a progress bar that is on screen.
void PrintLine(const std::string& utf8);
// A line held back until what follows from it can be said with it: the
// host's reason for a frame it could not give, and the plug-in's message
// about that frame, are one line. A held line not taken is printed by
// PrintHeldLine.
void HoldLine(const std::string& utf8);
std::string TakeHeldLine();
void PrintHeldLine();

// The same without the heap, for a fault handler: `prefix` and `utf8` make
// the line (cut at 2 KB).
void PrintLineUnbuffered(const char* prefix, const char* utf8);

// Texts of the plug-ins are code page 932 whatever Windows' own code page
// is; paths and names from the command line are in the ANSI code page.
std::string Utf8FromCp932(const char* text);
std::string Utf8FromAnsi(const std::string& text);
std::string Utf8FromWide(const wchar_t* text);
// A line from the Unix side (UTF-8) in the ANSI code page, for a message
// that is shown like pxhost's own; what the code page lacks becomes '?'.
std::string AnsiFromUtf8(const std::string& utf8);

// The run's progress: `--progress bar` redraws one line in place (on any
// stream: a launcher that knows its terminal asks for it), `lines` writes
// a line per whole percent. The clock starts when the plug-in does.
void StartProgressClock();
uint64_t ProgressElapsedMs();
void ShowProgress(const std::string& label, ProgressFacts facts);
void EndProgress();

// Ctrl-C (and Ctrl-Break, and closing the console) asks the run to stop:
// the next ReportProgress answers 0. A second one calls `stopAtOnce`,
// which ends the process. Installed first thing, so that no Ctrl-C finds
// the system's default handler, which ends the process with exit code 0.
void InstallStopHandler(void (*stopAtOnce)());
bool StopRequested();
// For tests of the stop path: acts as if Ctrl-C was pressed.
void RequestStop();

// True when running under Wine rather than on Windows.
bool UnderWine();
