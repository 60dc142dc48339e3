// The file-system engine: mounting a game folder and stand-alone archives,
// the index and .bh rewrite, listing and extracting a whole file system.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BigFixtures.h"
#include "GameFolder.h"
#include "TestSupport.h"
#include "compress/fifaCompr.h"
#include "compress/fifaComprFile.h"
#include "engine/Karvexclass.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"

using bigfixture::Archive;
using bigfixture::SameBytes;
using gamefolder::BhBytes;
using gamefolder::DirectoryOf;
using gamefolder::FatBytes;
using gamefolder::NewNames;
using gamefolder::RefPackLike;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

using testsupport::LogCapture;

class Engine : public testing::Test {
protected:
    void SetUp() override {
        // Runs before every test. An ASSERT here stops the test when the folder cannot be made, so
        // no test mounts a game folder that is missing.
        game = dir / "game";
        ASSERT_EQ(platform::CreateDirectoryLevel(game), platform::IoStatus::Ok);
    }
    // A file of the game folder, as the engine names it.
    std::string G(const std::string& name) const { return game + "\\" + name; }
    // The fatal ASSERT inside this void helper returns only from the helper, not from the calling
    // test. Later checks in the test still run and report their own failures.
    void Put(const std::string& name, const std::string& bytes) { ASSERT_TRUE(WriteFileBytes(G(name), bytes)); }
    // Returns the raw bytes of a game-folder file, so results can be compared byte for byte with
    // fixture output.
    std::string Get(const std::string& name) const { return ReadFileBytes(G(name)); }

    // Owns the temporary root. `dir / "name"` gives a path string under it; the tests also use it
    // for files kept outside the game folder.
    TempDir dir;
    std::string game;
};

}  // namespace

// Tries four places, each with no index to mount: an empty path, an empty folder, a folder that
// does not exist, and the fixture's game folder before any fifa.fat is put in it. Each must log
// the same single note and leave every engine list empty and null.
TEST_F(Engine, FolderWithoutIndexMountsNothing) {
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "empty"), platform::IoStatus::Ok);
    for (const std::string& where : {std::string(), dir / "empty", dir / "missing", game}) {
        LogCapture log;
        // Mounting happens in the constructor. Its messages are prefixed with the stage "Mounting
        // FS", which is still set afterwards.
        TKVX engine(where);
        EXPECT_EQ(log.Text(), "NOTE   Mounting FS: No file system found\n") << where;
        EXPECT_FALSE(engine.fsMounted);
        EXPECT_EQ(engine.fsDir, "");
        EXPECT_EQ(engine.fat, nullptr);
        EXPECT_TRUE(engine.fsBigs.empty() && engine.fsTasks.empty() && engine.fsUnpack.empty());
        EXPECT_EQ(engine.gameType, "fifa2005");
        EXPECT_EQ(engine.stage, "Mounting FS");

        LogCapture quiet;
        EXPECT_EQ(engine.RebuildFat(), Outcome::Ok);
        EXPECT_EQ(engine.CreateBhFiles(), Outcome::Ok);
        EXPECT_TRUE(engine.GetFileList(true).empty());
        EXPECT_EQ(engine.DecompileFs(dir / "out", false), Outcome::Ok);
        EXPECT_EQ(engine.stage, "Decompiling FS");
        EXPECT_EQ(quiet.Text(), "");
    }
    // Not one of the calls left a file or folder in the game folder.
    EXPECT_EQ(bigfixture::Listing(game), std::vector<std::string>{});
    EXPECT_FALSE(platform::DirectoryExists(dir / "out"));
}

// CreateEmptyFat writes an index with 99 archive slots. The archives for slots 41, 0 and 3 are
// written in that order, yet the notes come out as 00, 03, 41. Opening therefore follows slot
// number, not file creation order.
TEST_F(Engine, NinetyNineSlotsWithThreeArchives) {
    ASSERT_EQ(CreateEmptyFat(G("fifa.fat")), Outcome::Ok);
    const std::string one = Archive({{"a.txt", "A"}});
    for (const char* name : {"zdata_41.big", "zdata_00.big", "zdata_03.big"}) Put(name, one);
    LogCapture log;
    auto owned = std::make_unique<TKVX>(game);
    TKVX& engine = *owned;
    EXPECT_EQ(log.Text(), "NOTE   Mounting FS: Opening " + G("zdata_00.big") + "\n" +
                              "NOTE   Mounting FS: Opening " + G("zdata_03.big") + "\n" +
                              "NOTE   Mounting FS: Opening " + G("zdata_41.big") + "\n");
    EXPECT_TRUE(engine.fsMounted);
    EXPECT_EQ(engine.fsDir, game);
    ASSERT_NE(engine.fat, nullptr);
    EXPECT_EQ(engine.fat->bigCount, 99u);
    // fsBigs, fsTasks and fsUnpack run in parallel with one element per slot. An absent archive
    // keeps a null entry, so a later slot never shifts to a lower index.
    ASSERT_EQ(engine.fsBigs.size(), 99u);
    EXPECT_EQ(engine.fsTasks.size(), 99u);
    EXPECT_EQ(engine.fsUnpack, std::vector<bool>(99, false));
    for (size_t k = 0; k < 99; ++k) {
        const bool present = k == 0 || k == 3 || k == 41;
        ASSERT_EQ(engine.fsBigs[k] != nullptr, present) << k;
        if (present) {
            EXPECT_TRUE(engine.fsBigs[k]->IsOpen());
            // FatBigName(k) gives the archive file name of slot k. An open archive's path is the
            // game folder joined to that name.
            EXPECT_EQ(engine.fsBigs[k]->archivePath, G(FatBigName(static_cast<int>(k))));
        }
    }
    // The stand-alone lists are filled only by MountBigs. Mounting a game folder leaves them
    // empty.
    EXPECT_TRUE(engine.bigs.empty() && engine.bigTasks.empty() && engine.bigUnpack.empty());

    // Each archive stays open, unshared, until the engine is destroyed.
    EXPECT_FALSE(platform::File::Open(G("zdata_03.big"), platform::File::Mode::ReadWrite).IsOpen());
    // Destroying through the unique_ptr closes the archives at a known point, before the second
    // probe.
    owned.reset();
    EXPECT_TRUE(platform::File::Open(G("zdata_03.big"), platform::File::Mode::ReadWrite).IsOpen());
    EXPECT_EQ(Get("zdata_03.big"), one);
}

// Two unreadable archives are used. Random bytes draw no warning. A header that claims 1000 files
// in a 16-byte file draws the "does not fit" warning. Both slots stay non-null, with an empty file
// list.
TEST_F(Engine, ArchiveThatCannotBeReadKeepsItsSlotWithNoFiles) {
    Put("fifa.fat", FatBytes({"zdata_00.big", "zdata_01.big"}, {}));
    Put("zdata_00.big", "not an archive at all");
    // Same header layout as the one built in full in
    // RebuildFatReadsEveryFilesOwnHeadWhateverTheLayout: magic, little-endian total size,
    // big-endian file count, big-endian header size.
    Put("zdata_01.big", "BIGF" + bigfixture::LE32(16) + bigfixture::BE32(1000) + bigfixture::BE32(16));
    LogCapture log;
    TKVX engine(game);
    EXPECT_EQ(log.Text(), "NOTE   Mounting FS: Opening " + G("zdata_00.big") + "\n" +
                              "NOTE   Mounting FS: Opening " + G("zdata_01.big") + "\n" +
                              "WARNING   Damaged BIG file " + G("zdata_01.big") +
                              ": the file count 1000 does not fit the file\n");
    ASSERT_NE(engine.fsBigs[0], nullptr);
    ASSERT_NE(engine.fsBigs[1], nullptr);
    EXPECT_TRUE(engine.fsBigs[0]->files.empty());
    EXPECT_TRUE(engine.fsBigs[1]->files.empty());
}

// An index name with a folder part, with either slash, or with a parent step is refused before any
// open is tried. Its slot stays null while the later plain name still opens.
TEST_F(Engine, ArchiveNamesThatLeadOutOfTheFolderAreNotOpened) {
    ASSERT_EQ(platform::CreateDirectoryLevel(G("sub")), platform::IoStatus::Ok);
    const std::string outside = Archive({{"o", "o"}});
    ASSERT_TRUE(WriteFileBytes(dir / "outside.big", outside));
    Put("sub\\inner.big", outside);
    // sub\inner.big exists on disk, so the refusal rests on the shape of the name, not on a
    // missing file.
    Put("fifa.fat", FatBytes({"..\\outside.big", "sub\\inner.big", "sub/inner.big", "zdata_03.big"}, {}));
    Put("zdata_03.big", Archive({}));
    LogCapture log;
    TKVX engine(game);
    const std::string refused = ": the archive name is not a plain file name\n";
    EXPECT_EQ(log.Text(), "WARNING   Mounting FS: Not opened: " + G("..\\outside.big") + refused +
                              "WARNING   Mounting FS: Not opened: " + G("sub\\inner.big") + refused +
                              "WARNING   Mounting FS: Not opened: " + G("sub/inner.big") + refused +
                              "NOTE   Mounting FS: Opening " + G("zdata_03.big") + "\n");
    // One slot per index name, refused ones included, so zdata_03.big keeps slot 3.
    ASSERT_EQ(engine.fsBigs.size(), 4u);
    EXPECT_EQ(engine.fsBigs[0], nullptr);
    EXPECT_EQ(engine.fsBigs[1], nullptr);
    EXPECT_EQ(engine.fsBigs[2], nullptr);
    EXPECT_NE(engine.fsBigs[3], nullptr);
    // Not opened, so free for others.
    EXPECT_TRUE(platform::File::Open(dir / "outside.big", platform::File::Mode::ReadWrite).IsOpen());
}

TEST_F(Engine, StageTextPrefixesTheStage) {
    // StageText joins the current stage and the text with ": ". This is the prefix seen in the
    // engine's log lines.
    TKVX engine;
    engine.stage = "BIGs work";
    EXPECT_EQ(engine.StageText("Opening x"), "BIGs work: Opening x");
}

// An empty list logs nothing but still sets the stage. The second call mixes an existing archive,
// one created because its flag is true, and another existing one that reuses the alias "one".
TEST_F(Engine, MountBigsOpensAndCreatesInOrder) {
    const std::string a = Archive({{"x", "1"}});
    ASSERT_TRUE(WriteFileBytes(dir / "a.big", a));
    ASSERT_TRUE(WriteFileBytes(dir / "b.big", Archive({})));
    auto owned = std::make_unique<TKVX>();
    TKVX& engine = *owned;
    {
        LogCapture log;
        engine.MountBigs({});
        EXPECT_EQ(log.Text(), "");
        EXPECT_EQ(engine.stage, "Mounting BIGs");
        EXPECT_TRUE(engine.bigs.empty() && engine.bigTasks.empty() && engine.bigUnpack.empty());
    }
    LogCapture log;
    // Each element is a path, an alias and a create flag. A true flag logs "Creating" and makes a
    // new empty archive. bigs keeps the order of the input list.
    engine.MountBigs({{dir / "a.big", "one", false}, {dir / "new.big", "two", true}, {dir / "b.big", "one", false}});
    EXPECT_EQ(log.Text(), "NOTE   Mounting BIGs: Opening " + dir / "a.big" + "\n" +
                              "NOTE   Mounting BIGs: Creating " + dir / "new.big" + "\n" +
                              "NOTE   Mounting BIGs: Opening " + dir / "b.big" + "\n");
    ASSERT_EQ(engine.bigs.size(), 3u);
    EXPECT_EQ(engine.bigTasks.size(), 3u);
    EXPECT_EQ(engine.bigUnpack, std::vector<bool>(3, false));
    EXPECT_EQ(engine.bigs[0]->alias, "one");
    EXPECT_EQ(engine.bigs[1]->alias, "two");
    // Repeated aliases are accepted; only the file itself is checked for duplicates (see
    // AnArchiveAlreadyOpenIsNotMountedAgain).
    EXPECT_EQ(engine.bigs[2]->alias, "one");
    EXPECT_EQ(engine.bigs[0]->files.size(), 1u);
    EXPECT_TRUE(engine.bigs[1]->IsOpen());
    EXPECT_TRUE(engine.bigs[1]->files.empty());
    EXPECT_TRUE(platform::FileExists(dir / "new.big"));
    owned.reset();
    // Mounting and then destroying the engine leaves an opened archive's bytes exactly as they
    // were.
    EXPECT_EQ(ReadFileBytes(dir / "a.big"), a);
}

// An index that starts with the right magic but is otherwise invalid is not a warning. The
// constructor throws TRunStop at lvFatal, so ADD_FAILURE is reached only if construction returned.
TEST_F(Engine, IndexThatIsNotValidEndsTheRun) {
    Put("fifa.fat", "BIGF" + std::string(100, '\0'));
    try {
        TKVX engine(game);
        ADD_FAILURE() << "no FATAL";
    } catch (const TRunStop& stop) {
        EXPECT_EQ(stop.Message().level, lvFatal);
        EXPECT_EQ(stop.Message().text, G("fifa.fat") + " is not a valid FAT file.");
    }
}

// Three ways to fail give the same FATAL text: a file that is not an archive, a missing file
// without the create flag, and a create in a folder that does not exist. A damaged game archive
// only empties its slot; MountBigs stops the run instead.
TEST_F(Engine, MountBigsThatFailsEndsTheRun) {
    ASSERT_TRUE(WriteFileBytes(dir / "text.big", "plain text"));
    const std::vector<TBigMountArray> cases = {
        {{dir / "text.big", "big01", false}},
        {{dir / "missing.big", "big01", false}},
        {{dir / "no folder/new.big", "big01", true}},
    };
    for (const TBigMountArray& mounts : cases) {
        // A fresh engine per case, so a mount from an earlier case cannot affect the next one.
        TKVX engine;
        LogCapture log;
        try {
            engine.MountBigs(mounts);
            ADD_FAILURE() << "no FATAL for " << mounts[0].path;
        } catch (const TRunStop& stop) {
            EXPECT_EQ(stop.Message().level, lvFatal);
            EXPECT_EQ(stop.Message().text, "Mounting BIGs: Error opening " + mounts[0].path);
        }
    }
}

// One file mounted twice, under another spelling or as a game archive, would
// be written by two objects that know nothing of each other.
TEST_F(Engine, AnArchiveAlreadyOpenIsNotMountedAgain) {
    ASSERT_EQ(CreateEmptyFat(G("fifa.fat")), Outcome::Ok);
    Put("zdata_00.big", Archive({{"x", "1"}}));
    ASSERT_TRUE(WriteFileBytes(dir / "a.big", Archive({})));
    // Each case pairs a mount list with the path the warning must name as the first opener. The
    // first case spells the mounted game archive with "/./"; the second repeats a.big with a
    // doubled slash. Since the spellings differ, detection cannot rest on comparing the strings.
    const std::vector<std::pair<TBigMountArray, std::string>> cases = {
        {{{game + "/./zdata_00.big", "big01", false}}, G("zdata_00.big")},
        {{{dir / "a.big", "big01", false}, {dir.path() + "//a.big", "big02", false}}, dir / "a.big"},
    };
    for (const auto& [mounts, first] : cases) {
        std::unique_ptr<TKVX> engine;
        {
            LogCapture quiet;
            // The mount log goes into its own capture, so the checked capture holds only MountBigs
            // output.
            engine = std::make_unique<TKVX>(game);
        }
        LogCapture log;
        try {
            engine->MountBigs(mounts);
            ADD_FAILURE() << "no FATAL for " << mounts.back().path;
        } catch (const TRunStop& stop) {
            EXPECT_EQ(stop.Message().text, "Mounting BIGs: Error opening " + mounts.back().path);
        }
        // find is used because the warning is followed by the FATAL's own output. The warning
        // names the spelling that was opened first.
        EXPECT_NE(log.Text().find("WARNING   Mounting BIGs: " + mounts.back().path + " is already open as " + first + "\n"),
                  std::string::npos);
    }
}

// A FATAL unwinds through the engine: an archive stored compressed that was
// mounted before the failing one is compressed again on disk.
TEST_F(Engine, FailingMountCompressesTheEarlierArchiveAgain) {
    // An archive with a 3000-byte run and a small file. CompressFile then turns the whole archive
    // file into its compressed form.
    const std::string plain = Archive({{"data/a.fsh", std::string(3000, 'a')}, {"b.txt", "bbbb"}});
    ASSERT_TRUE(WriteFileBytes(dir / "packed.big", plain));
    CompressFile(dir / "packed.big");
    // The compressed bytes are kept, so the end of the test can require a byte-identical file, not
    // merely a compressed one.
    const std::string packed = ReadFileBytes(dir / "packed.big");
    ASSERT_TRUE(IsCompressedFile(dir / "packed.big"));
    LogCapture log;
    try {
        TKVX engine;
        engine.MountBigs({{dir / "packed.big", "big01", false}, {dir / "missing.big", "big02", false}});
        ADD_FAILURE() << "no FATAL";
    } catch (const TRunStop& stop) {
        EXPECT_EQ(stop.Message().text, "Mounting BIGs: Error opening " + dir / "missing.big");
        // Unwinding has closed the engine by the time the FATAL reaches its catcher.
        EXPECT_TRUE(IsCompressedFile(dir / "packed.big"));
    }
    // Compressing again after the FATAL reproduces exactly the bytes CompressFile wrote.
    EXPECT_EQ(ReadFileBytes(dir / "packed.big"), packed);
}

// Needs the RefPack file conversions (compress/fifaComprFile.cpp).
TEST_F(Engine, ArchiveStoredCompressedIsCompressedAgainOnDestroy) {
    // Slot 1 holds the compressed archive. Mounting leaves it plain on disk while the engine
    // lives, and destruction stores it compressed again.
    ASSERT_EQ(CreateEmptyFat(G("fifa.fat")), Outcome::Ok);
    const std::string plain = Archive({{"data/a.fsh", std::string(3000, 'a')}, {"b.txt", "bbbb"}});
    Put("zdata_01.big", plain);
    CompressFile(G("zdata_01.big"));
    ASSERT_TRUE(IsCompressedFile(G("zdata_01.big")));
    {
        LogCapture log;
        TKVX engine(game);
        ASSERT_NE(engine.fsBigs[1], nullptr);
        EXPECT_EQ(engine.fsBigs[1]->files.size(), 2u);
        // While mounted, the file on disk is the plain archive, so the .bh and the index are built
        // from plain contents.
        EXPECT_FALSE(IsCompressedFile(G("zdata_01.big")));
        EXPECT_EQ(engine.RebuildFat(), Outcome::Ok);
        EXPECT_EQ(engine.CreateBhFiles(), Outcome::Ok);
    }  // the engine is destroyed here
    EXPECT_TRUE(IsCompressedFile(G("zdata_01.big")));
    const std::string stored = Get("zdata_01.big");
    // The stored bytes are decoded apart from the engine, to show the compressed form wraps the
    // same archive.
    const std::vector<uint8_t> decoded = RefPackDecode(reinterpret_cast<const uint8_t*>(stored.data()), stored.size()).bytes;
    EXPECT_TRUE(SameBytes(std::string(decoded.begin(), decoded.end()), plain));
    EXPECT_EQ(Get("zdata_01.bh"), BhBytes(DirectoryOf({{"data/a.fsh", std::string(3000, 'a')}, {"b.txt", "bbbb"}})));
    // Index entries are name, file number in the archive, size, archive number and compressed
    // flag. a.fsh is 3000 bytes with flag 0.
    EXPECT_EQ(Get("fifa.fat"), FatBytes(NewNames(), {{"data/a.fsh", 0, 3000, 1, 0}, {"b.txt", 1, 4, 1, 0}}));
}

// Each game type rebuilds the same archives. fifa2005 and uefa2005 write their own fixed sizes for
// setplays.big and the player model names, with flag 0 for setplays.big. tcm2005 uses each file's
// head instead: setplays.big gets its declared 50000 with flag 1, and the upper-case model name
// gets its real 11 bytes.
TEST_F(Engine, RebuildFatListsEveryFileOfEveryArchiveWithTheGameTypesFixedValues) {
    const std::vector<bigfixture::Entry> zero = {
        {"data/a.fsh", "AAAA"},
        {"setplays.big", RefPackLike(50000, 300)},
        {"player____model60x_0.o", RefPackLike(9000000, 40)},
        {"tiny", std::string("\x10\xFB\x00", 3)},
        {"nodata", "", true},
        {"PLAYER____MODEL60Y_0.O", "plain bytes"},
    };
    const std::vector<bigfixture::Entry> one = {{"data/a.fsh", "BBBBBBBB"}, {"c.bin", RefPackLike(70000, 10)}};
    // Per-type expectations: the fixed or read size of setplays.big and of the model file,
    // setplays.big's flag, and the size written for the plain-bytes model name.
    struct Case {
        std::string type;
        uint32_t setplaysSize, playerSize;
        uint8_t setplaysCompressed;
        uint32_t plainPlayerSize;
    };
    const std::vector<Case> cases = {
        {"fifa2005", 21229, 73552, 0, 73552},
        {"uefa2005", 18591, 75440, 0, 75440},
        {"tcm2005", 50000, 9000000, 1, 11},
    };
    for (const Case& c : cases) {
        // The old index has entries for archive 3, whose file is missing.
        Put("fifa.fat", FatBytes(NewNames(), {{"old", 0, 5, 3, 0}}, 7));
        Put("zdata_00.big", Archive(zero));
        Put("zdata_01.big", Archive(one));
        Put("zdata_02.big", Archive({}));
        LogCapture mount;
        TKVX engine(game);
        (void)mount.Text();
        engine.gameType = c.type;
        LogCapture log;
        EXPECT_EQ(engine.RebuildFat(), Outcome::Ok);
        EXPECT_EQ(log.Text(), "NOTE   Creating new FAT: We use " + c.type + " FAT\n" +
                                  "NOTE   Creating new FAT: Rewriting fifa.fat...\n");
        EXPECT_EQ(engine.stage, "Creating new FAT");
        const std::string expected =
            FatBytes(NewNames(),
                     {
                         {"data/a.fsh", 0, 4, 0, 0},
                         {"setplays.big", 1, c.setplaysSize, 0, c.setplaysCompressed},
                         {"player____model60x_0.o", 2, c.playerSize, 0, 1},
                         {"tiny", 3, 3, 0, 0},
                         {"nodata", 4, 0, 0, 0},
                         {"PLAYER____MODEL60Y_0.O", 5, c.plainPlayerSize, 0, 0},
                         {"data/a.fsh", 0, 8, 1, 0},
                         {"c.bin", 1, 70000, 1, 1},
                     },
                     7);
        EXPECT_TRUE(SameBytes(Get("fifa.fat"), expected)) << c.type;
        // 8 entries: six from slot 0 and two from slot 1, none from the empty slot 2 and none
        // carried over from the old index.
        EXPECT_EQ(engine.fat->entries.size(), 8u);
        // The lower-numbered archive's copy is found first.
        EXPECT_EQ(engine.fat->FindEntry("data/a.fsh"), 0);
        EXPECT_FALSE(platform::FileExists(G("fifa.fat~new")));
    }
}

// The archive is built by hand. Each directory entry takes 9 + name length bytes (two 4-byte
// fields, the name and its NUL), so "f0" takes 11. Data is laid out from f299 down to f0, with i %
// 5 zero bytes after each file, so offsets run opposite to directory order and files are not
// contiguous.
TEST_F(Engine, RebuildFatReadsEveryFilesOwnHeadWhateverTheLayout) {
    // 300 files, small and large, stored in the reverse of directory order;
    // every third one starts with a RefPack header.
    const int count = 300;
    std::vector<std::string> names, data;
    std::vector<gamefolder::Entry> expected;
    for (int i = 0; i < count; ++i) {
        names.push_back("f" + std::to_string(i));
        // Every seventh file is large, e.g. i = 7 gives 70007 bytes. The others are 4 + (i*37) %
        // 300 bytes, e.g. i = 1 gives 41.
        const size_t size = i % 7 == 0 ? 70000 + i : 4 + (i * 37) % 300;
        if (i % 3 == 0) {
            // For i divisible by 3 the head declares i*1000+1 (3001 for i = 3). The expected entry
            // takes that declared size with flag 1, not the stored length.
            data.push_back(RefPackLike(static_cast<uint32_t>(i * 1000 + 1), size, static_cast<char>(i)));
            expected.push_back({names[i], static_cast<uint32_t>(i), static_cast<uint32_t>(i * 1000 + 1), 0, 1});
        } else {
            data.push_back(std::string(size, static_cast<char>(0x10)));
            expected.push_back({names[i], static_cast<uint32_t>(i), static_cast<uint32_t>(size), 0, 0});
        }
    }
    uint32_t header = 16;
    for (const std::string& n : names) header += 9 + static_cast<uint32_t>(n.size());
    std::vector<uint32_t> offsets(count);
    std::string body;
    for (int i = count - 1; i >= 0; --i) {
        offsets[i] = header + static_cast<uint32_t>(body.size());
        body += data[i] + std::string(i % 5, '\0');
    }
    std::string dirBytes;
    for (int i = 0; i < count; ++i)
        dirBytes += bigfixture::BE32(offsets[i]) + bigfixture::BE32(static_cast<uint32_t>(data[i].size())) + names[i] + '\0';
    Put("zdata_00.big", "BIGF" + bigfixture::LE32(header + static_cast<uint32_t>(body.size())) +
                            bigfixture::BE32(count) + bigfixture::BE32(header) + dirBytes + body);
    Put("fifa.fat", FatBytes({"zdata_00.big"}, {}));
    LogCapture log;
    TKVX engine(game);
    // tcm2005 uses no fixed values, so every expected entry comes from the file's own head.
    engine.gameType = "tcm2005";
    EXPECT_EQ(engine.RebuildFat(), Outcome::Ok);
    EXPECT_TRUE(SameBytes(Get("fifa.fat"), FatBytes({"zdata_00.big"}, expected)));
    // Right after the rebuild the index agrees with every file, so the differing list is empty.
    EXPECT_EQ(engine.GetFileList(false), std::vector<std::string>{});
    for (int i = 0; i < count; ++i) {
        // ReadFatInfo reads one file's head directly and must give the same size and flag the
        // rebuild wrote.
        const TFatEntry one = ReadFatInfo(*engine.fsBigs[0], i);
        EXPECT_EQ(one.size, expected[i].size) << i;
        EXPECT_EQ(one.compressed, expected[i].compressed) << i;
    }
}

// The holder keeps the engine from opening the index. The constructor only warns: fsMounted is
// true but no slots are read, so fsBigs is empty. RebuildFat then returns Failed and writes
// nothing; CreateBhFiles has no archives and returns Ok.
TEST_F(Engine, IndexThatCannotBeReadIsAWarningAndIsNotRewritten) {
    const std::string index = FatBytes({"zdata_00.big"}, {{"a", 0, 1, 0, 0}});
    Put("fifa.fat", index);
    Put("zdata_00.big", Archive({{"b", "b"}}));
    // Another program holds the index open without sharing it.
    platform::File holder = platform::File::Open(G("fifa.fat"), platform::File::Mode::ReadWrite);
    ASSERT_TRUE(holder.IsOpen());
    LogCapture log;
    TKVX engine(game);
    EXPECT_EQ(engine.RebuildFat(), Outcome::Failed);
    EXPECT_EQ(engine.CreateBhFiles(), Outcome::Ok);
    EXPECT_EQ(engine.GetFileList(true), std::vector<std::string>{});
    EXPECT_EQ(log.Text(), "WARNING   Cannot open file " + G("fifa.fat") + "\n" +
                              "NOTE   Creating new FAT: We use fifa2005 FAT\n"
                              "NOTE   Creating new FAT: Rewriting fifa.fat...\n" +
                              "WARNING   Creating new FAT: " + G("fifa.fat") + " could not be read, so it is not rewritten\n");
    EXPECT_TRUE(engine.fsMounted);
    EXPECT_TRUE(engine.fsBigs.empty());
    holder.Close();
    // After the holder closes, the index is still byte-identical, and no .bh was made for an
    // archive that was never opened.
    EXPECT_EQ(Get("fifa.fat"), index);
    EXPECT_FALSE(platform::FileExists(G("zdata_00.bh")));
}

// 257 slots, with archives in slots 0, 255 and 256. The rebuild still returns Ok, but the two
// files of slot 256 are only warned about; slots with no archive add nothing.
TEST_F(Engine, ArchivesPastNumber255GetNoEntries) {
    std::vector<std::string> names;
    for (int k = 0; k < 257; ++k) names.push_back(FatBigName(k));
    Put("fifa.fat", FatBytes(names, {}));
    Put("zdata_00.big", Archive({{"first", "1"}}));
    Put("zdata_255.big", Archive({{"last", "2"}}));
    Put("zdata_256.big", Archive({{"beyond", "3"}, {"more", "4"}}));
    LogCapture mount;
    TKVX engine(game);
    (void)mount.Text();
    LogCapture log;
    EXPECT_EQ(engine.RebuildFat(), Outcome::Ok);
    EXPECT_EQ(log.Text(), "NOTE   Creating new FAT: We use fifa2005 FAT\n"
                          "NOTE   Creating new FAT: Rewriting fifa.fat...\n"
                          "WARNING   Creating new FAT: " +
                              G("zdata_256.big") +
                              " is archive number 256, but fifa.fat records archive numbers up to 255 only: its 2 "
                              "files get no entries\n");
    EXPECT_EQ(Get("fifa.fat"), FatBytes(names, {{"first", 0, 1, 0, 0}, {"last", 0, 1, 255, 0}}));
}

// Five slots: two files, empty, missing with a stale .bh, unreadable with a stale .bh, and
// readable with a read-only old .bh. The missing slot is skipped without a message. The read-only
// .bh is replaced. Only the unreadable archive produces a warning, and the result is Failed.
TEST_F(Engine, CreateBhFilesWritesOneFilePerOpenArchive) {
    const std::vector<bigfixture::Entry> two = {{"a", std::string(0x10, 'a')}, {"b", std::string(0x30, 'b')}};
    const std::vector<std::string> names = {"zdata_00.big", "zdata_01.big", "zdata_02.big", "zdata_03.big",
                                            "zdata_04.big"};
    Put("fifa.fat", FatBytes(names, {}));
    Put("zdata_00.big", Archive(two));
    Put("zdata_01.big", Archive({}));
    Put("zdata_02.bh", "old bh of a missing archive");
    Put("zdata_03.big", "not an archive");
    Put("zdata_03.bh", "old bh of an archive that cannot be read");
    Put("zdata_04.big", Archive({{"c", "c"}}));
    Put("zdata_04.bh", "read-only old bh");
    ASSERT_EQ(platform::SetReadOnly(G("zdata_04.bh")), platform::IoStatus::Ok);
    LogCapture mount;
    TKVX engine(game);
    (void)mount.Text();
    LogCapture log;
    EXPECT_EQ(engine.CreateBhFiles(), Outcome::Failed);
    EXPECT_EQ(log.Text(), "NOTE   Creating new BH files: " + G("zdata_00.bh") + " generated\n" +
                              "NOTE   Creating new BH files: " + G("zdata_01.bh") + " generated\n" +
                              "WARNING   Creating new BH files: No .bh file written for " + G("zdata_03.big") +
                              ": it could not be read\n" + "NOTE   Creating new BH files: " + G("zdata_04.bh") +
                              " generated\n");
    EXPECT_EQ(engine.stage, "Creating new BH files");
    // In each pair, the second value equals that file's length, 0x10 and 0x30.
    EXPECT_EQ(Get("zdata_00.bh"), BhBytes({{0x100, 0x10}, {0x200, 0x30}}));
    EXPECT_EQ(Get("zdata_01.bh"), std::string("BINF\x10\0\0\0\0\0\0\0\0\0\0\x10", 16));
    EXPECT_EQ(Get("zdata_02.bh"), "old bh of a missing archive");
    EXPECT_EQ(Get("zdata_03.bh"), "old bh of an archive that cannot be read");
    EXPECT_EQ(Get("zdata_04.bh"), BhBytes(DirectoryOf({{"c", "c"}})));
    // The index is not touched.
    EXPECT_EQ(Get("fifa.fat"), FatBytes(names, {}));
}

// Each name tests one refusal. ".dat" and upper-case ".BIG" hold no ".big"; "x.big" would make
// "x.bh", which is another slot's archive; and "x.bh" has no ".big" either. None of these warnings
// makes the result Failed, unlike an unreadable archive.
TEST_F(Engine, CreateBhFilesNeverWritesOverAnArchive) {
    // Slot names from which no .bh name can be made, or whose .bh name is an archive's.
    const std::vector<std::string> names = {"zdata_00.dat", "ZDATA_01.BIG", "x.big", "x.bh", "zdata_04.big"};
    Put("fifa.fat", FatBytes(names, {}));
    std::vector<std::string> bytes;
    for (size_t k = 0; k < names.size(); ++k) {
        bytes.push_back(Archive({{"file" + std::to_string(k), std::string(k + 1, 'z')}}));
        Put(names[k], bytes[k]);
    }
    LogCapture mount;
    auto owned = std::make_unique<TKVX>(game);
    TKVX& engine = *owned;
    (void)mount.Text();
    LogCapture log;
    EXPECT_EQ(engine.CreateBhFiles(), Outcome::Ok);
    const std::string noBig = ": its name holds no \".big\" to turn into \".bh\"\n";
    EXPECT_EQ(log.Text(), "WARNING   Creating new BH files: No .bh file written for " + G("zdata_00.dat") + noBig +
                              "WARNING   Creating new BH files: No .bh file written for " + G("ZDATA_01.BIG") + noBig +
                              "WARNING   Creating new BH files: No .bh file written for " + G("x.big") +
                              ": x.bh is the name of an archive\n" +
                              "WARNING   Creating new BH files: No .bh file written for " + G("x.bh") + noBig +
                              "NOTE   Creating new BH files: " + G("zdata_04.bh") + " generated\n");
    // Closing first, so every archive can be read back and shown unchanged. The listing shows
    // zdata_04.bh as the only new file.
    owned.reset();
    for (size_t k = 0; k < names.size(); ++k) EXPECT_EQ(Get(names[k]), bytes[k]) << names[k];
    EXPECT_EQ(bigfixture::Listing(game), (std::vector<std::string>{"ZDATA_01.BIG", "fifa.fat", "x.bh", "x.big",
                                                                   "zdata_00.dat", "zdata_04.bh", "zdata_04.big"}));
}

// A folder named zdata_00.bh blocks that file, which gives a warning. The loop still goes on to
// slot 1, and the result is Failed.
TEST_F(Engine, BhFileThatCannotBeCreatedIsAWarningAndTheNextArchiveIsStillDone) {
    Put("fifa.fat", FatBytes({"zdata_00.big", "zdata_01.big"}, {}));
    Put("zdata_00.big", Archive({{"a", "a"}}));
    Put("zdata_01.big", Archive({{"b", "bb"}}));
    ASSERT_EQ(platform::CreateDirectoryLevel(G("zdata_00.bh")), platform::IoStatus::Ok);  // in the way
    LogCapture mount;
    TKVX engine(game);
    (void)mount.Text();
    LogCapture log;
    EXPECT_EQ(engine.CreateBhFiles(), Outcome::Failed);
    EXPECT_EQ(log.Text(), "WARNING   Cannot create file " + G("zdata_00.bh") + "\n" +
                              "NOTE   Creating new BH files: " + G("zdata_01.bh") + " generated\n");
    EXPECT_TRUE(platform::DirectoryExists(G("zdata_00.bh")));
    EXPECT_EQ(Get("zdata_01.bh"), BhBytes(DirectoryOf({{"b", "bb"}})));
}

// Against this index, slot 3's c.bin differs only by flag (its data has a head). nofat.txt has no
// entry. Slot 12's a.fsh is 8 bytes but is matched against slot 3's 4-byte entry for the same
// name. Lines are the two-digit slot, two spaces, the name and a trailing space, in slot and
// directory order.
TEST_F(Engine, GetFileListNamesEveryFileOrOnlyThoseTheIndexDisagreesWith) {
    std::vector<std::string> names = NewNames();
    Put("fifa.fat", FatBytes(names, {
                                        {"data/a.fsh", 0, 4, 3, 0},
                                        {"c.bin", 1, 100, 3, 0},       // stored compressed
                                        {"setplays.big", 1, 500, 12, 1},  // agrees with the data
                                        {"same.txt", 3, 3, 3, 0},
                                    }));
    Put("zdata_03.big", Archive({{"data/a.fsh", "AAAA"},
                                 {"c.bin", RefPackLike(100, 20)},
                                 {"nofat.txt", "x"},
                                 {"same.txt", "sss"}}));
    Put("zdata_12.big", Archive({{"data/a.fsh", "AAAAAAAA"}, {"setplays.big", RefPackLike(500, 10)}}));
    LogCapture mount;
    TKVX engine(game);
    (void)mount.Text();
    LogCapture log;
    // true lists every file of every archive; false keeps only those whose index entry is missing
    // or disagrees.
    std::vector<std::string> all = engine.GetFileList(true);
    std::vector<std::string> differing = engine.GetFileList(false);
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(all,
              (std::vector<std::string>{"03  data/a.fsh ", "03  c.bin ", "03  nofat.txt ", "03  same.txt ",
                                        "12  data/a.fsh ", "12  setplays.big "}));
    EXPECT_EQ(differing,
              (std::vector<std::string>{"03  c.bin ", "03  nofat.txt ", "12  data/a.fsh "}));

    // After a rebuild with fixed values, the files that carry them are listed.
    {
        LogCapture rebuild;
        EXPECT_EQ(engine.RebuildFat(), Outcome::Ok);
    }
    // The fifa2005 rebuild puts fixed values for setplays.big in the index, which no longer match
    // its head. Slot 12's a.fsh still finds slot 3's entry.
    EXPECT_EQ(engine.GetFileList(false), (std::vector<std::string>{"12  data/a.fsh ", "12  setplays.big "}));
    // Without fixed values only a name in two archives with different sizes remains.
    {
        LogCapture rebuild;
        engine.gameType = "tcm2005";
        EXPECT_EQ(engine.RebuildFat(), Outcome::Ok);
    }
    EXPECT_EQ(engine.GetFileList(false), (std::vector<std::string>{"12  data/a.fsh "}));
}

// Both archives hold data/x.txt and are extracted in slot order, so slot 2's copy is the one left.
// A slash in a name becomes "!" in the flat output folder.
TEST_F(Engine, DecompileFsExtractsEveryArchiveIntoOneFolder) {
    Put("fifa.fat", FatBytes(NewNames(), {}));
    const std::string packed = RefPackLike(1000, 30);
    Put("zdata_00.big", Archive({{"data/x.txt", "from 0"}, {"packed.bin", packed}, {"only0", "0"}}));
    Put("zdata_02.big", Archive({{"data/x.txt", "from 2"}, {"only2", "2"}}));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out"), platform::IoStatus::Ok);
    LogCapture mount;
    TKVX engine(game);
    (void)mount.Text();
    LogCapture log;
    EXPECT_EQ(engine.DecompileFs(dir / "out", false), Outcome::Ok);
    EXPECT_EQ(log.Text(), "NOTE   Decompiling FS: extracting " + G("zdata_00.big") + "\n" +
                              "NOTE   Decompiling FS: extracting " + G("zdata_02.big") + "\n");
    EXPECT_EQ(bigfixture::Listing(dir / "out"),
              (std::vector<std::string>{"data!x.txt", "only0", "only2", "packed.bin"}));
    EXPECT_EQ(ReadFileBytes(dir / "out/data!x.txt"), "from 2");
    // The output equals the stored bytes, head included.
    EXPECT_EQ(ReadFileBytes(dir / "out/packed.bin"), packed);
}

// Works on one open archive, with no engine. MakeFatEntry applies the game type's fixed values,
// while ReadFatInfo reads the file's head: setplays.big gets 21229 with flag 0 from the first and
// 600 with flag 1 from the second. Both hash values come from the name alone.
TEST_F(Engine, PerFileIndexValuesOfAnOpenArchive) {
    Put("z.big", Archive({{"setplays.big", RefPackLike(600, 12)}, {"p", "pp"}}));
    TfifaBIG archive(G("z.big"));
    ASSERT_EQ(archive.Open(), TBigOpen::Ok);
    const TFatEntry fixed = MakeFatEntry(archive, 0, "fifa2005");
    EXPECT_EQ(fixed.size, 21229u);
    EXPECT_EQ(fixed.compressed, 0);
    EXPECT_EQ(fixed.hashLow, FatHashLow("setplays.big"));
    EXPECT_EQ(fixed.hashHigh, FatHashHigh("setplays.big"));
    const TFatEntry real = ReadFatInfo(archive, 0);
    EXPECT_EQ(real.size, 600u);
    EXPECT_EQ(real.compressed, 1);
    EXPECT_EQ(ReadFatInfo(archive, 1).fileIndex, 1u);
    EXPECT_EQ(ReadFatInfo(archive, 1).size, 2u);
    // A file number past the last file gives size 0 instead of failing.
    EXPECT_EQ(ReadFatInfo(archive, 2).size, 0u);  // no such file
    // WriteBhFile writes the .bh for a single archive from its directory, the same bytes
    // CreateBhFiles produces for a slot.
    EXPECT_EQ(WriteBhFile(archive, G("z.bh")), Outcome::Ok);
    EXPECT_EQ(Get("z.bh"), BhBytes(DirectoryOf({{"setplays.big", RefPackLike(600, 12)}, {"p", "pp"}})));
}
