// The bounds a walk can be given (TWalkOptions), run in this process: a step
// bound that ends loops, and a walk that only plans. A script run uses
// neither; the other script tests cover the walk without them.
#include <gtest/gtest.h>

#include <array>

#include "TestSupport.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "script/KVXscnparser.h"

using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Messages are counted but not shown; $dir$ is the test folder.
class ScriptWalkOptions : public testing::Test {
protected:
    void SetUp() override {
        LogState().consoleOutput = false;
        parser.variables.push_back({"$dir$", dir.path()});
        before = LogState().messageCounts;
    }
    void TearDown() override { LogState().consoleOutput = true; }
    int Logged(uint8_t level) const { return LogState().messageCounts[level] - before[level]; }
    void Walk(std::vector<std::string> lines, const TWalkOptions& options) { parser.ExecuteLines(lines, options); }

    TempDir dir;
    scnparser parser;
    std::array<int32_t, 5> before{};
};

}  // namespace

TEST_F(ScriptWalkOptions, AStepBoundEndsTheWalkWhereItStands) {
    // Lines run and lines skipped both count; the bound ends an endless loop
    // (a jump lands on its label and goes on with the line after it).
    struct Case {
        std::vector<std::string> lines;
        uint64_t maxSteps;
        int traces, warnings, currentLine;
    };
    const Case cases[] = {
        {{"again", "trace loop", "goto again"}, 10, 5, 1, 2},
        {{"again", "trace loop", "goto again"}, 1, 0, 1, 1},
        {{"trace a", "trace b"}, 2, 2, 0, 2},  // the script ends first
        {{"trace a", "trace b"}, 0, 2, 0, 2},  // no bound
        // The skip passes 3 lines: 1 + 3 steps, the fifth line is not run.
        {{"if a == b", "trace x", "trace y", "endif", "trace after"}, 4, 0, 1, 4},
        {{"if a == b", "trace x", "trace y", "endif", "trace after"}, 5, 1, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.lines) + " bound " + std::to_string(c.maxSteps));
        before = LogState().messageCounts;
        TWalkOptions options;
        options.maxSteps = c.maxSteps;
        Walk(c.lines, options);
        EXPECT_EQ(Logged(lvTrace), c.traces);
        EXPECT_EQ(Logged(lvWarning), c.warnings);
        EXPECT_EQ(parser.currentLine, c.currentLine);
    }
}

TEST_F(ScriptWalkOptions, AWalkThatOnlyPlansPassesOverTheActionsThatWorkAtOnce) {
    ASSERT_TRUE(WriteFileBytes(dir / "mod.txt", "x"));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "old"), platform::IoStatus::Ok);
    ASSERT_TRUE(WriteFileBytes(dir / "old/keep.txt", "x"));
    const std::vector<std::string> lines = {
        "-mkdir $dir$/made",
        "-cp $dir$/copy.txt, $dir$/mod.txt",
        "makebackup $dir$/old",
        "-rmdir $dir$/old",
        "saves_remove uefa2005",
        "write registry{hkey_current_user:software\\karvex tests\\plan only:value}, x",
        "mountfs $dir$",
        "-a data/mod.txt, $dir$/mod.txt",
        "trace planned",
    };
    TWalkOptions planOnly;
    planOnly.planOnly = true;
    Walk(lines, planOnly);
    EXPECT_FALSE(platform::DirectoryExists(dir / "made"));
    EXPECT_FALSE(platform::FileExists(dir / "copy.txt"));
    EXPECT_TRUE(platform::FileExists(dir / "old/keep.txt"));
    EXPECT_EQ(Logged(lvNote) + Logged(lvWarning), 0);
    EXPECT_EQ(Logged(lvTrace), 1);
    ASSERT_EQ(parser.tasks.size(), 1u);
    EXPECT_EQ(parser.tasks[0].name, "data/mod.txt");
    // The option holds for its walk only.
    parser.ExecuteAction("-mkdir " + dir / "made");
    EXPECT_TRUE(platform::DirectoryExists(dir / "made"));
}

TEST_F(ScriptWalkOptions, ATextBoundHoldsForExpansionsAndDefinitions) {
    scnparser own;  // without $dir$, whose value would count
    TWalkOptions options;
    options.maxTextBytes = 16;
    std::vector<std::string> lines = {"set $v$, 0123456789", "set $w$, $v$$v$", "set $x$, abcdefghij",
                                      "trace [$v$$w$]"};
    own.ExecuteLines(lines, options);
    // The doubled text would pass 16 bytes and is dropped; the third value
    // would make the values hold 20 bytes and is set empty.
    EXPECT_EQ(Logged(lvWarning), 2);
    EXPECT_EQ(Logged(lvTrace), 1);
    std::vector<std::pair<std::string, std::string>> values;
    for (const TVariable& v : own.variables) values.emplace_back(v.name, v.value);
    EXPECT_EQ(values, (std::vector<std::pair<std::string, std::string>>{
                          {"$v$", "0123456789"}, {"$w$", ""}, {"$x$", ""}}));
    // Outside the walk the bound is kMaxTextBytes again.
    EXPECT_EQ(own.ExpandVariables("$v$$v$"), "01234567890123456789");
}
