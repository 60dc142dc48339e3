// The log: every message line goes to the console and to "karvex.log".
//
// A FATAL or BREAK condition found anywhere below front/ is thrown as a
// TRunStop; front/ catches it, writes the FATAL or BREAK line, the
// statistics and ends the run with exit code 1. Everything between the throw
// and front/ is destroyed on the way, so archives are closed (and compressed
// again where they were stored compressed) and work files removed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
class ConsoleLines;
}

// Message levels, in the order of their words and counters.
enum TLogLevel : uint8_t { lvNote = 0, lvWarning = 1, lvFatal = 2, lvTrace = 3, lvBreak = 4 };

// One message: its level and its text.
struct TError {
    TLogLevel level = lvNote;
    std::string text;
};

// A run that must end: the FATAL or BREAK message front/ writes once the
// stack has unwound.
class TRunStop : public std::runtime_error {
public:
    TRunStop(TLogLevel level, const std::string& text) : std::runtime_error(text), message_{level, text} {}
    static TRunStop Fatal(const std::string& text) { return TRunStop(lvFatal, text); }
    static TRunStop Break(const std::string& text) { return TRunStop(lvBreak, text); }
    const TError& Message() const { return message_; }

private:
    TError message_;
};

// Process-wide state of the log (the one global state of the program).
struct TLogState {
    bool consoleOutput = true;  // master switch: off means nothing is written at all
    bool fileOutput = true;     // lines also go to the log file
    std::array<int32_t, 5> messageCounts{};
    double startTime = 0;
};

TLogState& LogState();

// The console lines the log writes through: a progress line shown during
// the run is made with them (platform::Progress), so that every log line
// erases it first.
platform::ConsoleLines& LogConsole();

// Where the log went.
struct [[nodiscard]] TLogOpening {
    bool open = false;     // a log file is being written
    std::string path;      // its path when it is not "karvex.log" in the current folder
    std::string whyMoved;  // why "karvex.log" in the current folder could not be written
};

// Creates "karvex.log" in the current folder (replacing an old one) and
// starts the clock. When that file cannot be written (a read-only folder,
// another run writing it), the log goes to the temporary folder instead:
// "karvex.log" there, or "karvex-<process id>.log" when that is taken too.
TLogOpening OpenLog();
// Closes the log file without the statistics (the early exits).
void CloseLog();
void LogLine(const std::string& text);
// Logs "<LEVEL>   <text>" and counts it. Only front/ logs FATAL and BREAK,
// as the last message of a run (see TRunStop).
void LogMessage(TLogLevel level, const std::string& text);
// Holds back the messages that LogMessage is given on the thread that made
// it, for as long as it lives, instead of writing and counting them: work
// done on other threads keeps what it has to say until the thread that runs
// the log gives it out, in the order of the work (Release).
class TLogHold {
public:
    TLogHold();
    ~TLogHold();
    TLogHold(const TLogHold&) = delete;
    TLogHold& operator=(const TLogHold&) = delete;
    // The messages held so far, taken out of the hold.
    std::vector<TError> Take();

private:
    friend void LogMessage(TLogLevel level, const std::string& text);
    std::vector<TError> held_;
    TLogHold* outer_;
};
// Logs messages held back by a TLogHold, in their order.
void LogHeldMessages(const std::vector<TError>& messages);
// Runs work(k) for every k below count on up to `threads` threads, each
// under a TLogHold, and on the calling thread, in the order of k, first(k)
// and then what work(k) logged: the log reads as if the items were done one
// after the other. When a work throws, every item whose work began is
// logged so, in order, before the exception goes on.
void ForEachLoggedInOrder(size_t count, unsigned threads, const std::function<void(size_t)>& work,
                          const std::function<void(size_t)>& first);

// The closing block; closes the log file.
void PrintStatistics();
