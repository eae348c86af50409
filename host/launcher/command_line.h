// The launcher's view of a pxhost command line: which words are options,
// which take a value, which values are files (and so become Wine paths),
// and the launcher's own options, which pxhost.exe never sees. Pure.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// One option as given: "--input in.mp4", "-i in.mp4" and "--input=in.mp4"
// are all {"input", "in.mp4", true}. A word the table does not know is kept
// as it was written, for pxhost.exe to name.
struct Word {
    std::string option;   // long name without "--"; empty: unknown, see text
    std::string value;
    bool hasValue = false;
    std::string text;     // an unknown word as written
};

struct LaunchInput {
    size_t word = 0;      // index of its --input in LaunchCommand::words
    std::string path;     // as typed
    std::string name;     // --name, if given
    std::string rate;     // --rate, if given
    std::string size;     // --size, if given
    bool hasSelection = false;
    int64_t selectionFirst = 0;
    int64_t selectionLast = 0;
    std::string from, to; // --ss, --to: a selection by the movie's own times
    size_t fromWord = 0;  // where --ss or --to stood, for the --selection made of them
};

struct LaunchCommand {
    std::vector<Word> words;          // pxhost.exe's options, in order
    std::vector<LaunchInput> inputs;
    bool hasOutput = false;
    size_t outputWord = 0;            // --output, or --generate-sample
    std::string plugin;               // --plugin as typed
    std::string base, overlay;        // PXLAY's --base, --overlay as typed
    std::string outputFormat;         // --output-format
    bool overwrite = false;
    bool keepPartial = false;
    bool help = false;
    bool version = false;
    // The launcher's own options.
    bool lossless = false;
    bool noAudio = false;
    std::string audioTrack;           // --audio-track: "N" (from 1), "all", "none"; empty: all
    std::string tempDir;
    std::vector<std::string> encoderOptions;
};

// Splits argv[1..] into words. False with one line in *problem for a
// launcher option without its value; pxhost.exe judges its own options.
bool ParseLaunchCommand(int argc, const char* const* argv, LaunchCommand* command,
                        std::string* problem);

// True for the options whose value is a file or folder name.
bool TakesPath(const std::string& option);

// A Unix path as Wine's drive Z: (the root folder) shows it: "/a/b" is
// "Z:\a\b"; a relative path is taken from `cwd`. "-" stays "-".
std::string WinePathOf(const std::string& path, const std::string& cwd);

// The words for pxhost.exe, file values as Wine paths.
std::vector<std::string> RenderWords(const std::vector<Word>& words, const std::string& cwd);

// Splits --encoder-options at spaces and tabs; empty pieces go.
std::vector<std::string> SplitAtSpaces(const std::string& text);

// "FIRST-LAST" or "N", as pxhost reads --selection.
bool ParseSelection(const std::string& text, int64_t* first, int64_t* last);
