/*
 * Writes through a null pointer on purpose, at a place chosen by an environment variable:
 * ReadTestFault stores the choice, MakeTestFault acts on it.
 */
#include "test_fault.h"

#include <windows.h>

#include <stdlib.h>

#include <string>

namespace {

std::string g_where;

typedef void* (__cdecl* FillFunction)(void*, int, size_t);

void FaultInSystemLibrary() {
    void* memsetAddress = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), "memset"));
    // Volatile, so the compiler cannot swap in its own memset: the faulting write happens inside
    // msvcrt.dll.
    volatile FillFunction fill = reinterpret_cast<FillFunction>(memsetAddress);
    fill(nullptr, 0, 4096);
}

DWORD WINAPI FaultInSystemLibraryThread(void*) {
    FaultInSystemLibrary();
    return 0;
}

}  // namespace

void ReadTestFault() {
    const char* where = getenv("PXHOST_TEST_FAULT");
    g_where = where ? where : "";
}

void MakeTestFault() {
    if (g_where == "host") {
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
    } else if (g_where == "system") {
        FaultInSystemLibrary();
    } else if (g_where == "thread") {
        HANDLE thread = CreateThread(nullptr, 0, FaultInSystemLibraryThread, nullptr, 0, nullptr);
        // Holds the caller here while the other thread faults.
        if (thread) WaitForSingleObject(thread, INFINITE);
    }
}
