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
    EraseProgressLine();
    WriteAll(StdHandle(STD_OUTPUT_HANDLE), text + "\r\n");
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
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, sizeof buf) > 1) seps.decimal = buf;
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDATE, buf, sizeof buf) > 1) seps.date = buf;
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIME, buf, sizeof buf) > 1) seps.time = buf;
    return seps;
}


}  // namespace platform
