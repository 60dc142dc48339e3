// -fix, -l / -ld on a game folder and -depackfs, run as the real program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BigFixtures.h"
#include "GameFolder.h"
#include "ScriptSupport.h"
#include "TestSupport.h"
#include "compress/fifaCompr.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/RunLock.h"

using bigfixture::Archive;
using bigfixture::SameBytes;
using gamefolder::BhBytes;
using gamefolder::DirectoryOf;
using gamefolder::FatBytes;
using gamefolder::NewNames;
using gamefolder::RefPackLike;
using testsupport::MaskTimes;
using testsupport::ReadFileBytes;
using testsupport::RunKarvex;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

using testsupport::Crlf;
using testsupport::kBanner;
using testsupport::Statistics;

namespace {



const std::vector<bigfixture::Entry> kZero = {{"data/a.fsh", "AAAA"}, {"setplays.big", RefPackLike(50000, 300)}};
const std::vector<bigfixture::Entry> kOne = {{"b.txt", "bb"}, {"data/a.fsh", "from one"}};

class FsCommand : public testing::Test {
protected:
    void SetUp() override {
        // The games in the registry, as a player's has them.
        scripttest::InstallGames(prefix);
        ASSERT_EQ(platform::CreateDirectoryLevel(dir / "game"), platform::IoStatus::Ok);
        // Archive 3 is listed in the index but missing on disk.
        Put("fifa.fat", FatBytes(NewNames(), {{"gone", 0, 9, 3, 0}, {"data/a.fsh", 0, 4, 0, 0}}));
        Put("zdata_00.big", Archive(kZero));
        Put("zdata_01.big", Archive(kOne));
        Put("zdata_02.big", Archive({}));
        Put("zdata_03.bh", "old bh");
    }
    void Put(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(WriteFileBytes(dir / ("game/" + name), bytes));
    }
    std::string Get(const std::string& name) { return ReadFileBytes(dir / ("game/" + name)); }

    // Runs karvex in the folder and checks that console and log agree.
    testsupport::KarvexRun Run(const std::vector<std::string>& args) {
        auto run = RunKarvex(args, dir.path(), prefix.Env());
        EXPECT_EQ(MaskTimes(run.log), Crlf(MaskTimes(run.console)));
        return run;
    }
    void Expect(const testsupport::KarvexRun& run, int exitCode, const std::string& body, int notes, int warnings,
                int fatals) {
        EXPECT_EQ(run.exitCode, exitCode);
        EXPECT_EQ(MaskTimes(run.console), kBanner + body + Statistics(notes, warnings, fatals));
    }
    // The three archives of the folder, in slot order.
    static std::string Mounting() {
        return "NOTE   Mounting FS: Opening game\\zdata_00.big\n"
               "NOTE   Mounting FS: Opening game\\zdata_01.big\n"
               "NOTE   Mounting FS: Opening game\\zdata_02.big\n";
    }
    static std::string Generated() {
        return "NOTE   Creating new BH files: game\\zdata_00.bh generated\n"
               "NOTE   Creating new BH files: game\\zdata_01.bh generated\n"
               "NOTE   Creating new BH files: game\\zdata_02.bh generated\n";
    }

    TempDir dir;
    testsupport::FakePrefix prefix{dir};
};

}  // namespace

TEST_F(FsCommand, FixRewritesTheIndexAndTheBhFilesOfTheArchivesThatExist) {
    Expect(Run({"-fix", "game"}), 0,
           Mounting() +
               "NOTE   Creating new FAT: We use fifa2005 FAT\n"
               "NOTE   Creating new FAT: Rewriting fifa.fat...\n" +
               Generated(),
           8, 0, 0);
    EXPECT_TRUE(SameBytes(Get("fifa.fat"), FatBytes(NewNames(), {{"data/a.fsh", 0, 4, 0, 0},
                                                                 {"setplays.big", 1, 21229, 0, 0},
                                                                 {"b.txt", 0, 2, 1, 0},
                                                                 {"data/a.fsh", 1, 8, 1, 0}})));
    EXPECT_EQ(Get("zdata_00.bh"), BhBytes(DirectoryOf(kZero)));
    EXPECT_EQ(Get("zdata_01.bh"), BhBytes(DirectoryOf(kOne)));
    EXPECT_EQ(Get("zdata_02.bh"), BhBytes({}));
    EXPECT_EQ(Get("zdata_03.bh"), "old bh");
    EXPECT_EQ(Get("zdata_00.big"), Archive(kZero));
    EXPECT_EQ(Get("zdata_01.big"), Archive(kOne));
    EXPECT_EQ(bigfixture::Listing(dir / "game"),
              (std::vector<std::string>{"fifa.fat", "karvex-undo", "zdata_00.bh", "zdata_00.big", "zdata_01.bh",
                                        "zdata_01.big", "zdata_02.bh", "zdata_02.big", "zdata_03.bh"}));

    // "-u": the fixed values of the UEFA game.
    Expect(Run({"-fix", "game", "-u"}), 0,
           Mounting() +
               "NOTE   Creating new FAT: We use uefa2005 FAT\n"
               "NOTE   Creating new FAT: Rewriting fifa.fat...\n" +
               Generated(),
           8, 0, 0);
    EXPECT_TRUE(SameBytes(Get("fifa.fat"), FatBytes(NewNames(), {{"data/a.fsh", 0, 4, 0, 0},
                                                                 {"setplays.big", 1, 18591, 0, 0},
                                                                 {"b.txt", 0, 2, 1, 0},
                                                                 {"data/a.fsh", 1, 8, 1, 0}})));
}

TEST_F(FsCommand, FixOnAFolderThatDoesNotExistIsOnePlainLine) {
    ASSERT_TRUE(WriteFileBytes(dir / "file.txt", "not a folder"));
    // ("-fix" alone is a missing argument: see MistakesE2ETest.)
    for (const std::string& where : {std::string("nowhere"), std::string("file.txt")}) {
        std::vector<std::string> args = {"-fix", where};
        auto run = Run(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.console, kBanner + ("Can't find " + where + "\n"));
    }
}

TEST_F(FsCommand, FixOnAFolderWithoutIndexChangesNothing) {
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "empty"), platform::IoStatus::Ok);
    // A folder that holds no game is a mistake of the player's: exit code 1.
    Expect(Run({"-fix", "empty"}), 1, "FATAL   No FS found in empty\n", 0, 0, 1);
    EXPECT_EQ(bigfixture::Listing(dir / "empty"), std::vector<std::string>{});
}

TEST_F(FsCommand, FixOnADamagedIndex) {
    // Cut in the middle of the second entry: one entry is left, then the rebuild writes all.
    std::string cut = FatBytes(NewNames(), {{"x", 0, 1, 0, 0}, {"y", 1, 1, 0, 0}});
    cut.resize(cut.size() - 4 - 10);
    Put("fifa.fat", cut);
    const std::string rebuilt = "NOTE   Creating new FAT: We use fifa2005 FAT\n"
                                "NOTE   Creating new FAT: Rewriting fifa.fat...\n";
    Expect(Run({"-fix", "game"}), 0, "NOTE   FAT is slightly damaged... \n" + Mounting() + rebuilt + Generated(), 9,
           0, 0);
    const std::string good = FatBytes(NewNames(), {{"data/a.fsh", 0, 4, 0, 0},
                                                   {"setplays.big", 1, 21229, 0, 0},
                                                   {"b.txt", 0, 2, 1, 0},
                                                   {"data/a.fsh", 1, 8, 1, 0}});
    EXPECT_TRUE(SameBytes(Get("fifa.fat"), good));

    // Only the trailer missing: no message.
    Put("fifa.fat", good.substr(0, good.size() - 4));
    Expect(Run({"-fix", "game"}), 0, Mounting() + rebuilt + Generated(), 8, 0, 0);
    EXPECT_TRUE(SameBytes(Get("fifa.fat"), good));
}

TEST_F(FsCommand, IndexesThatAreNotValidEndTheRunAndStayAsTheyWere) {
    std::string wide = FatBytes({"zdata_00.big"}, {});
    wide.replace(12 + 16 + 4, 4, std::string("\x1E\0\0\0", 4));  // entrySize 30
    std::string many = FatBytes({"zdata_00.big"}, {});
    many.replace(8, 4, std::string("\x00\x00\x01\x00", 4));  // 65,536 name slots
    struct Case {
        std::string bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"BIGF" + std::string(100, '\0'), "game\\fifa.fat is not a valid FAT file."},
        {"BFAT", "game\\fifa.fat is not a valid FAT file."},
        {wide, "game\\fifa.fat is not a valid FAT file. Its entry size 30 is not between 20 and 24."},
        {many, "game\\fifa.fat is not a valid FAT file. It names 65536 archives, more than the file holds."},
    };
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out"), platform::IoStatus::Ok);
    for (const Case& c : cases) {
        Put("fifa.fat", c.bytes);
        for (const char* option : {"-fix", "-l", "-ld", "-depackfs"}) {
            std::vector<std::string> args = {option, "game"};
            if (std::string(option) == "-depackfs") args.push_back("out");
            Expect(Run(args), 1, "FATAL   " + c.message + "\n", 0, 0, 1);
            EXPECT_EQ(Get("fifa.fat"), c.bytes);
        }
    }
    EXPECT_EQ(bigfixture::Listing(dir / "out"), std::vector<std::string>{});
    EXPECT_FALSE(platform::FileExists(dir / "game/zdata_00.bh"));
}

TEST_F(FsCommand, ListNamesEveryFileWithItsArchiveNumber) {
    const std::string names = "00  data/a.fsh \n00  setplays.big \n01  b.txt \n01  data/a.fsh \n";
    Expect(Run({"-l", "game"}), 0, Mounting() + names, 3, 0, 0);

    // Into a file: CR LF lines, nothing printed.
    Expect(Run({"-l", "game", "names.txt"}), 0, Mounting(), 3, 0, 0);
    EXPECT_EQ(ReadFileBytes(dir / "names.txt"), Crlf(names));

    // "-ld": the files whose index entry is missing or disagrees.
    Expect(Run({"-ld", "game"}), 0, Mounting() + "00  setplays.big \n01  b.txt \n01  data/a.fsh \n", 3, 0, 0);
    Expect(Run({"-ld", "game", "names.txt"}), 0, Mounting(), 3, 0, 0);
    EXPECT_EQ(ReadFileBytes(dir / "names.txt"), "00  setplays.big \r\n01  b.txt \r\n01  data/a.fsh \r\n");

    // After a fix, only the second copy of a name disagrees: the index finds
    // the first one. The fixed-value file is compared with what -fix wrote.
    Run({"-fix", "game"});
    Expect(Run({"-ld", "game"}), 0, Mounting() + "01  data/a.fsh \n", 3, 0, 0);
    // "-u": the fixed values of the UEFA game differ from those written.
    Expect(Run({"-ld", "game", "-u"}), 0, Mounting() + "00  setplays.big \n01  data/a.fsh \n", 3, 0, 0);
    EXPECT_FALSE(platform::FileExists(dir / "-u"));
    EXPECT_EQ(Get("zdata_00.big"), Archive(kZero));
}

TEST_F(FsCommand, ListThatFindsNothing) {
    // An index in agreement with its only archive.
    Put("fifa.fat", FatBytes({"zdata_00.big", "zdata_01.big"}, {{"b.txt", 0, 2, 1, 0}, {"data/a.fsh", 1, 8, 1, 0}}));
    const std::string mounting = "NOTE   Mounting FS: Opening game\\zdata_00.big\n"
                                 "NOTE   Mounting FS: Opening game\\zdata_01.big\n";
    Put("zdata_00.big", Archive({}));
    Expect(Run({"-ld", "game", "names.txt"}), 1, mounting + "FATAL   Nothing found: game\n", 2, 0, 1);
    EXPECT_FALSE(platform::FileExists(dir / "names.txt"));
    Expect(Run({"-ld", "game"}), 1, mounting + "FATAL   Nothing found: game\n", 2, 0, 1);
    Expect(Run({"-l", "game"}), 0, mounting + "01  b.txt \n01  data/a.fsh \n", 2, 0, 0);

    // No archive on disk at all.
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "bare"), platform::IoStatus::Ok);
    ASSERT_EQ(CreateEmptyFat(dir / "bare/fifa.fat"), Outcome::Ok);
    Expect(Run({"-l", "bare"}), 1, "FATAL   Nothing found: bare\n", 0, 0, 1);
}

TEST_F(FsCommand, DepackFsExtractsEveryArchiveIntoOneFolder) {
    Expect(Run({"-depackfs", "game", "out"}), 0,
           "NOTE   out doesn't exist and will be created\n" + Mounting() +
               "NOTE   Decompiling FS: extracting game\\zdata_00.big\n"
               "NOTE   Decompiling FS: extracting game\\zdata_01.big\n"
               "NOTE   Decompiling FS: extracting game\\zdata_02.big\n",
           7, 0, 0);
    EXPECT_EQ(bigfixture::Listing(dir / "out"), (std::vector<std::string>{"b.txt", "data!a.fsh", "setplays.big"}));
    // The name in two archives: the later archive's copy remains.
    EXPECT_EQ(ReadFileBytes(dir / "out/data!a.fsh"), "from one");
    // Compressed data is extracted as stored.
    EXPECT_EQ(ReadFileBytes(dir / "out/setplays.big"), RefPackLike(50000, 300));
    EXPECT_EQ(Get("fifa.fat"), FatBytes(NewNames(), {{"gone", 0, 9, 3, 0}, {"data/a.fsh", 0, 4, 0, 0}}));
    EXPECT_FALSE(platform::FileExists(dir / "game/zdata_00.bh"));
}

TEST_F(FsCommand, DepackFsFailures) {
    Expect(Run({"-depackfs", "nowhere", "out"}), 1, "FATAL   No FS found in nowhere\n", 0, 0, 1);
    EXPECT_FALSE(platform::DirectoryExists(dir / "out"));
    Expect(Run({"-depackfs", "game", "missing\\out"}), 1,
           "NOTE   missing\\out doesn't exist and will be created\nFATAL   Can't create missing\\out\n", 1, 0, 1);
    // Into a folder that exists: no note.
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out"), platform::IoStatus::Ok);
    auto run = Run({"-depackfs", "game", "out"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.console.find("doesn't exist"), std::string::npos);
}

TEST_F(FsCommand, FixSkipsWhatItMustNotWriteAndGoesOn) {
    // Slot 1 has no ".big" in its name; the .bh file of slot 0 cannot be created.
    std::vector<std::string> names = {"zdata_00.big", "zdata_01.dat", "zdata_02.big"};
    Put("fifa.fat", FatBytes(names, {}));
    Put("zdata_01.dat", Archive(kOne));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "game/zdata_00.bh"), platform::IoStatus::Ok);
    // A .bh file that could not be written: the index and the other .bh
    // files are one change with it, so none of them is written.
    Expect(Run({"-fix", "game"}), 1,
           "NOTE   Mounting FS: Opening game\\zdata_00.big\n"
           "NOTE   Mounting FS: Opening game\\zdata_01.dat\n"
           "NOTE   Mounting FS: Opening game\\zdata_02.big\n"
           "NOTE   Creating new FAT: We use fifa2005 FAT\n"
           "NOTE   Creating new FAT: Rewriting fifa.fat...\n"
           "WARNING   Cannot create file game\\zdata_00.bh\n"
           "WARNING   Creating new BH files: No .bh file written for game\\zdata_01.dat: its name holds no \".big\" "
           "to turn into \".bh\"\n"
           "NOTE   Creating new BH files: game\\zdata_02.bh generated\n"
           "FATAL   Nothing was changed: a file of the change could not be written (see the WARNINGs above); every "
           "archive, fifa.fat and .bh file is as it was before this run\n",
           6, 2, 1);
    EXPECT_EQ(Get("zdata_01.dat"), Archive(kOne));
    EXPECT_TRUE(platform::DirectoryExists(dir / "game/zdata_00.bh"));
    EXPECT_FALSE(platform::FileExists(dir / "game/zdata_02.bh"));
    EXPECT_EQ(Get("fifa.fat"), FatBytes(names, {}));
    EXPECT_FALSE(platform::DirectoryExists(dir / "game/~karvex"));
}

namespace {

std::string Packed(const std::string& plain) {
    std::string out(plain.size() + plain.size() / 2 + 64, '\0');
    const size_t n = RefPackEncode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                                   reinterpret_cast<uint8_t*>(out.data()));
    out.resize(n);
    return out;
}

}  // namespace

// Listing and extraction only read: they work on a game that can only be
// read, next to another reader, and leave every file of it as it was, a
// packed archive included.
TEST_F(FsCommand, ReadingRunsChangeNothingOnAGameThatCanOnlyBeRead) {
    Put("zdata_01.big", Packed(Archive(kOne)));
    const std::vector<std::string> files = bigfixture::Listing(dir / "game");
    std::vector<std::string> before;
    for (const std::string& name : files) {
        before.push_back(Get(name));
        ASSERT_EQ(platform::SetReadOnly(dir / ("game/" + name)), platform::IoStatus::Ok);
    }
    platform::File otherReader = platform::File::Open(dir / "game/zdata_01.big", platform::File::Mode::Read);
    ASSERT_TRUE(otherReader.IsOpen());

    const std::string names = "00  data/a.fsh \n00  setplays.big \n01  b.txt \n01  data/a.fsh \n";
    Expect(Run({"-l", "game"}), 0, Mounting() + names, 3, 0, 0);
    Expect(Run({"-ld", "game"}), 0, Mounting() + "00  setplays.big \n01  b.txt \n01  data/a.fsh \n", 3, 0, 0);
    Expect(Run({"-l", "game\\zdata_01.big"}), 0, "b.txt\ndata/a.fsh\n", 0, 0, 0);
    auto run = Run({"-depackfs", "game", "out"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFileBytes(dir / "out/b.txt"), "bb");
    run = Run({"-depackbig", "game\\zdata_01.big", "one"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(bigfixture::Listing(dir / "one"), (std::vector<std::string>{"b.txt", "data!a.fsh"}));
    EXPECT_EQ(ReadFileBytes(dir / "one/data!a.fsh"), "from one");

    EXPECT_EQ(bigfixture::Listing(dir / "game"), files);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_TRUE(SameBytes(Get(files[i]), before[i])) << files[i];
        EXPECT_TRUE(platform::IsReadOnly(dir / ("game/" + files[i]))) << files[i];
    }
}

// An archive that exists but cannot be read keeps what the old index says
// of it, and its .bh file; "-fix" says so and ends with exit code 1.
// Another reader of an archive does not stop "-fix".
TEST_F(FsCommand, FixKeepsTheEntriesOfAnArchiveItCannotRead) {
    Put("fifa.fat", FatBytes(NewNames(), {{"b.txt", 0, 2, 1, 0}, {"old", 5, 6, 1, 1}, {"data/a.fsh", 0, 4, 0, 0}}));
    Put("zdata_01.bh", "old bh");
    platform::File reader = platform::File::Open(dir / "game/zdata_00.big", platform::File::Mode::Read);
    platform::File holder = platform::File::Open(dir / "game/zdata_01.big", platform::File::Mode::ReadWrite);
    ASSERT_TRUE(reader.IsOpen() && holder.IsOpen());
    Expect(Run({"-fix", "game"}), 1,
           "NOTE   Mounting FS: Opening game\\zdata_00.big\n"
           "NOTE   Mounting FS: Opening game\\zdata_01.big\n"
           "WARNING   Cannot open file game\\zdata_01.big\n"
           "NOTE   Mounting FS: Opening game\\zdata_02.big\n"
           "NOTE   Creating new FAT: We use fifa2005 FAT\n"
           "NOTE   Creating new FAT: Rewriting fifa.fat...\n"
           "WARNING   Creating new FAT: game\\zdata_01.big could not be read: its 2 entries in fifa.fat are kept "
           "as they were\n"
           "NOTE   Creating new BH files: game\\zdata_00.bh generated\n"
           "WARNING   Creating new BH files: No .bh file written for game\\zdata_01.big: it could not be read\n"
           "NOTE   Creating new BH files: game\\zdata_02.bh generated\n",
           7, 3, 0);
    EXPECT_TRUE(SameBytes(Get("fifa.fat"), FatBytes(NewNames(), {{"data/a.fsh", 0, 4, 0, 0},
                                                                 {"setplays.big", 1, 21229, 0, 0},
                                                                 {"b.txt", 0, 2, 1, 0},
                                                                 {"old", 5, 6, 1, 1}})));
    EXPECT_EQ(Get("zdata_01.bh"), "old bh");
    EXPECT_EQ(Get("zdata_00.bh"), BhBytes(DirectoryOf(kZero)));

    // Once the archive can be read, the fix is whole again.
    holder.Close();
    EXPECT_EQ(Run({"-fix", "game"}).exitCode, 0);
    EXPECT_EQ(Get("zdata_01.bh"), BhBytes(DirectoryOf(kOne)));
}

// One run that changes a game folder at a time: a second one is turned away
// before it writes anything, naming the run that holds the folder. Reading
// runs are not held up, and a lock file left by a run that died blocks
// nothing.
TEST_F(FsCommand, ASecondRunThatChangesTheFolderIsTurnedAway) {
    const std::string fat = Get("fifa.fat");
    {
        platform::RunLock::Result result = platform::RunLock::Result::Failed;
        std::string holder;
        platform::RunLock lock = platform::RunLock::Acquire(
            dir / "game", "process 42, karvex -fix game, started 13/12/2026 10:03:15", &result, &holder);
        ASSERT_EQ(result, platform::RunLock::Result::Held);
        const std::string fatal =
            "FATAL   Another Karvex run is changing game (process 42, karvex -fix game, started 13/12/2026 "
            "10:03:15); nothing was changed, run again when it has ended\n";
        Expect(Run({"-fix", "game"}), 1, fatal, 0, 0, 1);
        EXPECT_EQ(Get("fifa.fat"), fat);
        EXPECT_FALSE(platform::FileExists(dir / "game/zdata_00.bh"));
        ASSERT_TRUE(WriteFileBytes(dir / "new.txt", "new"));
        Expect(Run({"-a", "game", "new.txt"}), 1, fatal, 0, 0, 1);
        EXPECT_EQ(Get("fifa.fat"), fat);
        // Readers go on.
        EXPECT_EQ(Run({"-l", "game"}).exitCode, 0);
        EXPECT_EQ(Run({"-depackfs", "game", "out"}).exitCode, 0);
    }
    EXPECT_FALSE(platform::FileExists(dir / "game/karvex.lock"));
    // A lock file that no run holds any more.
    Put("karvex.lock", "process 7, karvex -fix game, started 01/01/2026 00:00:00\n");
    EXPECT_EQ(Run({"-fix", "game"}).exitCode, 0);
    EXPECT_NE(Get("fifa.fat"), fat);
    EXPECT_FALSE(platform::FileExists(dir / "game/karvex.lock"));
}

// Names that hold control bytes are shown escaped in every message, so that
// they cannot forge lines of the console or of karvex.log.
TEST_F(FsCommand, ControlBytesInNamesAreShownEscaped) {
    const std::string forged = "x\r\nFATAL   forged";
    ASSERT_TRUE(WriteFileBytes(dir / "evil.big",
                               Archive({{"x__FATAL   forged", "first"}, {forged, "data"}, {"ok.txt", "ok"}})));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out"), platform::IoStatus::Ok);
    // Control bytes are not allowed in Windows file names (nor in the Windows
    // paths the program resolves on Linux): the entry is extracted with "_"
    // in their place, here beside an entry of that very name, and the
    // WARNING that names both shows the control bytes escaped.
    auto run = Run({"-depackbig", "evil.big", "out"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.console.find("WARNING   evil.big holds \"x__FATAL   forged\" and \"x%0D%0AFATAL   forged\", which "
                               "share one file name on disk: the second is extracted as \"x__FATAL   forged~2\"\n"),
              std::string::npos)
        << run.console;
    EXPECT_EQ(run.console.find("\nFATAL   forged"), std::string::npos);
    EXPECT_EQ(run.log.find("\r\nFATAL   forged"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(dir / "out/x__FATAL   forged"), "first");
    EXPECT_EQ(ReadFileBytes(dir / "out/x__FATAL   forged~2"), "data");
    EXPECT_EQ(ReadFileBytes(dir / "out/ok.txt"), "ok");

    // Listing shows the name on one line too.
    run = Run({"-l", "evil.big"});
    EXPECT_NE(run.console.find("\nx__FATAL   forged\nx%0D%0AFATAL   forged\nok.txt\n"), std::string::npos)
        << run.console;
}

// A run that locks a game folder removes the work files that ended runs
// left there (here the finished new version of an archive that was never
// renamed into place), with their marks, and nothing of the user's of such
// a name: on Linux and under Wine alike.
TEST_F(FsCommand, ARunThatLocksTheFolderRemovesWhatEndedRunsLeft) {
    const std::string archive = Get("zdata_01.big");
    const auto writer = platform::RunProcess(KARVEX_WORKCHILD, {dir / "game/zdata_01.big", "sealed", "never renamed"},
                                             dir.path());
    ASSERT_EQ(writer.exitCode, 3);
    ASSERT_EQ(Get("zdata_01.big~new"), "never renamed");
    if (!platform::IsLeftoverWorkFile(dir / "game/zdata_01.big~new"))
        GTEST_SKIP() << "the file system of " << dir.path() << " holds no work-file marks";
    Put("zdata_02.big~new", "the user's notes");

    EXPECT_EQ(Run({"-fix", "game"}).exitCode, 0);
    EXPECT_EQ(bigfixture::Listing(dir / "game"),
              (std::vector<std::string>{"fifa.fat", "karvex-undo", "zdata_00.bh", "zdata_00.big", "zdata_01.bh",
                                        "zdata_01.big", "zdata_02.bh", "zdata_02.big", "zdata_02.big~new",
                                        "zdata_03.bh"}));
    EXPECT_EQ(Get("zdata_02.big~new"), "the user's notes");
    EXPECT_EQ(Get("zdata_01.big"), archive);
}

// A link at the name an extracted file is written to is replaced by the
// file, never written through: depacking, exports and a script's copies, on
// Linux and under Wine alike (Wine shows a Unix link to a Windows program
// as a plain file). What the link points to lies outside the target folder.
TEST_F(FsCommand, ExtractionReplacesALinkAtItsTargetAndNeverWritesThroughIt) {
    TempDir elsewhere;
    const std::string secret = elsewhere / "secret.txt";
    ASSERT_TRUE(WriteFileBytes(secret, "outside"));
    ASSERT_TRUE(WriteFileBytes(dir / "copy.kvx", "-cp out5\\b.txt, game\\zdata_02.big\nmountfs game\n-e data/a.fsh, out5\\a.fsh\n"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* target;  // a link to the secret file before the run
        std::string bytes;   // what the target holds after it
    };
    const std::vector<Case> cases = {
        {"-depackbig", {"-depackbig", "game\\zdata_01.big", "out1"}, "out1/b.txt", "bb"},
        {"-depackfs", {"-depackfs", "game", "out2"}, "out2/b.txt", "bb"},
        {"-e", {"-e", "game", "data/a.fsh", "out3\\a.fsh"}, "out3/a.fsh", "AAAA"},
        {"-e from a stand-alone archive", {"-e", "game\\zdata_01.big", "b.txt", "out4\\b.txt"}, "out4/b.txt", "bb"},
        {"a script's -cp", {"copy.kvx"}, "out5/b.txt", Archive({})},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(platform::CreateDirectoryLevel(dir / ("out" + std::to_string(++n))), platform::IoStatus::Ok);
        if (!testsupport::MakeSymlink(secret, dir / c.target)) GTEST_SKIP() << "no symbolic links to make here";
        ASSERT_EQ(ReadFileBytes(dir / c.target), "outside");
        const auto run = Run(c.args);
        EXPECT_EQ(run.exitCode, 0) << run.console;
        EXPECT_EQ(ReadFileBytes(secret), "outside") << run.console;
        // Not a link to the secret file any more: a file of its own.
        EXPECT_TRUE(ReadFileBytes(dir / c.target) == c.bytes) << run.console;
    }
}

// Links at the names a run writes are replaced or left alone, never written
// through, and files of the user's that carry work-file names are not taken.
TEST_F(FsCommand, RunsNeverWriteThroughLinksNorTakeTheUsersFiles) {
    if (platform::HostIsWindows()) GTEST_SKIP() << "symbolic links are made by the POSIX tests";
    const std::string secret = dir / "secret.txt";
    ASSERT_TRUE(WriteFileBytes(secret, "outside"));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out"), platform::IoStatus::Ok);
    std::filesystem::create_symlink(secret, dir / "out/b.txt");
    std::filesystem::create_symlink(secret, dir / "game/fifa.fat~new");
    std::filesystem::create_symlink(secret, dir / "game/zdata_00.bh");
    Put("zdata_01.bh~new", "the user's notes");

    EXPECT_EQ(Run({"-depackbig", "game\\zdata_01.big", "out"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "out/b.txt"));
    EXPECT_EQ(ReadFileBytes(dir / "out/b.txt"), "bb");

    EXPECT_EQ(Run({"-fix", "game"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "game/zdata_00.bh"));
    EXPECT_EQ(Get("zdata_00.bh"), BhBytes(DirectoryOf(kZero)));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "game/fifa.fat~new"));
    EXPECT_EQ(Get("zdata_01.bh~new"), "the user's notes");
    EXPECT_EQ(Get("zdata_01.bh"), BhBytes(DirectoryOf(kOne)));

    ASSERT_TRUE(WriteFileBytes(dir / "data.txt", std::string(5000, 'a')));
    ASSERT_TRUE(WriteFileBytes(dir / "data.txt~new", "mine too"));
    EXPECT_EQ(Run({"-compress", "data.txt"}).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(dir / "data.txt").substr(0, 2), "\x10\xFB");
    EXPECT_EQ(ReadFileBytes(dir / "data.txt~new"), "mine too");
    EXPECT_EQ(ReadFileBytes(secret), "outside");
}
