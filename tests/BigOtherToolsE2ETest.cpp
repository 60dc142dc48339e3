// Archives made by other tools, run through the real program: every entry
// reachable whatever its letter case, nothing dropped by a rebuild or an
// extraction, the archive's signature kept, archives up to 4 GiB.
#include <gtest/gtest.h>

#include <algorithm>

#include "BigFixtures.h"
#include "GameFolder.h"
#include "ScriptSupport.h"
#include "TestSupport.h"
#include "big/fifaBIGclass.h"
#include "compress/fifaCompr.h"
#include "compress/fifaComprFile.h"
#include "platform/Files.h"

using bigfixture::Entry;
using bigfixture::Foreign;
using bigfixture::ForeignArchive;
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

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Stored {
    std::string name, data;
    bool operator==(const Stored&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Stored& s) {
    return os << "{" << s.name << ", " << s.data.size() << " bytes}";
}

// The registry holds the three games, as a player's has them.
class OtherTools : public testing::Test {
protected:
    void SetUp() override { scripttest::InstallGames(prefix); }

    // Runs karvex in the folder, checks that console and log agree, the exit
    // code, and the transcript between the banner and the statistics, whose
    // counts are those of the transcript's lines.
    void Expect(const std::vector<std::string>& args, int exitCode, const std::string& body) {
        const auto run = RunKarvex(args, dir.path(), prefix.Env());
        EXPECT_EQ(MaskTimes(run.log), Crlf(MaskTimes(run.console))) << args[0];
        EXPECT_EQ(run.exitCode, exitCode) << args[0];
        EXPECT_EQ(MaskTimes(run.console), kBanner + body +
                                              Statistics(Count(body, "NOTE   "), Count(body, "WARNING   "),
                                                         Count(body, "FATAL   ")))
            << args[0];
    }
    // Every entry of an archive: its name and bytes, in directory order.
    std::vector<Stored> Entries(const std::string& name, std::string* magic = nullptr) {
        testsupport::LogCapture quiet;
        TfifaBIG big(dir / name);
        std::vector<Stored> out;
        if (big.Open(TBigAccess::Read) != TBigOpen::Ok) return out;
        if (magic) *magic = std::string(big.magic.data(), 4);
        for (int32_t i = 0; i < big.FileCount(); ++i) {
            std::vector<uint8_t> data;
            EXPECT_EQ(big.ReadEntry(i, data), Outcome::Ok);
            out.push_back({big.files[static_cast<size_t>(i)].name, std::string(data.begin(), data.end())});
        }
        return out;
    }

    TempDir dir;
    testsupport::FakePrefix prefix{dir};
    const std::string opened = "NOTE   Mounting FS: No file system found\nNOTE   Mounting BIGs: Opening x.big\n";
};

// An archive of another tool: BIG4, data in another order than the
// directory, no alignment, entries of size 0 (one at the end of the file,
// one without data), "\" between levels and capitals.
const std::vector<Entry> kForeign = {
    {"Data\\Intro.TXT", "intro"}, {"Empty.dat", ""}, {"Mixed.txt", "mixed"}, {"nodata", "", true}, {"z.bin", "zz"}};
const Foreign kLayout = {"BIG4", std::string("L253\0", 5), 1, {4, 2, 0, 1, 3}, true};

}  // namespace

// Every rebuild keeps the entries of size 0 with their names and places,
// and the archive's signature.
TEST_F(OtherTools, RebuildsKeepEntriesOfSizeZeroAndTheSignature) {
    const std::vector<Stored> before = {
        {"Data\\Intro.TXT", "intro"}, {"Empty.dat", ""}, {"Mixed.txt", "mixed"}, {"nodata", ""}, {"z.bin", "zz"}};
    auto without = [&](size_t k) {
        std::vector<Stored> v = before;
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(k));
        return v;
    };
    auto with = [&](size_t k, const std::string& data) {
        std::vector<Stored> v = before;
        v[k].data = data;
        return v;
    };
    std::vector<Stored> added = before;
    added.push_back({"new.txt", "new file"});
    const std::string unpacking = "NOTE   BIGs work: Unpacking x.big into ~~tmp\\0\n";
    const std::string making = "NOTE   BIGs work: Making x.big from ~~tmp\\0\\*.*\n";
    struct Row {
        std::vector<std::string> args;
        std::string body;
        std::vector<Stored> after;
    } rows[] = {
        {{"-a", "x.big", "new.txt"},
         opened + unpacking + "NOTE   BIGs work: Adding to unpacked x.big: file copied new.txt to ~~tmp\\0\\new.txt\n" +
             making,
         added},
        {{"-del", "x.big", "z.bin"},
         opened + unpacking + "NOTE   BIGs work: File z.bin deleted from unpacked x.big\n" + making, without(4)},
        {{"-r", "x.big", "empty.dat"},
         opened + unpacking +
             "NOTE   BIGs work: Replacing in unpacked x.big: file copied empty.dat to Empty.dat\n" + making,
         with(1, "now with data")},
        {{"-del", "x.big", "empty.dat"},
         opened + unpacking + "NOTE   BIGs work: File Empty.dat deleted from unpacked x.big\n" + making, without(1)},
        {{"x.kvx"},
         "NOTE   Parsing script: Line 1: Loading x.kvx\n" + opened + unpacking +
             "NOTE   BIGs work: Adding to unpacked x.big: file copied new.txt to ~~tmp\\0\\new.txt\n" + making +
             "NOTE   Summary: 0 replaced, 1 added, 0 exported, 0 deleted, 0 not done\n",
         added},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0] + " " + row.args.back());
        ASSERT_TRUE(WriteFileBytes(dir / "x.big", ForeignArchive(kForeign, kLayout)));
        ASSERT_TRUE(WriteFileBytes(dir / "new.txt", "new file"));
        ASSERT_TRUE(WriteFileBytes(dir / "empty.dat", "now with data"));
        ASSERT_TRUE(WriteFileBytes(dir / "x.kvx", "mountbig x.big, b1\n-a new.txt, new.txt, b1\n"));
        Expect(row.args, 0, row.body);
        std::string magic;
        EXPECT_EQ(Entries("x.big", &magic), row.after);
        EXPECT_EQ(magic, "BIG4");
    }
}

// On a stand-alone archive a name finds its entry whatever its letter case;
// of names that differ only in case the exact spelling comes first, else
// the first in the directory. The task goes on under the stored name.
TEST_F(OtherTools, NamesFindEntriesWhateverTheirLetterCase) {
    const std::vector<Entry> entries = {{"README.txt", "upper"},   {"readme.txt", "lower"},
                                        {"Pair.TXT", "first"},     {"PAIR.txt", "second"},
                                        {"Data\\Sub\\File.TXT", "deep"}, {"Only.Upper", "12345"}};
    auto stored = [&](const std::vector<std::pair<size_t, std::string>>& changes, size_t dropped = 99) {
        std::vector<Stored> v;
        for (size_t i = 0; i < entries.size(); ++i)
            if (i != dropped) v.push_back({entries[i].name, entries[i].data});
        for (const auto& [k, data] : changes) v[k].data = data;
        return v;
    };
    const std::string exported = "NOTE   BIGs work: Trying to decomress out.txt\n";
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        std::string body;
        std::string out;  // what out.txt holds afterwards
        std::vector<Stored> after;
    } rows[] = {
        {{"-e", "x.big", "readme.txt", "out.txt"}, 0,
         opened + "NOTE   BIGs work: In-BIG Exporting of readme.txt from x.big to out.txt\n" + exported, "lower",
         stored({})},
        // Names given are lowercased: the exact spelling is the lowercase one.
        {{"-e", "x.big", "README.TXT", "out.txt"}, 0,
         opened + "NOTE   BIGs work: In-BIG Exporting of readme.txt from x.big to out.txt\n" + exported, "lower",
         stored({})},
        {{"-e", "x.big", "pair.txt", "out.txt"}, 0,
         opened + "NOTE   BIGs work: In-BIG Exporting of Pair.TXT from x.big to out.txt\n" + exported, "first",
         stored({})},
        {{"-e", "x.big", "data\\sub\\file.txt", "out.txt"}, 0,
         opened + "NOTE   BIGs work: In-BIG Exporting of Data\\Sub\\File.TXT from x.big to out.txt\n" + exported,
         "deep", stored({})},
        {{"-r", "x.big", "only.upper"}, 0,
         opened + "NOTE   BIGs work: In-BIG Replacing of Only.Upper into x.big from only.upper\n", "",
         stored({{5, "54321"}})},
        {{"-ar", "x.big", "ONLY.UPPER"}, 0,
         opened + "NOTE   Loading tasks: File 'Only.Upper' found in x.big and will be replaced\n"
                  "NOTE   BIGs work: In-BIG Replacing of Only.Upper into x.big from only.upper\n",
         "", stored({{5, "54321"}})},
        {{"-a", "x.big", "only.upper"}, 0,
         opened + "WARNING   Loading tasks: Can't add 'Only.Upper' - that file exists in x.big\n", "", stored({})},
        {{"-del", "x.big", "pair.txt"}, 0,
         opened + "NOTE   BIGs work: Unpacking x.big into ~~tmp\\0\n"
                  "NOTE   BIGs work: File Pair.TXT deleted from unpacked x.big\n"
                  "NOTE   BIGs work: Making x.big from ~~tmp\\0\\*.*\n",
         "", stored({}, 2)},
        {{"-del", "x.big", "nothing.txt"}, 0,
         opened + "WARNING   Loading tasks: Can't delete 'nothing.txt' - no such file found in x.big\n", "",
         stored({})},
        // A script's tasks on a mounted archive.
        {{"x.kvx"}, 0,
         "NOTE   Parsing script: Line 1: Loading x.kvx\n" + opened +
             "NOTE   BIGs work: In-BIG Exporting of pair.txt from x.big to out.txt\n" + exported +
             "NOTE   Summary: 0 replaced, 0 added, 1 exported, 0 deleted, 0 not done\n",
         "second",
         stored({})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0] + " " + row.args.back());
        ASSERT_TRUE(WriteFileBytes(dir / "x.big", ForeignArchive(entries)));
        ASSERT_TRUE(WriteFileBytes(dir / "only.upper", "54321"));
        ASSERT_TRUE(WriteFileBytes(dir / "x.kvx", "mountbig x.big, b1\n-e PAIR.txt, out.txt, b1\n"));
        platform::DeleteFileAt(dir / "out.txt");
        // The script's name is the exact spelling of the second of the pair.
        if (row.args[0] == "x.kvx") {
            std::vector<Entry> renamed = entries;
            renamed[3].name = "pair.txt";
            ASSERT_TRUE(WriteFileBytes(dir / "x.big", ForeignArchive(renamed)));
        }
        Expect(row.args, row.exitCode, row.body);
        if (row.args[0] == "x.kvx") continue;
        EXPECT_EQ(Entries("x.big"), row.after);
        if (!row.out.empty()) {
            EXPECT_EQ(ReadFileBytes(dir / "out.txt"), row.out);
        }
    }
}

// "-depackbig" extracts a name holding "\" like one holding "/" (one flat
// file name, every separator written as "!"), refuses what could leave the
// folder, and ends with exit code 1 when it refused or failed anything.
TEST_F(OtherTools, DepackExtractsBackslashNamesAndRefusesEscapes) {
    const std::vector<Entry> entries = {
        {"Data\\Kits\\Home.fsh", "home"}, {"\\Lead.txt", "lead"},   {"/slash/x.txt", "slash"},
        {"..\\up.txt", "up"},             {"a\\..\\..\\b.txt", "b"}, {"C:\\evil.txt", "evil"},
        {"ok.txt", "ok"},                 {"empty.txt", ""}};
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", ForeignArchive(entries)));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out"), platform::IoStatus::Ok);
    ASSERT_TRUE(WriteFileBytes(dir / "karvex.log", ""));
    const auto before = bigfixture::Listing(dir.path());
    Expect({"-depackbig", "x.big", "out"}, 1,
           "WARNING   Unsafe file name not extracted from x.big: \"..\\up.txt\"\n"
           "WARNING   Unsafe file name not extracted from x.big: \"a\\..\\..\\b.txt\"\n"
           "WARNING   Unsafe file name not extracted from x.big: \"C:\\evil.txt\"\n");
    EXPECT_EQ(bigfixture::Listing(dir.path()), before);
    EXPECT_EQ(bigfixture::Listing(dir / "out"),
              (std::vector<std::string>{"!Lead.txt", "!slash!x.txt", "Data!Kits!Home.fsh", "empty.txt", "ok.txt"}));
    EXPECT_EQ(ReadFileBytes(dir / "out/Data!Kits!Home.fsh"), "home");
    EXPECT_EQ(ReadFileBytes(dir / "out/!Lead.txt"), "lead");
    EXPECT_EQ(ReadFileBytes(dir / "out/empty.txt"), "");

    // "-createbig" of that folder: every file comes back under its flat
    // name with "!" read as "/" and lowercased, as the names and paths of
    // script lines are; the entry of size 0 is there too.
    Expect({"-createbig", "again.big", "out"}, 0,
           "NOTE   Mounting FS: No file system found\nNOTE   Mounting BIGs: Opening again.big\n"
           "NOTE   BIGs work: Unpacking again.big into ~~tmp\\0\n"
           "NOTE   BIGs work: Adding to unpacked again.big: file copied out\\!lead.txt to ~~tmp\\0\\/lead.txt\n"
           "NOTE   BIGs work: Adding to unpacked again.big: file copied out\\!slash!x.txt to ~~tmp\\0\\/slash/x.txt\n"
           "NOTE   BIGs work: Adding to unpacked again.big: file copied out\\data!kits!home.fsh to "
           "~~tmp\\0\\data/kits/home.fsh\n"
           "NOTE   BIGs work: Adding to unpacked again.big: file copied out\\empty.txt to ~~tmp\\0\\empty.txt\n"
           "NOTE   BIGs work: Adding to unpacked again.big: file copied out\\ok.txt to ~~tmp\\0\\ok.txt\n"
           "NOTE   BIGs work: Making again.big from ~~tmp\\0\\*.*\n");
    std::vector<Stored> back = Entries("again.big");
    std::sort(back.begin(), back.end(), [](const Stored& a, const Stored& b) { return a.name < b.name; });
    EXPECT_EQ(back, (std::vector<Stored>{{"/lead.txt", "lead"},
                                         {"/slash/x.txt", "slash"},
                                         {"data/kits/home.fsh", "home"},
                                         {"empty.txt", ""},
                                         {"ok.txt", "ok"}}));
}

// Entries that would get one file name on disk are all extracted: each
// later one under a numbered name, with a WARNING naming both.
TEST_F(OtherTools, DepackExtractsEntriesThatShareAFileName) {
    const std::vector<Entry> entries = {{"Mixed.txt", "1"},   {"mixed.txt", "2"}, {"MIXED.TXT", "3"},
                                        {"mixed~2.txt", "4"}, {"a/b.txt", "5"},   {"A\\B.txt", "6"},
                                        {"dup", "7"},         {"dup", "8"}};
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", ForeignArchive(entries)));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out"), platform::IoStatus::Ok);
    const std::string share = "\", which share one file name on disk: the second is extracted as \"";
    Expect({"-depackbig", "x.big", "out"}, 0,
           "WARNING   x.big holds \"Mixed.txt\" and \"mixed.txt" + share + "mixed~3.txt\"\n"
           "WARNING   x.big holds \"Mixed.txt\" and \"MIXED.TXT" + share + "MIXED~4.TXT\"\n"
           "WARNING   x.big holds \"a/b.txt\" and \"A\\B.txt" + share + "A!B~2.txt\"\n"
           "WARNING   x.big holds \"dup\" and \"dup" + share + "dup~2\"\n");
    const std::vector<std::pair<std::string, std::string>> files = {
        {"A!B~2.txt", "6"}, {"MIXED~4.TXT", "3"}, {"Mixed.txt", "1"}, {"a!b.txt", "5"},
        {"dup", "7"},       {"dup~2", "8"},       {"mixed~2.txt", "4"}, {"mixed~3.txt", "2"}};
    std::vector<std::string> names;
    for (const auto& [name, data] : files) {
        names.push_back(name);
        EXPECT_EQ(ReadFileBytes(dir / ("out/" + name)), data) << name;
    }
    std::vector<std::string> listing = bigfixture::Listing(dir / "out");
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(listing, names);
}

// "-depackbig" and "-depackfs" end with exit code 1 when an entry could not
// be extracted or an archive could not be read, after extracting the rest.
TEST_F(OtherTools, DepackExitCodes) {
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out"), platform::IoStatus::Ok);
    // A folder in the way of one entry's file.
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out/blocked.txt"), platform::IoStatus::Ok);
    struct Row {
        const char* what;
        std::string bytes;
        int exitCode;
        std::string body;
    } rows[] = {
        {"every entry extracted", ForeignArchive({{"a.txt", "a"}, {"B.TXT", "b"}}), 0, ""},
        {"an entry whose file cannot be created", ForeignArchive({{"a.txt", "a"}, {"blocked.txt", "b"}}), 1,
         "WARNING   Cannot create file out\\blocked.txt\n"},
        {"a file that is no archive", "just text", 1, "WARNING   x.big isn't a BIG file\n"},
        {"a damaged archive", "BIG4" + bigfixture::LE32(0) + bigfixture::BE32(1) + bigfixture::BE32(20), 1,
         "WARNING   Damaged BIG file x.big: the file count 1 does not fit the file\n"
         "WARNING   x.big isn't a BIG file\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(WriteFileBytes(dir / "x.big", row.bytes));
        Expect({"-depackbig", "x.big", "out"}, row.exitCode, row.body);
    }
    EXPECT_EQ(ReadFileBytes(dir / "out/a.txt"), "a");

    // A game folder whose second archive cannot be read: the first is extracted.
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "game"), platform::IoStatus::Ok);
    ASSERT_TRUE(WriteFileBytes(dir / "game/fifa.fat", gamefolder::FatBytes({"zdata_00.big", "zdata_01.big"}, {})));
    ASSERT_TRUE(WriteFileBytes(dir / "game/zdata_00.big", bigfixture::Archive({{"data/one.txt", "one"}})));
    ASSERT_TRUE(WriteFileBytes(dir / "game/zdata_01.big", "BIGF" + bigfixture::LE32(0) + bigfixture::BE32(9)));
    Expect({"-depackfs", "game", "fs"}, 1,
           "NOTE   fs doesn't exist and will be created\n"
           "NOTE   Mounting FS: Opening game\\zdata_00.big\n"
           "NOTE   Mounting FS: Opening game\\zdata_01.big\n"
           "WARNING   Damaged BIG file game\\zdata_01.big: the header is cut short\n"
           "NOTE   Decompiling FS: extracting game\\zdata_00.big\n");
    EXPECT_EQ(bigfixture::Listing(dir / "fs"), std::vector<std::string>{"data!one.txt"});
}

// "-a ... -c" compresses a file that only begins with the RefPack
// signature; a file that is a whole RefPack stream is stored as it is.
TEST_F(OtherTools, AddCompressedTakesOnlyWholeStreamsAsCompressed) {
    const std::string text(600, 't');
    std::string packed(RefPackBound(text.size()), '\0');
    packed.resize(RefPackEncode(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                reinterpret_cast<uint8_t*>(packed.data())));
    struct Row {
        const char* what;
        std::string file;
        bool storedAsGiven;
    } rows[] = {
        {"plain text", "plain text, plain text, plain text", false},
        {"only the signature", std::string("\x10\xFB", 2) + "not a stream at all, not at all", false},
        {"a stream that declares more than it holds", packed.substr(0, packed.size() - 3), false},
        {"a whole stream", packed, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(WriteFileBytes(dir / "x.big", ForeignArchive({{"a.txt", "a"}})));
        ASSERT_TRUE(WriteFileBytes(dir / "f.bin", row.file));
        Expect({"-a", "x.big", "f.bin", "-c"}, 0,
               opened +
                   "NOTE   Prepairing files: Compressing f.bin\n"
                   "NOTE   BIGs work: Unpacking x.big into ~~tmp\\0\n"
                   "NOTE   BIGs work: Adding to unpacked x.big: file copied f.bin~ to ~~tmp\\0\\f.bin\n"
                   "NOTE   BIGs work: Making x.big from ~~tmp\\0\\*.*\n"
                   "NOTE   removing temp files: f.bin~\n");
        const std::vector<Stored> after = Entries("x.big");
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[1].name, "f.bin");
        if (row.storedAsGiven) {
            EXPECT_EQ(after[1].data, row.file);
        } else {
            // A whole stream that decodes to the file.
            const std::vector<uint8_t> bytes(after[1].data.begin(), after[1].data.end());
            const RefPackDecoded plain = RefPackDecode(bytes.data(), bytes.size());
            EXPECT_TRUE(plain.Complete());
            EXPECT_EQ(std::string(plain.bytes.begin(), plain.bytes.end()), row.file);
        }
        EXPECT_EQ(ReadFileBytes(dir / "f.bin"), row.file);
    }
}

// An archive whose data passes 2 GiB (a sparse file: only its pieces take
// room): listed, depacked, replaced in place and rebuilt.
TEST_F(OtherTools, ArchivesPastTwoGiB) {
    const uint32_t far = 0x90000000u;  // 2.25 GiB
    const std::vector<Entry> near = {{"Near.txt", "near"}, {"far.bin", std::string(10, 'f')}, {"empty", ""}};
    std::string bytes = ForeignArchive(near);
    // far.bin's data moved to 2.25 GiB, the empty entry at the new end.
    const size_t dirFar = 16 + 9 + 8;  // directory record of entry 1
    bytes.replace(dirFar, 4, bigfixture::BE32(far));
    bytes.replace(dirFar + 8 + 8, 4, bigfixture::BE32(far + 10));
    bytes.replace(4, 4, bigfixture::LE32(far + 10));
    bytes.resize(bytes.size() - 10);
    ASSERT_TRUE(bigfixture::WriteSparse(dir / "x.big", {{0, bytes}, {far, std::string(10, 'f')}}, int64_t{far} + 10));

    Expect({"-l", "x.big"}, 0, "Near.txt\nfar.bin\nempty\n");
    Expect({"-depackbig", "x.big", "out"}, 0, "NOTE   out doesn't exist and will be created\n");
    EXPECT_EQ(ReadFileBytes(dir / "out/far.bin"), std::string(10, 'f'));
    EXPECT_EQ(ReadFileBytes(dir / "out/Near.txt"), "near");

    // In place: only those ten bytes change.
    ASSERT_TRUE(WriteFileBytes(dir / "far.bin", "0123456789"));
    Expect({"-r", "x.big", "far.bin"}, 0,
           opened + "NOTE   BIGs work: In-BIG Replacing of far.bin into x.big from far.bin\n");
    {
        platform::File f = platform::File::Open(dir / "x.big", platform::File::Mode::Read);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_EQ(f.Length(), int64_t{far} + 10);
        std::string tail(10, '\0');
        ASSERT_TRUE(f.Seek(far));
        ASSERT_TRUE(f.ReadExact(tail.data(), tail.size()));
        EXPECT_EQ(tail, "0123456789");
    }

    // A rebuild reads the data past 2 GiB and writes the archive anew, small.
    ASSERT_TRUE(WriteFileBytes(dir / "new.txt", "new"));
    Expect({"-a", "x.big", "new.txt"}, 0,
           opened +
               "NOTE   BIGs work: Unpacking x.big into ~~tmp\\0\n"
               "NOTE   BIGs work: Adding to unpacked x.big: file copied new.txt to ~~tmp\\0\\new.txt\n"
               "NOTE   BIGs work: Making x.big from ~~tmp\\0\\*.*\n");
    std::string magic;
    EXPECT_EQ(Entries("x.big", &magic), (std::vector<Stored>{{"Near.txt", "near"},
                                                             {"far.bin", "0123456789"},
                                                             {"empty", ""},
                                                             {"new.txt", "new"}}));
    EXPECT_EQ(magic, "BIG4");
    EXPECT_LT(ReadFileBytes(dir / "x.big").size(), 2000u);
}

// A rebuild that would pass 4 GiB is refused before anything is written.
TEST_F(OtherTools, RebuildPastFourGiBIsRefused) {
    const uint32_t size = 0xC0000000u;  // 3 GiB of stored data, sparse
    const std::string name = "huge.bin";
    const uint32_t header = 16 + 9 + static_cast<uint32_t>(name.size());
    const std::string head = "BIG4" + bigfixture::LE32(256 + size) + bigfixture::BE32(1) + bigfixture::BE32(header) +
                             bigfixture::BE32(256) + bigfixture::BE32(size) + name + '\0';
    ASSERT_TRUE(bigfixture::WriteSparse(dir / "x.big", {{0, head}}, int64_t{256} + size));
    ASSERT_TRUE(bigfixture::WriteSparse(dir / "add.bin", {{0, "add"}}, int64_t{0x50000000}));
    ASSERT_TRUE(WriteFileBytes(dir / "karvex.log", ""));
    const auto before = bigfixture::Listing(dir.path());
    Expect({"-a", "x.big", "add.bin"}, 1,
           opened +
               "NOTE   BIGs work: Unpacking x.big into ~~tmp\\0\n"
               "NOTE   BIGs work: Adding to unpacked x.big: file copied add.bin to ~~tmp\\0\\add.bin\n"
               "NOTE   BIGs work: Making x.big from ~~tmp\\0\\*.*\n"
               "WARNING   Cannot rebuild x.big: the archive would be larger than 4 GiB; the archive is left as it "
               "was\n"
               "FATAL   Nothing was changed: 1 task(s) could not be done (see the WARNINGs above); every archive, "
               "fifa.fat and .bh file is as it was before this run\n");
    EXPECT_EQ(bigfixture::Listing(dir.path()), before);
    platform::File f = platform::File::Open(dir / "x.big", platform::File::Mode::Read);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.Length(), int64_t{256} + size);
    std::string start(head.size(), '\0');
    ASSERT_TRUE(f.ReadExact(start.data(), start.size()));
    EXPECT_EQ(start, head);
}

// A real archive of another tool: 127 entries, 17 names stored twice and a
// pair that differs only in letter case. Every entry is extracted, and an
// entry stored with capitals is replaced in place by its lowercased name.
TEST_F(OtherTools, RealArchiveWithRepeatedNamesAndCapitals) {
    SKIP_WITHOUT_SHARED_DATA();
    const std::string viv = testsupport::SharedData("real/AndyGura__nfs-resources-converter/samples/CARDATA.VIV");
    ASSERT_TRUE(platform::FileExists(viv)) << "shared data missing: " << viv;
    ASSERT_EQ(platform::CopyFileReplace(viv, dir / "x.big"), platform::IoStatus::Ok);
    platform::ClearReadOnly(dir / "x.big");
    const std::vector<Stored> entries = Entries("x.big");
    ASSERT_EQ(entries.size(), 127u);

    const auto run = RunKarvex({"-depackbig", "x.big", "out"}, dir.path(), prefix.Env());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Count(run.console, "WARNING   x.big holds \""), 18);
    EXPECT_NE(run.console.find("WARNING   x.big holds \"trafcfg.dat\" and \"TRAFCFG.DAT\", which share one file name "
                               "on disk: the second is extracted as \"TRAFCFG~2.DAT\"\n"),
              std::string::npos);
    ASSERT_EQ(bigfixture::Listing(dir / "out").size(), 127u);
    // Every entry's bytes are in a file of its own.
    std::vector<std::string> files, stored;
    for (const std::string& name : bigfixture::Listing(dir / "out"))
        files.push_back(ReadFileBytes(dir / ("out/" + name)));
    for (const Stored& e : entries) stored.push_back(e.data);
    std::sort(files.begin(), files.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_TRUE(files == stored);

    // "pchev.DAT" by its lowercased name, in place.
    const auto at =
        std::find_if(entries.begin(), entries.end(), [](const Stored& e) { return e.name == "pchev.DAT"; });
    ASSERT_NE(at, entries.end());
    std::string fresh = at->data;
    std::reverse(fresh.begin(), fresh.end());
    ASSERT_TRUE(WriteFileBytes(dir / "pchev.dat", fresh));
    Expect({"-r", "x.big", "pchev.dat"}, 0,
           opened + "NOTE   BIGs work: In-BIG Replacing of pchev.DAT into x.big from pchev.dat\n");
    std::vector<Stored> expected = entries;
    expected[static_cast<size_t>(at - entries.begin())].data = fresh;
    EXPECT_TRUE(Entries("x.big") == expected);
}

// Names holding bytes a Windows file name cannot hold (control bytes,
// < > " | ? *) are extracted with "_" in their place, on every disk: no entry
// is left behind for its name. "-createbig" of that folder gives them back
// under the file names, lowercased.
TEST_F(OtherTools, DepackWritesWhatWindowsRefusesAsUnderscores) {
    const std::vector<Entry> entries = {{"Art\\Logo?.TGA", "logo"}, {"a<b>.txt", "angle"}, {"Pipe|Star*.txt", "pipe"},
                                        {"say\"hi\".txt", "quote"}, {"tab\tname", "tab"},  {"A_B_.TXT", "clash"}};
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", ForeignArchive(entries)));
    Expect({"-depackbig", "x.big", "out"}, 0,
           "NOTE   out doesn't exist and will be created\n"
           "WARNING   x.big holds \"a<b>.txt\" and \"A_B_.TXT\", which share one file name on disk: the second is "
           "extracted as \"A_B_~2.TXT\"\n");
    const std::vector<std::pair<std::string, std::string>> files = {
        {"A_B_~2.TXT", "clash"}, {"Art!Logo_.TGA", "logo"}, {"Pipe_Star_.txt", "pipe"},
        {"a_b_.txt", "angle"},   {"say_hi_.txt", "quote"},  {"tab_name", "tab"}};
    std::vector<std::string> names;
    for (const auto& [name, data] : files) {
        names.push_back(name);
        EXPECT_EQ(ReadFileBytes(dir / ("out/" + name)), data) << name;
    }
    std::vector<std::string> listing = bigfixture::Listing(dir / "out");
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(listing, names);

    ASSERT_EQ(RunKarvex({"-createbig", "again.big", "out"}, dir.path(), prefix.Env()).exitCode, 0);
    std::vector<Stored> back = Entries("again.big");
    std::sort(back.begin(), back.end(), [](const Stored& a, const Stored& b) { return a.name < b.name; });
    EXPECT_EQ(back, (std::vector<Stored>{{"a_b_.txt", "angle"},
                                         {"a_b_~2.txt", "clash"},
                                         {"art/logo_.tga", "logo"},
                                         {"pipe_star_.txt", "pipe"},
                                         {"say_hi_.txt", "quote"},
                                         {"tab_name", "tab"}}));
}

// "-e" with a mask exports every entry it matches to a file of its own:
// names that differ only in letter case as depacking writes them, with the
// same WARNING; a name stored twice is one file.
TEST_F(OtherTools, MaskExportsEntriesThatShareAFileName) {
    const std::vector<Entry> entries = {{"Mixed.txt", "1"}, {"mixed.txt", "2"}, {"Sub\\Deep.TXT", "3"},
                                        {"dup.txt", "4"},   {"dup.txt", "5"},   {"other.dat", "6"}};
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", ForeignArchive(entries)));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "out"), platform::IoStatus::Ok);
    const auto run = RunKarvex({"-e", "x.big", "*.txt", "out\\any"}, dir.path(), prefix.Env());
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_NE(run.console.find("WARNING   Loading tasks: x.big holds \"Mixed.txt\" and \"mixed.txt\", which share one "
                               "file name on disk: the second is extracted as \"mixed~2.txt\"\n"),
              std::string::npos)
        << run.console;
    EXPECT_EQ(Count(run.console, "WARNING   "), 1) << run.console;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Mixed.txt", "1"}, {"Sub!Deep.TXT", "3"}, {"dup.txt", "4"}, {"mixed~2.txt", "2"}};
    std::vector<std::string> names;
    for (const auto& [name, data] : files) {
        names.push_back(name);
        EXPECT_EQ(ReadFileBytes(dir / ("out/" + name)), data) << name;
    }
    std::vector<std::string> listing = bigfixture::Listing(dir / "out");
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(listing, names);
}
