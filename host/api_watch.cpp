#include "api_watch.h"

#include <string.h>

#include "import_patch.h"
#include "memory_host.h"

namespace {

bool g_showMessageBoxes = false;
int g_allocationFill = 0xCD;

decltype(&MessageBoxA) g_realMessageBoxA = MessageBoxA;
decltype(&GlobalAlloc) g_realGlobalAlloc = GlobalAlloc;
decltype(&GlobalFree) g_realGlobalFree = GlobalFree;

int WINAPI WatchMessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT style) {
    HostEvent e;
    e.point = POINT_MESSAGE_BOX;
    e.pointer = reinterpret_cast<uintptr_t>(owner);
    e.args[0] = static_cast<int32_t>(style);
    e.text = text ? text : "";
    e.title = title ? title : "";
    ShouldFail(POINT_MESSAGE_BOX);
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
    if (it != LiveBlocks().end()) {
        LiveBlocks().erase(it);
        e.result = reinterpret_cast<intptr_t>(g_realGlobalFree(block));
    }
    Record(e);
    return reinterpret_cast<HGLOBAL>(e.result);
}

}  // namespace

bool WatchPluginCalls(HMODULE plugin) {
    bool any = false;
    any |= PatchImport(plugin, "USER32.dll", "MessageBoxA", reinterpret_cast<void*>(WatchMessageBoxA)) != nullptr;
    any |= PatchImport(plugin, "KERNEL32.dll", "GlobalAlloc", reinterpret_cast<void*>(WatchGlobalAlloc)) != nullptr;
    any |= PatchImport(plugin, "KERNEL32.dll", "GlobalFree", reinterpret_cast<void*>(WatchGlobalFree)) != nullptr;
    return any;
}

void ShowMessageBoxes(bool show) { g_showMessageBoxes = show; }
void SetAllocationFill(int byte) { g_allocationFill = byte; }
