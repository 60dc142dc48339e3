/*
 * Writes the program's log to the console and a log file, counting messages per level. OpenLog
 * must run first to start the clock and open the file; every line then passes through WriteLine,
 * and PrintStatistics closes the file at the end. On threads under a TLogHold, LogMessage stores
 * messages instead of writing them, and ForEachLoggedInOrder hands those back to the calling
 * thread in item order, counting them only then.
 */
#include "log/Karvexlog.h"

#include <cstdio>
#include <utility>

#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Parallel.h"
#include "platform/RunLock.h"
#include "platform/Text.h"

namespace {

// Indexed by TLogLevel, so the order must match the enum.
const char* const kLevelWords[5] = {"NOTE", "WARNING", "FATAL", "TRACE", "BREAK"};

// The open log file lives as long as the log state.
platform::File& LogFile() {
    static platform::File file;
    return file;
}

std::string TwoDigits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

}  // namespace

platform::ConsoleLines& LogConsole() {
    static platform::ConsoleLines lines;
    return lines;
}

TLogState& LogState() {
    static TLogState state;
    return state;
}

TLogOpening OpenLog() {
    TLogOpening opening;
    platform::IoStatus status = platform::IoStatus::Ok;
    LogState().startTime = platform::SecondsNow();
    LogFile() = platform::File::Open("karvex.log", platform::File::Mode::CreateTruncate, &status);
    if (LogFile().IsOpen()) {
        opening.open = true;
        return opening;
    }
    // A file another run holds may be refused as in use or as not writable,
    // depending on the host: a look that only reads tells which.
    platform::IoStatus probe = platform::IoStatus::Ok;
    (void)platform::File::Open("karvex.log", platform::File::Mode::Read, &probe);
    // Either open reporting a sharing violation names the other writer; otherwise the first open's
    // own status is given as the reason.
    opening.whyMoved = status == platform::IoStatus::SharingViolation || probe == platform::IoStatus::SharingViolation
                           ? "another program is writing it"
                           : platform::IoStatusText(status);
    const std::string temp = platform::TemporaryFolder();
    // With no temporary folder the result has open false but carries whyMoved.
    if (temp.empty()) return opening;
    // The shared name is tried first, then one carrying the process id, so two runs that both fall
    // back do not collide.
    for (const std::string& name : {std::string("karvex.log"), "karvex-" + std::to_string(platform::ProcessId()) + ".log"}) {
        const std::string path = temp + (platform::HostIsWindows() ? "\\" : "/") + name;
        LogFile() = platform::File::Open(path, platform::File::Mode::CreateTruncate);
        if (LogFile().IsOpen()) {
            opening.open = true;
            opening.path = path;
            return opening;
        }
    }
    return opening;
}

void CloseLog() { LogFile().Close(); }

namespace {

void WriteLine(const std::string& text, platform::ConsoleTone tone) {
    TLogState& state = LogState();
    if (!state.consoleOutput) return;
    // A name holding line breaks or other control bytes must not forge
    // lines of its own on the console or in the log.
    const std::string shown = platform::EscapeControl(text);
    LogConsole().WriteLine(shown, tone);
    // Lines end in "\r\n" in the file on every host; console and file get the same escaped text.
    if (state.fileOutput && LogFile().IsOpen()) LogFile().Write(shown + "\r\n");
}

}  // namespace

void LogLine(const std::string& text) { WriteLine(text, platform::ConsoleTone::Plain); }

namespace {
// The hold of the calling thread, if any: part of the log's state.
thread_local TLogHold* tHold = nullptr;
}  // namespace

// Holds nest per thread: each new hold becomes the current one and the destructor puts the outer
// one back, so holds must end in reverse order of creation.
TLogHold::TLogHold() : outer_(tHold) { tHold = this; }

TLogHold::~TLogHold() { tHold = outer_; }

// Leaves the hold empty, so a second Take returns only messages held since the first.
std::vector<TError> TLogHold::Take() { return std::exchange(held_, {}); }

void LogHeldMessages(const std::vector<TError>& messages) {
    for (const TError& message : messages) LogMessage(message.level, message.text);
}

void ForEachLoggedInOrder(size_t count, unsigned threads, const std::function<void(size_t)>& work,
                          const std::function<void(size_t)>& first) {
    std::vector<std::vector<TError>> held(count);
    std::vector<char> began(count, 0);  // each written by its own work only
    // logged is one past the last item written, so the catch below resumes where the in-order
    // logging stopped.
    size_t logged = 0;
    auto log = [&](size_t k) {
        first(k);
        LogHeldMessages(held[k]);
        held[k].clear();
        logged = k + 1;
    };
    try {
        platform::ForEachInOrder(
            count, threads,
            [&](size_t k) {
                // Set before the hold exists, so an item that threw is still logged after a
                // failure.
                began[k] = 1;
                TLogHold hold;
                try {
                    work(k);
                } catch (...) {
                    // Taken before rethrowing, since the hold is destroyed with this frame and its
                    // messages would be lost.
                    held[k] = hold.Take();
                    throw;
                }
                held[k] = hold.Take();
            },
            log);
    } catch (...) {
        // Every thread has stopped: what the items that ran said is logged.
        for (size_t k = logged; k < count; ++k)
            if (began[k]) log(k);
        throw;
    }
}

void LogMessage(TLogLevel level, const std::string& text) {
    // A value past lvBreak would index past kLevelWords and messageCounts, so it is logged as a
    // warning.
    if (level > lvBreak) level = lvWarning;
    // Held messages are neither counted nor written now; LogHeldMessages later passes them back
    // here on a thread without a hold, where they are counted.
    if (tHold) {
        tHold->held_.push_back({level, text});
        return;
    }
    LogState().messageCounts[level] += 1;
    const platform::ConsoleTone tone = level == lvWarning ? platform::ConsoleTone::Warning
                                       : level == lvFatal ? platform::ConsoleTone::Fatal
                                                          : platform::ConsoleTone::Plain;
    WriteLine(std::string(kLevelWords[level]) + "   " + text, tone);
}

void PrintStatistics() {
    const TLogState& state = LogState();
    platform::RegionalSeparators seps = platform::RegionalSettings();
    double elapsed = platform::SecondsNow() - state.startTime;
    // A clock that stepped back would give a negative time; it shows as 0.
    if (elapsed < 0) elapsed = 0;
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.2f", elapsed);
    std::string time = seconds;
    size_t dot = time.find('.');
    // snprintf always writes '.', so it is swapped for the regional decimal separator: 3.50
    // becomes "3,50" where the separator is a comma.
    if (dot != std::string::npos) time.replace(dot, 1, seps.decimal);
    platform::LocalDateTime now = platform::LocalNow();

    LogLine("");
    LogLine("Statisics ");
    LogLine("NOTES: " + std::to_string(state.messageCounts[lvNote]));
    LogLine("WARNINGS: " + std::to_string(state.messageCounts[lvWarning]));
    LogLine("FATAL ERRORS: " + std::to_string(state.messageCounts[lvFatal]));
    LogLine("EXECUTION TIME: " + time + " sec");
    LogLine("[" + TwoDigits(now.day) + seps.date + TwoDigits(now.month) + seps.date + std::to_string(now.year) +
            " " + TwoDigits(now.hour) + seps.time + TwoDigits(now.minute) + "]");
    LogLine("");
    LogLine("Dedicated to everyone who keeps these games alive:");
    LogLine("the kit makers, the face makers, the patch teams");
    LogLine("and every player who still plays FIFA 2005.");
    // The statistics are the last lines written to the file.
    CloseLog();
}
