// Scripts that change a game folder or stand-alone archives, run as the real
// program: the whole transcript, the archives, the index and the .bh files
// left behind, and the files written out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BigFixtures.h"
#include "GameFolder.h"
#include "ScriptSupport.h"
#include "TestSupport.h"
#include "compress/fifaCompr.h"
#include "platform/Files.h"

using bigfixture::Archive;
using bigfixture::SameBytes;
using gamefolder::BhBytes;
using gamefolder::DirectoryOf;
using gamefolder::FatBytes;
using gamefolder::NewNames;
using scripttest::ScriptTest;
using testsupport::MaskTimes;
using testsupport::ReadFileBytes;

namespace {

using Entries = std::vector<bigfixture::Entry>;

// Texts that RefPack shortens.
const std::string kKitText = "A kit texture that compresses: abcabcabcabcabcabcabcabcabcabc 0123456789 0123456789";
const std::string kFaceText = "A face that compresses as well: xyzxyzxyzxyzxyzxyzxyzxyz 9876543210 9876543210";
// kBootText goes in only through the script's |c flag, so the archive is expected to hold
// Packed(kBootText) while the user's one.txt keeps the plain text.
const std::string kBootText = "Boots, boots, boots, boots, boots, boots, boots, boots and boots again";

// An FSH file of one image whose last block is a name block holding text:
// the image's hash record.
std::string FshWithRecord(const std::string& text) {
    // The image holds 20 bytes ahead of the text: a 32-bit word, twelve 0x55 filler bytes and a
    // second 32-bit word.
    std::string image = bigfixture::LE32((16u << 8) | 0x7D) + std::string(12, '\x55') + bigfixture::LE32(0x70) + text;
    // Padding with zeros to 131 bytes leaves 111 bytes for the text, so records of different
    // lengths give images of one size; a text longer than 111 bytes would be cut short.
    image.resize(16 + 4 + 111, '\0');
    // Header, then the directory: one image at offset 24.
    std::string fsh = "SHPI" + bigfixture::LE32(0) + bigfixture::LE32(1) + "GIMX";
    // The image offset is 24 because the 16-byte header is followed by one 8-byte directory entry,
    // the four-character tag and the offset.
    fsh += "im0x" + bigfixture::LE32(24) + image;
    // Bytes 4 to 7 of the header, written as zero above, take the total length: 16 header bytes
    // plus 8 directory bytes plus the 131-byte image give 155 for every record text.
    return fsh.replace(4, 4, bigfixture::LE32(static_cast<uint32_t>(fsh.size())));
}

// Compresses text with the same RefPack encoder that the program uses, so expected archive
// contents can be built byte for byte.
std::string Packed(const std::string& text) {
    std::vector<uint8_t> out(RefPackBound(text.size()));
    // The buffer is sized by RefPackBound and then shrunk to the length that RefPackEncode
    // returns.
    out.resize(RefPackEncode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data()));
    return std::string(out.begin(), out.end());
}

// Fixture for scripts run against a game folder: it adds the game folder, reads relative to the
// test folder, direct karvex runs and a check of the index.
class ScriptRun : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Every test starts with an empty game folder, which is why game appears in the folder
        // listings of tests that never mount it.
        ASSERT_EQ(platform::CreateDirectoryLevel(dir / "game"), platform::IoStatus::Ok);
    }
    std::string Read(const std::string& name) const { return ReadFileBytes(dir / name); }
    // Runs karvex with these arguments in the test folder; console and log agree.
    testsupport::KarvexRun Karvex(const std::vector<std::string>& args) const {
        testsupport::KarvexRun run = testsupport::RunKarvex(args, dir.path(), prefix.Env());
        // The log file is compared with the console text turned to CRLF line ends, both with times
        // masked.
        EXPECT_EQ(MaskTimes(run.log), scripttest::Crlf(MaskTimes(run.console)));
        return run;
    }
    // "-ld game" finds no file whose index entry disagrees with its archive.
    void ExpectIndexAgrees(const std::string& mounting, int archives) const {
        testsupport::KarvexRun run = Karvex({"-ld", "game"});
        // Listing with -ld prints only the entries that disagree, so success here is the fatal
        // Nothing found and exit code 1.
        EXPECT_EQ(run.exitCode, 1);
        // The statistics count one note per mounted archive, since the mounting lines are the only
        // notes printed, plus the single fatal line.
        EXPECT_EQ(MaskTimes(run.console), scripttest::kBanner + mounting + "FATAL   Nothing found: game\n" +
                                              scripttest::Statistics(archives, 0, 1));
    }
    // The names in the test folder, without the test's Wine prefix.
    std::vector<std::string> Folder(const std::string& name = std::string()) const {
        std::vector<std::string> names = bigfixture::Listing(name.empty() ? dir.path() : dir / name);
        std::erase(names, std::string("prefix"));
        return names;
    }
};

}  // namespace

// Depends on the RefPack unit.
TEST_F(ScriptRun, AModScriptChangesTheGameFolderAndLeavesItsIndexInAgreement) {
    // Archive 0 holds a file replaced by one of the same size, a packed file to export and one
    // left alone; archive 1 holds a file that grows, one to delete and a second packed file;
    // archive 2 holds only z.txt.
    const Entries zero = {{"data/same.txt", "1234"}, {"data/packed.dat", Packed(kKitText)}, {"data/keep.txt", "keep"}};
    const Entries one = {
        {"data/grow.txt", "short"}, {"data/gone.txt", "gone"}, {"data/packed2.dat", Packed(kFaceText)}};
    const Entries two = {{"z.txt", "zz"}};
    Write("game/zdata_00.big", Archive(zero));
    Write("game/zdata_01.big", Archive(one));
    Write("game/zdata_02.big", Archive(two));
    // In agreement with the archives; the last entry's archive takes the new files.
    Write("game/fifa.fat", FatBytes(NewNames(), {{"data/same.txt", 0, 4, 0, 0},
                                                 {"data/packed.dat", 1, static_cast<uint32_t>(kKitText.size()), 0, 1},
                                                 {"data/keep.txt", 2, 4, 0, 0},
                                                 {"data/grow.txt", 0, 5, 1, 0},
                                                 {"data/gone.txt", 1, 4, 1, 0},
                                                 {"data/packed2.dat", 2, static_cast<uint32_t>(kFaceText.size()), 1, 1},
                                                 {"z.txt", 0, 2, 2, 0}}));
    // The index written above gives each entry its position in its archive (0, 1, 2), its stored
    // size (the unpacked size for packed entries), its archive number, and a 1 only on the two
    // packed entries; z.txt comes last, so a file added without an archive number goes to
    // zdata_02.
    Write("auto.txt", "placed by the engine");
    Write("one.txt", kBootText);
    Write("same.txt", "abcd");
    Write("grow.txt", "a text longer than the stored one");
    // Line by line: auto.txt is added with no archive number, one.txt is added compressed (|c)
    // into archive 1 (|1), same.txt replaces 4 bytes with 4, grow.txt replaces 5 bytes with 33,
    // both packed files are exported, and gone.txt is deleted.
    Write("mod.kvx",
          "mountfs game\n"
          "-a data/db/auto.txt, auto.txt\n"
          "-a|1 data/one.txt|c, one.txt\n"
          "-r data/same.txt, same.txt\n"
          "-r data/grow.txt, grow.txt\n"
          "-e data/packed.dat, packed.out\n"
          "-e data/packed2.dat, packed2.out\n"
          "-del data/gone.txt\n");
    // Each of the three archives is opened once while mounting; the same three lines open the
    // later -ld check.
    const std::string mounting = "NOTE   Mounting FS: Opening game\\zdata_00.big\n"
                                 "NOTE   Mounting FS: Opening game\\zdata_01.big\n"
                                 "NOTE   Mounting FS: Opening game\\zdata_02.big\n";
    // Archive 0 has only a replace by the same size and an export: it is worked in place.
    Expect("mod.kvx", 0,
           "NOTE   Parsing script: Line 1: Loading mod.kvx\n" + mounting +
               "NOTE   Prepairing files: Compressing one.txt~\n"
               "NOTE   BIGs work: In-BIG Replacing of data/same.txt into zdata_00.big from same.txt\n"
               "NOTE   BIGs work: In-BIG Exporting of data/packed.dat from zdata_00.big to packed.out\n"
               "NOTE   BIGs work: Trying to decomress packed.out\n"
               "NOTE   BIGs work: Unpacking zdata_01.big into ~~tmp\\1\n"
               "NOTE   BIGs work: Adding to unpacked zdata_01.big: file copied one.txt~ to ~~tmp\\1\\data/one.txt\n"
               "NOTE   BIGs work: Replacing in unpacked zdata_01.big: file copied grow.txt to data/grow.txt\n"
               "NOTE   BIGs work: Extracing from unpacked zdata_01.big: file copied ~~tmp\\1\\data/packed2.dat to "
               "packed2.out\n"
               "NOTE   BIGs work: Trying to decomress packed2.out\n"
               "NOTE   BIGs work: File data/gone.txt deleted from unpacked zdata_01.big\n"
               "NOTE   BIGs work: Making zdata_01.big from ~~tmp\\1\\*.*\n"
               "NOTE   BIGs work: Unpacking zdata_02.big into ~~tmp\\2\n"
               "NOTE   BIGs work: Adding to unpacked zdata_02.big: file copied auto.txt to ~~tmp\\2\\data/db/auto.txt\n"
               "NOTE   BIGs work: Making zdata_02.big from ~~tmp\\2\\*.*\n"
               "NOTE   Creating new FAT: We use fifa2005 FAT\n"
               "NOTE   Creating new FAT: Rewriting fifa.fat...\n"
               "NOTE   Creating new BH files: game\\zdata_00.bh generated\n"
               "NOTE   Creating new BH files: game\\zdata_01.bh generated\n"
               "NOTE   Creating new BH files: game\\zdata_02.bh generated\n"
               "NOTE   Summary: 2 replaced, 2 added, 2 exported, 1 deleted, 0 not done\n");

    // Exports arrive decompressed, from the archive worked in place and from the rebuilt one.
    EXPECT_EQ(Read("packed.out"), kKitText);
    // packed2.out is copied out of archive 1's work folder before the rebuild, then decompressed.
    EXPECT_EQ(Read("packed2.out"), kFaceText);

    // Archive 0 keeps its order and layout; only the four bytes of same.txt change.
    const Entries zeroAfter = {{"data/same.txt", "abcd"}, zero[1], zero[2]};
    // In the rebuilt archive 1, gone.txt is dropped, grow.txt keeps its place with the longer
    // text, and the added one.txt comes last, stored packed.
    const Entries oneAfter = {{"data/grow.txt", "a text longer than the stored one"},
                              one[2],
                              {"data/one.txt", Packed(kBootText)}};
    // auto.txt follows z.txt in archive 2, under the folder path that the script gave it.
    const Entries twoAfter = {two[0], {"data/db/auto.txt", "placed by the engine"}};
    EXPECT_TRUE(SameBytes(Read("game/zdata_00.big"), Archive(zeroAfter)));
    EXPECT_TRUE(SameBytes(Read("game/zdata_01.big"), Archive(oneAfter)));
    EXPECT_TRUE(SameBytes(Read("game/zdata_02.big"), Archive(twoAfter)));
    // Each .bh file must match the one built from its archive's final entries, so all three are
    // regenerated, including the one for archive 0, which was worked in place.
    EXPECT_EQ(Read("game/zdata_00.bh"), BhBytes(DirectoryOf(zeroAfter)));
    EXPECT_EQ(Read("game/zdata_01.bh"), BhBytes(DirectoryOf(oneAfter)));
    EXPECT_EQ(Read("game/zdata_02.bh"), BhBytes(DirectoryOf(twoAfter)));

    // The user's files as they were; no work folder, compression copy or half-written file left.
    EXPECT_EQ(Read("one.txt"), kBootText);
    EXPECT_EQ(Read("grow.txt"), "a text longer than the stored one");
    // The listing shows no ~~tmp work folder and no one.txt~ compression copy; packed.out and
    // packed2.out are the only new files.
    EXPECT_EQ(Folder(), (std::vector<std::string>{"auto.txt", "game", "grow.txt", "karvex.log", "mod.kvx", "one.txt",
                                                  "packed.out", "packed2.out", "same.txt"}));
    // Besides the rewritten index, archives and .bh files, the game folder gains only karvex-undo.
    EXPECT_EQ(Folder("game"), (std::vector<std::string>{"fifa.fat", "karvex-undo", "zdata_00.bh", "zdata_00.big",
                                                        "zdata_01.bh", "zdata_01.big", "zdata_02.bh", "zdata_02.big"}));
    // A fresh -ld run over the changed folder mounts all three archives and finds no disagreement.
    ExpectIndexAgrees(mounting, 3);
}

TEST_F(ScriptRun, AFileAddedToAnEmptyGameFolderIsListedUnderItsLowercasedName) {
    // The index has no entries and the folder has no archives, so mounting prints nothing and
    // zdata_01.big is created by the add.
    ASSERT_EQ(CreateEmptyFat(dir / "game/fifa.fat"), Outcome::Ok);
    Write("x.txt", "new file");
    // The script's mixed-case path Data/DB/X.txt is stored as data/db/x.txt.
    Write("add.kvx",
          "mountfs game\n"
          "-a Data/DB/X.txt, x.txt\n");
    // An empty index places new files in archive 1, which is created for them.
    Expect("add.kvx", 0,
           "NOTE   Parsing script: Line 1: Loading add.kvx\n"
           "NOTE   BIGs work: Unpacking zdata_01.big into ~~tmp\\1\n"
           "NOTE   BIGs work: Adding to unpacked zdata_01.big: file copied x.txt to ~~tmp\\1\\data/db/x.txt\n"
           "NOTE   BIGs work: Making zdata_01.big from ~~tmp\\1\\*.*\n"
           "NOTE   Creating new FAT: We use fifa2005 FAT\n"
           "NOTE   Creating new FAT: Rewriting fifa.fat...\n"
           "NOTE   Creating new BH files: game\\zdata_01.bh generated\n"
           "NOTE   Summary: 0 replaced, 1 added, 0 exported, 0 deleted, 0 not done\n");

    const std::string mounting = "NOTE   Mounting FS: Opening game\\zdata_01.big\n";
    // Listing with -l prints each file after its two-digit archive number and exits with 0.
    testsupport::KarvexRun list = Karvex({"-l", "game"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(MaskTimes(list.console),
              scripttest::kBanner + mounting + "01  data/db/x.txt \n" + scripttest::Statistics(1, 0, 0));
    ExpectIndexAgrees(mounting, 1);
    // The created archive holds only the added file, uncompressed because the script gave no |c.
    EXPECT_EQ(Read("game/zdata_01.big"), Archive({{"data/db/x.txt", "new file"}}));
}

// Depends on the RefPack unit.
TEST_F(ScriptRun, ACreatedArchiveHoldsTheAddedFilesAndTheUsersFilesStayAsTheyWere) {
    // one.txt is added as it is and two.txt with |c, into an archive that does not exist yet.
    Write("one.txt", "stored as it is");
    Write("two.txt", kKitText);
    // createbig names the new archive big01, and each -a line targets it through that name; with
    // no mountfs line, no game folder is mounted.
    Write("make.kvx",
          "createbig new.big, big01\n"
          "-a one.txt, one.txt, big01\n"
          "-a data/two.txt|c, two.txt, big01\n");
    // The compressed copy two.txt~ is removed at the end, as the last note before the summary
    // reports.
    Expect("make.kvx", 0,
           "NOTE   Parsing script: Line 1: Loading make.kvx\n"
           "NOTE   Mounting FS: No file system found\n"
           "NOTE   Mounting BIGs: Creating new.big\n"
           "NOTE   Prepairing files: Compressing two.txt\n"
           "NOTE   BIGs work: Unpacking new.big into ~~tmp\\0\n"
           "NOTE   BIGs work: Adding to unpacked new.big: file copied one.txt to ~~tmp\\0\\one.txt\n"
           "NOTE   BIGs work: Adding to unpacked new.big: file copied two.txt~ to ~~tmp\\0\\data/two.txt\n"
           "NOTE   BIGs work: Making new.big from ~~tmp\\0\\*.*\n"
           "NOTE   removing temp files: two.txt~\n"
           "NOTE   Summary: 0 replaced, 2 added, 0 exported, 0 deleted, 0 not done\n");
    // The new archive lists the files in script order, the second one packed.
    EXPECT_TRUE(
        SameBytes(Read("new.big"), Archive({{"one.txt", "stored as it is"}, {"data/two.txt", Packed(kKitText)}})));
    EXPECT_EQ(Read("two.txt"), kKitText);
    EXPECT_EQ(Read("one.txt"), "stored as it is");
    // Only new.big and the log are added to the test folder; game is the empty folder made in
    // SetUp.
    EXPECT_EQ(Folder(), (std::vector<std::string>{"game", "karvex.log", "make.kvx", "new.big", "one.txt", "two.txt"}));
}

TEST_F(ScriptRun, AWildcardDeleteEmptiesTheMountedArchiveAndLeavesTheGameFileOfTheSameName) {
    // The game archive and a loose archive both hold data/a.txt, with different contents.
    const std::string game = Archive({{"data/a.txt", "game copy"}});
    // The index size 9 is the length of "game copy".
    const std::string index = FatBytes(NewNames(), {{"data/a.txt", 0, 9, 0, 0}});
    Write("game/zdata_00.big", game);
    Write("game/fifa.fat", index);
    Write("loose.big", Archive({{"data/a.txt", "loose copy"}, {"b/c.txt", "c"}}));
    // -del * with big01 applies only to loose.big, which is mounted under that name.
    Write("wipe.kvx",
          "mountfs game\n"
          "mountbig loose.big, big01\n"
          "-del *, big01\n");
    // Both files of loose.big are deleted one by one; the index is still rewritten and the .bh
    // file regenerated, though the game folder loses nothing.
    Expect("wipe.kvx", 0,
           "NOTE   Parsing script: Line 1: Loading wipe.kvx\n"
           "NOTE   Mounting FS: Opening game\\zdata_00.big\n"
           "NOTE   Mounting BIGs: Opening loose.big\n"
           "NOTE   BIGs work: Unpacking loose.big into ~~tmp\\0\n"
           "NOTE   BIGs work: File data/a.txt deleted from unpacked loose.big\n"
           "NOTE   BIGs work: File b/c.txt deleted from unpacked loose.big\n"
           "NOTE   BIGs work: Making loose.big from ~~tmp\\0\\*.*\n"
           "NOTE   Creating new FAT: We use fifa2005 FAT\n"
           "NOTE   Creating new FAT: Rewriting fifa.fat...\n"
           "NOTE   Creating new BH files: game\\zdata_00.bh generated\n"
           "NOTE   Summary: 0 replaced, 0 added, 0 exported, 2 deleted, 0 not done\n");
    // Deleting every file leaves an archive with no entries; loose.big itself stays.
    EXPECT_EQ(Read("loose.big"), Archive({}));
    EXPECT_EQ(Read("game/zdata_00.big"), game);
    // The rewritten index comes out byte for byte as it was written.
    EXPECT_EQ(Read("game/fifa.fat"), index);
    EXPECT_EQ(Folder(), (std::vector<std::string>{"game", "karvex.log", "loose.big", "wipe.kvx"}));
}

TEST_F(ScriptRun, DisableBhLeavesEveryBhFileAsItWas) {
    const Entries zero = {{"a.txt", "a"}};
    const Entries one = {{"b.txt", "b"}};
    const Entries oneAfter = {{"b.txt", "b"}, {"c.txt", "c"}};
    // Each case gives the extra parsing note, the .bh notes and the expected contents of both .bh
    // files.
    struct Case {
        bool disable;
        std::string parsing, bh, zeroBh, oneBh;
    };
    // With disablebh, the stale zdata_00.bh keeps "old bh" and zdata_01.bh, deleted before the
    // run, is expected as "<missing>"; without it, both are rebuilt from the archives' final
    // entries.
    const Case cases[] = {
        {true, "NOTE   Parsing script: Line 2: .BH files generation disabled!\n", "", "old bh", "<missing>"},
        {false, "",
         "NOTE   Creating new BH files: game\\zdata_00.bh generated\n"
         "NOTE   Creating new BH files: game\\zdata_01.bh generated\n",
         BhBytes(DirectoryOf(zero)), BhBytes(DirectoryOf(oneAfter))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disable ? "disablebh" : "with .bh files");
        // All fixtures are written again for each case, since the first case's run rewrites the
        // index and zdata_01.big.
        Write("game/fifa.fat", FatBytes(NewNames(), {{"a.txt", 0, 1, 0, 0}, {"b.txt", 0, 1, 1, 0}}));
        Write("game/zdata_00.big", Archive(zero));
        Write("game/zdata_00.bh", "old bh");
        Write("game/zdata_01.big", Archive(one));
        // This leaves zdata_01.bh absent whether or not an earlier case created it.
        ASSERT_TRUE(!platform::FileExists(dir / "game/zdata_01.bh") ||
                    platform::DeleteFileAt(dir / "game/zdata_01.bh") == platform::IoStatus::Ok);
        Write("c.txt", "c");
        Write("bh.kvx", std::string("mountfs game\n") + (c.disable ? "disablebh\n" : "") + "-a|1 c.txt, c.txt\n");
        Expect("bh.kvx", 0,
               "NOTE   Parsing script: Line 1: Loading bh.kvx\n" + c.parsing +
                   "NOTE   Mounting FS: Opening game\\zdata_00.big\n"
                   "NOTE   Mounting FS: Opening game\\zdata_01.big\n"
                   "NOTE   BIGs work: Unpacking zdata_01.big into ~~tmp\\1\n"
                   "NOTE   BIGs work: Adding to unpacked zdata_01.big: file copied c.txt to ~~tmp\\1\\c.txt\n"
                   "NOTE   BIGs work: Making zdata_01.big from ~~tmp\\1\\*.*\n"
                   "NOTE   Creating new FAT: We use fifa2005 FAT\n"
                   "NOTE   Creating new FAT: Rewriting fifa.fat...\n" +
                   c.bh + "NOTE   Summary: 0 replaced, 1 added, 0 exported, 0 deleted, 0 not done\n");
        // The archive and the index are written either way.
        EXPECT_EQ(Read("game/zdata_01.big"), Archive(oneAfter));
        // c.txt takes position 1 in archive 1, with size 1.
        EXPECT_EQ(Read("game/fifa.fat"),
                  FatBytes(NewNames(), {{"a.txt", 0, 1, 0, 0}, {"b.txt", 0, 1, 1, 0}, {"c.txt", 1, 1, 1, 0}}));
        EXPECT_EQ(Read("game/zdata_00.bh"), c.zeroBh);
        EXPECT_EQ(Read("game/zdata_01.bh"), c.oneBh);
    }
}

TEST_F(ScriptRun, AnFshFileTakesTheHashOfTheFileItReplaces) {
    // Both FSH files share one layout and differ only in the record text; the stored file's record
    // ends in the hash 0x0badf00d.
    const std::string stored = FshWithRecord("face,12,0x0badf00d");
    const std::string mine = FshWithRecord("kit,34,0x11111111");
    // The records are 18 and 17 characters, both padded into the same 111-byte field, so the two
    // files have one size.
    ASSERT_EQ(mine.size(), stored.size());
    Write("game/zdata_00.big", Archive({{"data/kit.fsh", stored}}));
    Write("game/fifa.fat", FatBytes(NewNames(), {{"data/kit.fsh", 0, static_cast<uint32_t>(stored.size()), 0, 0}}));
    Write("kit.fsh", mine);
    // With fshhashing retrieve_only, the hash is read from the stored data/kit.fsh and written
    // into a copy of the user's file.
    Write("fsh.kvx",
          "mountfs game\n"
          "fshhashing retrieve_only\n"
          "-r data/kit.fsh, kit.fsh\n");
    // The hashed copy has the stored size: it replaces the stored file in place.
    Expect("fsh.kvx", 0,
           "NOTE   Parsing script: Line 1: Loading fsh.kvx\n"
           "NOTE   Mounting FS: Opening game\\zdata_00.big\n"
           "NOTE   Prepairing files: Hash taken from \"data/kit.fsh\": 0x0badf00d\n"
           "NOTE   Prepairing files: Hashing kit.fsh~ with 0x0badf00d\n"
           "NOTE   BIGs work: In-BIG Replacing of data/kit.fsh into zdata_00.big from kit.fsh~\n"
           "NOTE   Creating new FAT: We use fifa2005 FAT\n"
           "NOTE   Creating new FAT: Rewriting fifa.fat...\n"
           "NOTE   Creating new BH files: game\\zdata_00.bh generated\n"
           "NOTE   Summary: 1 replaced, 0 added, 0 exported, 0 deleted, 0 not done\n");
    // Only the hash part of the user's record changes: kit,34 stays, 0x11111111 becomes
    // 0x0badf00d, and the record keeps its 17 characters.
    EXPECT_EQ(Read("game/zdata_00.big"), Archive({{"data/kit.fsh", FshWithRecord("kit,34,0x0badf00d")}}));
    // The user's kit.fsh keeps its own hash.
    EXPECT_EQ(Read("kit.fsh"), mine);
    // A copy made only for hashing stays beside the user's file, holding what went into the game.
    EXPECT_EQ(Folder(), (std::vector<std::string>{"fsh.kvx", "game", "karvex.log", "kit.fsh", "kit.fsh~"}));
    EXPECT_EQ(Read("kit.fsh~"), FshWithRecord("kit,34,0x0badf00d"));
}
