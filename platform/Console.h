// Console output, the progress line, the clock, regional settings and
// random numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace platform {

// Writes text and a line end to standard output at once. What may write
// while a progress line is shown writes through ConsoleLines instead.
void ConsoleWriteLine(const std::string& text);

// How a line stands out on the screen.
enum class ConsoleTone { Plain, Warning, Fatal };
// Whether lines may be coloured: standard output is a terminal (on Windows a
// console) and NO_COLOR is unset or empty.
bool ConsoleColours();
// Writes text like ConsoleWriteLine; when ConsoleColours says so, a Warning
// line is yellow and a Fatal one red. Nothing but the screen sees a colour.
void ConsoleWriteLine(const std::string& text, ConsoleTone tone);

// True when this process is alone in its console window: the window was
// opened for it (a double click in Explorer, a script dropped on the
// program) and closes when it ends. Always false on POSIX.
bool ConsoleIsOwnWindow();
// Waits until a line (Enter) or the end of standard input is read.
void WaitForEnter();

// True when standard error is a terminal (on Windows: a console), where a
// person may be watching.
bool StderrIsTerminal();
// Writes text to standard error as it is, at once.
void StderrWrite(const std::string& text);

class Progress;

// Lines written to the console while a progress line may stand on the same
// screen: the progress line shown (one at a time, the newest one shown wins
// the line) is erased before each line. The log writes its lines through
// one; a Progress is made with the one its run writes through.
class ConsoleLines {
public:
    ConsoleLines() = default;
    ConsoleLines(const ConsoleLines&) = delete;
    ConsoleLines& operator=(const ConsoleLines&) = delete;

    // ConsoleWriteLine(text, tone), the progress line erased first.
    void WriteLine(const std::string& text, ConsoleTone tone = ConsoleTone::Plain);
    // Erases the progress line shown, if any.
    void EraseProgress();

private:
    friend class Progress;
    Progress* shown_ = nullptr;
};

// A one-line progress indicator on standard error for work over many files:
// "<label>: <done>/<total> files", written over itself ("\r") at most ten
// times a second, from the first tenth of a second on (quick work shows
// nothing), and erased ("\r", spaces, "\r") when the object goes. It writes
// nothing at all unless standard error is a terminal, and never anything to
// standard output or the log.
class Progress {
public:
    // Where the line goes and the clock it keeps; the plain constructor
    // takes standard error, on when it is a terminal, and SecondsNow. lines,
    // when given, are the console lines that erase this line before they
    // are written.
    struct Output {
        bool on = false;
        std::function<void(const std::string&)> write;
        std::function<double()> seconds;
        ConsoleLines* lines = nullptr;
    };
    // The longest line written; a longer label loses its start.
    static constexpr size_t kWidth = 79;

    Progress(std::string label, int64_t total, ConsoleLines& lines);
    Progress(std::string label, int64_t total, Output output);
    ~Progress() { Erase(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // One more file (the count includes the file under way).
    void Step();
    // Erases the line now, when it is shown; a later Step shows it again.
    void Erase();

private:
    void Show();

    std::string label_;
    int64_t total_;
    int64_t done_ = 0;
    Output out_;
    double lastShown_ = 0;
    size_t shownLength_ = 0;  // 0: not on the screen
};

// Seconds from an arbitrary fixed point; only differences mean anything.
double SecondsNow();

struct LocalDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalDateTime LocalNow();

// Separators of the user's regional settings.
struct RegionalSeparators {
    std::string decimal = ".";
    std::string date = "/";
    std::string time = ":";
};
RegionalSeparators RegionalSettings();

// Pseudo-random generator seeded from the clock.
class Random {
public:
    Random();
    explicit Random(uint64_t seed) : engine_(seed) {}
    // A uniform draw from 0 to range - 1 (range 0 means 2^32).
    uint32_t Next(uint64_t range);

private:
    std::mt19937_64 engine_;
};

}  // namespace platform
