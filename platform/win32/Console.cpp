/*
 * Writes lines to the standard output and error handles, optionally coloured, and reports on the
 * console: whether colour is wanted, whether this program alone owns the window, whether standard
 * error is a console. It also reads input up to Enter and supplies a performance-counter clock,
 * local time and the user's locale separators. A missing standard handle becomes null, and every
 * writer then does nothing.
 */
#include <windows.h>

#include <chrono>

#include "platform/Console.h"

namespace platform {

namespace {

// The standard handle, or null when there is none.
HANDLE StdHandle(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void WriteAll(HANDLE h, const std::string& text) {
    if (!h) return;
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

void ConsoleWriteLine(const std::string& text) {
    WriteAll(StdHandle(STD_OUTPUT_HANDLE), text + "\r\n");
}

bool ConsoleColours() {
    HANDLE out = StdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    char noColor[2] = {0, 0};
    // A value too long for the two-byte buffer still makes n nonzero, since the call then returns
    // the size it needs.
    const DWORD n = GetEnvironmentVariableA("NO_COLOR", noColor, sizeof noColor);
    // GetConsoleMode fails when output goes to a file or pipe, so colour reaches only a real
    // console.
    return out && GetConsoleMode(out, &mode) != 0 && n == 0;
}

void ConsoleWriteLine(const std::string& text, ConsoleTone tone) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    HANDLE out = StdHandle(STD_OUTPUT_HANDLE);
    if (tone == ConsoleTone::Plain || !ConsoleColours() || !GetConsoleScreenBufferInfo(out, &info))
        return ConsoleWriteLine(text);
    const WORD colour = tone == ConsoleTone::Fatal ? FOREGROUND_RED | FOREGROUND_INTENSITY
                                                   : FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY;
    // The low four bits are the foreground colour; masking with 0xFFF0 keeps the background. Fatal
    // gives bright red, any other tone bright red plus green.
    SetConsoleTextAttribute(out, static_cast<WORD>((info.wAttributes & 0xFFF0) | colour));
    WriteAll(out, text);
    // The saved attributes come back before the line break is written.
    SetConsoleTextAttribute(out, info.wAttributes);
    WriteAll(out, "\r\n");
}

bool ConsoleIsOwnWindow() {
    // Under Wine a program started from a Unix terminal gets a console of
    // its own too, though the terminal stays when it ends: no window to keep.
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll && GetProcAddress(ntdll, "wine_get_version")) return false;
    // A console shared with a command prompt lists the prompt too.
    DWORD ids[2] = {0, 0};
    // With room for two ids, a count of 1 means only this process uses the console; three sharers
    // would return 3.
    return GetConsoleProcessList(ids, 2) == 1;
}

void WaitForEnter() {
    HANDLE in = StdHandle(STD_INPUT_HANDLE);
    if (!in) return;
    char c = 0;
    DWORD n = 0;
    // Stops at CR or LF, at end of input or when a read fails.
    while (ReadFile(in, &c, 1, &n, nullptr) && n == 1 && c != '\n' && c != '\r') {
    }
}

bool StderrIsTerminal() {
    HANDLE err = StdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return err && GetConsoleMode(err, &mode) != 0;
}

void StderrWrite(const std::string& text) { WriteAll(StdHandle(STD_ERROR_HANDLE), text); }

double SecondsNow() {
    LARGE_INTEGER freq{}, now{};
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&now);
    // Ticks over ticks per second: 30,000,000 at 10,000,000 per second gives 3.0; only differences
    // between calls mean anything.
    return static_cast<double>(now.QuadPart) / static_cast<double>(freq.QuadPart);
}

LocalDateTime LocalNow() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

RegionalSeparators RegionalSettings() {
    RegionalSeparators seps;
    char buf[16];
    // The count includes the terminating NUL, so more than 1 means a non-empty separator;
    // otherwise the default stays.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, sizeof buf) > 1) seps.decimal = buf;
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDATE, buf, sizeof buf) > 1) seps.date = buf;
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIME, buf, sizeof buf) > 1) seps.time = buf;
    return seps;
}


}  // namespace platform
