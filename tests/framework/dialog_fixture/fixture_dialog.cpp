// A test plug-in whose dialog uses every helper of param_dialog.h: two
// spin pairs found by their scroll bars, a radio group that enables and
// disables controls, the colour dialog, an OK rule whose failed lookup is
// only reported, and a working copy written back on OK. Its EffectMovie
// runs the dialog alone; LastFixtureParams gives what the last OK wrote.
#include <windows.h>

#include <string.h>

#include "colour_dialog.h"
#include "fixture_resource.h"
#include "host_services.h"
#include "param_dialog.h"
#include "plugin.h"

const char* const ShortName = "PXFIX";
const char* const DisplayName = "\x8E\x8E\x8C\xB1";  // 試験
const char* const VersionText = "PXFIX version 1.0  test fixture";

struct FixtureParams {
    int32_t low;
    int32_t high;
    int32_t choice;     // 0 or 1: the radio button checked
    COLORREF colour;
};

namespace {

const int32_t SPIN_OFFSET = FIXTURE_LOW_SPIN - FIXTURE_LOW_EDIT;
const NumericEdit EDITS[] = {
    {.id = FIXTURE_LOW_EDIT, .low = -9999, .high = 9999, .textLimit = 6, .preset = 0},
    {.id = FIXTURE_HIGH_EDIT, .low = 1, .high = 99, .textLimit = 0, .preset = 0},
};
const int32_t EDIT_COUNT = 2;

FixtureParams* g_record = nullptr;
FixtureParams g_working;
FixtureParams g_lastWritten;
COLORREF g_customColours[16] = {0x404040, 0xFF8000};

// The second choice fixes the high edit: it and its scroll bar are disabled.
bool ShowChoice(HWND dialog) {
    bool adjustable = g_working.choice == 0;
    return EnableControl(dialog, FIXTURE_HIGH_EDIT, adjustable, LOOKUP_FAILS_DIALOG) &&
           EnableControl(dialog, FIXTURE_HIGH_SPIN, adjustable, LOOKUP_FAILS_DIALOG);
}

void OnInitDialog(HWND dialog, LPARAM lParam) {
    g_record = reinterpret_cast<FixtureParams*>(lParam);
    g_working = *g_record;
    LimitEditTexts(dialog, EDITS, EDIT_COUNT);
    if (!WriteNumber(dialog, FIXTURE_LOW_EDIT, g_working.low)) return;
    if (!WriteNumber(dialog, FIXTURE_HIGH_EDIT, g_working.high)) return;
    if (!CheckRadio(dialog, FIXTURE_FIRST_RADIO, FIXTURE_SECOND_RADIO, FIXTURE_FIRST_RADIO + g_working.choice)) return;
    ShowChoice(dialog);
}

void OnCommand(HWND dialog, WPARAM wParam) {
    int32_t id = CommandId(wParam);
    if (IsEditChange(wParam, FIXTURE_LOW_EDIT) || IsEditChange(wParam, FIXTURE_HIGH_EDIT)) {
        int32_t number = ReadNumber(dialog, id);
        if (id == FIXTURE_LOW_EDIT) g_working.low = number;
        else g_working.high = number;
        EnableControl(dialog, IDOK, g_working.low <= g_working.high, LOOKUP_REPORTS_ONLY);
    } else if (id == FIXTURE_FIRST_RADIO || id == FIXTURE_SECOND_RADIO) {
        g_working.choice = id - FIXTURE_FIRST_RADIO;
        ShowChoice(dialog);
    } else if (id == FIXTURE_COLOUR_BUTTON) {
        ChooseDialogColour(dialog, &g_working.colour, g_customColours);
    } else if (id == IDOK) {
        *g_record = g_working;
        g_lastWritten = g_working;
        EndParamDialog(dialog, IDOK);
    } else if (id == IDCANCEL) {
        EndParamDialog(dialog, IDCANCEL);
    }
}

INT_PTR CALLBACK FixtureDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: OnInitDialog(dialog, lParam); return TRUE;
    case WM_COMMAND: OnCommand(dialog, wParam); return TRUE;
    case WM_VSCROLL:
        SpinStepFromBar(dialog, reinterpret_cast<HWND>(lParam), SPIN_OFFSET, LOWORD(wParam), EDITS, EDIT_COUNT);
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

// The record the last OK wrote.
extern "C" const FixtureParams* WINAPI LastFixtureParams(void) { return &g_lastWritten; }

// Runs the dialog on a preset record: 1 after OK, 0 otherwise.
extern "C" int WINAPI EffectMovie(HWND owner, MovieId, const HostServices*) {
    FixtureParams params = {-3, 5, 0, 0x123456};
    memset(&g_lastWritten, 0, sizeof g_lastWritten);
    return RunParamDialog(owner, FixtureDialogProc, &params) ? 1 : 0;
}
