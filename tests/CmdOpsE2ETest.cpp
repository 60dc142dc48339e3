// -a, -r, -ar, -e, -del, -createfs and -createbig, run as the real program on
// a copy of the sample game folder and on a stand-alone archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "BigFixtures.h"
#include "ScriptSupport.h"
#include "TestSupport.h"
#include "big/fifaBIGclass.h"
#include "platform/Files.h"

using bigfixture::Archive;
using bigfixture::SameBytes;
using testsupport::Crlf;
using testsupport::kBanner;
using testsupport::MaskTimes;
using testsupport::ReadFileBytes;
using testsupport::RunKarvex;
using testsupport::Statistics;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// The sample game files are read from the source tree named by KARVEX_SOURCE. They are copied
// rather than used in place, so no run changes them.
const std::string kSample = std::string(KARVEX_SOURCE) + "/sample";

// The registry holds the three games, as a player's has them.
class CmdOps : public testing::Test {
protected:
    // Each test starts from the games registered in the fake prefix and a fresh copy of the index,
    // the two archives and their .bh files in dir/game. Steps within one test therefore see the
    // changes of the steps before them, but tests do not see each other's.
    void SetUp() override {
        scripttest::InstallGames(prefix);
        ASSERT_EQ(platform::CreateDirectoryLevel(dir / "game"), platform::IoStatus::Ok);
        for (const char* name : {"fifa.fat", "zdata_00.big", "zdata_01.big", "zdata_00.bh", "zdata_01.bh"})
            ASSERT_TRUE(WriteFileBytes(dir / "game/" + name, ReadFileBytes(kSample + "/game/" + name)));
    }
    // Runs karvex, checks that console and log agree and returns the
    // transcript between the banner and the statistics.
    std::string Run(const std::vector<std::string>& args, int exitCode = 0) {
        // The program runs with dir as its working folder. Relative arguments such as "game" and
        // "new.txt" therefore resolve inside the temporary folder.
        const auto run = RunKarvex(args, dir.path(), prefix.Env());
        EXPECT_EQ(run.exitCode, exitCode) << args[0];
        const std::string console = MaskTimes(run.console);
        // Times are masked in both streams before comparing. The log must equal the console line
        // for line, with CRLF line ends.
        EXPECT_EQ(MaskTimes(run.log), Crlf(console));
        const size_t start = std::string(kBanner).size();
        // The search uses the spelling the program prints, "Statisics".
        const size_t end = console.find("\n\nStatisics");
        // The length end + 1 - start keeps the newline that ends the last transcript line and
        // drops the blank line before the statistics. If the marker is missing, npos keeps
        // everything after the banner.
        return console.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
    }
    // Entry names of an archive, in order.
    static std::vector<std::string> Names(const std::string& path) {
        testsupport::LogCapture quiet;
        TfifaBIG big(path);
        std::vector<std::string> out;
        // An archive that does not open gives an empty list. A comparison of names then fails on
        // content.
        if (big.Open() == TBigOpen::Ok)
            for (const TBigEntry& e : big.files) out.push_back(e.name);
        return out;
    }

    // dir must be declared before prefix. prefix is built from dir, and members are initialised in
    // declaration order.
    TempDir dir;
    testsupport::FakePrefix prefix{dir};
    // These are the lines every run on the game folder prints first, one per archive opened.
    const std::string mount = "NOTE   Mounting FS: Opening game\\zdata_00.big\nNOTE   Mounting FS: Opening game\\zdata_01.big\n";
    // The program prints these lines after each change that rewrites the index and the .bh files.
    // An export prints none of them.
    const std::string index = "NOTE   Creating new FAT: We use fifa2005 FAT\n"
                              "NOTE   Creating new FAT: Rewriting fifa.fat...\n"
                              "NOTE   Creating new BH files: game\\zdata_00.bh generated\n"
                              "NOTE   Creating new BH files: game\\zdata_01.bh generated\n";
};

}  // namespace

TEST_F(CmdOps, OnAGameFolder) {
    // 400 bytes of one letter are compressed into the copy new.txt~, and that copy is what goes
    // into archive 1.
    ASSERT_TRUE(WriteFileBytes(dir / "new.txt", std::string(400, 'n')));
    EXPECT_EQ(Run({"-a:1", "game", "new.txt", "-c"}),
              mount +
                  "NOTE   Prepairing files: Compressing new.txt~\n"
                  "NOTE   BIGs work: Unpacking zdata_01.big into ~~tmp\\1\n"
                  "NOTE   BIGs work: Adding to unpacked zdata_01.big: file copied new.txt~ to ~~tmp\\1\\new.txt\n"
                  "NOTE   BIGs work: Making zdata_01.big from ~~tmp\\1\\*.*\n" + index);
    // The new entry follows the two entries archive 1 already held.
    EXPECT_EQ(Names(dir / "game/zdata_01.big"),
              (std::vector<std::string>{"data/db/players.txt", "data/db/teams.txt", "new.txt"}));
    // The compressed copy is removed once the add is done.
    EXPECT_FALSE(platform::FileExists(dir / "new.txt~"));

    // A replace by a file of the stored size is done in place; the name is also the file.
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "data"), platform::IoStatus::Ok);
    // The 131 bytes match the size stored for data/readme.txt, so the transcript shows an in-place
    // replace rather than an unpack and repack.
    const std::string readme(131, 'r');
    ASSERT_TRUE(WriteFileBytes(dir / "data/readme.txt", readme));
    EXPECT_EQ(Run({"-r", "game", "data/readme.txt"}),
              mount + "NOTE   BIGs work: In-BIG Replacing of data/readme.txt into zdata_00.big from data\\readme.txt\n" + index);

    // An export leaves the index alone; a file stored compressed arrives decompressed.
    const std::string fat = ReadFileBytes(dir / "game/fifa.fat");
    EXPECT_EQ(Run({"-e", "game", "data/db/players.txt", "players.txt"}),
              mount +
                  "NOTE   BIGs work: In-BIG Exporting of data/db/players.txt from zdata_01.big to players.txt\n"
                  "NOTE   BIGs work: Trying to decomress players.txt\n");
    const std::string players = ReadFileBytes(dir / "players.txt");
    EXPECT_EQ(players.substr(0, 41), "player 000: name Player 000, overall 50\r\n");
    // Each player line is 41 bytes with its CRLF, so 400 players give 16400 bytes.
    EXPECT_EQ(players.size(), 400u * 41);
    EXPECT_EQ(ReadFileBytes(dir / "game/fifa.fat"), fat);
    Run({"-e", "game", "data/readme.txt", "readme.out"});
    // The export of the file replaced in place returns the same 131 bytes.
    EXPECT_EQ(ReadFileBytes(dir / "readme.out"), readme);

    // A delete unpacks archive 0 into ~~tmp\0, removes the entry, and makes the archive again.
    // After that it holds the two entries checked next.
    EXPECT_EQ(Run({"-del", "game", "data/kits/team_001.txt"}),
              mount +
                  "NOTE   BIGs work: Unpacking zdata_00.big into ~~tmp\\0\n"
                  "NOTE   BIGs work: File data/kits/team_001.txt deleted from unpacked zdata_00.big\n"
                  "NOTE   BIGs work: Making zdata_00.big from ~~tmp\\0\\*.*\n" + index);
    EXPECT_EQ(Names(dir / "game/zdata_00.big"), (std::vector<std::string>{"data/readme.txt", "data/setplays/team_001.txt"}));
    EXPECT_EQ(Run({"-ld", "game"}, 1), mount + "FATAL   Nothing found: game\n");
    // No work folder is left behind after the runs above.
    EXPECT_FALSE(platform::DirectoryExists(dir / "~~tmp"));
}

// The copy a compressed file goes in as takes the first free name beside
// the user's file: an editor's backup ("one.txt~"), a folder or a link of
// that name stays as it was, and only the copy is removed at the end. With
// every name taken the add is refused and the archive stays as it was.
TEST_F(CmdOps, TheCopyToCompressPassesOverWhatHasItsName) {
    // Every link case points at this file, and no case may change its contents.
    const std::string outside = dir / "outside.txt";
    ASSERT_TRUE(WriteFileBytes(outside, "not to be written"));
    struct Case {
        const char* file;
        std::vector<std::string> backups;  // the user's files "<file>~", "<file>~2" ...
        const char* folder;                // a folder "<file>" + this, when not empty
        const char* link;                  // a link "<file>" + this to a file outside, when not empty
        const char* copy;                  // the copy's suffix; empty: the add is refused
    };
    std::vector<std::string> all;
    // The suffixes run "~", "~2" up to "~100", 100 names in all. These are the names the refusal
    // message below reports as taken.
    for (int n = 1; n <= 100; ++n) all.push_back(n == 1 ? "~" : "~" + std::to_string(n));
    // The copy takes the first free suffix in each case. In the first, "~" is a backup, so the
    // copy is "~2". In the second, "~" is a folder and "~2" a backup, so it is "~3". In the third,
    // "~" is a link, so it is "~2". In the fourth, all 100 are taken.
    const std::vector<Case> cases = {
        {"one.txt", {"~"}, "", "", "~2"},
        {"two.txt", {"~2"}, "~", "", "~3"},
        {"three.txt", {}, "", "~", "~2"},
        {"four.txt", all, "", "", ""},
    };
    // The cases run in order on the same archive. names holds its expected entries, and each
    // accepted add appends one.
    std::vector<std::string> names = Names(dir / "game/zdata_01.big");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = c.file;
        ASSERT_TRUE(WriteFileBytes(dir / file, std::string(400, 'n')));
        for (const std::string& backup : c.backups) {
            ASSERT_TRUE(WriteFileBytes(dir / file + backup, "backup" + backup));
        }
        if (*c.folder) {
            ASSERT_EQ(platform::CreateDirectoryLevel(dir / file + c.folder), platform::IoStatus::Ok);
        }
        if (*c.link && !testsupport::MakeSymlink(outside, dir / file + c.link)) continue;  // Windows itself
        const std::string copy = file + c.copy;
        if (*c.copy) {
            EXPECT_EQ(Run({"-a:1", "game", file, "-c"}),
                      mount + "NOTE   Prepairing files: Compressing " + copy + "\n"
                              "NOTE   BIGs work: Unpacking zdata_01.big into ~~tmp\\1\n"
                              "NOTE   BIGs work: Adding to unpacked zdata_01.big: file copied " + copy + " to ~~tmp\\1\\" + file + "\n"
                              "NOTE   BIGs work: Making zdata_01.big from ~~tmp\\1\\*.*\n" + index);
            names.push_back(file);
        } else {
            EXPECT_EQ(Run({"-a:1", "game", file, "-c"}),
                      mount + "WARNING   Prepairing files: Can't add '" + file + "' - no free name for a copy of " + file +
                          " (" + file + "~ to " + file + "~100 all exist)\n" + index);
        }
        EXPECT_EQ(Names(dir / "game/zdata_01.big"), names);
        if (*c.copy) {
            EXPECT_FALSE(platform::FileExists(dir / copy));
        }
        for (const std::string& backup : c.backups) {
            EXPECT_EQ(ReadFileBytes(dir / file + backup), "backup" + backup);
        }
        if (*c.folder) {
            EXPECT_TRUE(platform::DirectoryExists(dir / file + c.folder));
        }
        if (*c.link) {
            EXPECT_EQ(ReadFileBytes(dir / file + c.link), "not to be written");
        }
        EXPECT_EQ(ReadFileBytes(outside), "not to be written");
        // The user's own file is only read, never rewritten.
        EXPECT_EQ(ReadFileBytes(dir / file), std::string(400, 'n'));
    }
}

TEST_F(CmdOps, OnAStandAloneArchive) {
    ASSERT_TRUE(WriteFileBytes(dir / "mod.big", Archive({{"top.txt", "top"}, {"data/x.txt", "xx"}})));
    ASSERT_TRUE(WriteFileBytes(dir / "top.txt", "TOP!"));
    // Given a .big path, the program finds no file system and opens the archive directly. For the
    // same reason, no index lines follow any change below.
    const std::string opened = "NOTE   Mounting FS: No file system found\nNOTE   Mounting BIGs: Opening mod.big\n";
    EXPECT_EQ(Run({"-ar", "mod.big", "top.txt"}),
              opened +
                  "NOTE   Loading tasks: File 'top.txt' found in mod.big and will be replaced\n"
                  "NOTE   BIGs work: Unpacking mod.big into ~~tmp\\0\n"
                  "NOTE   BIGs work: Replacing in unpacked mod.big: file copied top.txt to top.txt\n"
                  "NOTE   BIGs work: Making mod.big from ~~tmp\\0\\*.*\n");
    EXPECT_EQ(Run({"-e", "mod.big", "data/x.txt", "x.out"}),
              opened +
                  "NOTE   BIGs work: In-BIG Exporting of data/x.txt from mod.big to x.out\n"
                  "NOTE   BIGs work: Trying to decomress x.out\n");
    EXPECT_EQ(ReadFileBytes(dir / "x.out"), "xx");
    // "*" deletes every entry, in archive order. The file left is byte for byte an empty archive.
    EXPECT_EQ(Run({"-del", "mod.big", "*"}),
              opened +
                  "NOTE   BIGs work: Unpacking mod.big into ~~tmp\\0\n"
                  "NOTE   BIGs work: File top.txt deleted from unpacked mod.big\n"
                  "NOTE   BIGs work: File data/x.txt deleted from unpacked mod.big\n"
                  "NOTE   BIGs work: Making mod.big from ~~tmp\\0\\*.*\n");
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "mod.big"), Archive({})));
    // A missing archive ends the run with code 1 and only the FATAL line, before any mount line.
    EXPECT_EQ(Run({"-a", "nowhere.big", "top.txt"}, 1), "FATAL   nowhere.big not found\n");
}

// A depacked file system compiled again holds the same names; -createbig
// takes a folder's files, or one file under its own name.
TEST_F(CmdOps, CompileWhatWasDepacked) {
    Run({"-depackfs", "game", "out"});
    const std::string names = Run({"-l", "game"});
    const std::string created = "NOTE   Can't find game2 - will be created\nNOTE   Generating files list...\n";
    // Only the opening lines of the creation transcript are compared.
    EXPECT_EQ(Run({"-createfs", "game2", "out"}).substr(0, created.size()), created);
    std::string again = Run({"-l", "game2"});
    // Everything went into archive 1 of the new index; the names are the same.
    auto strip = [](const std::string& listing) {
        std::vector<std::string> out;
        // Each line is taken up to its newline. Run's transcript ends with a newline, so the last
        // search finds it and at steps to the end.
        for (size_t at = 0, end; at < listing.size(); at = end + 1) {
            end = listing.find('\n', at);
            const std::string line = listing.substr(at, end - at);
            if (line.size() > 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line.substr(2, 2) == "  ")
                out.push_back(line.substr(4));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(strip(again), strip(names));
    // The new file system has only zdata_01.big, so the mount prints a single line.
    EXPECT_EQ(Run({"-ld", "game2"}, 1), "NOTE   Mounting FS: Opening game2\\zdata_01.big\nFATAL   Nothing found: game2\n");

    Run({"-createbig", "all.big", "out"});
    EXPECT_EQ(Names(dir / "all.big"),
              (std::vector<std::string>{"data/db/players.txt", "data/db/teams.txt", "data/kits/team_001.txt",
                                        "data/readme.txt", "data/setplays/team_001.txt"}));
    ASSERT_TRUE(WriteFileBytes(dir / "One.txt", "one"));
    Run({"-createbig", "one.big", "One.txt"});
    // The single file "One.txt" is stored under the lower-case name "one.txt".
    EXPECT_EQ(Names(dir / "one.big"), std::vector<std::string>{"one.txt"});
}

// The sample mod of the demo installs cleanly into the sample game folder.
TEST_F(CmdOps, TheSampleModInstalls) {
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "mod"), platform::IoStatus::Ok);
    for (const char* name : {"mod.kvx", "mod/news.txt", "mod/readme.txt", "mod/team_002.fsh", "mod/teams.txt"})
        ASSERT_TRUE(WriteFileBytes(dir / name, ReadFileBytes(kSample + "/" + name)));
    // The script file alone on the command line runs the whole mod.
    const std::string log = Run({"mod.kvx"});
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    EXPECT_NE(log.find("NOTE   BIGs work: In-BIG Replacing of data/readme.txt into zdata_00.big from mod\\readme.txt\n"),
              std::string::npos) << log;
    // Only the start of the hashing line is checked, and the hash value after "0x" is not
    // compared.
    EXPECT_NE(log.find("NOTE   Prepairing files: Hashing mod\\team_002.fsh~ with 0x"), std::string::npos) << log;
    EXPECT_EQ(Run({"-ld", "game"}, 1), mount + "FATAL   Nothing found: game\n");
    Run({"-e", "game", "data/news.txt", "news.out"});
    EXPECT_EQ(ReadFileBytes(dir / "news.out"), ReadFileBytes(dir / "mod/news.txt"));
    // No other step of this test writes players.txt, so the file comes from the run of mod.kvx.
    EXPECT_EQ(ReadFileBytes(dir / "players.txt").substr(0, 10), "player 000");
}
