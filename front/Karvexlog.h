// The log: every message line goes to the console and to "karvex.log".
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Message levels.
enum : uint8_t { lvNote = 0, lvWarning = 1, lvFatal = 2, lvTrace = 3, lvBreak = 4 };

// One message: its level and its text.
struct TError {
    uint8_t level = lvNote;
    std::string text;
};

// Process-wide state of the log (the one global state of the program).
struct TLogState {
    bool consoleOutput = true;  // master switch: off means nothing is written at all
    bool fileOutput = true;     // lines also go to the log file
    std::array<int32_t, 5> messageCounts{};
    double startTime = 0;
};

TLogState& LogState();

// Creates "karvex.log" in the current folder (replacing an old one) and
// starts the clock. False when the file cannot be created.
bool OpenLog();
// Closes the log file without the statistics (the early exits).
void CloseLog();
void LogLine(const std::string& text);
// Logs "<LEVEL>   <text>" and counts it; FATAL and BREAK end the program
// with the statistics and exit code 1.
void LogMessage(uint8_t level, const std::string& text);
// The closing block; closes the log file.
void PrintStatistics();

// Ends the program at once with a one-line report on standard output (not in
// the log) and exit code 1: the path for errors that nothing else handles.
[[noreturn]] void ReportUncaughtAndExit(const std::string& what);
