#include "move_dialog.h"

#include "move_description.h"
#include "param_dialog.h"

namespace {

const int32_t SPIN_OFFSET = MOVE_WIDTH_SPIN - MOVE_WIDTH_EDIT;
enum { WIDTH, HEIGHT, FRAME_COUNT, EDIT_COUNT };

// The caller's record keeps the source frame's size until OK: the upper
// bounds of the window. The working copy follows the edits.
MoveParams* g_record = nullptr;
MoveParams g_working;
// The spin ranges of the window's size are the frame's: set per dialog.
NumericEdit g_edits[EDIT_COUNT];

int32_t* FieldOf(int32_t editId) {
    switch (editId) {
    case MOVE_WIDTH_EDIT: return &g_working.width;
    case MOVE_HEIGHT_EDIT: return &g_working.height;
    case MOVE_FRAME_COUNT_EDIT: return &g_working.frameCount;
    }
    return nullptr;
}

// A window of at least one pixel that fits the frame, and two frames or
// more. (Without the lower bound a typed 0 would only be refused by the
// extraction, after the movie was created.)
bool IsValidMove(const MoveParams& p) {
    return p.frameCount > 1 && p.width >= 1 && p.height >= 1 && p.width <= g_record->width &&
           p.height <= g_record->height;
}

// The edit and scroll bar of the dimension that a direction keeps at the
// frame's size, and of the one it lets the user choose.
int32_t FixedEdit(int32_t direction) { return IsHorizontalMove(direction) ? MOVE_HEIGHT_EDIT : MOVE_WIDTH_EDIT; }
int32_t AdjustableEdit(int32_t direction) {
    return IsHorizontalMove(direction) ? MOVE_WIDTH_EDIT : MOVE_HEIGHT_EDIT;
}
int32_t SpinOf(int32_t editId) { return editId + SPIN_OFFSET; }

void OnInitDialog(HWND dialog, LPARAM lParam) {
    g_record = reinterpret_cast<MoveParams*>(lParam);
    g_working = *g_record;
    g_edits[WIDTH] = MOVE_WIDTH;
    g_edits[WIDTH].high = g_record->width;
    g_edits[HEIGHT] = MOVE_HEIGHT;
    g_edits[HEIGHT].high = g_record->height;
    g_edits[FRAME_COUNT] = MOVE_FRAME_COUNT;
    int32_t fixed = FixedEdit(g_working.direction);
    if (!EnableControl(dialog, fixed, false, LOOKUP_FAILS_DIALOG)) return;
    LimitEditTexts(dialog, g_edits, EDIT_COUNT);
    // Each number raises EN_CHANGE, which reads it back and sets OK.
    if (!WriteNumber(dialog, MOVE_WIDTH_EDIT, g_working.width)) return;
    if (!WriteNumber(dialog, MOVE_HEIGHT_EDIT, g_working.height)) return;
    if (!WriteNumber(dialog, MOVE_FRAME_COUNT_EDIT, g_working.frameCount)) return;
    if (!CheckRadio(dialog, MOVE_TOP_TO_BOTTOM_RADIO, MOVE_RIGHT_TO_LEFT_RADIO,
                    MOVE_TOP_TO_BOTTOM_RADIO + g_working.direction))
        return;
    EnableControl(dialog, SpinOf(fixed), false, LOOKUP_FAILS_DIALOG);
}

void OnEditChange(HWND dialog, int32_t editId) {
    *FieldOf(editId) = ReadNumber(dialog, editId);
    EnableControl(dialog, IDOK, IsValidMove(g_working), LOOKUP_REPORTS_ONLY);
}

// A new direction starts the window afresh at the frame's full size.
void OnDirection(HWND dialog, int32_t radioId) {
    g_working.direction = radioId - MOVE_TOP_TO_BOTTOM_RADIO;
    g_working.width = g_record->width;
    g_working.height = g_record->height;
    int32_t adjustable = AdjustableEdit(g_working.direction), fixed = FixedEdit(g_working.direction);
    if (!EnableControl(dialog, adjustable, true, LOOKUP_FAILS_DIALOG)) return;
    if (!EnableControl(dialog, fixed, false, LOOKUP_FAILS_DIALOG)) return;
    if (!EnableControl(dialog, SpinOf(adjustable), true, LOOKUP_FAILS_DIALOG)) return;
    if (!EnableControl(dialog, SpinOf(fixed), false, LOOKUP_FAILS_DIALOG)) return;
    if (!WriteNumber(dialog, MOVE_WIDTH_EDIT, g_working.width)) return;
    WriteNumber(dialog, MOVE_HEIGHT_EDIT, g_working.height);
}

void OnCommand(HWND dialog, WPARAM wParam) {
    int32_t id = CommandId(wParam);
    if (FieldOf(id) != nullptr) {
        // Of an edit only the change of its text counts.
        if (CommandCode(wParam) == EN_CHANGE) OnEditChange(dialog, id);
    } else if (id >= MOVE_TOP_TO_BOTTOM_RADIO && id <= MOVE_RIGHT_TO_LEFT_RADIO) {
        OnDirection(dialog, id);
    }
}

void OnOk(HWND) { *g_record = g_working; }

void OnVScroll(HWND dialog, WPARAM wParam, LPARAM lParam) {
    SpinStepFromBar(dialog, reinterpret_cast<HWND>(lParam), SPIN_OFFSET, LOWORD(wParam), g_edits, EDIT_COUNT);
}

const ParamDialogHandlers HANDLERS = {OnInitDialog, OnCommand, OnOk, OnVScroll};

}  // namespace

INT_PTR CALLBACK MoveDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return DispatchParamDialog(HANDLERS, dialog, message, wParam, lParam);
}
