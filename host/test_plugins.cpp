/*
 * Keeps one list of plug-in paths for the whole program, filled from the command line or by a
 * test, and finds files in it by name. TakePluginFiles has to run before any lookup of a file it
 * supplies.
 */
#include "test_plugins.h"

#include <string.h>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> g_files;

// Wine shows the Unix root as drive Z:.
std::string WindowsPathOf(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    std::string windows = "Z:" + path;
    for (char& c : windows)
        if (c == '/') c = '\\';
    return windows;
}

std::string FileNameOf(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void TakePluginFiles(int* argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        // A flag that comes last, with no path after it, stays in argv.
        if (strcmp(argv[i], "--plugin-file") == 0 && i + 1 < *argc) {
            g_files.push_back(WindowsPathOf(argv[++i]));
            continue;
        }
        argv[kept++] = argv[i];
    }
    *argc = kept;
    argv[kept] = nullptr;
}

void AddPluginFile(const std::string& path) { g_files.push_back(path); }

const std::vector<std::string>& PluginFiles() { return g_files; }

std::string PluginFile(const std::string& fileName) {
    // The first match wins when two folders hold files of the same name.
    for (const std::string& file : g_files)
        if (_stricmp(FileNameOf(file).c_str(), fileName.c_str()) == 0) return file;
    ADD_FAILURE() << fileName << " was not given to this test program (the PLUGINS of its px_add_test)";
    return "";
}
