/*
 * Walks the import tables of a module already mapped into this process. FirstImport finds the
 * descriptor array through the PE headers, and the other functions follow it to the entry without
 * a name, adding the module's base to each relative address. PatchImport alone writes to the
 * module; PatchImports calls it once for each row of its table.
 */
#include "import_patch.h"

#include <string.h>

namespace {

const IMAGE_IMPORT_DESCRIPTOR* FirstImport(HMODULE module) {
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // Null for a module without imports; the callers' loops test for it and then do not run.
    if (dir.VirtualAddress == 0) return nullptr;
    return reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
}

}  // namespace

void* PatchImport(HMODULE module, const char* dll, const char* function, void* replacement) {
    BYTE* base = reinterpret_cast<BYTE*>(module);
    for (const IMAGE_IMPORT_DESCRIPTOR* imp = FirstImport(module); imp && imp->Name; ++imp) {
        // Goes on after a match without the function too, since a module may have several
        // descriptors for one DLL.
        if (lstrcmpiA(reinterpret_cast<const char*>(base + imp->Name), dll) != 0) continue;
        // The lookup table names the functions; the address table, in the
        // same order, holds what the module calls through.
        const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
        IMAGE_THUNK_DATA* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++addresses) {
            // An import by ordinal has no name, and its value must not be followed as an address.
            // The loop still advances both tables, which keeps them in step.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            // Function names are compared with case, unlike the DLL's name.
            if (strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            void* original = reinterpret_cast<void*>(addresses->u1.Function);
            DWORD oldProtect;
            // The address table may lie in a read-only page, where the write below would fault;
            // the old protection is put back after it.
            VirtualProtect(&addresses->u1.Function, sizeof(void*), PAGE_READWRITE, &oldProtect);
            addresses->u1.Function = reinterpret_cast<DWORD_PTR>(replacement);
            VirtualProtect(&addresses->u1.Function, sizeof(void*), oldProtect, &oldProtect);
            return original;
        }
    }
    return nullptr;
}

bool ListImportedDlls(HMODULE module, char* out, size_t outBytes) {
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    size_t used = 0;
    if (outBytes == 0) return false;
    out[0] = '\0';
    for (const IMAGE_IMPORT_DESCRIPTOR* imp = FirstImport(module); imp && imp->Name; ++imp) {
        const char* name = reinterpret_cast<const char*>(base + imp->Name);
        size_t n = strlen(name);
        // The 2 are a separator and the terminator: a first name of 12 characters needs outBytes
        // of at least 14. On false, `out` still holds the names that fitted, terminated.
        if (used + n + 2 > outBytes) return false;
        if (used) out[used++] = ' ';
        // Copies the terminator but does not count it in `used`, so the next separator overwrites
        // it.
        memcpy(out + used, name, n + 1);
        used += n;
    }
    return true;
}

void ForEachImportedFunction(HMODULE module, const char* dll, void (*found)(const char* name, void* context),
                             void* context) {
    BYTE* base = reinterpret_cast<BYTE*>(module);
    for (const IMAGE_IMPORT_DESCRIPTOR* imp = FirstImport(module); imp && imp->Name; ++imp) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + imp->Name), dll) != 0) continue;
        const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
        for (; names->u1.AddressOfData; ++names) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            found(reinterpret_cast<const char*>(
                      reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name),
                  context);
        }
    }
}

bool PatchImports(HMODULE module, const ImportRedirect* redirects, size_t count) {
    bool any = false;
    // |= does not short-circuit, so every row is tried even after one has succeeded.
    for (size_t i = 0; i < count; ++i)
        any |= PatchImport(module, redirects[i].dll, redirects[i].function, redirects[i].replacement) != nullptr;
    return any;
}
