// How a new movie reaches its name: it is written under a partial name
// beside the output ("NAME.pxhost-partial"), which takes the output's name
// only when the movie is complete, replacing an earlier output; a failed
// or stopped run removes it. Windows build only.
#pragma once

#include <string>

struct OutputCommit {
    std::string path;         // the output's name, as given
    std::string target;       // the same without a trailing slash
    std::string partialPath;  // where the movie is written until then
    bool folder = false;      // a folder of BMP files, not one file
    bool replaces = false;    // an earlier output goes when this one takes its name
};

// Refuses an existing output unless `overwrite` (and any folder that holds
// more than BMP frames), removes a partial movie that a killed run left
// (naming it in `*removedStale`), and reserves the partial name, so that
// an unwritable place is found before anything runs.
bool ReservePartial(const std::string& path, bool folder, bool overwrite, OutputCommit* commit,
                    std::string* removedStale, std::string* problem);

// Gives the partial movie the output's name.
bool CommitPartial(const OutputCommit& commit, std::string* problem);

// Removes the partial movie, if there is one. Safe to call again.
void RemovePartial(const OutputCommit& commit);
