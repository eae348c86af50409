// The three exports that only report constants, the same in every plug-in.
// Compiled into each plug-in directly so that its .def file finds them.
#include "host_services.h"
#include "plugin.h"

extern "C" int WINAPI GetEMVersion(void) { return 0; }

extern "C" int WINAPI GetEMName(char* buffer, int32_t bufferBytes) {
    return CopyPluginText(buffer, bufferBytes, DisplayName);
}

extern "C" int WINAPI GetEMCopyRight(char* buffer, int32_t bufferBytes) {
    return CopyPluginText(buffer, bufferBytes, VersionText);
}
