// Loading a plug-in file of this interface and finding its four exports.
#pragma once

#include <windows.h>

#include <string>

#include "host_services.h"

struct PluginModule {
    HMODULE module = nullptr;
    int(WINAPI* GetEMVersion)(void) = nullptr;
    int(WINAPI* GetEMName)(char*, int32_t) = nullptr;
    int(WINAPI* GetEMCopyRight)(char*, int32_t) = nullptr;
    int(WINAPI* EffectMovie)(HWND, MovieId, const HostServices*) = nullptr;
};

// Loads the file and resolves the exports by name. On failure returns false
// with a one-line reason in *problem (the module, if loaded, is freed).
bool LoadPluginModule(const std::string& path, PluginModule* plugin, std::string* problem);
// The same, the reason naming the file `shownAs`: the path as the user
// gave it rather than the one loaded.
bool LoadPluginModule(const std::string& path, const std::string& shownAs, PluginModule* plugin,
                      std::string* problem);
void UnloadPluginModule(PluginModule* plugin);

// The folder of the running program, with a trailing backslash: the build
// puts the plug-ins beside the programs that load them.
std::string ProgramFolder();
