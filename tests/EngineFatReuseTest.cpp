// The index rewrite after a run's tasks: archives the run did not change take
// their entries from the old index where it agrees with their directories,
// and the index written is the one reading every stored file's head gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BigFixtures.h"
#include "GameFolder.h"
#include "TestSupport.h"
#include "engine/KarvexFatReuse.h"
#include "engine/Karvexclass.h"
#include "platform/Files.h"

using bigfixture::Archive;
using bigfixture::SameBytes;
using gamefolder::NewNames;
using gamefolder::RefPackLike;
using gamefolder::Task;
using testsupport::InFolder;
using testsupport::LogCapture;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// The decoded size the RefPack head of each archive's "packedN.bin" gives.
constexpr uint32_t kPacked[] = {50000, 40000, 30000, 20000};

struct Case {
    std::string what;
    TTaskArray tasks;
    // Changes the old index, as read, before the run.
    std::function<void(TfifaFAT&)> tamper;
    std::string oldGameType = "fifa2005";
    // Per archive 0-3: its entries were taken from the old index.
    std::vector<bool> reused;
};

// The entry of the old index that names this file of archive big.
TFatEntry& EntryOf(TfifaFAT& fat, uint8_t big, uint32_t fileIndex) {
    for (TFatEntry& e : fat.entries)
        if (e.bigIndex == big && e.fileIndex == fileIndex) return e;
    ADD_FAILURE() << "no entry " << fileIndex << " of archive " << int{big};
    return fat.entries.front();
}

class FatReuse : public testing::Test {
protected:
    std::string G(const std::string& name) const { return game + "\\" + name; }

    // Archives 0-2 listed in the index, archive 3 not yet (added since it
    // was written), and entries of archive 4, whose file is missing.
    void MakeGame(const std::string& oldGameType) {
        ASSERT_TRUE(platform::DeleteTree(game) == platform::IoStatus::Ok || !platform::DirectoryExists(game));
        ASSERT_EQ(platform::CreateDirectoryLevel(game), platform::IoStatus::Ok);
        ASSERT_TRUE(WriteFileBytes(G("zdata_00.big"), Archive({{"a.txt", "AAAA"},
                                                               {"packed0.bin", RefPackLike(kPacked[0], 300)},
                                                               {"setplays.big", RefPackLike(60000, 200)},
                                                               {"nodata", "", true}})));
        ASSERT_TRUE(WriteFileBytes(G("zdata_01.big"),
                                   Archive({{"b.txt", "BBBBBBBB"}, {"packed1.bin", RefPackLike(kPacked[1], 300)}})));
        ASSERT_TRUE(WriteFileBytes(G("zdata_02.big"), Archive({{"c.txt", "CC"},
                                                               {"packed2.bin", RefPackLike(kPacked[2], 300)},
                                                               {"tiny", std::string("\x10\xFB\x00", 3)}})));
        ASSERT_TRUE(WriteFileBytes(G("zdata_04.big"), Archive({{"gone.txt", "G"}})));
        ASSERT_TRUE(WriteFileBytes(G("fifa.fat"), gamefolder::FatBytes(NewNames(), {})));
        {
            LogCapture quiet;
            TKVX engine(game, TBigAccess::Read);
            engine.gameType = oldGameType;
            ASSERT_EQ(engine.RebuildFat(), Outcome::Ok);
        }
        ASSERT_EQ(platform::DeleteFileAt(G("zdata_04.big")), platform::IoStatus::Ok);
        ASSERT_TRUE(WriteFileBytes(G("zdata_03.big"), Archive({{"d.txt", "D"}, {"packed3.bin", RefPackLike(kPacked[3], 300)}})));
        ASSERT_TRUE(WriteFileBytes(dir / "eight.txt", "88888888"));
        ASSERT_TRUE(WriteFileBytes(dir / "new.txt", "NEW"));
        (void)platform::DeleteFileAt(dir / "a.out");
    }

    // Applies the case's change and, with marked, gives every packedN.bin
    // entry of the old index one byte more than its head says: a value only
    // an entry taken from the old index keeps.
    void Tamper(const Case& c, bool marked) {
        TfifaFAT fat;
        ASSERT_EQ(fat.Read(G("fifa.fat")), "");
        if (marked)
            for (uint8_t k = 0; k < 3; ++k) EntryOf(fat, k, 1).size += 1;
        if (c.tamper) c.tamper(fat);
        ASSERT_EQ(fat.Save(), Outcome::Ok);
    }

    // The run: the case's tasks, then the index rewrite.
    void Run(const Case& c) {
        InFolder here(dir.path());
        LogCapture quiet;
        TKVX engine(game);
        engine.LoadTasks(c.tasks);
        engine.DoBigsWork();
        EXPECT_EQ(engine.RebuildFat(), Outcome::Ok);
        EXPECT_EQ(engine.tasksNotDone, 0);
    }

    // What "-fix" writes: every stored file's head read.
    std::string FullRead() {
        LogCapture quiet;
        TKVX engine(game, TBigAccess::Read);
        EXPECT_EQ(engine.RebuildFat(), Outcome::Ok);
        return ReadFileBytes(G("fifa.fat"));
    }

    TempDir dir;
    std::string game = dir / "game";
};

}  // namespace

TEST_F(FatReuse, IndexIsWhatReadingEveryHeadGivesAndOnlyUnchangedAgreeingArchivesAreTakenOver) {
    const TTask replace = Task(TTaskAction::Replace, "b.txt", dir / "eight.txt");  // in place, archive 1
    const TTask add = Task(TTaskAction::Add, "new.txt", dir / "new.txt", 0);       // rebuilds archive 0
    const TTask exportA = Task(TTaskAction::Export, "a.txt", dir / "a.out");       // changes nothing
    const std::vector<Case> cases = {
        {"replaced in place", {replace}, nullptr, "fifa2005", {true, false, true, false}},
        {"rebuilt", {add}, nullptr, "fifa2005", {false, true, true, false}},
        {"only exported", {exportA}, nullptr, "fifa2005", {true, true, true, false}},
        {"no tasks: the repair reads every head", {}, nullptr, "fifa2005", {false, false, false, false}},
        {"old index under another game type", {exportA}, nullptr, "uefa2005", {true, true, true, false}},
        {"an entry missing",
         {exportA},
         [](TfifaFAT& fat) {
             const TFatEntry& last = EntryOf(fat, 2, 2);
             fat.entries.erase(fat.entries.begin() + (&last - fat.entries.data()));
         },
         "fifa2005",
         {true, true, false, false}},
        {"an entry too many",
         {exportA},
         [](TfifaFAT& fat) { fat.entries.push_back(EntryOf(fat, 2, 0)); },
         "fifa2005",
         {true, true, false, false}},
        {"two entries in the wrong places",
         {exportA},
         [](TfifaFAT& fat) {
             EntryOf(fat, 2, 0).fileIndex = 7;
             EntryOf(fat, 2, 1).fileIndex = 0;
             EntryOf(fat, 2, 7).fileIndex = 1;
         },
         "fifa2005",
         {true, true, false, false}},
        {"a name hash that differs",
         {exportA},
         [](TfifaFAT& fat) { EntryOf(fat, 2, 0).hashLow ^= 1; },
         "fifa2005",
         {true, true, false, false}},
        {"a plain file's size that differs",
         {exportA},
         [](TfifaFAT& fat) { EntryOf(fat, 2, 0).size = 3; },
         "fifa2005",
         {true, true, false, false}},
        {"a file too short to be compressed said to be",
         {exportA},
         [](TfifaFAT& fat) { EntryOf(fat, 2, 2).compressed = 1; },
         "fifa2005",
         {true, true, false, false}},
        {"a state that is no state",
         {exportA},
         [](TfifaFAT& fat) { EntryOf(fat, 2, 1).compressed = 2; },
         "fifa2005",
         {true, true, false, false}},
        {"spare bytes set",
         {exportA},
         [](TfifaFAT& fat) { EntryOf(fat, 2, 1).spare[1] = 1; },
         "fifa2005",
         {true, true, false, false}},
        {"an entry listed under another archive",
         {exportA},
         [](TfifaFAT& fat) { EntryOf(fat, 2, 0).bigIndex = 1; },
         "fifa2005",
         {true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Unmarked: the index written is byte for byte the full read's.
        MakeGame(c.oldGameType);
        Tamper(c, false);
        Run(c);
        const std::string written = ReadFileBytes(G("fifa.fat"));
        EXPECT_TRUE(SameBytes(written, FullRead()));

        // Marked: which archives' entries were taken from the old index.
        MakeGame(c.oldGameType);
        Tamper(c, true);
        Run(c);
        TfifaFAT fat;
        ASSERT_EQ(fat.Read(G("fifa.fat")), "");
        for (uint8_t k = 0; k < 4; ++k) {
            uint32_t size = 0;
            int found = 0;
            const uint32_t hash = FatHashLow("packed" + std::to_string(k) + ".bin");
            for (const TFatEntry& e : fat.entries)
                if (e.bigIndex == k && e.hashLow == hash) {
                    size = e.size;
                    ++found;
                }
            ASSERT_EQ(found, 1) << "archive " << int{k};
            EXPECT_EQ(size, kPacked[k] + (c.reused[k] ? 1 : 0)) << "archive " << int{k};
        }
        // Nothing of the missing archive 4 is left.
        for (const TFatEntry& e : fat.entries) EXPECT_NE(e.bigIndex, 4);
    }
}

TEST(FatReuseEntries, GroupsTheIndexByArchiveInFileOrder) {
    TFatEntryAr entries(6);
    const uint8_t bigs[] = {2, 0, 2, 1, 0, 200};
    for (size_t i = 0; i < entries.size(); ++i) entries[i].bigIndex = bigs[i];
    const std::vector<std::vector<uint32_t>> places = EntriesByArchive(entries, 3);
    EXPECT_EQ(places, (std::vector<std::vector<uint32_t>>{{1, 4}, {3}, {0, 2}}));
}

TEST(FatReuseEntries, NamesWithFixedValuesUnderAnyGameTypeAreReadFromTheirHeads) {
    EXPECT_TRUE(HasFixedValuesInAnyGameType("setplays.big"));
    EXPECT_TRUE(HasFixedValuesInAnyGameType("PLAYER____MODEL60x_0.o"));
    EXPECT_TRUE(HasFixedValuesInAnyGameType("manager____model2086181640625__x.o"));  // uefa2005 only
    EXPECT_FALSE(HasFixedValuesInAnyGameType("data/a.fsh"));
    EXPECT_FALSE(HasFixedValuesInAnyGameType("setplays.big2"));
}
