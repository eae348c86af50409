#include "crop_dialog.h"

#include "colour_dialog.h"
#include "crop_description.h"
#include "param_dialog.h"

namespace {

const int32_t SPIN_OFFSET = CROP_LEFT_SPIN - CROP_LEFT_EDIT;
const NumericEdit* const EDITS = CROP_EDITS;
const int32_t EDIT_COUNT = CountOf(CROP_EDITS);

CropParams* g_record = nullptr;
CropParams g_working;
// Set while the dialog writes its own numbers: the EN_CHANGE those writes
// raise then reads its edit but writes no partner back.
bool g_busy = false;
// What the colour dialog offers as custom colours; the user's changes last
// while the plug-in is loaded.
CustomColours g_customColours = PRESET_CUSTOM_COLOURS;

// An inclusive edge from a start and a size, and back, in the record's
// signed 32-bit arithmetic: a result beyond its range wraps around rather
// than overflows.
int32_t Wrapped(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
int32_t EdgeOf(int32_t start, int32_t size) { return Wrapped(static_cast<int64_t>(start) + size - 1); }
int32_t SizeOf(int32_t start, int32_t edge) { return Wrapped(static_cast<int64_t>(edge) - start + 1); }

// Writes every number of the rectangle, each edge before the sizes.
bool WriteRectangle(HWND dialog) {
    const CropParams& w = g_working;
    return WriteNumber(dialog, CROP_LEFT_EDIT, w.left) && WriteNumber(dialog, CROP_TOP_EDIT, w.top) &&
           WriteNumber(dialog, CROP_RIGHT_EDIT, w.right) && WriteNumber(dialog, CROP_BOTTOM_EDIT, w.bottom) &&
           WriteNumber(dialog, CROP_WIDTH_EDIT, SizeOf(w.left, w.right)) &&
           WriteNumber(dialog, CROP_HEIGHT_EDIT, SizeOf(w.top, w.bottom));
}

void OnInitDialog(HWND dialog, LPARAM lParam) {
    g_record = reinterpret_cast<CropParams*>(lParam);
    g_working = *g_record;
    LimitEditTexts(dialog, EDITS, EDIT_COUNT);
    g_busy = true;
    WriteRectangle(dialog);
    g_busy = false;
}

// Takes a number into the working copy: an edge as it is, a width or
// height as the right or bottom edge it gives from the left or top edge.
void ReadIntoWorkingCopy(int32_t editId, int32_t number) {
    CropParams& w = g_working;
    switch (editId) {
    case CROP_LEFT_EDIT: w.left = number; break;
    case CROP_TOP_EDIT: w.top = number; break;
    case CROP_RIGHT_EDIT: w.right = number; break;
    case CROP_BOTTOM_EDIT: w.bottom = number; break;
    case CROP_WIDTH_EDIT: w.right = EdgeOf(w.left, number); break;
    case CROP_HEIGHT_EDIT: w.bottom = EdgeOf(w.top, number); break;
    }
}

// An edge changes its size; a size moves the right or bottom edge, the
// left and top edges staying where they are.
bool WritePartner(HWND dialog, int32_t editId) {
    const CropParams& w = g_working;
    switch (editId) {
    case CROP_LEFT_EDIT:
    case CROP_RIGHT_EDIT: return WriteNumber(dialog, CROP_WIDTH_EDIT, SizeOf(w.left, w.right));
    case CROP_TOP_EDIT:
    case CROP_BOTTOM_EDIT: return WriteNumber(dialog, CROP_HEIGHT_EDIT, SizeOf(w.top, w.bottom));
    case CROP_WIDTH_EDIT: return WriteNumber(dialog, CROP_RIGHT_EDIT, w.right);
    case CROP_HEIGHT_EDIT: return WriteNumber(dialog, CROP_BOTTOM_EDIT, w.bottom);
    }
    return true;
}

void OnEditChange(HWND dialog, int32_t editId) {
    ReadIntoWorkingCopy(editId, ReadNumber(dialog, editId));
    if (!g_busy) {
        g_busy = true;
        bool written = WritePartner(dialog, editId);
        g_busy = false;
        if (!written) return;
    }
    bool inOrder = g_working.left <= g_working.right && g_working.top <= g_working.bottom;
    EnableControl(dialog, IDOK, inOrder, LOOKUP_REPORTS_ONLY);
}

void OnCommand(HWND dialog, WPARAM wParam) {
    int32_t id = CommandId(wParam);
    if (FindNumericEdit(EDITS, EDIT_COUNT, id) != nullptr) {
        if (CommandCode(wParam) == EN_CHANGE) OnEditChange(dialog, id);
    } else if (id == CROP_BACKGROUND_BUTTON) {
        // No control shows the colour; a cancelled choice keeps it.
        ChooseDialogColour(dialog, &g_working.background, g_customColours.colours);
    }
}

void OnOk(HWND) { *g_record = g_working; }

void OnVScroll(HWND dialog, WPARAM wParam, LPARAM lParam) {
    SpinStepFromBar(dialog, reinterpret_cast<HWND>(lParam), SPIN_OFFSET, LOWORD(wParam), EDITS, EDIT_COUNT);
}

const ParamDialogHandlers HANDLERS = {OnInitDialog, OnCommand, OnOk, OnVScroll};

}  // namespace

INT_PTR CALLBACK CropDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return DispatchParamDialog(HANDLERS, dialog, message, wParam, lParam);
}
