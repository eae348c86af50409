// What the frame server's tests share: small movies made by the ffmpeg
// command in the test, the command's own bgr24 frames of them (the
// reference every served frame is held to), and programs run with a time
// limit. Native.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct ProgramRun {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;     // the code, or 128 + the signal
    std::string out, err;  // standard output and error, bytes
};

// Runs a program to its end, killing it after `seconds`.
ProgramRun RunProgram(const std::vector<std::string>& argv, int seconds);

// A fresh empty folder under $TMPDIR (or /tmp), removed at exit.
std::string FreshFolder(const std::string& name);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
int CountLines(const std::string& text);

// One kind of input: how ffmpeg makes it (arguments after "ffmpeg -y"),
// then how it is cut, turned or copied.
struct MovieRecipe {
    MovieRecipe(const char* n, const char* e, std::vector<std::string> f) : name(n), encoder(e), ffmpeg(std::move(f)) {}
    const char* name;      // also the file's name, with its extension
    const char* encoder;   // the encoder it needs (skipped, with a message, when ffmpeg lacks it)
    std::vector<std::string> ffmpeg;  // {OUT} is the file
    double keepFraction = 1.0;        // truncated to this part of its bytes (a cut-off recording)
    int turn = 0;                     // the mp4 track's display matrix set to this turn (90, 180, 270)
    std::vector<std::string> copy;    // then `ffmpeg -i {OUT} <copy> {NEW}`, which replaces it
};

// The inputs of the exactness table, and of the damaged files.
const std::vector<MovieRecipe>& ExactnessRecipes();
const std::vector<MovieRecipe>& DamageRecipes();

// Whether this ffmpeg has the encoder.
bool HasEncoder(const std::string& encoder);

// Makes the movie into `folder`; its path, or empty with *problem.
std::string MakeMovie(const MovieRecipe& recipe, const std::string& folder, std::string* problem);

// Sets the first track's display matrix (tkhd) of an mp4 file to a turn
// by `degrees`, as a phone's recording carries it (45 gives an odd one),
// mirrored left to right when asked.
bool TurnMp4(const std::string& path, int degrees, bool mirrored = false);

// The ffmpeg command's frames: `ffmpeg -i FILE -map 0:v:0 -f rawvideo
// -pix_fmt bgr24 -fps_mode passthrough -`, top row first, unpadded; and
// the size ffprobe gives them as decoded (before the rotation when
// `upright` is false).
struct Reference {
    bool decoded = false;
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
    int64_t FrameBytes() const { return static_cast<int64_t>(width) * height * 3; }
    int32_t Count() const { return FrameBytes() > 0 ? static_cast<int32_t>(bytes.size() / FrameBytes()) : 0; }
    const uint8_t* Frame(int32_t n) const { return bytes.data() + n * FrameBytes(); }
};
// `threads`: the ffmpeg command's -threads (0: its own choice).
Reference ReferenceFrames(const std::string& path, int seconds = 120, int threads = 0);

// Whether DIB rows (bottom row first, padded) hold the picture of a top-down
// unpadded bgr24 frame; the first row that differs when not (-1 when alike).
int32_t FirstDifferentRow(const uint8_t* dib, const uint8_t* raw, int width, int height);

// The best-effort timestamps ffprobe gives the frames, in order.
std::vector<int64_t> ProbeFrameTimes(const std::string& path);
// ffprobe's value of one field of the first video stream (e.g. "r_frame_rate").
std::string ProbeStreamField(const std::string& path, const std::string& field);
