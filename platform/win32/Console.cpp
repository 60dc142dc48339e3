#include <windows.h>

#include <chrono>

#include "platform/Console.h"

namespace platform {

void ConsoleWriteLine(const std::string& text) {
    std::string line = text + "\r\n";
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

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

Random::Random()
    : engine_(static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count())) {}

uint32_t Random::Next(uint64_t range) {
    if (range == 0) range = 1ull << 32;
    std::uniform_int_distribution<uint64_t> dist(0, range - 1);
    return static_cast<uint32_t>(dist(engine_));
}

}  // namespace platform
