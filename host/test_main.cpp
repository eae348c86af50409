// main() of the Windows test programs: GoogleTest, plus a last-chance
// handler so that a fault inside a plug-in ends the run at once with the
// exception and the module it happened in, instead of Wine's debugger.
#include <windows.h>

#include <stdio.h>

#include <gtest/gtest.h>

namespace {

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    char module[MAX_PATH] = "?";
    HMODULE owner = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(r->ExceptionAddress), &owner))
        GetModuleFileNameA(owner, module, sizeof module);
    fprintf(stderr, "\nCRASH: exception 0x%08lX at %p in %s", r->ExceptionCode, r->ExceptionAddress, module);
    if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2)
        fprintf(stderr, " (%s of address 0x%08lX)", r->ExceptionInformation[0] ? "write" : "read",
                static_cast<unsigned long>(r->ExceptionInformation[1]));
    fprintf(stderr, "\n");
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
    SetUnhandledExceptionFilter(ReportCrash);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
