/*
 * Answers a plug-in's service calls from the opened input movies and writes what it produces into
 * the single output. StartFileHost fills the one record g_host and the table of services; each
 * service then finds its state there. A new movie must be created before frames can be added, and
 * closing it ends both, an order kept by the created and closed flags of the outcome. Failures of
 * the host's own files go through HostFailed, which tells them and sets the exit code, while the
 * plug-in sees just 0 or null.
 */
#include "file_host.h"

#include <string.h>

#include "console.h"
#include "options.h"
#include "plugin_calls.h"
#include "process_end.h"
#include "test_fault.h"

namespace {

// Must differ from 0, which FileCreateMovie returns for failure; adding and closing compare their
// handle with it.
const NewMovieHandle kNewMovie = 1;

struct FileHost {
    // Both pointers are borrowed from StartFileHost's caller, so the movies and the output have to
    // outlive the plug-in's last call.
    std::vector<InputMovie>* movies = nullptr;
    OutputMovie* output = nullptr;
    std::string label;
    RunOutcome outcome;
    HostServices table = {};
    std::string lastProblem;
    int64_t firstFrameMs = -1;  // when the first frame was added, on the progress clock
};

FileHost g_host;

// Ids count from 1: with two inputs, ids 1 and 2 give elements 0 and 1, while 0 and 3 give null.
InputMovie* FindMovie(MovieId id) {
    if (id < 1 || id > g_host.movies->size()) return nullptr;
    return &(*g_host.movies)[id - 1];
}

void HostFailed(int exitCode, const std::string& problem) {
    // A write that failed behind fails the next frame and the closing too.
    if (problem == g_host.lastProblem) return;
    // Just the latest text is remembered, so the same problem told again after a different one is
    // printed again.
    g_host.lastProblem = problem;
    // A frame that could not be read: the plug-in's message about it, if
    // it shows one, goes on the same line.
    if (exitCode == EXIT_INPUT) HoldLine("pxhost: " + Utf8FromAnsi(problem));
    else PrintLine("pxhost: " + Utf8FromAnsi(problem));
    // The first failure decides the exit code: an output failure after an input failure is printed
    // but leaves EXIT_INPUT standing.
    if (g_host.outcome.hostExitCode == 0) g_host.outcome.hostExitCode = exitCode;
}

// Ctrl-C: the run ends as the user asked, whatever the plug-in says next.
void StoppedByUser() {
    // Each later progress report comes here again after Ctrl-C, so the flag keeps the message to
    // one line.
    if (!g_host.outcome.stoppedByUser) PrintLine("pxhost: stopping: the plug-in was asked to stop (Ctrl-C)");
    g_host.outcome.stoppedByUser = true;
}

// Answering 0 asks the plug-in to stop, and 1 lets it go on. Until the new movie is created, the
// frame counts keep their defaults.
int WINAPI FileReportProgress(int32_t percent) {
    if (g_host.outcome.progressCalls++ == 0) MakeTestFault();
    if (StopRequested()) {
        StoppedByUser();
        return 0;
    }
    ProgressFacts facts;
    facts.percent = percent;
    if (g_host.outcome.created) {
        facts.framesDone = g_host.output->queued;
        facts.framesTotal = g_host.output->announced;
    }
    facts.elapsedMs = ProgressElapsedMs();
    facts.firstFrameMs = g_host.firstFrameMs;
    ShowProgress(g_host.label, facts);
    return 1;
}

int WINAPI FileGetMovieInfo(MovieId id, MovieInfo* info) {
    InputMovie* m = FindMovie(id);
    // A record smaller than the contract's would be overrun by filling it.
    if (!m || !info || info->size < MOVIE_INFO_BYTES) return 0;
    const InputOptions& o = m->options;
    // Clearing starts at byte 4 and ends at the contract's size, so the first four bytes and the
    // tail of a larger record stay as the plug-in set them. Fields whose flag is not set below
    // therefore read as zero.
    memset(reinterpret_cast<uint8_t*>(info) + 4, 0, MOVIE_INFO_BYTES - 4);
    info->flags = MIF_NAME | MIF_RANGE;
    // A longer name is cut one byte short of the field, and the cleared byte after it ends the
    // string.
    size_t n = m->name.size() < MOVIE_NAME_BYTES - 1 ? m->name.size() : MOVIE_NAME_BYTES - 1;
    memcpy(info->name, m->name.data(), n);
    info->firstFrame = m->firstFrame;
    // The sum is made in 64 bits: first frame 1 with 2147483647 frames passes the 32-bit range
    // before the 1 is taken off, though the result fits.
    info->lastFrame = static_cast<int32_t>(static_cast<int64_t>(m->firstFrame) + m->frameCount - 1);
    if (o.hasCurrent) {
        info->flags |= MIF_CURRENT;
        info->currentFrame = o.current;
    }
    if (o.hasSelection) {
        info->flags |= MIF_SELECTION;
        info->selectionFirst = o.selectionFirst;
        info->selectionLast = o.selectionLast;
    }
    if (o.hasArea) {
        info->flags |= MIF_AREA;
        info->areaLeft = o.area[0];
        info->areaTop = o.area[1];
        info->areaRight = o.area[2];
        info->areaBottom = o.area[3];
    }
    return 1;
}

int WINAPI FileGetNewMovieName(char* buffer, int32_t bytes) {
    const std::string& name = g_host.output->path;
    if (!buffer || bytes <= 0) return 0;
    // The terminator counts: a name of 10 bytes needs a buffer of 11. A shorter buffer fails the
    // call, since a cut name would be another file's.
    if (name.size() + 1 > static_cast<size_t>(bytes)) {
        HostFailed(EXIT_OUTPUT, name + ": the name is longer than the plug-in's " + std::to_string(bytes) +
                                    "-byte buffer");
        return 0;
    }
    memcpy(buffer, name.c_str(), name.size() + 1);
    // An empty name answers 1, because 0 would read as failure.
    return static_cast<int>(name.size() > 0 ? name.size() : 1);
}

NewMovieHandle WINAPI FileCreateMovie(const char* name, const PackedDib* format, int32_t frameCount) {
    RunOutcome& run = g_host.outcome;
    run.createCalls++;
    // The flag is set by a successful creation alone, so a plug-in may try again after a failed
    // one.
    if (run.created) {
        HostFailed(EXIT_OUTPUT, "the plug-in asked for a second new movie; pxhost writes one");
        return 0;
    }
    // The lock is asked for last, so a call refused for a null format never holds it; from here on
    // each path has to reach UnlockOutput.
    if (!format || !LockOutputUnlessAbandoned()) return 0;
    if (name && g_host.output->path != name)
        PrintLine("pxhost: note: the plug-in named its new movie '" + Utf8FromAnsi(name) + "'; it is written to '" +
                  Utf8FromAnsi(g_host.output->path) + "'");
    std::string problem;
    bool created = CreateOutput(g_host.output, reinterpret_cast<const uint8_t*>(format), frameCount, &problem);
    if (created) run.created = true;
    UnlockOutput();
    if (!created) {
        HostFailed(EXIT_OUTPUT, problem);
        return 0;
    }
    return kNewMovie;
}

int WINAPI FileCloseMovie(NewMovieHandle movie) {
    // The lock is the last condition, so that a call refused by an earlier one leaves nothing to
    // unlock.
    if (movie != kNewMovie || !g_host.outcome.created || g_host.outcome.closed || !LockOutputUnlessAbandoned())
        return 0;
    // Set before the attempt: a closing that fails is not repeated, and no frame is accepted after
    // it.
    g_host.outcome.closed = true;
    std::string problem;
    bool closed = CloseOutput(g_host.output, &problem);
    UnlockOutput();
    if (!closed) {
        // A plug-in that has shown its failure closes a movie it did not
        // finish; a stream then ends short of the frames announced. That
        // is the plug-in's failure, already told, not the output's.
        if (PluginCalls().messages > 0 && g_host.output->toStream) return 0;
        HostFailed(EXIT_OUTPUT, problem);
        return 0;
    }
    return 1;
}

const PackedDib* WINAPI FileGetFrame(MovieId id, int32_t frame) {
    InputMovie* m = FindMovie(id);
    if (!m) return nullptr;
    std::string problem;
    const uint8_t* dib = ReadInputFrame(m, frame, &problem);
    if (!dib) {
        // The range test of ReadInputFrame, repeated to tell a request outside the movie from a
        // failed read. The former is printed but leaves the exit code alone.
        bool outside = static_cast<int64_t>(frame) < m->firstFrame ||
                       static_cast<int64_t>(frame) >= static_cast<int64_t>(m->firstFrame) + m->frameCount;
        if (outside) PrintLine("pxhost: " + Utf8FromAnsi(problem));  // the plug-in's choice, not a broken file
        else if (m->kind == INPUT_SERVED && StopRequested()) StoppedByUser();  // its wait for the command gave up
        else HostFailed(EXIT_INPUT, problem);
    }
    return reinterpret_cast<const PackedDib*>(dib);
}

int WINAPI FileAddFrame(NewMovieHandle movie, const PackedDib* frame) {
    if (movie != kNewMovie || !g_host.outcome.created || g_host.outcome.closed || !frame ||
        !LockOutputUnlessAbandoned())
        return 0;
    std::string problem;
    bool written = WriteOutputFrame(g_host.output, reinterpret_cast<const uint8_t*>(frame), &problem);
    UnlockOutput();
    // Set once, by the first frame written; -1 means none yet. Progress reports pass it on with
    // the elapsed time.
    if (written && g_host.firstFrameMs < 0) g_host.firstFrameMs = static_cast<int64_t>(ProgressElapsedMs());
    if (!written) {
        HostFailed(EXIT_OUTPUT, problem);
        return 0;
    }
    return 1;
}

// A callback that answers 0 ends the walk, which still counts as success, as does a walk over no
// movies; a null callback alone gives 0. The callback receives the service table, so it can ask
// about each movie at once.
int WINAPI FileEnumMovies(EnumMoviesProc proc, LPARAM param) {
    if (!proc) return 0;
    for (MovieId id = 1; id <= g_host.movies->size(); ++id)
        if (proc(id, param, &g_host.table) == 0) break;
    return 1;
}

}  // namespace

void StartFileHost(std::vector<InputMovie>* movies, OutputMovie* output, const std::string& label) {
    g_host.movies = movies;
    g_host.output = output;
    g_host.label = label;
    g_host.outcome = RunOutcome();
    g_host.lastProblem.clear();
    g_host.firstFrameMs = -1;
    ReadTestFault();
    // Filled by position, so the order here must follow the members of HostServices.
    g_host.table = {HOST_SERVICES_MIN_BYTES, FileReportProgress, FileGetMovieInfo, FileGetNewMovieName,
                    FileCreateMovie,         FileCloseMovie,     FileGetFrame,     FileAddFrame,
                    FileEnumMovies};
}

const HostServices* FileHostServices() { return &g_host.table; }
RunOutcome& Outcome() { return g_host.outcome; }
