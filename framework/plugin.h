// What every plug-in has: its constants, its one way of telling the user
// of a failure, and the text rule of its name exports. Windows build only.
#pragma once

#include <windows.h>

#include <stdint.h>

// Defined by each plug-in, in code page 932.
extern const char* const ShortName;    // "PXINV": message-box title and file-name stem
extern const char* const DisplayName;  // the name the host lists, and the dialog caption
extern const char* const VersionText;  // one line: "PXINV version 1.0" and a rights notice

// The size of the buffer the host is to pass to GetEMName and GetEMCopyRight.
enum : int32_t { PLUGIN_TEXT_BYTES = 1024 };

// The one way a failure reaches the user: a message box owned by the
// owner window, titled ShortName, with the exclamation icon and OK alone.
void ShowError(HWND owner, const char* text);

// The rule of GetEMName and GetEMCopyRight: a null buffer gets nothing and
// the answer PLUGIN_TEXT_BYTES; a size below 1 gets nothing and 0 (there is
// no byte to write a NUL into); a size below PLUGIN_TEXT_BYTES gets an empty
// string and 0; otherwise the text with its NUL and its length in bytes.
int CopyPluginText(char* buffer, int32_t bufferBytes, const char* text);
