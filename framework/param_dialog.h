// What the parameter dialogs of the plug-ins share: opening the dialog from
// the plug-in's own module, the numeric edits with their spin scroll bars,
// the OK button's state, and the failure rules of a dialog's control calls.
//
// A dialog procedure dispatches each message to a handler of its own and
// uses these helpers; each helper shows its failure text with the dialog as
// owner and answers false when the dialog cannot go on. A plug-in's dialog
// writes the caller's record only on OK. Windows build only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "dialog_description.h"

// What a failed GetDlgItem does in a given place of a dialog: end the dialog
// as a cancel, or only show the text and leave the dialog open.
enum ControlLookupFailure {
    LOOKUP_FAILS_DIALOG,
    LOOKUP_REPORTS_ONLY,
};

// Opens dialog resource 1 of the module named ShortName + ".PXE", owned by
// `owner`, with `record` as its creation parameter. True only when the
// dialog ended with IDOK. A module that is not loaded under that name is
// reported to the owner; a dialog that cannot be created, or ends in any
// other way, answers false without a text.
bool RunParamDialog(HWND owner, DLGPROC dialogProc, void* record);

// Shows `text` owned by the dialog, then ends the dialog with IDCANCEL (the
// result of EndDialog is not looked at). Answers TRUE, what the dialog
// procedure then returns.
INT_PTR DialogFail(HWND dialog, const char* text);

// The signed number in an edit; a text that does not read as one gives 0.
int32_t ReadNumber(HWND dialog, int32_t editId);

// Writes a signed number into an edit (which raises its EN_CHANGE); a
// failure is a DialogFail. False when the dialog was ended.
bool WriteNumber(HWND dialog, int32_t editId, int32_t value);

// EM_LIMITTEXT on every edit of the table that has a text limit.
void LimitEditTexts(HWND dialog, const NumericEdit* edits, int32_t count);

// The edit of the table with that identifier, or null.
const NumericEdit* FindNumericEdit(const NumericEdit* edits, int32_t count, int32_t id);

// The step of a spin pair on WM_VSCROLL: the edit's number (0 for a text
// that is not one), plus 1 for SB_LINEUP, minus 1 for SB_LINEDOWN,
// unchanged for every other code, clamped to low..high and written back
// whatever the code was. False when the dialog was ended.
bool SpinStep(HWND dialog, int32_t editId, int32_t scrollCode, int32_t low, int32_t high);

// SpinStep for dialogs with several spin pairs: the edit is the identifier
// of the scroll bar that sent the message minus the dialog's spin offset,
// its range from the table. An identifier of 0 is a DialogFail; a sender
// whose edit is not in the table is stepped without a clamp, so that a
// missing control fails its write (a DialogFail).
bool SpinStepFromBar(HWND dialog, HWND scrollBar, int32_t spinOffset, int32_t scrollCode,
                     const NumericEdit* edits, int32_t count);

// Enables or disables a control; a control that cannot be found is handled
// as `onFailure` says. False when it was not found.
bool EnableControl(HWND dialog, int32_t id, bool enabled, ControlLookupFailure onFailure);

// Checks `checked` within first..last; a failure is a DialogFail.
bool CheckRadio(HWND dialog, int32_t first, int32_t last, int32_t checked);

// Ends the dialog after OK or Cancel. If Windows refuses, the text is shown
// owned by the dialog and the dialog stays open.
void EndParamDialog(HWND dialog, INT_PTR result);

// The handlers of one parameter dialog; a null one is not called.
//  - onInitDialog: WM_INITDIALOG, lParam the caller's record;
//  - onCommand: every WM_COMMAND but those of OK and Cancel;
//  - onOk: OK was pressed: write the caller's record (the dialog then ends
//    with IDOK); Cancel ends it with IDCANCEL and writes nothing;
//  - onVScroll: WM_VSCROLL, lParam the scroll bar that sent it.
struct ParamDialogHandlers {
    void (*onInitDialog)(HWND dialog, LPARAM lParam);
    void (*onCommand)(HWND dialog, WPARAM wParam);
    void (*onOk)(HWND dialog);
    void (*onVScroll)(HWND dialog, WPARAM wParam, LPARAM lParam);
};

// The body of a parameter dialog's procedure: each message to its
// handler. TRUE for the messages handled, FALSE for every other.
INT_PTR DispatchParamDialog(const ParamDialogHandlers& handlers, HWND dialog, UINT message, WPARAM wParam,
                            LPARAM lParam);

// The parts of a WM_COMMAND.
inline int32_t CommandId(WPARAM wParam) { return LOWORD(wParam); }
inline int32_t CommandCode(WPARAM wParam) { return HIWORD(wParam); }
inline bool IsEditChange(WPARAM wParam, int32_t editId) {
    return CommandId(wParam) == editId && CommandCode(wParam) == EN_CHANGE;
}
