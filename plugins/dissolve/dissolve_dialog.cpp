#include "dissolve_dialog.h"

#include "dissolve_description.h"
#include "param_dialog.h"
#include "texts.h"

namespace {

const NumericEdit& FRAME_COUNT = DISSOLVE_FRAME_COUNT;

// The caller's record, from WM_INITDIALOG to the end of the dialog. There
// is no working copy: OK reads the edit and writes the record.
DissolveParams* g_record = nullptr;

bool IsValidFrameCount(int32_t frames) { return frames >= FRAME_COUNT.low && frames <= FRAME_COUNT.high; }

void OnInitDialog(HWND dialog, LPARAM lParam) {
    g_record = reinterpret_cast<DissolveParams*>(lParam);
    LimitEditTexts(dialog, &FRAME_COUNT, 1);
    // The record is not preset: the dialog starts at the edit's preset,
    // and writing it raises EN_CHANGE, which enables OK.
    WriteNumber(dialog, FRAME_COUNT.id, FRAME_COUNT.preset);
}

void OnCommand(HWND dialog, WPARAM wParam) {
    if (IsEditChange(wParam, FRAME_COUNT.id)) {
        bool valid = IsValidFrameCount(ReadNumber(dialog, FRAME_COUNT.id));
        EnableControl(dialog, IDOK, valid, LOOKUP_FAILS_DIALOG);
    }
}

void OnOk(HWND dialog) { g_record->frameCount = ReadNumber(dialog, FRAME_COUNT.id); }

// Every scroll message steps the frame count, whatever sent it.
void OnVScroll(HWND dialog, WPARAM wParam, LPARAM) {
    SpinStep(dialog, FRAME_COUNT.id, LOWORD(wParam), FRAME_COUNT.low, FRAME_COUNT.high);
}

const ParamDialogHandlers HANDLERS = {OnInitDialog, OnCommand, OnOk, OnVScroll};

}  // namespace

INT_PTR CALLBACK DissolveDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return DispatchParamDialog(HANDLERS, dialog, message, wParam, lParam);
}
