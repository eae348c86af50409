/*
 * Turns UTF-8 text into the form the reader of standard error expects, and keeps whole lines, the
 * progress bar and stop requests out of each other's way. InitConsole settles the stream, code
 * page and progress mode in g_console, from which the writers take them, so it has to run first;
 * PrintLineUnbuffered alone fetches the handle itself when that has not happened. PrintLine lets a
 * held line out first, then WriteLine ends a bar on screen before WriteRaw converts and writes.
 * Stop requests are a counter apart from this state, raised by the console handler or RequestStop
 * and polled through StopRequested.
 */
#include "console.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

struct ConsoleState {
    HANDLE err = INVALID_HANDLE_VALUE;
    bool errIsConsole = false;
    // Used only when standard error is not a console; a console is written in UTF-16.
    UINT pipeCodePage = CP_UTF8;
    ProgressMode progress = PROGRESS_NONE;
    bool barShown = false;
    int32_t lastPercent = -1;    // the last percent shown
    ULONGLONG lastDrawn = 0;     // when the bar was last drawn
    // Length in UTF-8 bytes of the last bar drawn, without its padding.
    size_t barLength = 0;
    ULONGLONG clockStart = 0;
};

ConsoleState g_console;
// Raised on the console handler's thread and read on others, hence volatile and the interlocked
// increments.
volatile LONG g_stopCount = 0;
void (*g_stopAtOnce)() = nullptr;

// The first call measures, the second converts. A source length of -1 counts the terminator too:
// "abc" gives n = 4, cut back to 3 at the end. A failed conversion gives an empty string.
std::wstring Wide(const char* text, UINT codePage) {
    int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text, -1, &w[0], n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

// The two null arguments at the end are required when the code page is UTF-8, so a replaced
// character goes unreported.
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
    // a second one ends the process here, on the handler's own thread.
    if (InterlockedIncrement(&g_stopCount) > 1 && g_stopAtOnce) g_stopAtOnce();
    // TRUE marks the event as handled, which keeps the system's default handler from ending the
    // process.
    return TRUE;
}

}  // namespace

bool UnderWine() {
    // ntdll is loaded in every process, so asking for its handle is enough; Wine's copy alone
    // exports this function.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void InitConsole(TextEncoding encoding, ProgressMode progress) {
    g_console.err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode;
    g_console.errIsConsole = GetConsoleMode(g_console.err, &mode) != 0;
    // An encoding asked for wins over the check for Wine. GetConsoleOutputCP answers 0 when the
    // process has no console, and then the OEM code page stands in.
    if (encoding == ENCODING_UTF8) g_console.pipeCodePage = CP_UTF8;
    else if (encoding == ENCODING_CP932) g_console.pipeCodePage = 932;
    else if (UnderWine()) g_console.pipeCodePage = CP_UTF8;
    else g_console.pipeCodePage = GetConsoleOutputCP() ? GetConsoleOutputCP() : GetOEMCP();
    // AUTO is resolved here once, so that ShowProgress has to know only lines and bar.
    if (progress == PROGRESS_AUTO) progress = g_console.errIsConsole ? PROGRESS_BAR : PROGRESS_NONE;
    g_console.progress = progress;
}

namespace {
std::string g_heldLine;

void WriteLine(const std::string& utf8) {
    EndProgress();
    WriteRaw(utf8 + (g_console.errIsConsole ? "\n" : UnderWine() ? "\n" : "\r\n"));
}
}  // namespace

void PrintLine(const std::string& utf8) {
    // Keeps messages in the order they arose: the held line is older than this one.
    PrintHeldLine();
    WriteLine(utf8);
}

void HoldLine(const std::string& utf8) {
    // A second held line pushes the first one out to the screen instead of overwriting it.
    PrintHeldLine();
    g_heldLine = utf8;
}

std::string TakeHeldLine() {
    std::string line;
    // The swap empties the holder, so a line is either taken or printed, not both.
    line.swap(g_heldLine);
    return line;
}

void PrintHeldLine() {
    if (!g_heldLine.empty()) WriteLine(TakeHeldLine());
}

void PrintLineUnbuffered(const char* prefix, const char* utf8) {
    // Converted through buffers on the stack: a fault handler cannot
    // afford the heap. A console takes UTF-16, anything else the bytes its
    // reader expects.
    HANDLE err = g_console.err != INVALID_HANDLE_VALUE ? g_console.err : GetStdHandle(STD_ERROR_HANDLE);
    char line[2048];
    snprintf(line, sizeof line, "%s%s%s\n", g_console.barShown ? "\n" : "", prefix, utf8);
    g_console.barShown = false;
    wchar_t wide[2048];
    int chars = MultiByteToWideChar(CP_UTF8, 0, line, -1, wide, sizeof wide / sizeof wide[0]);
    DWORD done;
    // chars counts the terminator, so above 1 means that there is text and that it converted.
    if (chars > 1 && g_console.errIsConsole) {
        WriteConsoleW(err, wide, static_cast<DWORD>(chars - 1), &done, nullptr);
        return;
    }
    char bytes[6144];
    // n stays 0 for UTF-8 or when the conversion to UTF-16 failed; the line then goes out as the
    // UTF-8 bytes it already is.
    int n = chars > 1 && g_console.pipeCodePage != CP_UTF8
                ? WideCharToMultiByte(g_console.pipeCodePage, 0, wide, -1, bytes, sizeof bytes, nullptr, nullptr)
                : 0;
    if (n > 1) WriteFile(err, bytes, static_cast<DWORD>(n - 1), &done, nullptr);
    else WriteFile(err, line, static_cast<DWORD>(strlen(line)), &done, nullptr);
}

std::string Utf8FromCp932(const char* text) { return Narrow(Wide(text ? text : "", 932), CP_UTF8); }
std::string Utf8FromAnsi(const std::string& text) { return Narrow(Wide(text.c_str(), CP_ACP), CP_UTF8); }
std::string Utf8FromWide(const wchar_t* text) { return Narrow(text ? text : L"", CP_UTF8); }
std::string AnsiFromUtf8(const std::string& utf8) { return Narrow(Wide(utf8.c_str(), CP_UTF8), CP_ACP); }

void StartProgressClock() { g_console.clockStart = GetTickCount64(); }

uint64_t ProgressElapsedMs() {
    return g_console.clockStart ? GetTickCount64() - g_console.clockStart : 0;
}

void ShowProgress(const std::string& label, ProgressFacts facts) {
    if (g_console.progress == PROGRESS_LINES) {
        // One line per whole percent however often the plug-in reports it.
        if (facts.percent <= g_console.lastPercent) return;
        // lastPercent starts at -1, so a first report of 0 percent gets its line too.
        g_console.lastPercent = facts.percent;
        PrintLine("pxhost: " + ProgressLineText(facts));
    } else if (g_console.progress == PROGRESS_BAR) {
        // Redrawn when the percent moves, and a few times a second for the
        // frame count and the rate.
        ULONGLONG now = GetTickCount64();
        // A new percent is drawn at once; the same percent waits until 250 ms have passed since
        // the last drawing.
        if (facts.percent == g_console.lastPercent && now - g_console.lastDrawn < 250) return;
        g_console.lastPercent = facts.percent;
        g_console.lastDrawn = now;
        // Spaces, not an escape sequence, wipe what a longer bar left.
        std::string text = ProgressBarText(label, facts);
        size_t length = text.size();
        // A bar of 36 bytes after one of 40 gets 4 spaces; 36 is then remembered, as the spaces
        // have wiped the rest.
        if (length < g_console.barLength) text.append(g_console.barLength - length, ' ');
        g_console.barLength = length;
        WriteRaw("\r" + text);
        g_console.barShown = true;
    }
}

void EndProgress() {
    if (g_console.barShown) WriteRaw("\n");
    g_console.barShown = false;
    // The next bar starts on a fresh line, with nothing to wipe.
    g_console.barLength = 0;
}

void InstallStopHandler(void (*stopAtOnce)()) {
    // Set before the handler is registered, so that the handler cannot run without it.
    g_stopAtOnce = stopAtOnce;
    SetConsoleCtrlHandler(OnConsoleStop, TRUE);
}
bool StopRequested() { return g_stopCount > 0; }
// Counts like a real Ctrl-C but does not call g_stopAtOnce; a Ctrl-C after it is the second
// request and does.
void RequestStop() { InterlockedIncrement(&g_stopCount); }
