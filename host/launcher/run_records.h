// What a run leaves for later: the logs of the ffmpeg programs of a run
// that failed, kept where the line that names them says; and the record
// in each run's folder of what the run may leave half-made, so that the
// next command removes what a killed one (kill -9) could not.
#pragma once

#include <string>
#include <vector>

// The folder of kept logs: $XDG_STATE_HOME/pxhost, else ~/.local/state/pxhost.
std::string LogFolder();

// Moves a program's log out of the run's folder into the log folder
// under a name of its own ("20261221-140501-4242-encode.log"), keeping the
// newest few; the new path, or "" when it cannot be kept.
std::string KeepLog(const std::string& log, const std::string& kind);

// The first line of a log (at most `most` bytes), "" for none.
std::string FirstLogLine(const std::string& log, size_t most);

// The run's own record in its folder: this process, and the partial files
// and folders it may leave.
bool WriteRunRecord(const std::string& runDir, const std::vector<std::string>& partials);

// Removes what runs that are gone left in `tempRoot` (their pxhost-*
// folders) and the partial outputs their records name. The lines in
// *removed name what went.
void RemoveDeadRunsLeftovers(const std::string& tempRoot, std::vector<std::string>* removed);
