// The plug-in files a Windows test program loads, as the build names them:
// px_add_test's PLUGINS reach the program as "--plugin-file PATH" (each
// target's $<TARGET_FILE:...>), so that no test looks for a plug-in by
// folder. Windows build only.
#pragma once

#include <string>
#include <vector>

// Takes the --plugin-file arguments out of argv (before GoogleTest reads
// it); a Unix path, as CMake gives it under Wine, becomes its Z: path.
void TakePluginFiles(int* argc, char** argv);

// A plug-in file the test made itself (a copy under another name), found
// by PluginFile from now on.
void AddPluginFile(const std::string& path);

// Every plug-in file given, in the order given.
const std::vector<std::string>& PluginFiles();

// The plug-in file given of this file name ("PXINV.PXE", any case). A name
// the program was not given is a fault of the test's build: a test failure
// naming it, and "".
std::string PluginFile(const std::string& fileName);
