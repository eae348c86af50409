/*
 * Puts failure texts into a message box and copies constant texts for the host, refusing a buffer
 * below the fixed size even if the text would fit.
 */
#include "plugin.h"

#include "host_services.h"

void ShowError(HWND owner, const char* text) {
    MessageBoxA(owner, text, ShortName, MB_OK | MB_ICONEXCLAMATION);
}

int CopyPluginText(char* buffer, int32_t bufferBytes, const char* text) {
    if (buffer == nullptr) return PLUGIN_TEXT_BYTES;
    if (bufferBytes < 1) return 0;
    if (bufferBytes < PLUGIN_TEXT_BYTES) {
        buffer[0] = '\0';
        return 0;
    }
    lstrcpyA(buffer, text);
    return lstrlenA(text);
}
