// What one run of the pxhost command is made of, decided before anything
// starts: how each input reaches pxhost.exe, how the output leaves it,
// where the sound goes, pxhost.exe's words and the lines said first.
// From the command and the facts found about the inputs and the place;
// starts nothing and touches no file. Pure.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "frame_server.h"
#include "media_plan.h"
#include "movie_probe.h"

// How an input reaches pxhost.exe.
enum InputRoute {
    INPUT_BY_PXHOST,  // pxhost.exe reads it itself: uncompressed AVI, BMP folder, raw frames
    INPUT_SERVED,     // the command's frame server gives pxhost.exe each frame it asks for
    INPUT_SPOOLED,    // ffmpeg decodes it in order into pxhost.exe, which keeps the frames in --temp-dir
};

// What was found about one --input before the run.
struct InputFacts {
    bool exists = false;     // a name; a picture pattern (frame%04d.png) is not one
    bool isFolder = false;
    bool isStream = false;   // a pipe or a device: read once, in order, by its decoder
    bool probed = false;     // its facts were read
    MovieProbe probe;
    bool served = false;     // the frame server has it open: these facts are the movie's own
    ServedFacts servedFacts;
    std::string notServed;   // why the server cannot give its frames at random, when it was asked
    unsigned long long identity = 0;  // its file (device and inode), 0 for none
};

// Where and how the run happens.
struct RunPlace {
    std::string cwd;
    std::string tempRoot;         // the temporary folder as the user named it (--temp-dir, TMPDIR)
    std::string runDir;           // the run's own folder in it: FIFOs, logs, spooled frames
    std::string channelDir;       // the run's own folder in /dev/shm: the channels to pxhost.exe
    uint64_t tempFreeBytes = 0;   // free in runDir's file system
    bool outputExists = false;    // something already has the output's name
    unsigned long long outputIdentity = 0;  // that file (device and inode), 0 for none
    std::string pluginPath;       // --plugin found: a file
    std::string pluginShort;      // its short name, PXINV
    bool stderrIsTerminal = false;
};

struct PlannedInput {
    InputRoute route = INPUT_BY_PXHOST;
    bool viaStdin = false;              // spooled: on pxhost.exe's standard input
    std::string fifo;                   // spooled, else: through this FIFO
    bool relayed = false;               // spooled through the command (a pipe's movie, pipe_relay.h)
    std::vector<std::string> decoder;   // spooled: ffmpeg's words
    std::string decoderLog;
    std::string channel;                // served: its channel to pxhost.exe
    // What the movie is, from the server where it serves, else ffprobe.
    int64_t frames = 0;
    int64_t width = 0, height = 0;
    int64_t rateNum = 25, rateDen = 1;
    bool ownTimes = false;              // served at its frames' own times (no --rate)
};

struct PlannedOutput {
    std::string path;                   // as typed
    bool encoded = false;               // ffmpeg encodes pxhost.exe's frames
    std::string channel;                // encoded: the served output's channel, fed as NUT into the encoder
    std::vector<std::string> encoder;   // encoded: ffmpeg's words
    bool encoderTakesYuv420p = false;   // it encodes yuv420p, as the command's own choice: fed so (encoder_feed.h)
    std::string encoderLog;
    std::string partialPath;            // encoded: the encoder's file until the run completes
    std::string partialFolder;          // encoded picture pattern: its files' folder until then
    std::string pxhostPartial;          // written by pxhost.exe: its partial file or folder
};

struct RunPlan {
    std::vector<std::string> lines;     // said before the run, each a line of its own
    std::vector<PlannedInput> inputs;   // one for each --input
    PlannedOutput output;
    SoundPlan sound;
    int64_t outputRateNum = 25;         // the new movie's frame rate
    int64_t outputRateDen = 1;
    // When each frame of an encoded output is shown: its input frame's
    // own time where the frames are the base input's one for one, in
    // outputTimeBase seconds (empty: at the rate).
    std::vector<int64_t> outputTimes;
    int64_t outputTimeBaseNum = 1, outputTimeBaseDen = 1;
    int64_t outputEndTime = 0;
    std::vector<Word> pxhostWords;      // pxhost.exe's options, file values still as Unix paths
    bool progressForALog = false;       // progress lines the command chose: a few, not one per percent
    bool spoolsOnStdin = false;         // a decoder writes into pxhost.exe's standard input
    bool readsUserStdin = false;        // an input is the command's own standard input
    std::string stopReadyFile;          // made by pxhost.exe once it answers Ctrl-C
    std::string inputsOpenFile;         // made by pxhost.exe once it has opened its inputs
    // pxhost.exe's names of the run's files, each with the name the user
    // knows it by, longest first: its lines are shown in the user's terms.
    std::vector<std::pair<std::string, std::string>> shownNames;
};

// Plans a plug-in run: `command` with a plug-in, inputs and an output,
// `facts` one for each of its inputs. False with the exit code and one
// line when it cannot run as given.
bool PlanRun(const LaunchCommand& command, const std::vector<InputFacts>& facts, const RunPlace& place,
             RunPlan* plan, int* exitCode, std::string* problem);

// ffmpeg's words that decode a pipe's movie into a NUT stream of bgr24
// frames on its standard output (pipe_relay.h).
std::vector<std::string> RelayDecoderWords(const LaunchInput& typed);

// Seconds in a --ss or --to value: "90", "1.5", "01:30", "1:02:03.25".
// False for anything else.
bool ParseSeconds(const std::string& text, double* seconds);

// Which input PXLAY takes as its base, by pxhost.exe's own matching of
// --base and --overlay (the first input unless they say otherwise), and
// the words that tell pxhost.exe so by number. A name that matches two
// inputs is left for pxhost.exe to refuse.
size_t BaseInputOf(const LaunchCommand& command, std::vector<Word>* words);
