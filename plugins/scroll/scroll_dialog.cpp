#include "scroll_dialog.h"

#include "param_dialog.h"
#include "scroll_description.h"

namespace {

const NumericEdit& FRAME_COUNT = SCROLL_FRAME_COUNT;

// The caller's record, from WM_INITDIALOG to the end of the dialog. There
// is no working copy: OK reads the controls and writes the record.
ScrollParams* g_record = nullptr;

bool IsChecked(HWND dialog, int32_t button) { return IsDlgButtonChecked(dialog, button) == BST_CHECKED; }

// The position of the checked button among the three of a group (none,
// from the start, from the end): the direction's value.
uint8_t CheckedDirection(HWND dialog, int32_t noneButton) {
    for (uint8_t k = 0; k < 3; ++k)
        if (IsChecked(dialog, noneButton + k)) return k;
    return 0;
}

// OK needs a frame count in range and some movement: not both なし.
void ApplyOkRule(HWND dialog) {
    int32_t frames = ReadNumber(dialog, FRAME_COUNT.id);
    bool moves = !(IsChecked(dialog, SCROLL_HORIZONTAL_NONE) && IsChecked(dialog, SCROLL_VERTICAL_NONE));
    bool valid = frames >= FRAME_COUNT.low && frames <= FRAME_COUNT.high && moves;
    EnableControl(dialog, IDOK, valid, LOOKUP_FAILS_DIALOG);
}

void OnInitDialog(HWND dialog, LPARAM lParam) {
    g_record = reinterpret_cast<ScrollParams*>(lParam);
    LimitEditTexts(dialog, &FRAME_COUNT, 1);
    if (!WriteNumber(dialog, FRAME_COUNT.id, FRAME_COUNT.preset)) return;
    if (!CheckRadio(dialog, SCROLL_HORIZONTAL_NONE, SCROLL_RIGHT_TO_LEFT, SCROLL_HORIZONTAL_NONE)) return;
    if (!CheckRadio(dialog, SCROLL_VERTICAL_NONE, SCROLL_BOTTOM_TO_TOP, SCROLL_VERTICAL_NONE)) return;
    // No movement yet: at least one direction must be chosen.
    EnableControl(dialog, IDOK, false, LOOKUP_FAILS_DIALOG);
}

bool IsDirectionButton(int32_t id) { return id >= SCROLL_HORIZONTAL_NONE && id <= SCROLL_BOTTOM_TO_TOP; }

void OnCommand(HWND dialog, WPARAM wParam) {
    int32_t id = CommandId(wParam);
    if (IsEditChange(wParam, FRAME_COUNT.id) || IsDirectionButton(id)) {
        ApplyOkRule(dialog);
    }
}

void OnOk(HWND dialog) {
    ScrollParams chosen;
    chosen.frameCount = static_cast<uint16_t>(ReadNumber(dialog, FRAME_COUNT.id));
    chosen.horizontal = CheckedDirection(dialog, SCROLL_HORIZONTAL_NONE);
    chosen.vertical = CheckedDirection(dialog, SCROLL_VERTICAL_NONE);
    *g_record = chosen;
}

// Every scroll message steps the frame count, whatever sent it.
void OnVScroll(HWND dialog, WPARAM wParam, LPARAM) {
    SpinStep(dialog, FRAME_COUNT.id, LOWORD(wParam), FRAME_COUNT.low, FRAME_COUNT.high);
}

const ParamDialogHandlers HANDLERS = {OnInitDialog, OnCommand, OnOk, OnVScroll};

}  // namespace

INT_PTR CALLBACK ScrollDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return DispatchParamDialog(HANDLERS, dialog, message, wParam, lParam);
}
