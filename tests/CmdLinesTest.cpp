// The script lines the command-line operations generate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "front/CmdLines.h"
#include "platform/Files.h"

using testsupport::TempDir;
using testsupport::WriteFileBytes;
using Lines = std::vector<std::string>;

// Each case pairs a command line with the kind of target and the exact script lines expected. A
// game folder is mounted with mountfs, and adds and replaces there also get a "fshhashing
// random_only" line. An archive is mounted with mountbig under big01, and its operation lines end
// with that name. "-u" adds "gametype uefa2005" as the last line only for a game folder: the
// archive case with "-u" gets no such line.
TEST(CmdLines, AddReplaceExportDelete) {
    struct Case {
        std::vector<std::string> args;
        TTarget kind;
        Lines lines;
    };
    using enum TTarget;
    // In the first case, "-a:5" becomes "-a|5", the "-c" flag becomes "|c" after the entry name,
    // and the name is repeated after the comma as the file to take. The result is "-a|5
    // data/x.fsh|c, data/x.fsh".
    const std::vector<Case> cases = {
        {{"-a:5", "game", "data/x.fsh", "-c"}, GameFolder,
         {"mountfs game", "fshhashing random_only", "-a|5 data/x.fsh|c, data/x.fsh"}},
        {{"-ar", "game", "x.txt", "-u", "-c"}, GameFolder,
         {"mountfs game", "fshhashing random_only", "-ar x.txt|c, x.txt", "gametype uefa2005"}},
        {{"-r", "game", "kits\\*.fsh"}, GameFolder, {"mountfs game", "fshhashing random_only", "-r kits\\*.fsh, kits\\*.fsh"}},
        {{"-a", "mod.big", "x.txt", "-c"}, Archive, {"mountbig mod.big, big01", "-a x.txt|c, x.txt, big01"}},
        {{"-r:2", "mod.big", "x.txt", "-u"}, Archive, {"mountbig mod.big, big01", "-r|2 x.txt, x.txt, big01"}},
        {{"-e", "game", "data/x.txt", "out\\x.txt"}, GameFolder, {"mountfs game", "-e data/x.txt,out\\x.txt"}},
        // "-u" in the fourth place is taken as the destination too.
        {{"-e", "game", "data/x.txt", "-u"}, GameFolder, {"mountfs game", "-e data/x.txt,-u", "gametype uefa2005"}},
        {{"-e", "game", "data/x.txt", "x.txt", "-u"}, GameFolder, {"mountfs game", "-e data/x.txt,x.txt", "gametype uefa2005"}},
        {{"-e", "mod.big", "data/x.txt", "x.txt"}, Archive, {"mountbig mod.big, big01", "-e data/x.txt,x.txt,big01"}},
        {{"-del", "game", "data/x.txt", "-u"}, GameFolder, {"mountfs game", "-del data/x.txt", "gametype uefa2005"}},
        {{"-del", "mod.big", "*"}, Archive, {"mountbig mod.big, big01", "-del *, big01"}},
    };
    for (const Case& c : cases) {
        const TArgs args(c.args);
        // Only the first two characters are compared for export, so "-e" with any suffix is routed
        // to ExportDeleteLines. Delete is matched on the whole "-del", because "-d" alone would be
        // too short to tell it apart.
        const std::string head = c.args[0].substr(0, 2);
        // Every other case here ("-a", "-a:5", "-ar", "-r", "-r:2") goes to AddReplaceLines.
        const Lines lines = head == "-e" || c.args[0] == "-del" ? ExportDeleteLines(args, c.args[1], c.kind)
                                                                : AddReplaceLines(args, c.args[1], c.kind);
        // The message names the operation and the file, so a failing row in the table can be
        // found.
        EXPECT_EQ(lines, c.lines) << c.args[0] << " " << c.args[2];
    }
}

TEST(CmdLines, CompileOperations) {
    TempDir dir;
    // The folder and the file are made on disk so that src names a real folder and one names a
    // real file. The two CreateBigLines calls expect different lines for the two.
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "src"), platform::IoStatus::Ok);
    ASSERT_TRUE(WriteFileBytes(dir / "src/a.txt", "a"));
    const std::string src = dir / "src";
    const std::string one = dir / "src/a.txt";
    // A folder means every file in it; a single file keeps its own name; a pattern names each file.
    EXPECT_EQ(CreateFsLines(TArgs({"-createfs", "fs", "x"}), "fs", src),
              (Lines{"mountfs fs", "fshhashing off", "-a *," + src + "\\*"}));
    // A pattern is passed on unchanged after "*,". With "-u" the gametype line comes first here,
    // where AddReplaceLines puts it last.
    EXPECT_EQ(CreateFsLines(TArgs({"-createfs", "fs", "x", "-u"}), "fs", dir / "src/*.txt"),
              (Lines{"gametype uefa2005", "mountfs fs", "fshhashing off", "-a *," + dir / "src/*.txt"}));
    // A single file is stored under its base name "a.txt", with the full path as the file to read.
    EXPECT_EQ(CreateBigLines("new.big", one), (Lines{"mountbig new.big, big01", "-a a.txt, " + one + ", big01"}));
    EXPECT_EQ(CreateBigLines("new.big", src), (Lines{"mountbig new.big, big01", "-a *, " + src + "\\*, big01"}));
}

// UnflattenNames turns each "!" into a level separator "/" only for an Add task. The Export task's
// name keeps its "!" as it was.
TEST(CmdLines, FlatNamesOfAddedFilesReadBackAsLevels) {
    TTaskArray tasks(2);
    tasks[0].action = TTaskAction::Add;
    tasks[0].name = "data!db!players.txt";
    tasks[1].action = TTaskAction::Export;
    tasks[1].name = "keep!this";
    UnflattenNames(tasks);
    EXPECT_EQ(tasks[0].name, "data/db/players.txt");
    EXPECT_EQ(tasks[1].name, "keep!this");
}
