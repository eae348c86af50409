// An AVI file through Windows' AVIFile functions, as pxhost's reader
// thread uses it (pxhost writes its AVI files itself). Windows build only.
#pragma once

#include <windows.h>

#include <vfw.h>

#include <string>

#include "avi_layout.h"

// Opens an AVI file and checks its structure (avi_layout.h); false with
// one line naming the file and the problem.
bool CheckAviFile(const std::string& path, AviLayout* layout, std::string* problem);

// Releases the stream and the file, those that are open, and clears them.
void ReleaseAvi(PAVIFILE* file, PAVISTREAM* stream);
