// Redirecting a loaded module's calls of an imported function: the entry
// of its import address table is overwritten, so only that module's calls
// are seen; the rest of the process keeps the real function.
#pragma once

#include <windows.h>

// Replaces the module's import of dll!function (names compared without
// case) by `replacement`. Returns the address it replaced, or null when the
// module does not import that function.
void* PatchImport(HMODULE module, const char* dll, const char* function, void* replacement);

// A table of such replacements, patched in one go: true if the module
// imports any of them.
struct ImportRedirect {
    const char* dll;
    const char* function;
    void* replacement;
};
bool PatchImports(HMODULE module, const ImportRedirect* redirects, size_t count);

// Lists the DLL names a module imports from, separated by spaces.
bool ListImportedDlls(HMODULE module, char* out, size_t outBytes);

// Calls `found` with the name of every function the module imports by
// name from `dll` (compared without case), in table order.
void ForEachImportedFunction(HMODULE module, const char* dll, void (*found)(const char* name, void* context),
                             void* context);
