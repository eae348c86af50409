// A host of our own over in-memory movies, for running the real plug-in
// DLLs in tests. It answers HostServices from movies the test builds,
// records every call in order with its arguments, keeps a copy of each new
// movie's format and frames, and fails any call on demand.
//
// There is one host per process (the services take no context), reached
// through the functions below. Windows build only.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <map>
#include <string>
#include <vector>

#include "colour_answer.h"
#include "guarded_memory.h"
#include "host_services.h"

// Every point of a run that the host can make fail, in the host's services
// and in the plug-in's own calls that the host watches (api_watch.h).
enum HostPoint {
    POINT_REPORT_PROGRESS,    // failing = answering 0 (stop)
    POINT_GET_MOVIE_INFO,     // failing = 0
    POINT_GET_NEW_MOVIE_NAME, // failing = 0 (the user cancelled)
    POINT_CREATE_MOVIE,       // failing = handle 0
    POINT_CLOSE_MOVIE,        // failing = 0, which nothing reads
    POINT_GET_FRAME,          // failing = null
    POINT_ADD_FRAME,          // failing = 0
    POINT_ENUM_MOVIES,        // failing = returns at once, naming no movie
    POINT_GLOBAL_ALLOC,       // failing = null
    POINT_GLOBAL_FREE,        // never fails; recorded only
    POINT_MESSAGE_BOX,        // never fails; recorded only
    // Dialog calls, watched once a dialog plug-in is loaded (failing = the
    // call's own failure value).
    POINT_GET_MODULE_HANDLE,
    POINT_SET_DLG_ITEM_INT,
    POINT_GET_DLG_ITEM,
    POINT_END_DIALOG,
    POINT_CHECK_RADIO_BUTTON,
    POINT_GET_DLG_CTRL_ID,
    POINT_CHOOSE_COLOR,
    POINT_COUNT
};

const char* HostPointName(HostPoint point);

// One recorded call, in the order of the run.
struct HostEvent {
    HostPoint point;
    // The call's integer arguments, in order. GetMovieInfo: the movie, the
    // record's size, and 1 when the record arrived with every other byte 0.
    int32_t args[4] = {};
    uintptr_t pointer = 0;     // its pointer argument (frame, block, window)
    intptr_t result = 0;       // what the host or Windows answered
    bool failed = false;       // the host made this call fail
    std::string text;          // message text; new-movie name
    std::string title;         // message title
};

// What the host holds of one movie the plug-in created.
struct CreatedMovie {
    NewMovieHandle handle = 0;
    std::string name;
    std::vector<uint8_t> format;               // header and colour table, as read
    int32_t frameCount = 0;
    int closeCount = 0;
    std::vector<std::vector<uint8_t>> frames;  // copies taken in AddFrame
};

struct HostMovie {
    MovieId id = 0;
    MovieInfo info = {};                       // what GetMovieInfo answers
    std::map<int32_t, std::vector<uint8_t>> frames;
    bool infoFails = false;                    // GetMovieInfo answers 0 for it
    GuardedBlock handedOut;                    // the frame last returned
    int32_t handedOutFrame = 0;
};

// Where GetFrame puts the frame it returns. Each GetFrame hands out a fresh
// copy and releases the copy it last returned for that movie, so a plug-in
// that keeps reading a frame after the next GetFrame on its movie faults.
enum FramePlacement {
    FRAMES_BEFORE_GUARD_PAGE,  // the frame ends right before a no-access page
    FRAMES_READ_ONLY,          // the same, and the frame cannot be written
};

// What the plug-in asked the colour dialog: its CHOOSECOLOR record as it
// was passed, and the sixteen custom colours it pointed at.
struct ColourRequest {
    CHOOSECOLORA fields = {};
    bool hasCustomColours = false;
    COLORREF customColours[16] = {};
};

struct HostScript {
    uint32_t servicesSize = 36;
    bool nullSlot[9] = {};            // by slot index: 1 ReportProgress ... 8 EnumMovies
    int nameAnswer = 1;               // GetNewMovieName's answer
    std::string newName = "new movie";
    int failAt[POINT_COUNT] = {};     // k > 0: the k-th call of that point fails
    bool failAlways[POINT_COUNT] = {};
    FramePlacement placement = FRAMES_BEFORE_GUARD_PAGE;
    // GetMovieInfo writes every field of the movie's record, also those
    // whose flag is not set (a host may leave them or fill them).
    bool infoFillsEveryField = false;
    // EnumMovies names every movie even after the procedure asked to stop.
    bool enumIgnoresStop = false;
    // Colour dialogs, in order; with none left the user cancels.
    std::vector<ColourAnswer> colourAnswers;
    // GetModuleHandleA of these names (compared without case) answers the
    // given module instead of the one loaded under that name.
    std::map<std::string, HMODULE> moduleAnswers;
};

// Starts afresh: no movies, the default script, an empty record. Releases
// every frame handed out.
void ResetHost();

HostScript& Script();

// Adds a movie; its MovieInfo starts with only MIF_NAME set. Ids start at 1.
MovieId AddMovie(const std::string& name);
HostMovie& Movie(MovieId id);
std::vector<HostMovie>& Movies();

// Frames `first` to `first + count - 1` of the movie, each made from
// `spec` with the seed spec.seed + frame number.
void AddFrames(MovieId id, int32_t first, int32_t count, const struct DibSpec& spec);

// The services table as the script asks for it (size, null slots).
const HostServices* Services();

const std::vector<HostEvent>& Events();
std::vector<HostEvent> EventsOf(HostPoint point);
int CallCount(HostPoint point);
std::vector<CreatedMovie>& Created();

// For the watched calls made elsewhere (api_watch.cpp): ShouldFail counts
// one call of the point and answers whether the script makes it fail;
// Record appends the finished call to the record.
bool ShouldFail(HostPoint point);
size_t Record(const HostEvent& event);
// For a call recorded when it began (so that the calls it causes come
// after it): its result once it returned.
void SetRecordedResult(size_t index, intptr_t result);

// What the EnumMovies procedure answered, one entry per movie named to it.
std::vector<int>& EnumAnswers();

// The colour dialogs asked for, in order.
std::vector<ColourRequest>& ColourRequests();
// The next scripted answer, taken from the script; false when none is left.
bool TakeColourAnswer(ColourAnswer* answer);
// Adds an answer at the end of the script's, for the dialog driver
// (StartDialogDriver's colour answer queue).
void QueueScriptedColourAnswer(const ColourAnswer& answer);

// Blocks the plug-in took with GlobalAlloc and has not freed, with sizes.
std::map<uintptr_t, uint32_t>& LiveBlocks();

// The message boxes, in order.
std::vector<HostEvent> Messages();

// Frames the plug-in wrote into (found when the host took a frame back),
// and frames it handed to CreateMovie or AddFrame that reach beyond the
// block they lie in, if that block is one of its GlobalAlloc blocks.
int WrittenFrameCount();
int OversizedFrameCount();

// Compares every frame still handed out with the host's own copy.
void CheckHandedOutFrames();
