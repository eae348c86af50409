// The command line of pxhost: what to load, which movies to open and how
// the host presents them, where the new movie goes, and how the plug-in's
// dialog is answered. Pure: builds natively as well as for Windows.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// A frame rate as a fraction, frames per second = num / den.
struct FrameRate {
    uint32_t num = 0;  // 0: not given
    uint32_t den = 1;
};

// One --input and the options that follow it, up to the next --input.
struct InputOptions {
    std::string path;             // file, folder, or "-" for standard input
    std::string name;             // the movie's name as the plug-in sees it
    bool hasName = false;
    bool hasCurrent = false;
    int32_t current = 0;
    bool hasSelection = false;
    int32_t selectionFirst = 0;
    int32_t selectionLast = 0;
    bool hasArea = false;
    int32_t area[4] = {};         // left, top, right, bottom, inclusive
    int32_t width = 0;            // raw input: frame size (0 = not given)
    int32_t height = 0;
    FrameRate rate;               // raw and BMP input; AVI has its own
    int32_t frameCount = 0;       // raw input: --frame-count (0 = not given)
    bool served = false;          // --served-input: `path` is the base of the pxhost command's channel
};

enum OutputKind { OUTPUT_BY_NAME, OUTPUT_AVI, OUTPUT_BMP_FOLDER, OUTPUT_RAW, OUTPUT_SERVED };
enum ProgressMode { PROGRESS_AUTO, PROGRESS_BAR, PROGRESS_LINES, PROGRESS_NONE };
enum TextEncoding { ENCODING_AUTO, ENCODING_UTF8, ENCODING_CP932 };
enum DialogMode { DIALOG_AUTO, DIALOG_SHOW, DIALOG_FILL };

// A named dialog option as given, in command-line order ("frames", "12").
struct DialogOption {
    std::string name;
    std::string value;
    bool byDefault = false;  // given by pxhost, not by the user
};

enum SamplePattern {
    PATTERN_TEST,    // a drifting gradient, a bouncing square and the frame number
    PATTERN_LOGO,    // a turning emblem on a ground of the key colour SAMPLE_KEY_COLOUR
};

// The ground of the logo pattern, pure green, red in the low byte as in a
// COLORREF: lay it over another movie with this colour transparent.
enum : uint32_t { SAMPLE_KEY_COLOUR = 0x00FF00 };

struct SampleOptions {
    std::string path;             // empty: no sample is asked for
    SamplePattern pattern = PATTERN_TEST;
    int32_t width = 320;
    int32_t height = 240;
    int32_t frames = 30;
    int32_t bits = 24;
    bool bitfields = false;       // 16 and 32 bits: BI_BITFIELDS masks
    FrameRate rate;
};

struct PxhostOptions {
    bool help = false;
    bool version = false;
    std::string pluginPath;
    std::vector<InputOptions> inputs;
    std::string tempDir;          // --temp-dir: frames from pipes (empty: the temporary folder)
    std::string outputPath;
    std::string servedOutput;     // --served-output: the base of the pxhost command's channel
    OutputKind outputKind = OUTPUT_BY_NAME;
    FrameRate outputRate;         // not given: the first input's rate
    bool overwrite = false;
    bool keepPartial = false;
    ProgressMode progress = PROGRESS_AUTO;
    TextEncoding encoding = ENCODING_AUTO;
    DialogMode dialog = DIALOG_AUTO;
    std::vector<DialogOption> dialogOptions;  // named ones, for our plug-ins
    std::vector<std::string> dialogSteps;     // --dialog-step, and lines of --dialog-script files
    std::vector<std::string> dialogScripts;   // --dialog-script FILE, read by the program
    SampleOptions sample;
};

// Parses argv[1..]. On failure returns false with one line in *problem.
bool ParseCommandLine(int argc, const char* const* argv, PxhostOptions* options,
                      std::string* problem);

// The text of --help: every option, the exit codes, an example per plug-in.
std::string HelpText();

// Small parsers shared with the dialog plan; each returns false on text
// that is not wholly the value asked for.
bool ParseInt32(const std::string& text, int32_t* value);
bool ParseSize(const std::string& text, int32_t* width, int32_t* height);  // "WxH", both > 0
bool ParseIntList(const std::string& text, int32_t* values, int count);  // "1,2,3,4"
bool ParseFrameRate(const std::string& text, FrameRate* rate);             // "25", "30000/1001", "29.97"
bool ParseColour(const std::string& text, uint32_t* colorref);             // "RRGGBB" or "#RRGGBB"

// Exit codes, also listed by --help.
enum ExitCode {
    EXIT_DONE = 0,            // the new movie was completed and written
    EXIT_PLUGIN_FAILED = 1,   // the plug-in stopped with a message, or without a result
    EXIT_USAGE = 2,           // the command line is wrong
    EXIT_INPUT = 3,           // an input movie cannot be opened or read
    EXIT_PLUGIN_FILE = 4,     // the plug-in file cannot be loaded or is not a plug-in
    EXIT_OUTPUT = 5,          // the output cannot be written
    EXIT_CANCELLED = 6,       // Ctrl-C, or the dialog was cancelled
    EXIT_DIALOG_REFUSED = 7,  // the dialog did not take the parameters given, or could not be created
    EXIT_PLUGIN_CRASHED = 8,  // the plug-in faulted; nothing was written
    EXIT_INTERNAL_ERROR = 9,  // pxhost or a system DLL it called faulted; nothing was written
};
