// The progress line's text, written to a sink with a clock the test moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/Karvexlog.h"
#include "platform/Console.h"

namespace {

// A fake screen for a progress: Output gives the on flag, a sink that appends each text to writes,
// a clock that reads now in seconds, and the console lines.
struct Screen {
    std::vector<std::string> writes;
    double now = 100;
    platform::ConsoleLines lines;  // the console lines written during the progress
    platform::Progress::Output Output(bool on = true) {
        return {on, [this](const std::string& text) { writes.push_back(text); }, [this] { return now; }, &lines};
    }
};

std::string Erasing(size_t length) { return "\r" + std::string(length, ' ') + "\r"; }

// The first showing comes at 100.125, 0.125 s after the start, with count 3. At 100.1875 only
// 0.0625 s have passed since then, so steps 4 and 5 show nothing. At 100.25 step 6 shows, and
// steps 7 to 1000 at the same time show nothing.
TEST(ProgressLine, ShowsTheCountAtMostTenTimesASecondAndErasesItselfAtTheEnd) {
    Screen screen;
    {
        platform::Progress progress("Rebuilding zdata_00.big", 5000, screen.Output());
        progress.Step();  // within the first tenth of a second: quick work shows nothing
        screen.now += 0.0625;
        progress.Step();
        EXPECT_TRUE(screen.writes.empty());
        screen.now += 0.0625;
        progress.Step();
        screen.now += 0.0625;
        progress.Step();
        progress.Step();
        screen.now += 0.0625;
        for (int i = 0; i < 995; ++i) progress.Step();
        EXPECT_EQ(screen.writes, (std::vector<std::string>{"\rRebuilding zdata_00.big: 3/5000 files",
                                                           "\rRebuilding zdata_00.big: 6/5000 files"}));
        // Cleared so that only what the destructor writes is checked below.
        screen.writes.clear();
    }
    const std::string last = "Rebuilding zdata_00.big: 6/5000 files";
    // The erase is "\r", then as many spaces as the last line shown, then "\r".
    EXPECT_EQ(screen.writes, std::vector<std::string>{Erasing(last.size())});
}

// A line written through lines first erases the progress, and the next Step at a later time shows
// it again with the new count.
TEST(ProgressLine, ALineOnTheConsoleErasesItFirstAndTheNextShowingBringsItBack) {
    Screen screen;
    platform::Progress progress("Extracting the file system", 20, screen.Output());
    screen.now += 1;
    progress.Step();
    const std::string shown = "Extracting the file system: 1/20 files";
    ASSERT_EQ(screen.writes, std::vector<std::string>{"\r" + shown});

    testing::internal::CaptureStdout();
    screen.lines.WriteLine("NOTE   a message");
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.substr(0, console.find_first_of("\r\n")), "NOTE   a message");
    EXPECT_EQ(screen.writes.back(), Erasing(shown.size()));

    screen.writes.clear();
    // The line was already erased by WriteLine, so Erase writes nothing.
    progress.Erase();  // nothing left to erase
    EXPECT_TRUE(screen.writes.empty());
    screen.now += 1;
    progress.Step();
    EXPECT_EQ(screen.writes, std::vector<std::string>{"\rExtracting the file system: 2/20 files"});
}

TEST(ProgressLine, ALogLineErasesAProgressMadeWithTheLogsConsoleLines) {
    Screen screen;
    platform::Progress::Output output = screen.Output();
    // The progress uses the log's own console lines, so a log message goes through the same erase.
    output.lines = &LogConsole();
    platform::Progress progress("Rebuilding zdata_03.big", 9, output);
    screen.now += 1;
    progress.Step();
    const std::string shown = "Rebuilding zdata_03.big: 1/9 files";
    ASSERT_EQ(screen.writes, std::vector<std::string>{"\r" + shown});

    // The log state is saved and restored so that the change to console-only output does not reach
    // other tests.
    const TLogState saved = LogState();
    LogState().consoleOutput = true;
    LogState().fileOutput = false;
    testing::internal::CaptureStdout();
    LogMessage(lvNote, "a message");
    const std::string console = testing::internal::GetCapturedStdout();
    LogState() = saved;
    EXPECT_NE(console.find("a message"), std::string::npos);
    EXPECT_EQ(screen.writes.back(), Erasing(shown.size()));
}

TEST(ProgressLine, ALongLabelLosesItsStartToFitTheLine) {
    Screen screen;
    // A label of 124 characters is too wide, so its start is cut and replaced by "..."; the line
    // after "\r" is kWidth long and still ends with the count.
    const std::string label = "Rebuilding " + std::string(100, 'x') + "_zdata_07.big";
    platform::Progress progress(label, 7, screen.Output());
    screen.now += 1;
    progress.Step();
    ASSERT_EQ(screen.writes.size(), 1u);
    const std::string& line = screen.writes[0];
    EXPECT_EQ(line.size(), 1 + platform::Progress::kWidth);
    EXPECT_EQ(line.substr(0, 4), "\r...");
    const std::string end = "x_zdata_07.big: 1/7 files";
    EXPECT_EQ(line.substr(line.size() - end.size()), end);
}

// With on false, neither Step, a console line nor Erase writes anything to the sink.
TEST(ProgressLine, WritesNothingWhenOff) {
    Screen screen;
    {
        platform::Progress progress("Rebuilding zdata_00.big", 100, screen.Output(false));
        for (int i = 0; i < 100; ++i) {
            screen.now += 1;
            progress.Step();
        }
        testing::internal::CaptureStdout();
        screen.lines.WriteLine("NOTE   a message");
        testing::internal::GetCapturedStdout();
        progress.Erase();
    }
    EXPECT_TRUE(screen.writes.empty());
}

}  // namespace
