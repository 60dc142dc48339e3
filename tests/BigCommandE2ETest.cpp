// -depackbig, -createbig and -l / -ld on one archive, run as the real program.
#include <gtest/gtest.h>

#include "BigFixtures.h"
#include "ScriptSupport.h"
#include "TestSupport.h"
#include "compress/fifaComprFile.h"
#include "platform/Files.h"

using bigfixture::Archive;
using bigfixture::BE32;
using bigfixture::LE32;
using bigfixture::SameBytes;
using testsupport::MaskTimes;
using testsupport::ReadFileBytes;
using testsupport::RunKarvex;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

using testsupport::Crlf;
using testsupport::kBanner;
using testsupport::Statistics;

namespace {



// The registry holds the three games, as a player's has them.
class BigCommand : public testing::Test {
protected:
    // Each test starts with the fake prefix holding the installed games, so the program finds them
    // through prefix.Env().
    void SetUp() override { scripttest::InstallGames(prefix); }
    // Runs karvex in the folder and checks that console and log agree.
    testsupport::KarvexRun Run(const std::vector<std::string>& args) {
        // The program runs with the temporary folder as its working folder, so relative names such
        // as in.big resolve there.
        auto run = RunKarvex(args, dir.path(), prefix.Env());
        // The log uses CRLF line ends while the console output does not. With times masked, the
        // log must equal the console output converted to CRLF.
        EXPECT_EQ(MaskTimes(run.log), Crlf(MaskTimes(run.console)));
        return run;
    }
    void Expect(const testsupport::KarvexRun& run, int exitCode, const std::string& body, int notes, int warnings,
                int fatals) {
        EXPECT_EQ(run.exitCode, exitCode);
        // The console output must be exactly the banner, then body, then the statistics line built
        // from the three counts.
        EXPECT_EQ(MaskTimes(run.console), kBanner + body + Statistics(notes, warnings, fatals));
    }

    TempDir dir;
    // prefix is built from dir, so dir must be declared first: members are initialised in
    // declaration order.
    testsupport::FakePrefix prefix{dir};
    // "none" is an entry without data, which depacks to an empty file.
    const std::string sample = Archive({{"data/kits/home.fsh", "HOME"}, {"top.txt", "top"}, {"none", "", true}});
};

}  // namespace

TEST_F(BigCommand, DepackWritesFlatNamesAndNoList) {
    ASSERT_TRUE(WriteFileBytes(dir / "in.big", sample));
    auto run = Run({"-depackbig", "in.big", "out"});
    // The first run creates out, which gives one NOTE.
    Expect(run, 0, "NOTE   out doesn't exist and will be created\n", 1, 0, 0);
    EXPECT_EQ(bigfixture::Listing(dir / "out"), (std::vector<std::string>{"data!kits!home.fsh", "none", "top.txt"}));
    EXPECT_EQ(ReadFileBytes(dir / "out/data!kits!home.fsh"), "HOME");
    EXPECT_EQ(ReadFileBytes(dir / "out/none"), "");
    // Depacking leaves the archive file unchanged.
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "in.big"), sample));

    // Into a folder that exists: no note.
    run = Run({"-depackbig", "in.big", "out"});
    Expect(run, 0, "", 0, 0, 0);
}

TEST_F(BigCommand, DepackFailures) {
    ASSERT_TRUE(WriteFileBytes(dir / "notbig.txt", "just some text"));
    // The directory starts at 20, and the name "no end" has no zero byte before the file ends, so
    // the archive is damaged.
    std::string damaged = "BIGF" + LE32(0) + BE32(1) + BE32(20) + BE32(0) + BE32(0) + "no end";
    ASSERT_TRUE(WriteFileBytes(dir / "d.big", damaged));
    ASSERT_TRUE(WriteFileBytes(dir / "in.big", sample));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out"), platform::IoStatus::Ok);

    Expect(Run({"-depackbig", "missing.big", "out"}), 1, "FATAL   File not found: missing.big\n", 0, 0, 1);
    // Nothing could be extracted: exit code 1.
    Expect(Run({"-depackbig", "notbig.txt", "out"}), 1, "WARNING   notbig.txt isn't a BIG file\n", 0, 1, 0);
    // A damaged archive gives two warnings: the reason it is damaged, then the same message a
    // non-BIG file gets.
    Expect(Run({"-depackbig", "d.big", "out"}), 1,
           "WARNING   Damaged BIG file d.big: the directory runs past the end of the file\n"
           "WARNING   d.big isn't a BIG file\n",
           0, 2, 0);
    // None of the failed runs wrote into out, and the damaged archive is left as it was.
    EXPECT_TRUE(bigfixture::Listing(dir / "out").empty());
    EXPECT_EQ(ReadFileBytes(dir / "d.big"), damaged);
    // A folder whose parent is also missing is announced in a NOTE and then cannot be created,
    // which is FATAL.
    Expect(Run({"-depackbig", "in.big", "no/such"}), 1,
           "NOTE   no/such doesn't exist and will be created\nFATAL   Can't create no/such\n", 1, 0, 1);
}

TEST_F(BigCommand, DepackRefusesNamesThatLeaveTheFolder) {
    ASSERT_TRUE(WriteFileBytes(dir / "evil.big", Archive({{"../escape.txt", "1"},
                                                          {"sub\\..\\..\\escape2.txt", "2"},
                                                          {"c:evil.txt", "3"},
                                                          {"ok/inside.txt", "4"}})));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out"), platform::IoStatus::Ok);
    // Creating karvex.log first puts its name in the before listing, so the later comparison only
    // finds other new files.
    ASSERT_TRUE(WriteFileBytes(dir / "karvex.log", ""));
    auto before = bigfixture::Listing(dir.path());
    // Refused entries were not extracted: exit code 1.
    Expect(Run({"-depackbig", "evil.big", "out"}), 1,
           "WARNING   Unsafe file name not extracted from evil.big: \"../escape.txt\"\n"
           "WARNING   Unsafe file name not extracted from evil.big: \"sub\\..\\..\\escape2.txt\"\n"
           "WARNING   Unsafe file name not extracted from evil.big: \"c:evil.txt\"\n",
           0, 3, 0);
    EXPECT_EQ(bigfixture::Listing(dir.path()), before);
    // Only the safe entry is written, flattened to ok!inside.txt.
    EXPECT_EQ(bigfixture::Listing(dir / "out"), std::vector<std::string>{"ok!inside.txt"});
}

TEST_F(BigCommand, CreateBigWithoutAFileLeavesSixteenBytes) {
    // All 12 bytes after the magic are zero: archive size, count and header size each read 0.
    const std::string empty = std::string("BIGF") + std::string(12, '\0');
    Expect(Run({"-createbig", "new.big"}), 0, "", 0, 0, 0);
    EXPECT_EQ(ReadFileBytes(dir / "new.big"), empty);
    // An existing archive is emptied.
    ASSERT_TRUE(WriteFileBytes(dir / "old.big", sample));
    Expect(Run({"-createbig", "old.big"}), 0, "", 0, 0, 0);
    EXPECT_EQ(ReadFileBytes(dir / "old.big"), empty);
}

TEST_F(BigCommand, CreateBigFailures) {
    // An archive that cannot be created ends the run; nothing is written.
    Expect(Run({"-createbig", "nofolder/new.big", "file.txt"}), 1,
           "WARNING   Cannot create file nofolder/new.big\n"
           "FATAL   Can't create nofolder/new.big\n", 0, 1, 1);
    // The failed creation leaves no file behind.
    EXPECT_FALSE(platform::FileExists(dir / "nofolder/new.big"));
    // A source that is missing adds nothing to the emptied archive.
    ASSERT_TRUE(WriteFileBytes(dir / "old.big", sample));
    // The missing source is skipped with a warning, the run exits 0, and old.big ends up as the
    // 16-byte empty archive.
    Expect(Run({"-createbig", "old.big", "file.txt"}), 0,
           "WARNING   Parsing script: Line 2: File 'file.txt' not found. Action is skipped. (looked for in " +
               platform::MakeAbsolute(dir.path()) + ")\n"
               "NOTE   Mounting FS: No file system found\n"
               "NOTE   Mounting BIGs: Opening old.big\n", 2, 1, 0);
    EXPECT_EQ(ReadFileBytes(dir / "old.big"), std::string("BIGF") + std::string(12, '\0'));
}

TEST_F(BigCommand, ListPrintsTheNamesOfAnArchive) {
    ASSERT_TRUE(WriteFileBytes(dir / "in.big", sample));
    for (std::string option : {"-l", "-ld"}) {
        // -l and -ld behave alike here: names are printed in directory order, or written with CRLF
        // line ends to the named file, leaving the console body empty.
        Expect(Run({option, "in.big"}), 0, "data/kits/home.fsh\ntop.txt\nnone\n", 0, 0, 0);
        Expect(Run({option, "in.big", "names.txt"}), 0, "", 0, 0, 0);
        EXPECT_EQ(ReadFileBytes(dir / "names.txt"), "data/kits/home.fsh\r\ntop.txt\r\nnone\r\n");
    }
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "in.big"), sample));
}

TEST_F(BigCommand, ListFindsNothing) {
    ASSERT_TRUE(WriteFileBytes(dir / "e.big", "BIGF" + LE32(16) + BE32(0) + BE32(16)));
    ASSERT_TRUE(WriteFileBytes(dir / "notbig.txt", "text"));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "folder"), platform::IoStatus::Ok);
    // An empty archive, a missing file and a folder with no game files all end with "Nothing
    // found".
    Expect(Run({"-l", "e.big"}), 1, "FATAL   Nothing found: e.big\n", 0, 0, 1);
    Expect(Run({"-l", "missing.big"}), 1, "FATAL   Nothing found: missing.big\n", 0, 0, 1);
    Expect(Run({"-l", "folder"}), 1, "FATAL   Nothing found: folder\n", 0, 0, 1);
    // A file that is not BIG gives a warning and then FATAL, and the output file is never created.
    Expect(Run({"-ld", "notbig.txt", "out.txt"}), 1,
           "WARNING   notbig.txt isn't a BIG file\nFATAL   Nothing found: notbig.txt\n", 0, 1, 1);
    EXPECT_FALSE(platform::FileExists(dir / "out.txt"));
    // A game folder is listed by the file-system engine.
    ASSERT_TRUE(WriteFileBytes(dir / "folder/fifa.fat", "BFAT"));
    // Once the folder holds a fifa.fat, the folder is handed to the file-system engine, which
    // rejects the four-byte file.
    Expect(Run({"-l", "folder"}), 1, "FATAL   folder\\fifa.fat is not a valid FAT file.\n", 0, 0, 1);
}

TEST_F(BigCommand, RealArchives) {
    // The test is skipped when the shared sample archives are absent.
    SKIP_WITHOUT_SHARED_DATA();
    const std::string viv = testsupport::SharedData("real/AndyGura__nfs-resources-converter/samples/CARDATA.VIV");
    const std::string car = testsupport::SharedData("real/AndyGura__nfs-resources-converter/golden_corpus/car.viv");
    ASSERT_TRUE(platform::FileExists(viv) && platform::FileExists(car)) << "shared data missing";
    // Copies: opening an archive makes it writable.
    ASSERT_EQ(platform::CopyFileReplace(viv, dir / "cardata.viv"), platform::IoStatus::Ok);
    ASSERT_EQ(platform::CopyFileReplace(car, dir / "car.viv"), platform::IoStatus::Ok);
    // Both copies are made writable, because opening an archive clears the read-only attribute on
    // the file it opens.
    platform::ClearReadOnly(dir / "cardata.viv");
    platform::ClearReadOnly(dir / "car.viv");

    // 127 names in directory order, mixed case, 18 of them twice.
    auto run = Run({"-l", "cardata.viv"});
    EXPECT_EQ(run.exitCode, 0);
    std::string body = MaskTimes(run.console).substr(std::string(kBanner).size());
    // The body is cut just before the statistics line, so it holds only the listed names, one per
    // line.
    body = body.substr(0, body.find("\nStatisics "));
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 127);
    EXPECT_EQ(body.substr(0, 18), "idgo.dat\ngt90.dat\n");
    EXPECT_NE(body.find("\npchev.DAT\n"), std::string::npos);
    EXPECT_NE(body.find("\nPTR24.DAT\n"), std::string::npos);

    // A compressed entry is depacked as stored.
    Expect(Run({"-depackbig", "car.viv", "car"}), 0, "NOTE   car doesn't exist and will be created\n", 1, 0, 0);
    // The depacked archive gives 16 files. dash.qfs keeps its stored size and its first two bytes,
    // showing it was written without decoding.
    EXPECT_EQ(bigfixture::Listing(dir / "car").size(), 16u);
    std::string dash = ReadFileBytes(dir / "car/dash.qfs");
    EXPECT_EQ(dash.size(), 575300u);
    EXPECT_EQ(dash.substr(0, 2), "\x10\xFB");
}

// Needs the RefPack file conversions (compress/fifaComprFile.cpp).
TEST_F(BigCommand, ListOfACompressedArchiveLeavesItCompressed) {
    ASSERT_TRUE(WriteFileBytes(dir / "c.big", sample));
    CompressFile(dir / "c.big");
    ASSERT_TRUE(IsCompressedFile(dir / "c.big"));
    // Listing a compressed archive prints the same names as the plain sample, and the file is
    // still compressed afterwards.
    Expect(Run({"-l", "c.big"}), 0, "data/kits/home.fsh\ntop.txt\nnone\n", 0, 0, 0);
    EXPECT_TRUE(IsCompressedFile(dir / "c.big"));
}
