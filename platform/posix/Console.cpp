/*
 * Console output, a keyboard wait, clocks and the locale's decimal separator for POSIX hosts.
 * Lines go to standard output through a loop that retries interrupted and partial writes. Coloured
 * lines fall back to plain text when output is not a terminal or NO_COLOR is set.
 */
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <ctime>

#include "platform/Console.h"

namespace platform {

namespace {

// Any error other than EINTR ends the write silently; the caller learns nothing of it.
void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace

void ConsoleWriteLine(const std::string& text) {
    WriteAll(1, text + "\n");
}

bool StderrIsTerminal() { return ::isatty(2) == 1; }

bool ConsoleColours() {
    const char* noColor = std::getenv("NO_COLOR");
    return ::isatty(1) == 1 && (noColor == nullptr || *noColor == '\0');
}

void ConsoleWriteLine(const std::string& text, ConsoleTone tone) {
    if (tone == ConsoleTone::Plain || !ConsoleColours()) return ConsoleWriteLine(text);
    const char* colour = tone == ConsoleTone::Fatal ? "\x1b[1;31m" : "\x1b[1;33m";
    WriteAll(1, colour + text + "\x1b[0m\n");
}

bool ConsoleIsOwnWindow() { return false; }

// Reads one byte at a time and returns on a newline, on end of input or on a read error.
void WaitForEnter() {
    char c = 0;
    for (;;) {
        ssize_t n = ::read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') return;
    }
}

void StderrWrite(const std::string& text) { WriteAll(2, text); }

double SecondsNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

LocalDateTime LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Only the decimal field comes from the environment's numeric locale. If the locale cannot be
// made, or it gives an empty radix, the default stays.
RegionalSeparators RegionalSettings() {
    RegionalSeparators seps;
    locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (loc) {
        const char* radix = ::nl_langinfo_l(RADIXCHAR, loc);
        if (radix && *radix) seps.decimal = radix;
        ::freelocale(loc);
    }
    return seps;
}


}  // namespace platform
