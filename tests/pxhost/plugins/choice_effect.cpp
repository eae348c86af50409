// PXDLG, a plug-in for the tests only: asks for its parameters in a dialog
// with one control of each kind that a host fills for a user (a numeric
// edit of two characters with a spin, 1 to 99, which alone decides OK; a
// sorted list of the host's movies by name; a check box; a colour button;
// a radio group; a button that is always disabled), then reports what the
// dialog wrote in one message box and makes no movie. With PXDLG_WIDE set
// it asks as a plug-in of UTF-16 would: DialogBoxParamW, MessageBoxW.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "choice_resource.h"
#include "colour_dialog.h"
#include "host_services.h"
#include "param_dialog.h"
#include "plugin.h"

const char* const ShortName = "PXDLG";
const char* const DisplayName = "\x91\x49\x91\xF0";  // 選択
const char* const VersionText = "PXDLG version 1.0  test plug-in";

namespace {

struct ChoiceParams {
    int32_t number;
    MovieId movie;
    int32_t flag;
    COLORREF colour;
    int32_t choice;
    const HostServices* services;
};

const NumericEdit NUMBER = {.id = CHOICE_NUMBER_EDIT, .low = 1, .high = 99, .textLimit = 2, .preset = 0};

ChoiceParams* g_record = nullptr;
ChoiceParams g_working;
COLORREF g_customColours[16];

int WINAPI AddMovieToList(MovieId movie, LPARAM list, const HostServices* services) {
    MovieInfo info;
    memset(&info, 0, sizeof info);
    info.size = MOVIE_INFO_BYTES;
    if (!services->GetMovieInfo(movie, &info) || !(info.flags & MIF_NAME)) return 1;
    LRESULT item = SendMessageA(reinterpret_cast<HWND>(list), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(info.name));
    if (item >= 0) SendMessageA(reinterpret_cast<HWND>(list), CB_SETITEMDATA, static_cast<WPARAM>(item), movie);
    return 1;
}

MovieId SelectedMovie(HWND dialog) {
    LRESULT item = SendDlgItemMessageA(dialog, CHOICE_MOVIE_LIST, CB_GETCURSEL, 0, 0);
    return item < 0 ? 0 : static_cast<MovieId>(SendDlgItemMessageA(dialog, CHOICE_MOVIE_LIST, CB_GETITEMDATA, item, 0));
}

void OnInitDialog(HWND dialog, LPARAM lParam) {
    g_record = reinterpret_cast<ChoiceParams*>(lParam);
    g_working = *g_record;
    HWND list = GetDlgItem(dialog, CHOICE_MOVIE_LIST);
    g_working.services->EnumMovies(AddMovieToList, reinterpret_cast<LPARAM>(list));
    SendMessageA(list, CB_SETCURSEL, 0, 0);
    g_working.movie = SelectedMovie(dialog);
    LimitEditTexts(dialog, &NUMBER, 1);
    if (!WriteNumber(dialog, CHOICE_NUMBER_EDIT, g_working.number)) return;
    CheckRadio(dialog, CHOICE_FIRST_RADIO, CHOICE_SECOND_RADIO, CHOICE_FIRST_RADIO);
}

void OnCommand(HWND dialog, WPARAM wParam) {
    int32_t id = CommandId(wParam);
    if (IsEditChange(wParam, CHOICE_NUMBER_EDIT)) {
        g_working.number = ReadNumber(dialog, id);
        EnableControl(dialog, IDOK, g_working.number >= NUMBER.low && g_working.number <= NUMBER.high,
                      LOOKUP_REPORTS_ONLY);
    } else if (id == CHOICE_MOVIE_LIST && CommandCode(wParam) == CBN_SELCHANGE) {
        g_working.movie = SelectedMovie(dialog);
    } else if (id == CHOICE_FLAG_BOX) {
        g_working.flag = IsDlgButtonChecked(dialog, CHOICE_FLAG_BOX) == BST_CHECKED;
    } else if (id == CHOICE_FIRST_RADIO || id == CHOICE_SECOND_RADIO) {
        g_working.choice = id - CHOICE_FIRST_RADIO;
    } else if (id == CHOICE_COLOUR_BUTTON) {
        ChooseDialogColour(dialog, &g_working.colour, g_customColours);
    } else if (id == IDOK) {
        *g_record = g_working;
        EndParamDialog(dialog, IDOK);
    } else if (id == IDCANCEL) {
        EndParamDialog(dialog, IDCANCEL);
    }
}

INT_PTR CALLBACK ChoiceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: OnInitDialog(dialog, lParam); return TRUE;
    case WM_COMMAND: OnCommand(dialog, wParam); return TRUE;
    case WM_VSCROLL: SpinStep(dialog, NUMBER.id, LOWORD(wParam), NUMBER.low, NUMBER.high); return TRUE;
    default: return FALSE;
    }
}

}  // namespace

// After OK: "number=N movie=ID flag=F colour=BBGGRR choice=C", then 0.
extern "C" int WINAPI EffectMovie(HWND owner, MovieId, const HostServices* services) {
    ChoiceParams params = {7, 0, 0, 0x123456, 0, services};
    bool wide = getenv("PXDLG_WIDE") != nullptr;
    bool ok = wide ? DialogBoxParamW(GetModuleHandleW(L"PXDLG.PXE"), MAKEINTRESOURCEW(1), owner, ChoiceDialogProc,
                                     reinterpret_cast<LPARAM>(&params)) == IDOK
                   : RunParamDialog(owner, ChoiceDialogProc, &params);
    if (!ok) return 0;
    char report[128];
    snprintf(report, sizeof report, "number=%ld movie=%ld flag=%ld colour=%06lX choice=%ld",
             static_cast<long>(params.number), static_cast<long>(params.movie), static_cast<long>(params.flag),
             static_cast<unsigned long>(params.colour), static_cast<long>(params.choice));
    if (wide) {
        wchar_t text[128];
        MultiByteToWideChar(CP_ACP, 0, report, -1, text, 128);
        MessageBoxW(owner, text, L"PXDLG \u9078\u629E", MB_ICONEXCLAMATION);  // 選択
    } else {
        ShowError(owner, report);
    }
    return 0;
}
