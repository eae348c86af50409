/*
 * Describes a Windows exception in one line and decides whether the plug-in or the host caused it.
 * CodeRangeOf gives the address span of a loaded module's executable sections. OwnerOfFault tests
 * the faulting address against two such spans, then searches the raw stack for the nearest return
 * address into either, using FollowsCall to reject words that only look like code addresses. The
 * stack search is for 32-bit x86.
 */
#include "crash_report.h"

#include <stdio.h>
#include <string.h>

namespace {

// The end is exclusive, so a range whose begin equals its end contains nothing.
bool Inside(CodeRange range, uintptr_t address) { return address >= range.begin && address < range.end; }

// A return address follows the call that pushed it. The forms compilers
// emit for x86: E8 rel32; FF /2 with a register (2 bytes), a register and
// an 8-bit displacement (3, or 4 with SIB), an absolute or 32-bit
// displacement (6, or 7 with SIB). Only bytes of the same code range are
// read, so the check never touches unmapped memory.
bool FollowsCall(CodeRange range, uintptr_t address) {
    // Seven bytes back is the furthest any test below reads. The byte at the address itself is not
    // read, so range.end is still accepted.
    if (address < range.begin + 7 || address > range.end) return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(address);
    auto callModRm = [](uint8_t modrm) { return ((modrm >> 3) & 7) == 2; };
    if (p[-5] == 0xE8) return true;
    // FF D0 (call eax): 0xD0 has 3 in its top two bits, a register operand, and 2 in the middle
    // three, the call.
    if (p[-2] == 0xFF && callModRm(p[-1]) && (p[-1] >> 6) == 3) return true;
    // A low field of 4 means a SIB byte follows and the instruction is one byte longer: FF 50 08
    // matches here, FF 54 24 08 on the next line.
    if (p[-3] == 0xFF && callModRm(p[-2]) && (p[-2] >> 6) == 1 && (p[-2] & 7) != 4) return true;
    if (p[-4] == 0xFF && callModRm(p[-3]) && (p[-3] >> 6) == 1 && (p[-3] & 7) == 4) return true;
    // FF 15 and a 32-bit address, the usual call through an import table, matches the second case:
    // top bits 0, low field 5.
    if (p[-6] == 0xFF && callModRm(p[-5]) &&
        ((p[-5] >> 6) == 2 ? (p[-5] & 7) != 4 : (p[-5] >> 6) == 0 && (p[-5] & 7) == 5))
        return true;
    if (p[-7] == 0xFF && callModRm(p[-6]) && (p[-6] >> 6) == 2 && (p[-6] & 7) == 4) return true;
    return false;
}

}  // namespace

void DescribeExceptionInto(const EXCEPTION_RECORD* r, char* line, size_t bytes) {
    if (bytes == 0) return;
    char module[MAX_PATH] = "?";
    HMODULE owner = nullptr;
    // The flags make the name parameter an address inside the module and leave its reference count
    // alone, so nothing has to be released. An address in no module keeps the "?".
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(r->ExceptionAddress), &owner) &&
        GetModuleFileNameA(owner, module, sizeof module) == 0)
        strcpy(module, "?");
    int n = snprintf(line, bytes, "exception 0x%08lX at %p in %s", r->ExceptionCode, r->ExceptionAddress, module);
    // snprintf answers the length the whole line needs. If that reaches bytes, the line is already
    // cut and bytes - n would wrap, so nothing is appended.
    if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2 && n > 0 &&
        static_cast<size_t>(n) < bytes)
        snprintf(line + n, bytes - n, " (%s address 0x%08lX)",
                 r->ExceptionInformation[0] == 8 ? "execution at" : r->ExceptionInformation[0] ? "write of" : "read of",
                 static_cast<unsigned long>(r->ExceptionInformation[1]));
}

std::string DescribeException(const EXCEPTION_RECORD* r) {
    char line[MAX_PATH + 128];
    DescribeExceptionInto(r, line, sizeof line);
    return line;
}

CodeRange CodeRangeOf(HMODULE module) {
    CodeRange range;
    if (!module) return range;
    uintptr_t base = reinterpret_cast<uintptr_t>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return range;
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return range;
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if (!(section->Characteristics & IMAGE_SCN_MEM_EXECUTE)) continue;
        uintptr_t begin = base + section->VirtualAddress;
        uintptr_t end = begin + section->Misc.VirtualSize;
        // A begin of 0 means no section was taken yet. Sections at 0x1000..0x3000 and
        // 0x8000..0x9000 give one range from 0x1000 to 0x9000 above the base, gap included.
        if (range.begin == 0 || begin < range.begin) range.begin = begin;
        if (end > range.end) range.end = end;
    }
    return range;
}

FaultOwner OwnerOfFault(const EXCEPTION_POINTERS* info, CodeRange plugin, CodeRange host, bool pluginRunsOnThisThread) {
    uintptr_t at = reinterpret_cast<uintptr_t>(info->ExceptionRecord->ExceptionAddress);
    if (Inside(plugin, at)) return FAULT_OWNER_PLUGIN;
    if (Inside(host, at)) return FAULT_OWNER_HOST;
    // 64 KB of stack hold the frames of any system call chain in between.
    const uintptr_t kWalkBytes = 64 * 1024;
    // The thread's stack bounds, from its information block (fs:4 and fs:8).
    uintptr_t base, limit;
    // These are the bounds of the thread running this code, so info must come from the same
    // thread.
    __asm__("movl %%fs:4, %0" : "=r"(base));
    __asm__("movl %%fs:8, %0" : "=r"(limit));
    uintptr_t top = static_cast<uintptr_t>(info->ContextRecord->Esp) & ~static_cast<uintptr_t>(3);
    // A stack pointer outside the bounds skips the search, as its memory may not be readable.
    if (top >= limit && top < base) {
        uintptr_t end = base - top > kWalkBytes ? top + kWalkBytes : base;
        // Going up from the top meets the innermost calls first, so the first match decides.
        for (uintptr_t slot = top; slot + sizeof(uintptr_t) <= end; slot += sizeof(uintptr_t)) {
            uintptr_t value = *reinterpret_cast<const uintptr_t*>(slot);
            if (Inside(plugin, value) && FollowsCall(plugin, value)) return FAULT_OWNER_PLUGIN;
            if (Inside(host, value) && FollowsCall(host, value)) return FAULT_OWNER_HOST;
        }
    }
    return pluginRunsOnThisThread ? FAULT_OWNER_PLUGIN : FAULT_OWNER_HOST;
}
