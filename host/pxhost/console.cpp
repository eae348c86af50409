#include "console.h"

#include <windows.h>

#include <stdio.h>

namespace {

struct ConsoleState {
    HANDLE err = INVALID_HANDLE_VALUE;
    bool errIsConsole = false;
    UINT pipeCodePage = CP_UTF8;
    ProgressMode progress = PROGRESS_NONE;
    bool barShown = false;
    int32_t lastPercent = -1;
};

ConsoleState g_console;
volatile LONG g_stopCount = 0;

std::wstring Wide(const char* text, UINT codePage) {
    int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text, -1, &w[0], n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

std::string Narrow(const std::wstring& w, UINT codePage) {
    int n = WideCharToMultiByte(codePage, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
    s.resize(static_cast<size_t>(n - 1));
    return s;
}

void WriteRaw(const std::string& utf8) {
    DWORD done;
    if (g_console.errIsConsole) {
        std::wstring w = Wide(utf8.c_str(), CP_UTF8);
        WriteConsoleW(g_console.err, w.c_str(), static_cast<DWORD>(w.size()), &done, nullptr);
    } else {
        std::string bytes = g_console.pipeCodePage == CP_UTF8 ? utf8
                                                              : Narrow(Wide(utf8.c_str(), CP_UTF8), g_console.pipeCodePage);
        WriteFile(g_console.err, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    }
}

BOOL WINAPI OnConsoleStop(DWORD) {
    // The first request is answered at the plug-in's next progress report;
    // a second one falls through to the default: the process ends.
    return InterlockedIncrement(&g_stopCount) == 1 ? TRUE : FALSE;
}

}  // namespace

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void InitConsole(TextEncoding encoding, ProgressMode progress) {
    g_console.err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode;
    g_console.errIsConsole = GetConsoleMode(g_console.err, &mode) != 0;
    if (encoding == ENCODING_UTF8) g_console.pipeCodePage = CP_UTF8;
    else if (encoding == ENCODING_CP932) g_console.pipeCodePage = 932;
    else if (UnderWine()) g_console.pipeCodePage = CP_UTF8;
    else g_console.pipeCodePage = GetConsoleOutputCP() ? GetConsoleOutputCP() : GetOEMCP();
    if (progress == PROGRESS_AUTO) progress = g_console.errIsConsole ? PROGRESS_BAR : PROGRESS_NONE;
    g_console.progress = progress;
}

void PrintLine(const std::string& utf8) {
    EndProgress();
    WriteRaw(utf8 + (g_console.errIsConsole ? "\n" : UnderWine() ? "\n" : "\r\n"));
}

std::string Utf8FromCp932(const char* text) { return Narrow(Wide(text ? text : "", 932), CP_UTF8); }
std::string Utf8FromAnsi(const std::string& text) { return Narrow(Wide(text.c_str(), CP_ACP), CP_UTF8); }
std::string Utf8FromWide(const wchar_t* text) { return Narrow(text ? text : L"", CP_UTF8); }

void ShowProgress(const std::string& label, int32_t percent) {
    if (percent == g_console.lastPercent) return;
    g_console.lastPercent = percent;
    if (g_console.progress == PROGRESS_LINES) {
        PrintLine("pxhost: progress " + std::to_string(percent) + "%");
    } else if (g_console.progress == PROGRESS_BAR) {
        int32_t shown = percent < 0 ? 0 : percent > 100 ? 100 : percent;
        const int kWidth = 40;
        int filled = shown * kWidth / 100;
        char line[128];
        snprintf(line, sizeof line, "\r%s [%.*s%.*s] %3d%%", label.c_str(), filled,
                 "########################################", kWidth - filled,
                 "                                        ", static_cast<int>(percent));
        WriteRaw(line);
        g_console.barShown = true;
    }
}

void EndProgress() {
    if (g_console.barShown) WriteRaw("\n");
    g_console.barShown = false;
    g_console.lastPercent = -1;
}

void InstallStopHandler() { SetConsoleCtrlHandler(OnConsoleStop, TRUE); }
bool StopRequested() { return g_stopCount > 0; }
void RequestStop() { InterlockedIncrement(&g_stopCount); }
