/*
 * Makes the movies the server tests run on, and asks ffmpeg and ffprobe what is in them. A recipe
 * names an encoder and its arguments; MakeMovie encodes it, then turns, copies or cuts the result
 * as the recipe says, in that order. The ffmpeg and ffprobe calls go through RunProgram, which
 * collects both outputs under a time limit. ReferenceFrames and ProbeFrameTimes give pictures and
 * times to compare with, and FirstDifferentRow compares one picture. Folders from FreshFolder are
 * remembered and removed when the process exits.
 */
#include "server_movies.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

// Handed on to each child, so that it sees the same environment, PATH included.
extern char** environ;

namespace {

// Seconds on the monotonic clock, so setting the system time during a run does not move a
// deadline. Only differences mean anything.
double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Folders that FreshFolder made and RemoveFolders has still to delete at exit.
std::vector<std::string> gFolders;

// Runs from atexit, when no test can fail any more, so a folder that stays behind is only
// reported.
void RemoveFolders() {
    for (const std::string& folder : gFolders) {
        std::string command = "rm -rf '" + folder + "'";
        if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", folder.c_str());
    }
}

// Replaces an argument only when it is the placeholder as a whole; one that merely contains {OUT}
// is left alone. The loop copies each string, so the recipe itself keeps its placeholders and can
// be used again.
std::vector<std::string> Substitute(const std::vector<std::string>& args, const std::string& out,
                                    const std::string& fresh) {
    std::vector<std::string> result;
    for (std::string a : args) {
        if (a == "{OUT}") a = out;
        if (a == "{NEW}") a = fresh;
        result.push_back(a);
    }
    return result;
}

// A synthetic clip from ffmpeg's own generator, so no input file is needed. The rate is pasted in
// as text and may be a fraction such as 30000/1001.
std::vector<std::string> Source(const char* size, const char* rate, const char* seconds) {
    return {"-f", "lavfi", "-i", std::string("testsrc2=size=") + size + ":rate=" + rate + ":duration=" + seconds};
}

// Takes the first list by value, so clip and x264 can be shared by many recipes without growing.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// Runs a program found through PATH, with argv[0] as its name, and waits for it to end. If a pipe
// or the start fails, the result comes back with started not set.
ProgramRun RunProgram(const std::vector<std::string>& argv, int seconds) {
    ProgramRun run;
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the pipe's own descriptors out of the program. The copies made on 1 and
    // 2 by dup2 do not carry the flag and stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return run;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Gives the program an empty input, so ffmpeg cannot wait for keys or take them from the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> args;
    // The pointers lead into argv's own strings, which outlive the spawn; the list has to end with
    // a null.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must let go of the write ends, or its reads would never see the end of the
    // output.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }
    run.started = true;
    // One limit for the whole run, not for each wait.
    const double deadline = Now() + seconds;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    // Counts the pipes not yet at their end. Both are read in one loop because a program blocked
    // on a full error pipe would otherwise never finish its output.
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        // What is left of the limit in milliseconds, worked out anew on each turn because output
        // may arrive in many small pieces.
        int left = static_cast<int>((deadline - Now()) * 1000);
        if (left <= 0) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, left) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read as well, since data may still be waiting in the pipe; only a read
            // of 0 is its end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll passes over negative descriptors, so the other pipe can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Closes what a timeout or a failed poll left open.
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    // Collects the child in every case, killed or not, so no zombie stays behind; a signal that
    // interrupts the wait only repeats it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal becomes 128 plus its number, as in a shell: a run killed at its deadline
    // gives 128 + 9 = 137, which no caller can take for success.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Makes a new empty folder and returns its path, or an empty string when it cannot. A TMPDIR that
// is set but empty counts as not set.
std::string FreshFolder(const std::string& name) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/px-server-" + name + "-XXXXXX";
    // mkdtemp writes the name it chose over the six X's, so it needs a writable buffer with its
    // own terminator.
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (!mkdtemp(text.data())) return std::string();
    static std::once_flag registered;
    // However many folders are made, the removal is registered once, and only after one exists.
    std::call_once(registered, [] { atexit(RemoveFolders); });
    gFolders.push_back(text.data());
    return text.data();
}

// A file that cannot be opened gives the same empty result as an empty file, so a caller that
// cares has to tell them apart itself.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    // An empty list still leaves an empty file, because the open has already truncated it; only
    // the write is skipped.
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A last line without its newline counts too: "a\nb" is 2, "a\n" is 1, and empty text is 0.
int CountLines(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    if (!text.empty() && text.back() != '\n') ++lines;
    return lines;
}

// Built on the first call and kept for the whole process, so the reference stays valid. The
// recipes vary codec, container, pixel format and bit depth, as well as timestamps, rotation, cuts
// and an edit list.
const std::vector<MovieRecipe>& ExactnessRecipes() {
    static const std::vector<MovieRecipe> recipes = [] {
        const std::vector<std::string> clip = Source("320x240", "30000/1001", "3");
        // Ends before {OUT}, because ffmpeg applies options to the output named after them;
        // whatever a recipe adds has to come before that name.
        const std::vector<std::string> x264 = {"-c:v", "libx264", "-preset", "veryfast", "-g", "12", "-bf", "2"};
        std::vector<MovieRecipe> r;
        r.push_back({"h264_bt709_bframes.mp4", "libx264",
                     Join(clip, {"-c:v", "libx264", "-preset", "veryfast", "-g", "12", "-bf", "3", "-pix_fmt",
                                 "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                                 "bt709", "{OUT}"})});
        r.push_back({"h264_open_gop.ts", "libx264",
                     Join(clip, {"-c:v", "libx264", "-preset", "veryfast", "-x264-params", "keyint=12:open-gop=1",
                                 "-bf", "3", "-f", "mpegts", "{OUT}"})});
        r.push_back({"hevc_10bit_open_gop.mkv", "libx265",
                     Join(clip, {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params",
                                 "keyint=12:min-keyint=12:log-level=error", "{OUT}"})});
        r.push_back({"vp9.webm", "libvpx-vp9",
                     Join(clip, {"-c:v", "libvpx-vp9", "-g", "12", "-deadline", "realtime", "-cpu-used", "8",
                                 "{OUT}"})});
        r.push_back({"mjpeg_full_range.mov", "mjpeg", Join(clip, {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p", "{OUT}"})});
        r.push_back({"prores_10bit.mov", "prores", Join(clip, {"-c:v", "prores", "-pix_fmt", "yuv422p10le", "{OUT}"})});
        r.push_back({"mpeg2.ts", "mpeg2video",
                     Join(clip, {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-f", "mpegts", "{OUT}"})});
        // Frames dropped here and there: timestamps of uneven steps.
        r.push_back({"variable_rate.mp4", "libx264",
                     Join(Source("320x240", "30", "3"),
                          Join({"-vf", "select='not(eq(mod(n\\,5)\\,2))*not(eq(mod(n\\,7)\\,3))'", "-fps_mode", "vfr"},
                               Join(x264, {"{OUT}"})))});
        for (int turn : {90, 180, 270}) {
            MovieRecipe turned{turn == 90 ? "turned_90.mp4" : turn == 180 ? "turned_180.mp4" : "turned_270.mp4",
                               "libx264", Join(clip, Join(x264, {"{OUT}"}))};
            turned.turn = turn;
            r.push_back(turned);
        }
        // An ordinary MP4 gets its index at the end and would lose it to a cut. Here the header
        // comes first and each fragment describes itself, so the first 70 percent can still be
        // read.
        MovieRecipe fragments{"cut_fragmented.mp4", "libx264",
                              Join(clip, Join(x264, {"-movflags", "frag_keyframe+empty_moov", "{OUT}"}))};
        fragments.keepFraction = 0.7;
        r.push_back(fragments);
        // A transport stream has no index to lose: the cut just ends it early, most likely in the
        // middle of a packet.
        MovieRecipe cutTs{"cut_open_gop.ts", "libx264",
                          Join(clip, {"-c:v", "libx264", "-preset", "veryfast", "-x264-params",
                                      "keyint=12:open-gop=1", "-bf", "3", "-f", "mpegts", "{OUT}"})};
        cutTs.keepFraction = 0.6;
        r.push_back(cutTs);
        r.push_back({"long_gop.mp4", "libx264",
                     Join(Source("160x120", "25", "6"),
                          {"-c:v", "libx264", "-preset", "veryfast", "-g", "100", "-bf", "3", "{OUT}"})});
        // Copied from a time between keyframes: the edit list makes the
        // packets before it discarded.
        MovieRecipe edited{"edit_list_cut.mp4", "libx264", Join(clip, Join(x264, {"{OUT}"}))};
        // Reads the finished movie as {OUT} and writes {NEW}. At about 30 frames a second, a
        // keyframe interval of 12 is 0.4 s, so 1.3 falls between the regular keyframes near 1.2
        // and 1.6.
        edited.copy = {"-ss", "1.3", "-i", "{OUT}", "-c", "copy", "{NEW}"};
        r.push_back(edited);
        return r;
    }();
    return recipes;
}

// Smaller and shorter than the exactness movies: 160x120 and 2 s at 25 frames a second, so 50
// frames with a keyframe at least every ten. None of them asks for a turn, a copy or a cut.
const std::vector<MovieRecipe>& DamageRecipes() {
    static const std::vector<MovieRecipe> recipes = [] {
        const std::vector<std::string> clip = Source("160x120", "25", "2");
        std::vector<MovieRecipe> r;
        r.push_back({"h264.mp4", "libx264",
                     Join(clip, {"-c:v", "libx264", "-preset", "veryfast", "-g", "10", "-bf", "2", "{OUT}"})});
        r.push_back({"h264.ts", "libx264",
                     Join(clip, {"-c:v", "libx264", "-preset", "veryfast", "-x264-params", "keyint=10:open-gop=1",
                                 "-bf", "2", "-f", "mpegts", "{OUT}"})});
        r.push_back({"hevc.mkv", "libx265",
                     Join(clip, {"-c:v", "libx265", "-x265-params", "keyint=10:min-keyint=10:log-level=error",
                                 "{OUT}"})});
        r.push_back({"vp9.webm", "libvpx-vp9",
                     Join(clip, {"-c:v", "libvpx-vp9", "-g", "10", "-deadline", "realtime", "-cpu-used", "8",
                                 "{OUT}"})});
        r.push_back({"mjpeg.mov", "mjpeg", Join(clip, {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "{OUT}"})});
        r.push_back({"mpeg2.ts", "mpeg2video",
                     Join(clip, {"-c:v", "mpeg2video", "-g", "10", "-bf", "2", "-f", "mpegts", "{OUT}"})});
        return r;
    }();
    return recipes;
}

// Asks ffmpeg once and keeps the list. The spaces on both sides make the name match as a whole
// word, so libx264rgb does not pass for libx264. If ffmpeg cannot be run the list is empty, and
// the answer is no for every encoder.
bool HasEncoder(const std::string& encoder) {
    static std::string listing = RunProgram({"ffmpeg", "-hide_banner", "-encoders"}, 60).out;
    return listing.find(" " + encoder + " ") != std::string::npos;
}

// Overwrites the display matrix in the first track header it finds, so the picture is shown turned
// without being encoded again. The file keeps its length, and no offset in it has to move. Returns
// false when there is no such header or it is cut short.
bool TurnMp4(const std::string& path, int degrees, bool mirrored) {
    std::vector<uint8_t> bytes = ReadBytes(path);
    for (size_t i = 4; i + 4 <= bytes.size(); ++i) {
        if (memcmp(&bytes[i], "tkhd", 4) != 0) continue;
        // A box begins with its four-byte size, so it starts that much before its name; this is
        // also why the search begins at 4.
        size_t box = i - 4;
        // Eight bytes of size and name, four of version and flags, then the times, track id and
        // duration, which take 20 bytes in version 0 and 32 in version 1, then 16 more. The matrix
        // thus starts 48 or 60 bytes into the box.
        size_t matrix = box + 8 + 4 + (bytes[box + 8] == 1 ? 32 : 20) + 8 + 8;
        if (matrix + 36 > bytes.size()) return false;
        // a b u / c d v / x y w, 16.16 but u, v, w in 2.30.
        double r = degrees * 3.14159265358979323846 / 180;
        // Rounding matters: the cosine of 90 degrees comes out as a tiny number instead of zero,
        // and lround makes it exactly 0, with 65536 for the sine.
        int32_t cosine = static_cast<int32_t>(lround(cos(r) * 65536)), sine = static_cast<int32_t>(lround(sin(r) * 65536));
        int32_t m[9] = {cosine, sine, 0, -sine, cosine, 0, 0, 0, 1 << 30};
        // Negating a and b flips the picture left to right before it is turned.
        if (mirrored) {
            m[0] = -m[0];
            m[1] = -m[1];
        }
        // Writes each number highest byte first. The cast to unsigned lets the negative ones be
        // shifted as plain bits.
        for (int k = 0; k < 9; ++k)
            for (int b = 0; b < 4; ++b) bytes[matrix + 4 * k + b] = static_cast<uint8_t>(static_cast<uint32_t>(m[k]) >> (24 - 8 * b));
        WriteBytes(path, bytes);
        return true;
    }
    return false;
}

// Returns the movie's path, or an empty string with the reason in problem, which must not be null.
// An existing file of that name is overwritten, as -y asks.
std::string MakeMovie(const MovieRecipe& recipe, const std::string& folder, std::string* problem) {
    const std::string path = folder + "/" + recipe.name;
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
    std::vector<std::string> args = Substitute(recipe.ffmpeg, path, "");
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramRun made = RunProgram(argv, 120);
    if (made.exitCode != 0) {
        *problem = "ffmpeg could not make " + path + ": " + made.err;
        return std::string();
    }
    if (recipe.turn && !TurnMp4(path, recipe.turn)) {
        *problem = path + ": no track header to turn";
        return std::string();
    }
    if (!recipe.copy.empty()) {
        // ffmpeg cannot write the file it is reading, so the copy gets a name of its own and then
        // replaces the original. The recipe's name stays at the end because ffmpeg picks the
        // container by the extension.
        const std::string copied = folder + "/copied-" + recipe.name;
        std::vector<std::string> copy = {"ffmpeg", "-v", "error", "-y"};
        std::vector<std::string> rest = Substitute(recipe.copy, path, copied);
        copy.insert(copy.end(), rest.begin(), rest.end());
        ProgramRun run = RunProgram(copy, 120);
        if (run.exitCode != 0 || rename(copied.c_str(), path.c_str()) != 0) {
            *problem = "ffmpeg could not copy " + path + ": " + run.err;
            return std::string();
        }
    }
    // The cut comes last: the steps before it need a whole file. A fraction of 0.7 keeps the first
    // 700 of 1000 bytes.
    if (recipe.keepFraction < 1.0) {
        std::vector<uint8_t> bytes = ReadBytes(path);
        bytes.resize(static_cast<size_t>(bytes.size() * recipe.keepFraction));
        WriteBytes(path, bytes);
    }
    return path;
}

// Gives the first line only, since ffprobe may print a stream more than once, as it can for a
// transport stream with programs. Empty when ffprobe fails or has nothing to say.
std::string ProbeStreamField(const std::string& path, const std::string& field) {
    ProgramRun run = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "stream=" + field, "-of", "default=noprint_wrappers=1:nokey=1", path},
                                60);
    std::string value = run.out;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    size_t newline = value.find('\n');
    return newline == std::string::npos ? value : value.substr(0, newline);
}

// Decodes the whole movie with ffmpeg into raw pictures. Until decoded is set, the result holds at
// most a size: the run timed out or the size is not known. ffmpeg's exit code is not asked, so a
// damaged movie still gives the frames that came out.
Reference ReferenceFrames(const std::string& path, int seconds, int threads) {
    Reference reference;
    ProgramRun size = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "stream=width,height:stream_side_data=rotation", "-of",
                                  "default=noprint_wrappers=1", path},
                                 seconds);
    int rotation = 0;
    size_t at = 0;
    while (at < size.out.size()) {
        size_t end = size.out.find('\n', at);
        std::string line = size.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind("width=", 0) == 0) reference.width = atoi(line.c_str() + 6);
        if (line.rfind("height=", 0) == 0) reference.height = atoi(line.c_str() + 7);
        if (line.rfind("rotation=", 0) == 0) rotation = atoi(line.c_str() + 9);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // ffmpeg turns its output by itself, while ffprobe gives the size as coded. A rotation of 90
    // or -90 leaves a remainder and swaps the sides; 180 does not.
    if (rotation % 180 != 0) std::swap(reference.width, reference.height);
    // passthrough writes each decoded frame once, with none repeated or dropped to even out the
    // rate. The rows come top first, three bytes a pixel, without padding.
    std::vector<std::string> command = {"ffmpeg", "-v", "quiet", "-i", path, "-map", "0:v:0", "-f", "rawvideo",
                                        "-pix_fmt", "bgr24", "-fps_mode", "passthrough", "-"};
    // Position 3 is just before -i, which makes the thread count an option of the decoder, not of
    // the output.
    if (threads > 0) command.insert(command.begin() + 3, {"-threads", std::to_string(threads)});
    ProgramRun frames = RunProgram(command, seconds);
    if (frames.timedOut || reference.FrameBytes() <= 0) return reference;
    reference.decoded = true;
    reference.bytes.assign(frames.out.begin(), frames.out.end());
    // Keeps Count() frames of FrameBytes() each, so the bytes can be indexed by frame number.
    reference.bytes.resize(reference.Count() * reference.FrameBytes());
    return reference;
}

// Compares a bottom-up picture, its rows padded to four bytes, with a top-down one without
// padding. Returns the first differing row counted from the top, or -1 when they are equal. At a
// width of 5 a row is 15 bytes and the stride (120 + 31) / 32 * 4 = 16.
int32_t FirstDifferentRow(const uint8_t* dib, const uint8_t* raw, int width, int height) {
    const int64_t stride = (static_cast<int64_t>(width) * 24 + 31) / 32 * 4;
    for (int y = 0; y < height; ++y) {
        // Row 0 of the picture is the last one stored.
        const uint8_t* stored = dib + (height - 1 - y) * stride;
        if (memcmp(stored, raw + static_cast<int64_t>(y) * width * 3, static_cast<size_t>(width) * 3) != 0) return y;
        // The padding has to be zero too; a stray byte there counts as a difference in that row.
        for (int64_t pad = width * 3; pad < stride; ++pad)
            if (stored[pad] != 0) return y;
    }
    return -1;
}

// The frames' best-effort timestamps, in stream time base units and in the order ffprobe prints
// them. Empty when nothing could be read.
std::vector<int64_t> ProbeFrameTimes(const std::string& path) {
    ProgramRun run = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "frame=best_effort_timestamp", "-of", "csv=p=0", path},
                                120);
    std::vector<int64_t> times;
    size_t at = 0;
    while (at < run.out.size()) {
        size_t end = run.out.find('\n', at);
        std::string line = run.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Takes the number a line begins with and ignores what follows it, such as a trailing
        // comma; blank lines are not frames.
        if (!line.empty()) times.push_back(atoll(line.c_str()));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return times;
}
