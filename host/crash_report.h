// One line about a fault, for programs that end at once on one rather than
// wait in a debugger: the exception, where it happened and in which module,
// and for an access violation the address read or written; and whose code
// the fault belongs to. Windows only.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <string>

std::string DescribeException(const EXCEPTION_RECORD* record);

// The same line written into `line` (always terminated), without the heap:
// a fault may have left the heap broken, and the handler must still speak.
void DescribeExceptionInto(const EXCEPTION_RECORD* record, char* line, size_t bytes);

// The executable sections of a loaded module, where its return addresses lie.
struct CodeRange {
    uintptr_t begin = 0;
    uintptr_t end = 0;  // one past
};
CodeRange CodeRangeOf(HMODULE module);

enum FaultOwner { FAULT_OWNER_PLUGIN, FAULT_OWNER_HOST };

// Whose fault it is: a faulting address inside the plug-in's code is the
// plug-in's, inside the host's own code the host's. Anywhere else (a system
// DLL, or no module at all after a jump through a bad pointer) the code
// that called it decides: the innermost return address on the faulting
// thread's stack that lies in either module and follows a call
// instruction, found within a bounded walk up from the stack pointer. With
// none found, the fault is the plug-in's only while the plug-in runs on
// this thread. Must run on the faulting thread (an unhandled-exception
// filter does).
FaultOwner OwnerOfFault(const EXCEPTION_POINTERS* info, CodeRange plugin, CodeRange host, bool pluginRunsOnThisThread);
