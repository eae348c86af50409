#include "plugin_calls.h"

#include <string.h>

#include "console.h"
#include "import_patch.h"
#include "texts.h"

namespace {

struct Watch {
    bool show = false;
    std::vector<DialogStep> steps;
    std::string title;
    PluginCallsOutcome outcome;
};

Watch g_watch;
decltype(&DialogBoxParamA) g_realDialogBoxParamA = DialogBoxParamA;

struct Meaning {
    const char* text;
    const char* meaning;
};

const Meaning kMeanings[] = {
    {TEXT_CANNOT_RUN, "the plug-in cannot run with this host"},
    {TEXT_NO_MOVIE_INFO, "the movie's information cannot be had"},
    {TEXT_NO_FRAME, "a frame image cannot be had"},
    {TEXT_BAD_DEPTH, "the number of colours is wrong: the frames must have 24 bits per pixel"},
    {TEXT_NO_MEMORY, "memory cannot be allocated"},
    {TEXT_CANNOT_CREATE, "the new movie cannot be created"},
    {TEXT_CANNOT_ADD, "a frame cannot be added to the new movie"},
    {TEXT_TOO_FEW_FRAMES, "the movie has too few frames"},
    {TEXT_CANNOT_SUPERIMPOSE, "the pictures cannot be superimposed"},
    {TEXT_NO_MODULE, "the plug-in cannot find its own module: keep its file name"},
    {TEXT_CANNOT_SET_NUMBER, "a number cannot be set into a dialog control"},
    {TEXT_NO_CONTROL_ID, "a dialog control's identifier cannot be had"},
    {TEXT_CANNOT_CHECK_RADIO, "a radio button cannot be checked"},
    {TEXT_NO_CONTROL, "a dialog control's handle cannot be had"},
    {TEXT_CANNOT_END_DIALOG, "the dialog box cannot be closed"},
    {TEXT_NO_MOVIES, "there is no movie (of 24 bits per pixel) to choose"},
    {TEXT_CANNOT_GET_MOVIE, "the movie cannot be had"},
    {TEXT_EXTRACT_BAD_SOURCE, "the source frame is invalid"},
    {TEXT_EXTRACT_BAD_DEST, "the destination is invalid"},
    {TEXT_EXTRACT_BAD_RECT, "the rectangle is invalid"},
    {TEXT_EXTRACT_NO_MEMORY, "not enough memory"},
};

// A batch run has no one to answer: a question gets its cautious answer.
int AnswerFor(UINT style) {
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
    case MB_YESNOCANCEL:
    case MB_CANCELTRYCONTINUE: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
    }
}

int WINAPI MessageLine(HWND, LPCSTR text, LPCSTR title, UINT style) {
    g_watch.outcome.messages++;
    // One line per message box, whatever line breaks its text has.
    std::string body = Utf8FromCp932(text);
    for (char& c : body)
        if (c == '\r' || c == '\n') c = ' ';
    std::string line = "pxhost: " + Utf8FromCp932(title) + ": " + body;
    const char* meaning = MeaningOf(text);
    if (*meaning) line += std::string(" (") + meaning + ")";
    PrintLine(line);
    return AnswerFor(style);
}

INT_PTR WINAPI HostDialogBoxParamA(HINSTANCE module, LPCSTR dialog, HWND owner, DLGPROC proc, LPARAM param) {
    g_watch.outcome.dialogs++;
    if (g_watch.show) {
        INT_PTR result = g_realDialogBoxParamA(module, dialog, owner, proc, param);
        if (result == IDCANCEL) g_watch.outcome.dialogCancelled = true;
        return result;
    }
    // Filling a dialog from the command line needs the dialog driver;
    // until it is here a batch run cannot answer a dialog and says so.
    g_watch.outcome.dialogRefused = true;
    PrintLine("pxhost: " + g_watch.title +
              ": the plug-in's dialog cannot be filled from options by this pxhost; show it with a display "
              "(--show-dialog; under Wine with DISPLAY set)");
    return IDCANCEL;
}

}  // namespace

void WatchPluginCalls(HMODULE plugin, bool show, const std::vector<DialogStep>& steps, const std::string& title) {
    g_watch.show = show;
    g_watch.steps = steps;
    g_watch.title = title;
    g_watch.outcome = PluginCallsOutcome();
    PatchImport(plugin, "USER32.dll", "MessageBoxA", reinterpret_cast<void*>(MessageLine));
    void* real = PatchImport(plugin, "USER32.dll", "DialogBoxParamA", reinterpret_cast<void*>(HostDialogBoxParamA));
    if (real) g_realDialogBoxParamA = reinterpret_cast<decltype(&DialogBoxParamA)>(real);
}

PluginCallsOutcome& PluginCalls() { return g_watch.outcome; }

const char* MeaningOf(const char* text) {
    if (!text) return "";
    for (const Meaning& m : kMeanings)
        if (strcmp(m.text, text) == 0) return m.meaning;
    return "";
}
