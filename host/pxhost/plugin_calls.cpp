/*
 * Redirects a plug-in's imported message box, modal dialog and colour dialog calls to functions
 * here, which share one global record, g_watch. WatchPluginCalls fills that record and then
 * patches the imports, so it has to run before the plug-in opens anything. Boxes end in
 * MessageLine, which prints a line and returns a button; dialogs end in AnswerDialog, which shows
 * them to the user or has FillDialog carry out the plan. Colour answers are queued through
 * QueueColourAnswer and taken by HostChooseColorA. The caller reads the result through
 * PluginCalls.
 */
#include "plugin_calls.h"

#include <commdlg.h>
#include <functional>
#include <stdlib.h>
#include <string.h>

#include "colour_answer.h"
#include "console.h"
#include "dialog_fill.h"
#include "import_patch.h"
#include "texts.h"

namespace {

// Everything about the plug-in being watched; assigning a fresh Watch clears the counts, flags and
// colour queue together.
struct Watch {
    bool show = false;
    DialogPlan plan;
    std::string title;
    PluginCallsOutcome outcome;
    std::vector<ColourAnswer> colours;  // queued by the dialog driver, taken in order
    // Index of the next answer to take. Taken entries stay in the vector, so the queue is used up
    // when this equals its size.
    size_t coloursTaken = 0;
};

// Global because the replacement functions must keep the Windows signatures, which leave no
// parameter for a context. It describes one watched plug-in at a time.
Watch g_watch;

struct Meaning {
    const char* text;
    const char* meaning;
    int message;  // the PluginMessage a plug-in's rule may explain, or -1
};

// Searched from the top by exact byte comparison with the text the plug-in passes, before any
// conversion to UTF-8.
const Meaning kMeanings[] = {
    {TEXT_CANNOT_RUN, "the plug-in cannot run with this host", -1},
    {TEXT_NO_MOVIE_INFO, "the movie's information cannot be had", -1},
    {TEXT_NO_FRAME, "a frame image cannot be had", MESSAGE_NO_FRAME},
    {TEXT_BAD_DEPTH, "the number of colours is wrong: the frames must have 24 bits per pixel", -1},
    {TEXT_NO_MEMORY, "memory cannot be allocated", -1},
    {TEXT_CANNOT_CREATE, "the new movie cannot be created", -1},
    {TEXT_CANNOT_ADD, "a frame cannot be added to the new movie", -1},
    {TEXT_TOO_FEW_FRAMES, "the movie has too few frames", -1},
    {TEXT_CANNOT_SUPERIMPOSE, "the pictures cannot be superimposed", MESSAGE_CANNOT_SUPERIMPOSE},
    {TEXT_NO_MODULE, "the plug-in cannot find its own module: keep its file name", -1},
    {TEXT_CANNOT_SET_NUMBER, "a number cannot be set into a dialog control", -1},
    {TEXT_NO_CONTROL_ID, "a dialog control's identifier cannot be had", -1},
    {TEXT_CANNOT_CHECK_RADIO, "a radio button cannot be checked", -1},
    {TEXT_NO_CONTROL, "a dialog control's handle cannot be had", -1},
    {TEXT_CANNOT_END_DIALOG, "the dialog box cannot be closed", -1},
    {TEXT_NO_MOVIES, "there is no movie (of 24 bits per pixel) to choose", -1},
    {TEXT_CANNOT_GET_MOVIE, "the movie cannot be had", -1},
    {TEXT_EXTRACT_BAD_SOURCE, "the source frame is invalid", -1},
    {TEXT_EXTRACT_BAD_DEST, "the destination is invalid", -1},
    {TEXT_EXTRACT_BAD_RECT, "the rectangle is invalid", -1},
    {TEXT_EXTRACT_NO_MEMORY, "not enough memory", -1},
};

// A batch run has no one to answer: a question gets its cautious answer.
int AnswerFor(UINT style) {
    // The mask drops the icon and default-button bits: MB_YESNO | MB_ICONQUESTION is 0x24, masked
    // to 4, which is MB_YESNO and gives IDNO. A plain MB_OK box falls to the default.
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

// One line per message box, whatever line breaks its text has.
int MessageLine(const std::string& title, std::string text, const char* meaning, UINT style) {
    g_watch.outcome.messages++;
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    std::string line = title + ": " + text;
    if (*meaning) line += std::string(" (") + meaning + ")";
    // A held line goes in front of the box's own text, and the "pxhost: " prefix is added only
    // when there is none.
    std::string reason = TakeHeldLine();  // what the host could not give, which the message is about
    PrintLine(reason.empty() ? "pxhost: " + line : reason + "; " + line);
    return AnswerFor(style);
}

// The meaning of one of our texts, followed by the rule of the effect
// behind it where the plug-in's description gives one.
std::string ExplanationOf(const char* text) {
    std::string meaning = MeaningOf(text);
    // Found by the title given to WatchPluginCalls, not by the title of the message box.
    const DialogDescription* d = FindDialogDescription(g_watch.title);
    if (!text || !d) return meaning;
    for (const Meaning& m : kMeanings) {
        if (strcmp(m.text, text) != 0) continue;
        // The message number joins the two tables: for TEXT_NO_FRAME, each rule marked
        // MESSAGE_NO_FRAME is appended after "; ".
        for (int32_t i = 0; i < d->ruleCount; ++i)
            if (d->rules[i].message == m.message) meaning += std::string("; ") + d->rules[i].rule;
    }
    return meaning;
}

int WINAPI HostMessageBoxA(HWND, LPCSTR text, LPCSTR title, UINT style) {
    // The meaning is looked up with the raw code page 932 bytes, since the converted text would no
    // longer match the table.
    return MessageLine(Utf8FromCp932(title), Utf8FromCp932(text), ExplanationOf(text).c_str(), style);
}

int WINAPI HostMessageBoxExA(HWND owner, LPCSTR text, LPCSTR title, UINT style, WORD) {
    return HostMessageBoxA(owner, text, title, style);
}

// Another's plug-in may ask in UTF-16.
int WINAPI HostMessageBoxW(HWND, LPCWSTR text, LPCWSTR title, UINT style) {
    // No meaning is looked up, because the table holds code page 932 texts and this one is UTF-16.
    return MessageLine(Utf8FromWide(title), Utf8FromWide(text), "", style);
}

int WINAPI HostMessageBoxExW(HWND owner, LPCWSTR text, LPCWSTR title, UINT style, WORD) {
    return HostMessageBoxW(owner, text, title, style);
}

// Tells a plug-in file that lacks the dialog's resource from other reasons for a failed creation,
// such as a missing display.
bool IsMissingResource(DWORD error) {
    return error == ERROR_RESOURCE_DATA_NOT_FOUND || error == ERROR_RESOURCE_TYPE_NOT_FOUND ||
           error == ERROR_RESOURCE_NAME_NOT_FOUND || error == ERROR_RESOURCE_LANG_NOT_FOUND;
}

// Only the argument is converted from the ANSI code page; the title is joined as it stands, so it
// must already be UTF-8.
void Say(const std::string& ansi) { PrintLine("pxhost: " + g_watch.title + ": " + Utf8FromAnsi(ansi)); }

// Every modal dialog of the plug-in comes here, however it was asked for.
INT_PTR AnswerDialog(HINSTANCE module, const std::function<INT_PTR()>& showDialog) {
    PluginCallsOutcome& outcome = g_watch.outcome;
    // Counted before the dialog runs, so one opened from inside the first already counts as the
    // second and gets the presets.
    outcome.dialogs++;
    if (g_watch.show) {
        // This reaches the real Windows function, because only the plug-in's imports are patched,
        // not the host's own.
        INT_PTR result = showDialog();
        if (result == IDCANCEL) outcome.dialogCancelled = true;
        return result;
    }
    // The options fill the first dialog; one that follows it keeps its
    // presets.
    DialogPlan presets;
    // A single default step with no settings from the command line.
    presets.steps.push_back(PlanStep());
    if (outcome.dialogs > 1) Say("note: the plug-in opened another dialog; it is confirmed as it opens");
    DialogFill fill = FillDialog(module, showDialog, outcome.dialogs == 1 ? g_watch.plan : presets);
    if (fill.notCreated) {
        outcome.dialogNotCreated = true;
        // A missing DISPLAY explains the failure only under Wine, so the hint is withheld on
        // Windows itself.
        bool noDisplay = UnderWine() && !getenv("DISPLAY");
        if (IsMissingResource(fill.error))
            Say("the plug-in's dialog cannot be created: the plug-in file has no resource for it (error " +
                std::to_string(fill.error) + "; the file is damaged, or was built without its resource script)");
        else
            Say(fill.problem + (noDisplay ? "; under Wine without DISPLAY the prefix needs the null graphics "
                                            "driver (scripts/wine-prefix PREFIX null)"
                                          : ""));
    } else if (fill.refused) {
        outcome.dialogRefused = true;
        Say(fill.problem + "; nothing was run");
    } else if (fill.cancelled) {
        outcome.dialogCancelled = true;
        Say("the dialog was cancelled as the steps say; nothing was run");
    }
    // Returned after a failure or refusal too, so the plug-in gets its answer and the caller
    // learns the reason from the outcome flags.
    return fill.answer;
}

INT_PTR WINAPI HostDialogBoxParamA(HINSTANCE module, LPCSTR dialog, HWND owner, DLGPROC proc, LPARAM param) {
    // The lambda captures the parameters by reference, so it must be called before this function
    // returns; the same holds for the three variants below.
    return AnswerDialog(module, [&] { return DialogBoxParamA(module, dialog, owner, proc, param); });
}

INT_PTR WINAPI HostDialogBoxParamW(HINSTANCE module, LPCWSTR dialog, HWND owner, DLGPROC proc, LPARAM param) {
    return AnswerDialog(module, [&] { return DialogBoxParamW(module, dialog, owner, proc, param); });
}

INT_PTR WINAPI HostDialogBoxIndirectParamA(HINSTANCE module, LPCDLGTEMPLATEA dialog, HWND owner, DLGPROC proc,
                                           LPARAM param) {
    return AnswerDialog(module, [&] { return DialogBoxIndirectParamA(module, dialog, owner, proc, param); });
}

INT_PTR WINAPI HostDialogBoxIndirectParamW(HINSTANCE module, LPCDLGTEMPLATEW dialog, HWND owner, DLGPROC proc,
                                           LPARAM param) {
    return AnswerDialog(module, [&] { return DialogBoxIndirectParamW(module, dialog, owner, proc, param); });
}

// In a batch run the colour dialog is never shown: the answer the dialog
// driver queued for the button it clicked stands for the user's choice.
BOOL WINAPI HostChooseColorA(LPCHOOSECOLORA request) {
    // FALSE is what ChooseColorA returns when the user cancels, so the plug-in takes its ordinary
    // cancel path.
    if (!request) return FALSE;
    // With two answers queued, the first two dialogs take indexes 0 and 1; a third finds 2 >= 2
    // and is cancelled with a note.
    if (g_watch.coloursTaken >= g_watch.colours.size()) {
        Say("note: a colour dialog opened that no option answers; it was cancelled");
        return FALSE;
    }
    // The index moves on whatever ApplyColourAnswer returns, so one answer is never offered to two
    // dialogs.
    return ApplyColourAnswer(g_watch.colours[g_watch.coloursTaken++], request);
}

// Message boxes become lines, and every modal dialog comes to
// AnswerDialog, however the plug-in asks for them: a dialog or a box
// that no one answers would wait forever in a batch run.
const ImportRedirect kRedirects[] = {
    {"USER32.dll", "MessageBoxA", reinterpret_cast<void*>(HostMessageBoxA)},
    {"USER32.dll", "MessageBoxW", reinterpret_cast<void*>(HostMessageBoxW)},
    {"USER32.dll", "MessageBoxExA", reinterpret_cast<void*>(HostMessageBoxExA)},
    {"USER32.dll", "MessageBoxExW", reinterpret_cast<void*>(HostMessageBoxExW)},
    {"USER32.dll", "DialogBoxParamA", reinterpret_cast<void*>(HostDialogBoxParamA)},
    {"USER32.dll", "DialogBoxParamW", reinterpret_cast<void*>(HostDialogBoxParamW)},
    {"USER32.dll", "DialogBoxIndirectParamA", reinterpret_cast<void*>(HostDialogBoxIndirectParamA)},
    {"USER32.dll", "DialogBoxIndirectParamW", reinterpret_cast<void*>(HostDialogBoxIndirectParamW)},
};

}  // namespace

void WatchPluginCalls(HMODULE plugin, bool show, const DialogPlan& plan, const std::string& title) {
    // Starts from an empty record, so colour answers queued before this call are lost.
    g_watch = Watch();
    g_watch.show = show;
    g_watch.plan = plan;
    g_watch.title = title;
    PatchImports(plugin, kRedirects, sizeof kRedirects / sizeof kRedirects[0]);
    // When the dialog is shown to the user, the real colour dialog stays in place as well.
    if (!show) PatchImport(plugin, "COMDLG32.dll", "ChooseColorA", reinterpret_cast<void*>(HostChooseColorA));
}

// A reference to the live record, not a copy: it changes as the plug-in runs, and the next
// WatchPluginCalls resets it.
PluginCallsOutcome& PluginCalls() { return g_watch.outcome; }

void QueueColourAnswer(const ColourAnswer& answer) { g_watch.colours.push_back(answer); }

// Gives "" for null or an unknown text, never null, so callers can build a string from it
// directly. The result points to static text and must not be freed.
const char* MeaningOf(const char* text) {
    if (!text) return "";
    for (const Meaning& m : kMeanings)
        if (strcmp(m.text, text) == 0) return m.meaning;
    return "";
}
