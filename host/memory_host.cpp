/*
 * Plays the host to a plug-in entirely in memory, so that a test can script its answers and
 * afterwards read what the plug-in did. A test starts from ResetHost, sets Script(), adds movies
 * and frames, and passes the table from Services() to the plug-in. Each service in that table
 * counts its call through ShouldFail, which may make it fail as scripted, and appends an event
 * through Record. All of it works on the one HostState behind State(), where created movies, live
 * blocks and the counts of damaged or oversized frames gather for the test to check.
 */
#include "memory_host.h"

#include <string.h>

#include "test_frames.h"

namespace {

// ResetHost clears these fields one by one, so a new field needs its line there too. The table is
// left out because Services() fills it anew on each call.
struct HostState {
    HostScript script;
    std::vector<HostMovie> movies;
    std::vector<HostEvent> events;
    std::vector<CreatedMovie> created;
    // Start address to size in bytes, as CheckFits reads it.
    std::map<uintptr_t, uint32_t> liveBlocks;
    std::vector<ColourRequest> colourRequests;
    // How many of the script's colour answers are used up, which is also the index of the next
    // one.
    size_t colourAnswersTaken = 0;
    std::vector<int> enumAnswers;
    int calls[POINT_COUNT] = {};
    int writtenFrames = 0;
    int oversizedFrames = 0;
    HostServices table = {};
};

HostState& State() {
    static HostState* state = new HostState();  // lives as long as the process
    return *state;
}

// The pointer goes into the movies vector, so it holds only until a movie is added or the host is
// reset.
HostMovie* FindMovie(MovieId id) {
    for (HostMovie& m : State().movies)
        if (m.id == id) return &m;
    return nullptr;
}

CreatedMovie* FindCreated(NewMovieHandle handle) {
    // Handle 0 is the answer of a failed CreateMovie and so never matches a movie.
    for (CreatedMovie& c : State().created)
        if (c.handle == handle && handle != 0) return &c;
    return nullptr;
}

HostEvent MakeEvent(HostPoint point, int32_t a0 = 0, int32_t a1 = 0, int32_t a2 = 0) {
    HostEvent e;
    e.point = point;
    e.args[0] = a0;
    e.args[1] = a1;
    e.args[2] = a2;
    return e;
}

// Reads the header and colour table of a frame the plug-in hands over, and
// with rows the whole picture.
std::vector<uint8_t> CopyDib(const PackedDib* dib, bool withRows) {
    // At least 40 bytes are copied, even when the computed size is smaller or negative, so that
    // many must be readable at the pointer.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(dib);
    int64_t total = withRows ? TestDibBytes(bytes) : TestPixelOffset(bytes);
    if (total < 40) total = 40;
    return std::vector<uint8_t>(bytes, bytes + total);
}

// Takes a frame back from the plug-in: it must be as the host gave it.
void TakeBack(HostMovie* m) {
    // The test may have replaced or removed the stored frame since it was handed out. The sizes
    // are compared first so that memcmp reads within both blocks, and a frame of another size is
    // not counted as written to.
    if (m->handedOut.region) {
        auto it = m->frames.find(m->handedOutFrame);
        if (it != m->frames.end() && it->second.size() == m->handedOut.bytes &&
            memcmp(it->second.data(), m->handedOut.data, m->handedOut.bytes) != 0) {
            State().writtenFrames++;
        }
    }
    FreeGuarded(&m->handedOut);
}

// A frame lying in one of the plug-in's blocks must fit that block.
void CheckFits(const PackedDib* dib, bool withRows) {
    uintptr_t p = reinterpret_cast<uintptr_t>(dib);
    // A frame outside all the blocks is not judged. Inside a block, what counts is the room from
    // the frame's start: 100 bytes into a block of 1000, a frame may need 900 bytes, and 901
    // counts as oversized. A negative size counts as well, even when only the header and colour
    // table are asked for.
    for (const auto& block : State().liveBlocks) {
        if (p < block.first || p >= block.first + block.second) continue;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(dib);
        uint64_t need = static_cast<uint64_t>(withRows ? TestDibBytes(bytes) : TestPixelOffset(bytes));
        if (TestDibBytes(bytes) < 0 || p - block.first + need > block.second) State().oversizedFrames++;
        return;
    }
}

// Whether a record reaches GetMovieInfo with every byte after its size 0,
// so that the fields the host leaves alone are defined.
bool ArrivesCleared(const MovieInfo* info) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(info);
    for (size_t i = sizeof info->size; i < sizeof *info; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// --- the services -------------------------------------------------------

int WINAPI HostReportProgress(int32_t percent) {
    HostEvent e = MakeEvent(POINT_REPORT_PROGRESS, percent);
    e.failed = ShouldFail(POINT_REPORT_PROGRESS);
    e.result = e.failed ? 0 : 1;
    Record(e);
    return static_cast<int>(e.result);
}

int WINAPI HostGetMovieInfo(MovieId movie, MovieInfo* info) {
    HostEvent e = MakeEvent(POINT_GET_MOVIE_INFO, static_cast<int32_t>(movie));
    e.pointer = reinterpret_cast<uintptr_t>(info);
    e.args[1] = info ? static_cast<int32_t>(info->size) : -1;  // the size the plug-in set
    // This must be read before the record is filled below, or the host's own values would be taken
    // for the plug-in's.
    e.args[2] = info && ArrivesCleared(info) ? 1 : 0;
    e.failed = ShouldFail(POINT_GET_MOVIE_INFO);
    HostMovie* m = FindMovie(movie);
    if (!e.failed && m && !m->infoFails && info) {
        // Fill only what the movie's flags make valid, as a host may: the
        // other fields keep whatever the plug-in left in them.
        const MovieInfo& src = m->info;
        // The whole record is overwritten here except its size, which stays as the plug-in set it.
        // The flagged copies below then write the same values again.
        if (State().script.infoFillsEveryField) {
            uint32_t size = info->size;
            *info = src;
            info->size = size;
        }
        info->flags = src.flags;
        if (src.flags & MIF_NAME) memcpy(info->name, src.name, sizeof info->name);
        if (src.flags & MIF_RANGE) { info->firstFrame = src.firstFrame; info->lastFrame = src.lastFrame; }
        if (src.flags & MIF_CURRENT) info->currentFrame = src.currentFrame;
        if (src.flags & MIF_SELECTION) {
            info->selectionFirst = src.selectionFirst;
            info->selectionLast = src.selectionLast;
        }
        if (src.flags & MIF_AREA) {
            info->areaLeft = src.areaLeft; info->areaTop = src.areaTop;
            info->areaRight = src.areaRight; info->areaBottom = src.areaBottom;
        }
        e.result = 1;
    }
    Record(e);
    return static_cast<int>(e.result);
}

int WINAPI HostGetNewMovieName(char* buffer, int32_t bytes) {
    HostEvent e = MakeEvent(POINT_GET_NEW_MOVIE_NAME, bytes);
    e.pointer = reinterpret_cast<uintptr_t>(buffer);
    e.failed = ShouldFail(POINT_GET_NEW_MOVIE_NAME);
    const HostScript& s = State().script;
    e.result = e.failed ? 0 : s.nameAnswer;
    if (e.result > 0 && buffer && bytes > 0) {
        // One byte is kept for the terminating null: with a buffer of 8 bytes, a name of 10
        // characters is cut to 7. The event's text is the cut name, as the plug-in sees it.
        size_t n = s.newName.size() < static_cast<size_t>(bytes) - 1 ? s.newName.size() : bytes - 1;
        memcpy(buffer, s.newName.data(), n);
        buffer[n] = '\0';
        e.text = std::string(buffer, n);
    }
    Record(e);
    return static_cast<int>(e.result);
}

NewMovieHandle WINAPI HostCreateMovie(const char* name, const PackedDib* format, int32_t count) {
    HostEvent e = MakeEvent(POINT_CREATE_MOVIE, count);
    e.pointer = reinterpret_cast<uintptr_t>(format);
    e.text = name ? name : "";
    e.failed = ShouldFail(POINT_CREATE_MOVIE);
    if (!e.failed && format) {
        CheckFits(format, false);
        CreatedMovie c;
        // Handles run 0x1000, 0x1001 and so on. Entries leave the list only at a reset, so a
        // handle is not given out twice between resets, and none is 0.
        c.handle = static_cast<NewMovieHandle>(0x1000 + State().created.size());
        c.name = e.text;
        c.format = CopyDib(format, false);
        c.frameCount = count;
        State().created.push_back(c);
        e.result = c.handle;
    }
    Record(e);
    return static_cast<NewMovieHandle>(e.result);
}

int WINAPI HostCloseMovie(NewMovieHandle handle) {
    HostEvent e = MakeEvent(POINT_CLOSE_MOVIE, static_cast<int32_t>(handle));
    e.failed = ShouldFail(POINT_CLOSE_MOVIE);
    // The close is counted even when the call is scripted to fail, so a plug-in that tries again
    // shows a count of 2.
    if (CreatedMovie* c = FindCreated(handle)) c->closeCount++;
    e.result = e.failed ? 0 : 1;
    Record(e);
    return static_cast<int>(e.result);
}

const PackedDib* WINAPI HostGetFrame(MovieId movie, int32_t frame) {
    HostEvent e = MakeEvent(POINT_GET_FRAME, static_cast<int32_t>(movie), frame);
    e.failed = ShouldFail(POINT_GET_FRAME);
    HostMovie* m = FindMovie(movie);
    // The fresh copy is placed before the last frame of this movie is
    // released, so that it never lies where that one lay: a plug-in that
    // still reads the last one faults even when it asked for the same frame.
    GuardedBlock fresh;
    if (!e.failed && m) {
        auto it = m->frames.find(frame);
        if (it != m->frames.end()) {
            fresh = MakeGuarded(it->second.data(), it->second.size());
            if (State().script.placement == FRAMES_READ_ONLY) MakeGuardedReadOnly(&fresh);
        }
    }
    // This happens on a failed call or a missing frame too: after any GetFrame for a movie, the
    // pointer from the call before it is dead.
    if (m) TakeBack(m);  // the last frame of this movie is gone now
    if (fresh.region) {
        m->handedOut = fresh;
        m->handedOutFrame = frame;
        e.result = reinterpret_cast<intptr_t>(m->handedOut.data);
    }
    e.pointer = static_cast<uintptr_t>(e.result);
    Record(e);
    return reinterpret_cast<const PackedDib*>(e.result);
}

int WINAPI HostAddFrame(NewMovieHandle handle, const PackedDib* frame) {
    HostEvent e = MakeEvent(POINT_ADD_FRAME, static_cast<int32_t>(handle));
    e.pointer = reinterpret_cast<uintptr_t>(frame);
    e.failed = ShouldFail(POINT_ADD_FRAME);
    CreatedMovie* c = FindCreated(handle);
    if (!e.failed && c && frame) {
        CheckFits(frame, true);
        // The movie keeps its own full copy, so the plug-in may reuse or free its block after the
        // call.
        c->frames.push_back(CopyDib(frame, true));
        e.result = 1;
    }
    Record(e);
    return static_cast<int>(e.result);
}

int WINAPI HostEnumMovies(EnumMoviesProc proc, LPARAM param) {
    HostEvent e = MakeEvent(POINT_ENUM_MOVIES, static_cast<int32_t>(param));
    e.failed = ShouldFail(POINT_ENUM_MOVIES);
    // Recorded before the procedure runs, so that events of calls it makes back into the host come
    // after this one.
    Record(e);
    if (e.failed || !proc) return 0;
    // A copy of the ids: the procedure may call back into the host.
    std::vector<MovieId> ids;
    for (const HostMovie& m : State().movies) ids.push_back(m.id);
    for (MovieId id : ids) {
        int answer = proc(id, param, Services());
        State().enumAnswers.push_back(answer);
        // An answer of 0 ends the enumeration unless the script ignores it. The service still
        // returns 1 either way.
        if (answer == 0 && !State().script.enumIgnoresStop) break;
    }
    return 1;
}

}  // namespace

const char* HostPointName(HostPoint point) {
    // Indexed by the value of HostPoint, so a new point needs its name at the matching place.
    static const char* const names[POINT_COUNT] = {
        "ReportProgress", "GetMovieInfo", "GetNewMovieName", "CreateMovie", "CloseMovie",
        "GetFrame", "AddFrame", "EnumMovies", "GlobalAlloc", "GlobalFree", "MessageBoxA",
        "GetModuleHandleA", "SetDlgItemInt", "GetDlgItem", "EndDialog", "CheckRadioButton",
        "GetDlgCtrlID", "ChooseColorA"};
    return point >= 0 && point < POINT_COUNT ? names[point] : "?";
}

void ResetHost() {
    HostState& s = State();
    // The guarded copies must be freed before the list is cleared, since the movies hold what is
    // needed to free them.
    for (HostMovie& m : s.movies) FreeGuarded(&m.handedOut);
    s.script = HostScript();
    s.movies.clear();
    s.events.clear();
    s.created.clear();
    s.liveBlocks.clear();
    s.colourRequests.clear();
    s.colourAnswersTaken = 0;
    s.enumAnswers.clear();
    memset(s.calls, 0, sizeof s.calls);
    s.writtenFrames = 0;
    s.oversizedFrames = 0;
}

HostScript& Script() { return State().script; }

MovieId AddMovie(const std::string& name) {
    HostMovie m;
    m.id = static_cast<MovieId>(State().movies.size() + 1);
    m.info.size = MOVIE_INFO_BYTES;
    m.info.flags = MIF_NAME;
    strncpy(m.info.name, name.c_str(), sizeof m.info.name - 1);
    State().movies.push_back(m);
    return m.id;
}

// The id must come from AddMovie since the last reset, as nothing here checks it. The reference
// holds only until the next AddMovie, which may move the movies.
HostMovie& Movie(MovieId id) { return *FindMovie(id); }
std::vector<HostMovie>& Movies() { return State().movies; }

// Each frame's seed follows from its number, so frames differ and a frame is the same whichever
// call made it. With seed 10, first 5 and count 3, frames 5, 6 and 7 get seeds 15, 16 and 17. A
// frame already under that number is replaced.
void AddFrames(MovieId id, int32_t first, int32_t count, const DibSpec& spec) {
    for (int32_t i = 0; i < count; ++i) {
        DibSpec s = spec;
        s.seed = spec.seed + static_cast<uint32_t>(first + i);
        Movie(id).frames[first + i] = MakeDib(s);
    }
}

// There is one table, refilled from the script on each call, so a change to the script's size or
// null slots shows only after the next call, and then to every holder of the pointer. The slots
// count from 1: nullSlot[3] empties GetNewMovieName.
const HostServices* Services() {
    HostState& s = State();
    HostServices& t = s.table;
    t.size = s.script.servicesSize;
    const bool* null = s.script.nullSlot;
    t.ReportProgress = null[1] ? nullptr : HostReportProgress;
    t.GetMovieInfo = null[2] ? nullptr : HostGetMovieInfo;
    t.GetNewMovieName = null[3] ? nullptr : HostGetNewMovieName;
    t.CreateMovie = null[4] ? nullptr : HostCreateMovie;
    t.CloseMovie = null[5] ? nullptr : HostCloseMovie;
    t.GetFrame = null[6] ? nullptr : HostGetFrame;
    t.AddFrame = null[7] ? nullptr : HostAddFrame;
    t.EnumMovies = null[8] ? nullptr : HostEnumMovies;
    return &t;
}

const std::vector<HostEvent>& Events() { return State().events; }

std::vector<HostEvent> EventsOf(HostPoint point) {
    std::vector<HostEvent> out;
    for (const HostEvent& e : State().events)
        if (e.point == point) out.push_back(e);
    return out;
}

int CallCount(HostPoint point) { return State().calls[point]; }
std::vector<CreatedMovie>& Created() { return State().created; }
std::map<uintptr_t, uint32_t>& LiveBlocks() { return State().liveBlocks; }

// Counts the call as well as deciding it, so it must run exactly once per call. Counting starts at
// 1: failAt of 3 fails the third call alone, and 0 matches none.
bool ShouldFail(HostPoint point) {
    HostState& s = State();
    int k = ++s.calls[point];
    return s.script.failAlways[point] || s.script.failAt[point] == k;
}

size_t Record(const HostEvent& event) {
    State().events.push_back(event);
    return State().events.size() - 1;
}

// Takes the index Record returned, for a result known only after the event was recorded. An index
// past the end, as after a reset in between, is ignored.
void SetRecordedResult(size_t index, intptr_t result) {
    if (index < State().events.size()) State().events[index].result = result;
}

std::vector<ColourRequest>& ColourRequests() { return State().colourRequests; }
std::vector<int>& EnumAnswers() { return State().enumAnswers; }

// Answers go out in the order they were queued. Once none is left, *answer stays untouched and the
// result is false.
bool TakeColourAnswer(ColourAnswer* answer) {
    HostState& s = State();
    if (s.colourAnswersTaken >= s.script.colourAnswers.size()) return false;
    *answer = s.script.colourAnswers[s.colourAnswersTaken++];
    return true;
}

void QueueScriptedColourAnswer(const ColourAnswer& answer) { State().script.colourAnswers.push_back(answer); }

std::vector<HostEvent> Messages() { return EventsOf(POINT_MESSAGE_BOX); }

int WrittenFrameCount() { return State().writtenFrames; }
int OversizedFrameCount() { return State().oversizedFrames; }

// Checks the frames the plug-in still holds without taking them back; the others were compared in
// TakeBack when they were released.
void CheckHandedOutFrames() {
    for (HostMovie& m : State().movies) {
        if (!m.handedOut.region) continue;
        auto it = m.frames.find(m.handedOutFrame);
        if (it != m.frames.end() && memcmp(it->second.data(), m.handedOut.data, m.handedOut.bytes) != 0)
            State().writtenFrames++;
    }
}
