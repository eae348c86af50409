#include "dissolve_dialog.h"

#include "dissolve_resource.h"
#include "param_dialog.h"
#include "texts.h"

namespace {

// Eight characters admit 99,999,999, which the OK rule then refuses.
const NumericEdit FRAME_COUNT = {DISSOLVE_FRAME_COUNT_EDIT, 1, 9999999, 8};

// The caller's record, from WM_INITDIALOG to the end of the dialog. There
// is no working copy: OK reads the edit and writes the record.
DissolveParams* g_record = nullptr;

bool IsValidFrameCount(int32_t frames) { return frames >= FRAME_COUNT.low && frames <= FRAME_COUNT.high; }

void OnInitDialog(HWND dialog, LPARAM lParam) {
    g_record = reinterpret_cast<DissolveParams*>(lParam);
    LimitEditTexts(dialog, &FRAME_COUNT, 1);
    // The record is not preset: the dialog starts at 1, and writing it
    // raises EN_CHANGE, which enables OK.
    WriteNumber(dialog, FRAME_COUNT.id, 1);
}

void OnCommand(HWND dialog, WPARAM wParam) {
    if (IsEditChange(wParam, FRAME_COUNT.id)) {
        bool valid = IsValidFrameCount(ReadNumber(dialog, FRAME_COUNT.id));
        EnableControl(dialog, IDOK, valid, LOOKUP_FAILS_DIALOG);
    } else if (CommandId(wParam) == IDOK) {
        g_record->frameCount = ReadNumber(dialog, FRAME_COUNT.id);
        EndParamDialog(dialog, IDOK);
    } else if (CommandId(wParam) == IDCANCEL) {
        EndParamDialog(dialog, IDCANCEL);
    }
}

// Every scroll message steps the frame count, whatever sent it.
void OnVScroll(HWND dialog, WPARAM wParam) {
    SpinStep(dialog, FRAME_COUNT.id, LOWORD(wParam), FRAME_COUNT.low, FRAME_COUNT.high);
}

}  // namespace

INT_PTR CALLBACK DissolveDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: OnInitDialog(dialog, lParam); return TRUE;
    case WM_COMMAND: OnCommand(dialog, wParam); return TRUE;
    case WM_VSCROLL: OnVScroll(dialog, wParam); return TRUE;
    default: return FALSE;
    }
}
