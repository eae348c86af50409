// One line about a fault, for programs that end at once on one rather than
// wait in a debugger: the exception, where it happened and in which module,
// and for an access violation the address read or written. Windows only.
#pragma once

#include <windows.h>

#include <string>

std::string DescribeException(const EXCEPTION_RECORD* record);
