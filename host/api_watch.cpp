#include "api_watch.h"

#include <string.h>

#include "import_patch.h"
#include "memory_host.h"

namespace {

bool g_showMessageBoxes = false;
// memset uses only the low eight bits, so 0x1CD would fill like 0xCD.
int g_allocationFill = 0xCD;

// Initialised from this module's own imports, not the plug-in's patched ones, so a call through
// these reaches Windows and does not come back to the recorder.
decltype(&MessageBoxA) g_realMessageBoxA = MessageBoxA;
decltype(&GlobalAlloc) g_realGlobalAlloc = GlobalAlloc;
decltype(&GlobalFree) g_realGlobalFree = GlobalFree;

int WINAPI WatchMessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT style) {
    HostEvent e;
    e.point = POINT_MESSAGE_BOX;
    e.pointer = reinterpret_cast<uintptr_t>(owner);
    e.args[0] = static_cast<int32_t>(style);
    // A null text or title is recorded as empty; a box that is really shown still gets the
    // original pointers.
    e.text = text ? text : "";
    e.title = title ? title : "";
    ShouldFail(POINT_MESSAGE_BOX);
    // With real boxes on, the event is recorded only after the box closes, so calls the plug-in
    // makes while it is open come earlier in the record.
    e.result = g_showMessageBoxes ? g_realMessageBoxA(owner, text, title, style) : IDOK;
    Record(e);
    return static_cast<int>(e.result);
}

HGLOBAL WINAPI WatchGlobalAlloc(UINT flags, SIZE_T bytes) {
    HostEvent e;
    e.point = POINT_GLOBAL_ALLOC;
    e.args[0] = static_cast<int32_t>(flags);
    e.args[1] = static_cast<int32_t>(bytes);
    e.failed = ShouldFail(POINT_GLOBAL_ALLOC);
    HGLOBAL block = nullptr;
    if (!e.failed) block = g_realGlobalAlloc(flags, bytes);
    // Moveable blocks are entered in the table but not filled, because their handle is not the
    // address of their bytes; zero-initialised ones keep the zeros the caller asked for.
    if (block) {
        // GMEM_FIXED contents are not cleared: a fill makes unwritten bytes
        // visible instead of accidentally right.
        if (!(flags & GMEM_MOVEABLE) && !(flags & GMEM_ZEROINIT)) memset(block, g_allocationFill, bytes);
        LiveBlocks()[reinterpret_cast<uintptr_t>(block)] = static_cast<uint32_t>(bytes);
    }
    e.result = reinterpret_cast<intptr_t>(block);
    e.pointer = reinterpret_cast<uintptr_t>(block);
    Record(e);
    return block;
}

HGLOBAL WINAPI WatchGlobalFree(HGLOBAL block) {
    HostEvent e;
    e.point = POINT_GLOBAL_FREE;
    e.pointer = reinterpret_cast<uintptr_t>(block);
    ShouldFail(POINT_GLOBAL_FREE);
    auto it = LiveBlocks().find(e.pointer);
    // A block we never handed out is not passed on: freeing it would
    // corrupt the heap of the test itself. The record shows the fault.
    e.args[0] = it != LiveBlocks().end() ? 1 : 0;
    // The entry is erased before the real free, so a second free of the same handle finds nothing,
    // is recorded with args[0] = 0 and goes no further.
    if (it != LiveBlocks().end()) {
        LiveBlocks().erase(it);
        e.result = reinterpret_cast<intptr_t>(g_realGlobalFree(block));
    }
    Record(e);
    return reinterpret_cast<HGLOBAL>(e.result);
}

// --- the dialog calls ---------------------------------------------------
// Each is recorded when it begins, so that the messages it causes (a
// number written raises EN_CHANGE, which looks up the OK button) follow it
// in the record; a failing call does not reach Windows.

HostEvent DialogEvent(HostPoint point, HWND window, int32_t a0 = 0, int32_t a1 = 0, int32_t a2 = 0) {
    HostEvent e;
    e.point = point;
    e.pointer = reinterpret_cast<uintptr_t>(window);
    e.args[0] = a0;
    e.args[1] = a1;
    e.args[2] = a2;
    e.failed = ShouldFail(point);
    return e;
}

HMODULE WINAPI WatchGetModuleHandleA(LPCSTR name) {
    // A null name and an empty one both leave an empty text, so args[0] = 1 marks the null, with
    // which a caller asks for the executable's own module.
    HostEvent e = DialogEvent(POINT_GET_MODULE_HANDLE, nullptr, name == nullptr);
    e.text = name ? name : "";
    size_t index = Record(e);
    HMODULE module = nullptr;
    if (!e.failed) {
        module = GetModuleHandleA(name);
        // A scripted answer replaces even a module Windows did find. Case is ignored, so
        // "pxinv.pxe" matches "PXINV.PXE"; with several matches the last one counts.
        for (const auto& substitute : Script().moduleAnswers)
            if (name && lstrcmpiA(substitute.first.c_str(), name) == 0) module = substitute.second;
    }
    SetRecordedResult(index, reinterpret_cast<intptr_t>(module));
    return module;
}

BOOL WINAPI WatchSetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    HostEvent e = DialogEvent(POINT_SET_DLG_ITEM_INT, dialog, id, static_cast<int32_t>(value), isSigned);
    // SetDlgItemInt sends EN_CHANGE before it returns, and the handler may record calls of its
    // own. The index therefore finds this event again when it is no longer the last.
    size_t index = Record(e);
    BOOL ok = e.failed ? FALSE : SetDlgItemInt(dialog, id, value, isSigned);
    SetRecordedResult(index, ok);
    return ok;
}

HWND WINAPI WatchGetDlgItem(HWND dialog, int id) {
    HostEvent e = DialogEvent(POINT_GET_DLG_ITEM, dialog, id);
    size_t index = Record(e);
    HWND control = e.failed ? nullptr : GetDlgItem(dialog, id);
    SetRecordedResult(index, reinterpret_cast<intptr_t>(control));
    return control;
}

BOOL WINAPI WatchEndDialog(HWND dialog, INT_PTR result) {
    HostEvent e = DialogEvent(POINT_END_DIALOG, dialog, static_cast<int32_t>(result));
    size_t index = Record(e);
    // A scripted failure leaves the dialog open with its message loop running; the plug-in only
    // sees FALSE.
    BOOL ok = e.failed ? FALSE : EndDialog(dialog, result);
    SetRecordedResult(index, ok);
    return ok;
}

BOOL WINAPI WatchCheckRadioButton(HWND dialog, int first, int last, int checked) {
    HostEvent e = DialogEvent(POINT_CHECK_RADIO_BUTTON, dialog, first, last, checked);
    size_t index = Record(e);
    BOOL ok = e.failed ? FALSE : CheckRadioButton(dialog, first, last, checked);
    SetRecordedResult(index, ok);
    return ok;
}

int WINAPI WatchGetDlgCtrlID(HWND control) {
    HostEvent e = DialogEvent(POINT_GET_DLG_CTRL_ID, control);
    size_t index = Record(e);
    // 0 is also what Windows answers on failure, and what SpinStepFromBar tests for.
    int id = e.failed ? 0 : GetDlgCtrlID(control);
    SetRecordedResult(index, id);
    return id;
}

// The colour dialog is never shown: the script's next answer stands for
// the user. A failing call is the dialog failing to open (answer 0).
BOOL WINAPI WatchChooseColorA(LPCHOOSECOLORA request) {
    HostEvent e = DialogEvent(POINT_CHOOSE_COLOR, request ? request->hwndOwner : nullptr);
    ColourRequest asked;
    if (request) {
        // Copied before the answer is applied, because ApplyColourAnswer writes into the caller's
        // own structure.
        asked.fields = *request;
        e.args[0] = static_cast<int32_t>(request->lStructSize);
        e.args[1] = static_cast<int32_t>(request->Flags);
        e.args[2] = static_cast<int32_t>(request->rgbResult);
        if (request->lpCustColors) {
            asked.hasCustomColours = true;
            // The copied fields still point at the plug-in's table, so its entries are copied too;
            // otherwise the colours written by the answer would show through.
            memcpy(asked.customColours, request->lpCustColors, sizeof asked.customColours);
        }
    }
    ColourRequests().push_back(asked);
    BOOL chosen = FALSE;
    ColourAnswer answer;
    // The order of the tests matters: a scripted failure or a null request takes no answer, which
    // stays for the next call. When TakeColourAnswer gives none, the plug-in sees a cancel.
    if (!e.failed && request && TakeColourAnswer(&answer)) chosen = ApplyColourAnswer(answer, request);
    e.result = chosen;
    Record(e);
    return chosen;
}

// Each replacement must keep the exact parameters and WINAPI convention of the function it stands
// for: the cast to void* hides a mismatch from the compiler, and the plug-in's call would then
// upset the stack.
const ImportRedirect WATCHED_IMPORTS[] = {
    {"USER32.dll", "MessageBoxA", reinterpret_cast<void*>(WatchMessageBoxA)},
    {"KERNEL32.dll", "GlobalAlloc", reinterpret_cast<void*>(WatchGlobalAlloc)},
    {"KERNEL32.dll", "GlobalFree", reinterpret_cast<void*>(WatchGlobalFree)},
    {"KERNEL32.dll", "GetModuleHandleA", reinterpret_cast<void*>(WatchGetModuleHandleA)},
    {"USER32.dll", "SetDlgItemInt", reinterpret_cast<void*>(WatchSetDlgItemInt)},
    {"USER32.dll", "GetDlgItem", reinterpret_cast<void*>(WatchGetDlgItem)},
    {"USER32.dll", "EndDialog", reinterpret_cast<void*>(WatchEndDialog)},
    {"USER32.dll", "CheckRadioButton", reinterpret_cast<void*>(WatchCheckRadioButton)},
    {"USER32.dll", "GetDlgCtrlID", reinterpret_cast<void*>(WatchGetDlgCtrlID)},
    {"COMDLG32.dll", "ChooseColorA", reinterpret_cast<void*>(WatchChooseColorA)},
};

}  // namespace

bool WatchPluginCalls(HMODULE plugin) {
    return PatchImports(plugin, WATCHED_IMPORTS, sizeof WATCHED_IMPORTS / sizeof WATCHED_IMPORTS[0]);
}

void ShowMessageBoxes(bool show) { g_showMessageBoxes = show; }
// Blocks already handed out keep their old fill.
void SetAllocationFill(int byte) { g_allocationFill = byte; }
