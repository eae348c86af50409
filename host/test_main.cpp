// main() of the Windows test programs: GoogleTest, plus a last-chance
// handler so that a fault inside a plug-in ends the run at once with the
// exception and the module it happened in, instead of Wine's debugger; the
// plug-in files the program was given (test_plugins.h).
#include <windows.h>

#include <stdio.h>

#include <gtest/gtest.h>

#include "crash_report.h"
#include "test_plugins.h"

namespace {

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
    fprintf(stderr, "\nCRASH: %s\n", DescribeException(info->ExceptionRecord).c_str());
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
    SetUnhandledExceptionFilter(ReportCrash);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    TakePluginFiles(&argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
