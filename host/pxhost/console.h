// pxhost's side of the terminal: one line per message on standard error in
// the encoding its reader expects, the progress bar, and Ctrl-C. Windows
// build only.
#pragma once

#include <stdint.h>

#include <string>

#include "options.h"

// Decides how standard error is written: a console gets UTF-16 through
// WriteConsoleW (any console shows it); a pipe or file gets UTF-8 under
// Wine (its Unix side reads UTF-8) and the console's code page on Windows,
// unless `encoding` says otherwise. The bar is drawn on a console only,
// unless `progress` says otherwise.
void InitConsole(TextEncoding encoding, ProgressMode progress);

// Writes one line (UTF-8, without its newline) to standard error, first
// ending a progress bar that is on screen.
void PrintLine(const std::string& utf8);

// Texts of the plug-ins are code page 932 whatever Windows' own code page
// is; paths and names from the command line are in the ANSI code page.
std::string Utf8FromCp932(const char* text);
std::string Utf8FromAnsi(const std::string& text);
std::string Utf8FromWide(const wchar_t* text);

// The run's progress, as ReportProgress passes it.
void ShowProgress(const std::string& label, int32_t percent);
void EndProgress();

// Ctrl-C (and Ctrl-Break, and closing the console) asks the run to stop:
// the next ReportProgress answers 0. A second Ctrl-C ends the process.
void InstallStopHandler();
bool StopRequested();
// For tests of the stop path: acts as if Ctrl-C was pressed.
void RequestStop();

// True when running under Wine rather than on Windows.
bool UnderWine();
