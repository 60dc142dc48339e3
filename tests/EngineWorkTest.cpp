// The engine's work on the archives: in place, by a rebuild, new archives,
// the temporary folders and copies, and what a failure at any write, sync
// or rename leaves behind.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BigFixtures.h"
#include "GameFolder.h"
#include "TestSupport.h"
#include "compress/fifaComprFile.h"
#include "engine/Karvexclass.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/faults/TestFaults.h"

using bigfixture::Archive;
using bigfixture::SameBytes;
using gamefolder::Entry;
using gamefolder::FatBytes;
using gamefolder::NewNames;
using gamefolder::Task;
using testsupport::InFolder;
using testsupport::LogCapture;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// A game folder with
//   zdata_00.big  data/a.txt "AAAA", data/b.txt (stored compressed), data/c.txt "CCCCCCCC"
//   zdata_01.big  data/d.txt "DD"
// and an index that agrees with them, its last entry in zdata_01.big.
class Work : public testing::Test {
protected:
    void SetUp() override {
        game = dir / "game";
        ASSERT_EQ(platform::CreateDirectoryLevel(game), platform::IoStatus::Ok);
        ASSERT_TRUE(WriteFileBytes(dir / "packed", bText));
        CompressFile(dir / "packed");
        bStored = ReadFileBytes(dir / "packed");
        ASSERT_NE(bStored, bText);
        zero = Archive({{"data/a.txt", "AAAA"}, {"data/b.txt", bStored}, {"data/c.txt", "CCCCCCCC"}});
        one = Archive({{"data/d.txt", "DD"}});
        ASSERT_TRUE(WriteFileBytes(G("zdata_00.big"), zero));
        ASSERT_TRUE(WriteFileBytes(G("zdata_01.big"), one));
        ASSERT_TRUE(WriteFileBytes(G("fifa.fat"), FatBytes(NewNames(), {})));
        Fix();
        ASSERT_TRUE(Inconsistent().empty());
        for (const auto& [name, bytes] : std::map<std::string, std::string>{
                 {"four.txt", "4444"}, {"five.txt", "55555"}, {"new.txt", "NEW"}})
            ASSERT_TRUE(WriteFileBytes(dir / name, bytes));
    }

    std::string G(const std::string& name) const { return game + "\\" + name; }

    // "-fix": the index and the .bh files written anew.
    void Fix() {
        LogCapture quiet;
        TKVX engine(game);
        // Either may fail where an injected failure left an archive unreadable;
        // the callers judge the folder by what -ld finds.
        (void)engine.RebuildFat();
        (void)engine.CreateBhFiles();
    }
    // "-ld": the files whose index entry disagrees with the archive.
    std::vector<std::string> Inconsistent() {
        LogCapture quiet;
        TKVX engine(game);
        return engine.GetFileList(false);
    }
    // The whole run of a script over these tasks; returns its log.
    std::string Run(const TTaskArray& tasks, const TBigMountArray& mounts = {}) {
        InFolder here(dir.path());
        std::unique_ptr<TKVX> engine;
        {
            LogCapture quiet;
            engine = std::make_unique<TKVX>(game);
            engine->MountBigs(mounts);
        }
        LogCapture log;
        engine->LoadTasks(tasks);
        engine->DoBigsWork();
        // Injected failures make these fail; the callers check the files.
        (void)engine->RebuildFat();
        (void)engine->CreateBhFiles();
        engine.reset();
        return log.Text();
    }

    TempDir dir;
    std::string game;
    const std::string bText = std::string(600, 'b') + "the end";
    std::string bStored, zero, one;
};

}  // namespace

TEST_F(Work, ExportsAndSameSizeReplacesAreDoneInPlace) {
    const std::string log = Run({Task(TTaskAction::Replace, "data/a.txt", dir / "four.txt"),
                                 Task(TTaskAction::Export, "data/b.txt", dir / "b.out")});
    EXPECT_EQ(log.substr(0, log.find("NOTE   Creating new FAT")),
              "NOTE   BIGs work: In-BIG Replacing of data/a.txt into zdata_00.big from " + dir / "four.txt" + "\n"
              "NOTE   BIGs work: In-BIG Exporting of data/b.txt from zdata_00.big to " + dir / "b.out" + "\n"
              "NOTE   BIGs work: Trying to decomress " + dir / "b.out" + "\n");
    // Only the replaced entry's bytes changed; the export arrived decompressed.
    EXPECT_TRUE(SameBytes(ReadFileBytes(G("zdata_00.big")),
                          Archive({{"data/a.txt", "4444"}, {"data/b.txt", bStored}, {"data/c.txt", "CCCCCCCC"}})));
    EXPECT_EQ(ReadFileBytes(dir / "b.out"), bText);
    EXPECT_FALSE(platform::DirectoryExists(dir / "~~tmp"));
    EXPECT_TRUE(Inconsistent().empty());
}

TEST_F(Work, ARebuildAppliesEveryTaskOfTheArchiveToOneUnpackedCopy) {
    const std::string log = Run({Task(TTaskAction::Replace, "data/a.txt", dir / "five.txt"),
                                 Task(TTaskAction::Add, "data/db/x.txt", dir / "new.txt", 0),
                                 Task(TTaskAction::Delete, "data/c.txt"),
                                 Task(TTaskAction::Export, "data/a.txt", dir / "a.out"),
                                 Task(TTaskAction::Export, "data/b.txt", dir / "b.out")});
    EXPECT_EQ(log.substr(0, log.find("NOTE   Creating new FAT")),
              "NOTE   BIGs work: Unpacking zdata_00.big into ~~tmp\\0\n"
              "NOTE   BIGs work: Replacing in unpacked zdata_00.big: file copied " + dir / "five.txt" + " to data/a.txt\n"
              "NOTE   BIGs work: Adding to unpacked zdata_00.big: file copied " + dir / "new.txt" + " to ~~tmp\\0\\data/db/x.txt\n"
              "NOTE   BIGs work: File data/c.txt deleted from unpacked zdata_00.big\n"
              "NOTE   BIGs work: Extracing from unpacked zdata_00.big: file copied ~~tmp\\0\\data/a.txt to " + dir / "a.out" + "\n"
              "NOTE   BIGs work: Trying to decomress " + dir / "a.out" + "\n"
              "NOTE   BIGs work: Extracing from unpacked zdata_00.big: file copied ~~tmp\\0\\data/b.txt to " + dir / "b.out" + "\n"
              "NOTE   BIGs work: Trying to decomress " + dir / "b.out" + "\n"
              "NOTE   BIGs work: Making zdata_00.big from ~~tmp\\0\\*.*\n");
    EXPECT_TRUE(SameBytes(ReadFileBytes(G("zdata_00.big")),
                          Archive({{"data/a.txt", "55555"}, {"data/b.txt", bStored}, {"data/db/x.txt", "NEW"}})));
    EXPECT_TRUE(SameBytes(ReadFileBytes(G("zdata_01.big")), one));
    EXPECT_EQ(ReadFileBytes(dir / "a.out"), "55555");  // the data as the task before left it
    EXPECT_EQ(ReadFileBytes(dir / "b.out"), bText);
    EXPECT_TRUE(Inconsistent().empty());
    // The added entry keeps its "/" levels; exporting it writes the one file the task names.
    Run({Task(TTaskAction::Export, "data/db/x.txt", dir / "x.out")});
    EXPECT_EQ(ReadFileBytes(dir / "x.out"), "NEW");
    EXPECT_EQ(bigfixture::Listing(dir.path()), (std::vector<std::string>{
                                                   "a.out", "b.out", "five.txt", "four.txt", "game", "new.txt",
                                                   "packed", "x.out"}));
    EXPECT_TRUE(Inconsistent().empty());
}

// A run's exports share one listing of each folder they write into, by
// every route: in place, from an unpacked archive, and a file an earlier
// task copied in. The folder is read once however many files go there.
TEST_F(Work, ManyExportsIntoOneFolderReadItOnce) {
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out"), platform::IoStatus::Ok);
    ASSERT_TRUE(WriteFileBytes(dir / "out/Kept.txt", "kept"));
    TTaskArray tasks = {Task(TTaskAction::Delete, "data/c.txt"),  // zdata_00.big is rebuilt
                        Task(TTaskAction::Replace, "data/a.txt", dir / "five.txt")};
    constexpr int kEach = 300;
    for (int i = 0; i < kEach; ++i) {
        const std::string n = std::to_string(i);
        tasks.push_back(Task(TTaskAction::Export, "data/b.txt", dir / ("out/b" + n + ".out")));
        tasks.push_back(Task(TTaskAction::Export, "data/d.txt", dir / ("out/d" + n + ".out")));
        tasks.push_back(Task(TTaskAction::Export, "data/a.txt", dir / ("out/a" + n + ".out")));
    }
    InFolder here(dir.path());
    std::unique_ptr<TKVX> engine;
    {
        LogCapture quiet;
        engine = std::make_unique<TKVX>(game);
    }
    LogCapture log;
    engine->LoadTasks(tasks);
    engine->DoBigsWork();
    EXPECT_EQ(engine->tasksNotDone, 0) << log.Text();
    EXPECT_EQ(engine->done.exported, 3 * kEach);
    // The Windows body keeps no listings: its file systems ignore case themselves.
    EXPECT_EQ(engine->outputListings.FolderReads(), platform::HostIsWindows() ? 0u : 1u);
    EXPECT_EQ(bigfixture::Listing(dir / "out").size(), 3u * kEach + 1);
    for (int i : {0, kEach - 1}) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(ReadFileBytes(dir / ("out/b" + n + ".out")), bText);
        EXPECT_EQ(ReadFileBytes(dir / ("out/d" + n + ".out")), "DD");
        EXPECT_EQ(ReadFileBytes(dir / ("out/a" + n + ".out")), "55555");
    }
    EXPECT_EQ(ReadFileBytes(dir / "out/Kept.txt"), "kept");
}

TEST_F(Work, AnArchiveThatDoesNotExistYetIsCreatedForNewFilesAndIndexed) {
    const std::string log = Run({Task(TTaskAction::Add, "data/n.txt", dir / "new.txt", 6),
                                 Task(TTaskAction::Add, "data/m.txt", dir / "four.txt", 6)});
    EXPECT_NE(log.find("NOTE   BIGs work: Unpacking zdata_06.big into ~~tmp\\6\n"), std::string::npos) << log;
    EXPECT_NE(log.find("NOTE   Creating new BH files: " + G("zdata_06.bh") + " generated\n"), std::string::npos) << log;
    EXPECT_TRUE(SameBytes(ReadFileBytes(G("zdata_06.big")), Archive({{"data/n.txt", "NEW"}, {"data/m.txt", "4444"}})));
    EXPECT_TRUE(Inconsistent().empty());
    LogCapture quiet;
    TKVX engine(game);
    EXPECT_EQ(engine.GetFileList(true).back(), "06  data/m.txt ");
}

TEST_F(Work, AnArchiveThatCannotBeCreatedIsAWarningAndNothingElseIsTouched) {
    // A folder where archive 6 would go.
    ASSERT_EQ(platform::CreateDirectoryLevel(G("zdata_06.big")), platform::IoStatus::Ok);
    const std::string log = Run({Task(TTaskAction::Add, "data/n.txt", dir / "new.txt", 6),
                                 Task(TTaskAction::Add, "data/m.txt", dir / "four.txt", 1)});
    EXPECT_NE(log.find("WARNING   BIGs work: zdata_06.big is left as it was (it cannot be created): 1 task(s) not done\n"),
              std::string::npos) << log;
    EXPECT_TRUE(SameBytes(ReadFileBytes(G("zdata_00.big")), zero));
    EXPECT_TRUE(SameBytes(ReadFileBytes(G("zdata_01.big")), Archive({{"data/d.txt", "DD"}, {"data/m.txt", "4444"}})));
    EXPECT_TRUE(platform::DirectoryExists(G("zdata_06.big")));
    EXPECT_TRUE(Inconsistent().empty());
}

TEST_F(Work, DeleteEverythingFromAMountedArchive) {
    ASSERT_TRUE(WriteFileBytes(dir / "mod.big", Archive({{"data/a.txt", "x"}, {"Other.TXT", "y"}})));
    const std::string log = Run({Task(TTaskAction::Delete, "*", "", -1, "mod")}, {{dir / "mod.big", "mod", false}});
    EXPECT_EQ(log.substr(0, log.find("NOTE   Creating new FAT")),
              "NOTE   BIGs work: Unpacking " + dir / "mod.big" + " into ~~tmp\\0\n"
              "NOTE   BIGs work: File data/a.txt deleted from unpacked " + dir / "mod.big" + "\n"
              "NOTE   BIGs work: File Other.TXT deleted from unpacked " + dir / "mod.big" + "\n"
              "NOTE   BIGs work: Making " + dir / "mod.big" + " from ~~tmp\\0\\*.*\n");
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "mod.big"), Archive({})));
    EXPECT_TRUE(SameBytes(ReadFileBytes(G("zdata_00.big")), zero));  // the game's data/a.txt stays
}

TEST_F(Work, CompressionCopiesAreRemovedAndHashingCopiesStay) {
    ASSERT_TRUE(WriteFileBytes(dir / "mod.big", Archive({})));
    ASSERT_TRUE(WriteFileBytes(dir / "big.txt", std::string(5000, 'z')));
    TTask packed = Task(TTaskAction::Add, "z.txt", dir / "big.txt", -1, "mod");
    packed.compress = true;
    TTask game = Task(TTaskAction::Add, "data/z.txt", dir / "big.txt", 1);
    game.compress = true;
    const std::string log = Run({packed, game}, {{dir / "mod.big", "mod", false}});
    // Each task has a copy of its own; both are gone after the run.
    EXPECT_NE(log.find("NOTE   Prepairing files: Compressing " + dir / "big.txt~" + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("NOTE   removing temp files: " + dir / "big.txt~2" + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("failed!"), std::string::npos) << log;
    EXPECT_FALSE(platform::FileExists(dir / "big.txt~"));
    EXPECT_FALSE(platform::FileExists(dir / "big.txt~2"));
    EXPECT_EQ(ReadFileBytes(dir / "big.txt"), std::string(5000, 'z'));
    TfifaBIG mod(dir / "mod.big");
    ASSERT_EQ(mod.Open(), TBigOpen::Ok);
    ASSERT_EQ(mod.FileCount(), 1);
    EXPECT_LT(mod.files[0].size, 5000u);
    EXPECT_TRUE(Inconsistent().empty());
}

TEST_F(Work, WithoutATempFolderArchivesThatNeedARebuildAreLeftAsTheyWere) {
    // A stale folder is used as it is; a file of that name leaves no place to work in.
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "~~tmp"), platform::IoStatus::Ok);
    std::string log = Run({Task(TTaskAction::Delete, "data/d.txt")});
    EXPECT_EQ(log.substr(0, log.find("NOTE   BIGs work: Unpacking")),
              "WARNING   BIGs work: Can't create temp directory: ~~tmp\n");
    EXPECT_TRUE(SameBytes(ReadFileBytes(G("zdata_01.big")), Archive({})));
    EXPECT_FALSE(platform::DirectoryExists(dir / "~~tmp"));

    ASSERT_TRUE(WriteFileBytes(dir / "~~tmp", "a file"));
    log = Run({Task(TTaskAction::Delete, "data/c.txt"), Task(TTaskAction::Export, "data/a.txt", dir / "a.out")});
    EXPECT_EQ(log.substr(0, log.find("NOTE   Creating new FAT")),
              "WARNING   BIGs work: Can't create temp directory: ~~tmp\n"
              "WARNING   BIGs work: Can't create temp directory: ~~tmp\\0\n"
              "WARNING   BIGs work: zdata_00.big is left as it was (no temp directory to work in): 2 task(s) not done\n");
    EXPECT_TRUE(SameBytes(ReadFileBytes(G("zdata_00.big")), zero));
    EXPECT_EQ(ReadFileBytes(dir / "~~tmp"), "a file");
    EXPECT_TRUE(Inconsistent().empty());
}

// A failure at any create, write, sync or rename of a run, or a run that
// stops before the index is written: every archive is the old one or the
// new one, whole, and "-fix" makes the folder consistent again.
TEST_F(Work, AFailureAnywhereLeavesEachArchiveOldOrNewAndFixRepairsTheIndex) {
    const TTaskArray tasks = {Task(TTaskAction::Replace, "data/a.txt", dir / "five.txt"),
                              Task(TTaskAction::Add, "data/n.txt", dir / "new.txt", 2),
                              Task(TTaskAction::Replace, "data/d.txt", dir / "four.txt")};
    const std::vector<std::string> names = {"zdata_00.big", "zdata_01.big", "zdata_02.big", "fifa.fat"};
    std::map<std::string, std::string> before, after;
    for (const std::string& n : names) before[n] = ReadFileBytes(G(n));
    const std::string pristine = dir / "pristine";
    ASSERT_EQ(platform::CreateDirectoryLevel(pristine), platform::IoStatus::Ok);
    {
        platform::faults::Scope counting;
        Run(tasks);
        for (const std::string& n : names) after[n] = ReadFileBytes(G(n));
        ASSERT_NE(after["zdata_00.big"], before["zdata_00.big"]);
        ASSERT_NE(after["zdata_01.big"], before["zdata_01.big"]);
        ASSERT_FALSE(after["zdata_02.big"].empty());
        const int total = platform::faults::Calls(platform::FaultPoint::Create) +
                          platform::faults::Calls(platform::FaultPoint::Write) +
                          platform::faults::Calls(platform::FaultPoint::Sync) +
                          platform::faults::Calls(platform::FaultPoint::Rename);
        ASSERT_GT(total, 10);
    }
    auto restore = [&] {
        for (const std::string& n : names) {
            if (before[n].empty())
                platform::DeleteFileAt(G(n));
            else
                ASSERT_TRUE(WriteFileBytes(G(n), before[n]));
        }
    };
    for (platform::FaultPoint point : {platform::FaultPoint::Create, platform::FaultPoint::Write,
                                       platform::FaultPoint::Sync, platform::FaultPoint::Rename}) {
        for (int n = 1;; ++n) {
            restore();
            platform::faults::Scope scope;
            platform::faults::FailNth(point, n);
            Run(tasks);
            if (!platform::faults::Fired()) break;
            SCOPED_TRACE("failure at call " + std::to_string(n) + " of point " + std::to_string(static_cast<int>(point)));
            for (const char* name : {"zdata_00.big", "zdata_01.big", "zdata_02.big"}) {
                const std::string now = platform::FileExists(G(name)) ? ReadFileBytes(G(name)) : std::string();
                EXPECT_TRUE(now == before[name] || now == after[name]) << name;
                EXPECT_FALSE(platform::FileExists(G(name) + "~new")) << name;
            }
            platform::faults::Reset();
            // An index that was written describes the archives as the failure left them.
            if (ReadFileBytes(G("fifa.fat")) != before["fifa.fat"]) {
                EXPECT_TRUE(Inconsistent().empty());
            }
            Fix();
            EXPECT_TRUE(Inconsistent().empty());
        }
    }

    // A run that ends before the index is rewritten (a FATAL after the archives' work).
    restore();
    {
        InFolder here(dir.path());
        LogCapture quiet;
        TKVX engine(game);
        engine.LoadTasks(tasks);
        engine.DoBigsWork();
    }
    EXPECT_FALSE(Inconsistent().empty());
    Fix();
    EXPECT_TRUE(Inconsistent().empty());
}

// A read that fails, a file that cannot be deleted or a folder that cannot
// be made, at any call of a run: the archives are each the old one or the
// new one, whole, the user's own files are as they were, and "-fix" makes
// the folder consistent again. (A run that stops on such a failure ends as
// every stopped run does: with its message, caught here as front/ does.)
TEST_F(Work, AFailedReadDeleteOrFolderCreateLeavesTheUsersDataIntact) {
    // The packed replace works on a "~" copy beside the user's file, which the run deletes.
    ASSERT_TRUE(WriteFileBytes(dir / "six.txt", std::string(300, '6')));
    TTask packed = Task(TTaskAction::Replace, "data/c.txt", dir / "six.txt");
    packed.compress = true;
    const TTaskArray tasks = {Task(TTaskAction::Replace, "data/a.txt", dir / "five.txt"),
                              Task(TTaskAction::Add, "data/n.txt", dir / "new.txt", 2),
                              Task(TTaskAction::Replace, "data/d.txt", dir / "four.txt"),
                              Task(TTaskAction::Export, "data/b.txt", dir / "b.out"), packed};
    const std::vector<std::string> archives = {"zdata_00.big", "zdata_01.big", "zdata_02.big"};
    const std::vector<std::string> users = {"five.txt", "new.txt", "four.txt", "six.txt"};
    std::map<std::string, std::string> before, after, theirs;
    for (const std::string& n : archives) before[n] = ReadFileBytes(G(n));
    before["fifa.fat"] = ReadFileBytes(G("fifa.fat"));
    for (const std::string& n : users) theirs[n] = ReadFileBytes(dir / n);
    auto runCatching = [&](const TTaskArray& list) {
        try {
            Run(list);
        } catch (const TRunStop&) {
        }
    };
    // What a run left when a delete failed goes too: every run starts from the same folder.
    auto restore = [&] {
        platform::DeleteFileAt(dir / "b.out");
        platform::DeleteFileAt(dir / "six.txt~");
        platform::DeleteTree(dir / "~~tmp");
        for (const auto& [n, bytes] : before) {
            if (bytes == "<missing>")
                platform::DeleteFileAt(G(n));
            else
                ASSERT_TRUE(WriteFileBytes(G(n), bytes));
        }
    };
    {
        platform::faults::Scope counting;
        runCatching(tasks);
        for (const std::string& n : archives) after[n] = ReadFileBytes(G(n));
        ASSERT_NE(after["zdata_00.big"], before["zdata_00.big"]);
        ASSERT_NE(after["zdata_02.big"], "<missing>");
    }
    // A copy that cannot be read for its compression is stored as it is, with
    // a WARNING: the archive the same run makes without compressing.
    restore();
    TTaskArray asIs = tasks;
    asIs.back().compress = false;
    runCatching(asIs);
    const std::string storedAsIs = ReadFileBytes(G("zdata_00.big"));
    ASSERT_NE(storedAsIs, after["zdata_00.big"]);
    struct TPointRow {
        platform::FaultPoint point;
        const char* name;
    };
    const std::vector<TPointRow> rows = {{platform::FaultPoint::Read, "read"},
                                         {platform::FaultPoint::Delete, "delete"},
                                         {platform::FaultPoint::MakeFolder, "folder create"}};
    for (const TPointRow& row : rows) {
        int fired = 0;
        for (int n = 1;; ++n) {
            restore();
            platform::faults::Scope scope;
            platform::faults::FailNth(row.point, n);
            runCatching(tasks);
            const bool failed = platform::faults::Fired();
            platform::faults::Reset();
            if (!failed) break;
            ++fired;
            SCOPED_TRACE(std::string("failed ") + row.name + " at call " + std::to_string(n));
            for (const std::string& name : archives) {
                const std::string now = ReadFileBytes(G(name));
                EXPECT_TRUE(now == before[name] || now == after[name] ||
                            (name == "zdata_00.big" && now == storedAsIs))
                    << name;
            }
            for (const std::string& name : users) EXPECT_EQ(ReadFileBytes(dir / name), theirs[name]) << name;
            Fix();
            EXPECT_TRUE(Inconsistent().empty());
        }
        EXPECT_GT(fired, 0) << "a run makes no " << row.name << " call";
    }
}
