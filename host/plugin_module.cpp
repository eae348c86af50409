/*
 * Loads a plug-in DLL and looks up its entry points by name, so that a caller gets either a full
 * set of functions or a failure with its reason. The shorter LoadPluginModule calls the longer
 * one, which empties the caller's PluginModule before anything else. After a failure the record is
 * empty again; after a success its pointers hold until UnloadPluginModule frees the DLL.
 */
#include "plugin_module.h"

namespace {

// GetProcAddress answers a generic function pointer; the export's own type
// is given by the interface.
template <typename F>
void Resolve(HMODULE module, const char* name, F* out) {
    *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

bool LoadPluginModule(const std::string& path, PluginModule* plugin, std::string* problem) {
    return LoadPluginModule(path, path, plugin, problem);
}

bool LoadPluginModule(const std::string& path, const std::string& shownAs, PluginModule* plugin,
                      std::string* problem) {
    *plugin = PluginModule();
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        // Read before the message is built, since a later Windows call may replace the thread's
        // last error.
        DWORD error = GetLastError();
        *problem = shownAs + ": cannot be loaded as a plug-in (" +
                   (error == ERROR_BAD_EXE_FORMAT ? std::string("not a 32-bit Windows DLL")
                    : error == ERROR_MOD_NOT_FOUND ? std::string("it, or a DLL it needs, is missing")
                    : "Windows error " + std::to_string(error)) + ")";
        return false;
    }
    plugin->module = module;
    Resolve(module, "GetEMVersion", &plugin->GetEMVersion);
    Resolve(module, "GetEMName", &plugin->GetEMName);
    Resolve(module, "GetEMCopyRight", &plugin->GetEMCopyRight);
    Resolve(module, "EffectMovie", &plugin->EffectMovie);
    // Gathers every missing name for one message, such as "(missing export GetEMName
    // EffectMovie)".
    std::string missing;
    if (!plugin->GetEMVersion) missing += " GetEMVersion";
    if (!plugin->GetEMName) missing += " GetEMName";
    if (!plugin->GetEMCopyRight) missing += " GetEMCopyRight";
    if (!plugin->EffectMovie) missing += " EffectMovie";
    if (!missing.empty()) {
        *problem = shownAs + ": not a plug-in of this interface (missing export" + missing + ")";
        UnloadPluginModule(plugin);
        return false;
    }
    return true;
}

void UnloadPluginModule(PluginModule* plugin) {
    if (plugin->module) FreeLibrary(plugin->module);
    *plugin = PluginModule();
}

std::string ProgramFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, n);
    // The slash is kept, so a file name can be appended directly.
    size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}
