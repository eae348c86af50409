#include "param_dialog.h"

#include "plugin.h"
#include "texts.h"

namespace {

const int32_t DIALOG_RESOURCE_ID = 1;

// ShortName + ".PXE": the name the host loads the plug-in under, and the
// only name by which the plug-in finds its own module.
void ModuleFileName(char* out, int32_t outBytes) {
    const char* const parts[] = {ShortName, ".PXE"};
    int32_t n = 0;
    for (const char* part : parts)
        for (const char* p = part; *p != '\0' && n < outBytes - 1; ++p) out[n++] = *p;
    out[n] = '\0';
}

}  // namespace

bool RunParamDialog(HWND owner, DLGPROC dialogProc, void* record) {
    char name[MAX_PATH];
    ModuleFileName(name, MAX_PATH);
    HMODULE module = GetModuleHandleA(name);
    if (module == nullptr) {
        ShowError(owner, TEXT_NO_MODULE);
        return false;
    }
    INT_PTR result = DialogBoxParamA(module, MAKEINTRESOURCEA(DIALOG_RESOURCE_ID), owner, dialogProc,
                                     reinterpret_cast<LPARAM>(record));
    return result == IDOK;
}

INT_PTR DialogFail(HWND dialog, const char* text) {
    ShowError(dialog, text);
    EndDialog(dialog, IDCANCEL);
    return TRUE;
}

int32_t ReadNumber(HWND dialog, int32_t editId) {
    return static_cast<int32_t>(GetDlgItemInt(dialog, editId, nullptr, TRUE));
}

bool WriteNumber(HWND dialog, int32_t editId, int32_t value) {
    if (!SetDlgItemInt(dialog, editId, static_cast<UINT>(value), TRUE)) {
        DialogFail(dialog, TEXT_CANNOT_SET_NUMBER);
        return false;
    }
    return true;
}

void LimitEditTexts(HWND dialog, const NumericEdit* edits, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (edits[i].textLimit > 0) SendDlgItemMessageA(dialog, edits[i].id, EM_LIMITTEXT, edits[i].textLimit, 0);
}

const NumericEdit* FindNumericEdit(const NumericEdit* edits, int32_t count, int32_t id) {
    for (int32_t i = 0; i < count; ++i)
        if (edits[i].id == id) return &edits[i];
    return nullptr;
}

bool SpinStep(HWND dialog, int32_t editId, int32_t scrollCode, int32_t low, int32_t high) {
    int32_t number = ReadNumber(dialog, editId);
    // Stepping happens before the clamp, so a number at a bound of the
    // 32-bit range must not step past it.
    if (scrollCode == SB_LINEUP && number < INT32_MAX) number += 1;
    if (scrollCode == SB_LINEDOWN && number > INT32_MIN) number -= 1;
    if (number > high) number = high;
    if (number < low) number = low;
    return WriteNumber(dialog, editId, number);
}

bool SpinStepFromBar(HWND dialog, HWND scrollBar, int32_t spinOffset, int32_t scrollCode,
                     const NumericEdit* edits, int32_t count) {
    int32_t barId = GetDlgCtrlID(scrollBar);
    if (barId == 0) {
        DialogFail(dialog, TEXT_NO_CONTROL_ID);
        return false;
    }
    int32_t editId = barId - spinOffset;
    const NumericEdit* edit = FindNumericEdit(edits, count, editId);
    // A sender that is no spin bar of the dialog still steps the control its
    // identifier points at, with no range to clamp to: where there is none,
    // the write fails and ends the dialog like any failed write.
    if (edit == nullptr) return SpinStep(dialog, editId, scrollCode, INT32_MIN, INT32_MAX);
    return SpinStep(dialog, edit->id, scrollCode, edit->low, edit->high);
}

bool EnableControl(HWND dialog, int32_t id, bool enabled, ControlLookupFailure onFailure) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) {
        if (onFailure == LOOKUP_FAILS_DIALOG) DialogFail(dialog, TEXT_NO_CONTROL);
        else ShowError(dialog, TEXT_NO_CONTROL);
        return false;
    }
    EnableWindow(control, enabled ? TRUE : FALSE);
    return true;
}

bool CheckRadio(HWND dialog, int32_t first, int32_t last, int32_t checked) {
    if (!CheckRadioButton(dialog, first, last, checked)) {
        DialogFail(dialog, TEXT_CANNOT_CHECK_RADIO);
        return false;
    }
    return true;
}

void EndParamDialog(HWND dialog, INT_PTR result) {
    if (!EndDialog(dialog, result)) ShowError(dialog, TEXT_CANNOT_END_DIALOG);
}

INT_PTR DispatchParamDialog(const ParamDialogHandlers& handlers, HWND dialog, UINT message, WPARAM wParam,
                            LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        if (handlers.onInitDialog) handlers.onInitDialog(dialog, lParam);
        return TRUE;
    case WM_COMMAND:
        // OK and Cancel by their identifiers, whatever the notification.
        if (CommandId(wParam) == IDOK) {
            if (handlers.onOk) handlers.onOk(dialog);
            EndParamDialog(dialog, IDOK);
        } else if (CommandId(wParam) == IDCANCEL) {
            EndParamDialog(dialog, IDCANCEL);
        } else if (handlers.onCommand) {
            handlers.onCommand(dialog, wParam);
        }
        return TRUE;
    case WM_VSCROLL:
        if (handlers.onVScroll) handlers.onVScroll(dialog, wParam, lParam);
        return TRUE;
    default: return FALSE;
    }
}
