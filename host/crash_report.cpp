#include "crash_report.h"

#include <stdio.h>

std::string DescribeException(const EXCEPTION_RECORD* r) {
    char module[MAX_PATH] = "?";
    HMODULE owner = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(r->ExceptionAddress), &owner))
        GetModuleFileNameA(owner, module, sizeof module);
    char line[MAX_PATH + 128];
    int n = snprintf(line, sizeof line, "exception 0x%08lX at %p in %s", r->ExceptionCode, r->ExceptionAddress, module);
    if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2 && n > 0 &&
        static_cast<size_t>(n) < sizeof line)
        snprintf(line + n, sizeof line - n, " (%s of address 0x%08lX)", r->ExceptionInformation[0] ? "write" : "read",
                 static_cast<unsigned long>(r->ExceptionInformation[1]));
    return line;
}
