// The engine's task planning and file preparation: which archive's list a
// task lands in and with what, what is refused and how; the "~" copies,
// FSH hashes and compression of the prepared files; in place or rebuild.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BigFixtures.h"
#include "FshFixtures.h"
#include "GameFolder.h"
#include "TestSupport.h"
#include "compress/fifaComprFile.h"
#include "engine/Karvexclass.h"
#include "fsh/fifaSHPIclass.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"

using bigfixture::Archive;
using gamefolder::Entry;
using gamefolder::FatBytes;
using gamefolder::NewNames;
using gamefolder::Task;
using testsupport::LogCapture;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// "<list>:<action>:<name>:<file>" for every planned task, game lists as
// "fs<N>", mounted ones as "big<N>".
std::vector<std::string> Plan(const TKVX& engine) {
    // Each planned task becomes one string. The action is written as its integer, so the expected
    // plans read 0 for replace, 1 for add, 3 for export and 4 for delete.
    std::vector<std::string> out;
    auto add = [&](const std::string& list, const TTaskArray& tasks) {
        for (const TTask& t : tasks)
            out.push_back(list + ":" + std::to_string(static_cast<int>(t.action)) + ":" + t.name + ":" + t.file);
    };
    // Game lists come first, by archive number, then the mounted archives' lists. Within one list
    // the planned order is kept.
    for (size_t k = 0; k < engine.fsTasks.size(); ++k) add("fs" + std::to_string(k), engine.fsTasks[k]);
    for (size_t k = 0; k < engine.bigTasks.size(); ++k) add("big" + std::to_string(k), engine.bigTasks[k]);
    return out;
}

// A game folder for planning:
//   zdata_00.big  data/a.fsh, data/b.txt
//   zdata_01.big  data/c.fsh, data/d.txt (d.txt holds no data)
//   zdata_02.big  listed in the index (data/lost.txt) but missing
//   zdata_03.big  not a BIG archive (data/bad.txt in the index)
//   zdata_05.big  499 files, the archive of the index's last entry
// and a stand-alone archive big01 with "Caps/Kit.FSH" and "data/b.txt".
class Planning : public testing::Test {
protected:
    void SetUp() override {
        game = dir / "game";
        ASSERT_EQ(platform::CreateDirectoryLevel(game), platform::IoStatus::Ok);
        // The index is built up entry by entry alongside the archives, so the two agree except
        // where a case wants them not to.
        std::vector<Entry> index;
        // Each file's index entry takes its position in the archive as its file index, its data
        // length as its size, and k as its archive number.
        auto put = [&](int k, const std::vector<bigfixture::Entry>& files) {
            for (size_t i = 0; i < files.size(); ++i)
                index.push_back({files[i].name, static_cast<uint32_t>(i), static_cast<uint32_t>(files[i].data.size()),
                                 static_cast<uint8_t>(k)});
            // Archive 2 gets index entries but no file, which makes it the missing archive.
            if (k != 2) {
                ASSERT_TRUE(WriteFileBytes(game + "/" + FatBigName(k), Archive(files)));
            }
        };
        put(0, {{"data/a.fsh", "AAAA"}, {"data/b.txt", "BBBBBB"}});
        put(1, {{"data/c.fsh", "CC"}, {"data/d.txt", "", true}});
        put(2, {{"data/lost.txt", "L"}});
        // data/bad.txt is listed in archive 3 as file 0 of size 1. zdata_03.big holds plain text,
        // so that archive cannot be read as a BIG archive.
        index.push_back({"data/bad.txt", 0, 1, 3});
        ASSERT_TRUE(WriteFileBytes(game + "/zdata_03.big", "not an archive"));
        std::vector<bigfixture::Entry> many;
        // 499 one-byte files leave room for two automatically placed adds. After that the fill
        // passes 500 and the target moves on to archive 6.
        for (int i = 0; i < 499; ++i) many.push_back({"f/" + std::to_string(i), "x"});
        put(5, many);
        ASSERT_TRUE(WriteFileBytes(game + "/fifa.fat", FatBytes(NewNames(), index)));
        // The stand-alone archive holds a mixed-case name for the case tests and a copy of
        // data/b.txt, a name the game's archive 0 also has.
        ASSERT_TRUE(WriteFileBytes(dir / "big01.big", Archive({{"Caps/Kit.FSH", "K"}, {"data/b.txt", "b"}})));
        ASSERT_TRUE(WriteFileBytes(dir / "src.txt", "123456"));
    }

    // Mounts the folder and the archives, quietly.
    static std::unique_ptr<TKVX> Quietly(const std::string& where, const TBigMountArray& mounts = {}) {
        // The capture is open only while the engine is built and mounted. Messages from the setup
        // therefore never reach the log a test captures afterwards.
        LogCapture quiet;
        auto engine = std::make_unique<TKVX>(where);
        engine->MountBigs(mounts);
        return engine;
    }
    // big01 is mounted under the name "big01". Tasks name it that way to target it instead of the
    // game, and it becomes mounted list big0.
    std::unique_ptr<TKVX> Mount() { return Quietly(game, {{dir / "big01.big", "big01", false}}); }

    TempDir dir;
    std::string game;
};

}  // namespace

TEST_F(Planning, Cases) {
    const std::string src = dir / "src.txt";
    const std::string out = dir / "out";
    const std::string big = dir / "big01.big";
    using enum TTaskAction;
    struct Case {
        const char* what;
        TTaskArray tasks;
        std::string log;
        std::vector<std::string> plan;
    };
    // With a mask, only the folder of the destination is kept ("\\x" is dropped). Each matching
    // entry is exported under its own name, with "/" written as "!". The plan lists the
    // single-name export to z before the mask's entry, although the tasks were given the other way
    // round.
    const std::vector<Case> cases = {
        {"wildcard export from the game: every existing archive in order, one file per entry in the folder",
         {Task(Export, "*.FSH", out + "\\x")},
         "",
         {"fs0:3:data/a.fsh:" + out + "\\data!a.fsh", "fs1:3:data/c.fsh:" + out + "\\data!c.fsh"}},
        {"a mounted archive's entry is found whatever its letter case, and kept in its own spelling",
         {Task(Export, "caps/*", out + "\\y", -1, "big01"), Task(Export, "caps/kit.fsh", out + "\\z", -1, "big01")},
         "",
         {"big0:3:Caps/Kit.FSH:" + out + "\\z", "big0:3:Caps/Kit.FSH:" + out + "\\Caps!Kit.FSH"}},
        {"delete * on a mounted archive touches only that archive",
         {Task(Delete, "*", "", -1, "big01")},
         "",
         {"big0:4:Caps/Kit.FSH:Caps/Kit.FSH", "big0:4:data/b.txt:data/b.txt"}},
        {"a mask that matches nothing plans nothing",
         {Task(Export, "*.zzz", out + "\\x"), Task(Delete, "?", "")},
         "",
         {}},
        {"automatic placement fills archive 5 to 501 files, then moves on",
         {Task(Add, "n1", src), Task(Add, "n2", src), Task(Add, "n3", src), Task(Add, "n4", src, 4)},
         "",
         {"fs4:1:n4:" + src, "fs5:1:n1:" + src, "fs5:1:n2:" + src, "fs6:1:n3:" + src}},
        {"add-or-replace: replaced where the index has it, else added to the target without moving it",
         {Task(AddOrReplace, "data/b.txt", src), Task(AddOrReplace, "new", src, 7)},
         "NOTE   Loading tasks: File 'data/b.txt' found in zdata_00.big and will be replaced\n"
         "NOTE   Loading tasks: File 'new' will be added in zdata_07.big\n",
         {"fs0:0:data/b.txt:" + src, "fs7:1:new:" + src}},
        {"add of a file that exists, replace, export and delete of one that does not",
         {Task(Add, "data/c.fsh", src), Task(Replace, "nope", src), Task(Export, "nope", out), Task(Delete, "nope")},
         "WARNING   Loading tasks: Can't add 'data/c.fsh' - that file exists in zdata_01.big\n"
         "WARNING   Loading tasks: Can't replace 'nope' - no such file found in bigs\n"
         "WARNING   Loading tasks: Can't extract 'nope' - no such file found in bigs\n"
         "WARNING   Loading tasks: Can't delete 'nope' - no such file found in bigs\n",
         {}},
        {"a file whose archive is missing or unreadable is not replaced, extracted or deleted",
         {Task(Replace, "data/lost.txt", src), Task(Export, "data/bad.txt", out), Task(Delete, "data/lost.txt"),
          Task(AddOrReplace, "data/bad.txt", src)},
         "WARNING   Loading tasks: Can't replace 'data/lost.txt' - its archive zdata_02.big is missing\n"
         "WARNING   Loading tasks: Can't extract 'data/bad.txt' - its archive zdata_03.big could not be read\n"
         "WARNING   Loading tasks: Can't delete 'data/lost.txt' - its archive zdata_02.big is missing\n"
         "WARNING   Loading tasks: Can't replace 'data/bad.txt' - its archive zdata_03.big could not be read\n",
         {}},
        {"archive numbers the index cannot hold are refused",
         {Task(Add, "m1", src, -2), Task(Add, "m2", src, 99), Task(AddOrReplace, "m3", src, 1000)},
         "WARNING   Loading tasks: Can't add 'm1' - fifa.fat has no archive number -2\n"
         "WARNING   Loading tasks: Can't add 'm2' - fifa.fat has no archive number 99\n"
         "WARNING   Loading tasks: Can't add 'm3' - fifa.fat has no archive number 1000\n",
         {}},
        {"stand-alone archives: add of an existing name, add-or-replace both ways",
         {Task(Add, "data/b.txt", src, -1, "big01"), Task(AddOrReplace, "data/b.txt", src, -1, "big01"),
          Task(AddOrReplace, "data/n.txt", src, -1, "big01")},
         "WARNING   Loading tasks: Can't add 'data/b.txt' - that file exists in " + big + "\n"
         "NOTE   Loading tasks: File 'data/b.txt' found in " + big + " and will be replaced\n"
         "NOTE   Loading tasks: File 'data/n.txt' will be added in " + big + "\n",
         {"big0:0:data/b.txt:" + src, "big0:1:data/n.txt:" + src}},
    };
    // Each case gets a fresh engine, so no plan carries over. The log is captured only around
    // LoadTasks, and out is removed because an expanded export creates that folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto engine = Mount();
        LogCapture log;
        engine->LoadTasks(c.tasks);
        EXPECT_EQ(log.Text(), c.log);
        EXPECT_EQ(Plan(*engine), c.plan);
        platform::DeleteTree(out);
    }
}

// The mask matches both entries. "../up.txt" is refused with a warning, "ok.txt" is planned inside
// the destination folder, and the folder exists as soon as the tasks are loaded.
TEST_F(Planning, ExpandedExportCreatesItsFolderAndKeepsNamesInside) {
    // An entry whose name would lead out of the destination folder is not exported.
    ASSERT_TRUE(WriteFileBytes(dir / "big02.big", Archive({{"../up.txt", "U"}, {"ok.txt", "O"}})));
    auto owned = Quietly(game, {{dir / "big02.big", "big02", false}});
    TKVX& engine = *owned;
    const std::string out = dir / "made";
    LogCapture log;
    engine.LoadTasks({Task(TTaskAction::Export, "*", out + "\\any", -1, "big02")});
    EXPECT_EQ(log.Text(), "WARNING   Loading tasks: Can't extract '../up.txt' - its name is not safe as a file name\n");
    EXPECT_EQ(Plan(engine), std::vector<std::string>{"big0:3:ok.txt:" + out + "\\ok.txt"});
    EXPECT_TRUE(platform::DirectoryExists(out));
}

// The folder does not exist, so game tasks are dropped without a warning. Only the task naming
// big01 is planned.
TEST_F(Planning, GameTasksWithoutAFileSystemArePlannedNowhere) {
    auto owned = Quietly(dir / "nowhere", {{dir / "big01.big", "big01", false}});
    TKVX& engine = *owned;
    LogCapture log;
    engine.LoadTasks({Task(TTaskAction::Add, "x", dir / "src.txt"), Task(TTaskAction::Export, "*", dir / "o"),
                      Task(TTaskAction::Export, "data/b.txt", dir / "o.txt", -1, "big01")});
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(Plan(engine), std::vector<std::string>{"big0:3:data/b.txt:" + dir / "o.txt"});
}

// An unbalanced bracket in a mask makes LoadTasks throw instead of planning the other tasks.
TEST_F(Planning, AMalformedMaskEndsTheRunBeforeAnythingIsDone) {
    auto engine = Mount();
    EXPECT_THROW(engine->LoadTasks({Task(TTaskAction::Delete, "[a-*")}), std::runtime_error);
}

TEST_F(Planning, ArchiveNumbersPast255AreRefusedEvenWhenTheIndexListsThem) {
    std::vector<std::string> names;
    for (int k = 0; k < 300; ++k) names.push_back(FatBigName(k));
    // 300 archive names are listed, but the only entry lies in archive 255. That makes 255 the
    // automatic target for "a", while an explicit 256 is refused because the index records archive
    // numbers only up to 255.
    ASSERT_TRUE(WriteFileBytes(game + "/fifa.fat", FatBytes(names, {{"last", 0, 1, 255}})));
    auto owned = Quietly(game);
    TKVX& engine = *owned;
    LogCapture log;
    // The last entry lies in archive 255, whose file is missing: it counts as holding no files.
    engine.LoadTasks({Task(TTaskAction::Add, "a", dir / "src.txt"), Task(TTaskAction::Add, "b", dir / "src.txt", 256)});
    EXPECT_EQ(log.Text(),
              "WARNING   Loading tasks: Can't add 'b' - archive number 256 is past 255, the last one fifa.fat can record\n");
    EXPECT_EQ(Plan(engine), std::vector<std::string>{"fs255:1:a:" + dir / "src.txt"});
}

// ---- File preparation

namespace {

// The hash that both stored images in archive 0 carry, and that the retrieving modes must copy
// over.
const std::string kStoredHash = "0x0badf00d";

// An FSH image with one record whose last item is the hash.
std::string Image(const std::string& hash) {
    // The hash is the last item of the record's name, and HashOf reads it back from there.
    return fshfixture::Fsh({fshfixture::ChainedImage(fshfixture::Record("img," + hash, 40))});
}

std::string HashOf(const std::string& path) {
    TfifaSHPI image;
    LogCapture quiet;
    image.LoadFromFile(path);
    return image.hashes.empty() ? std::string("<none>") : image.hashes.front();
}

}  // namespace

TEST_F(Planning, FshHashingModesGiveTheCopyItsHash) {
    // zdata_00.big holds data/k.fsh (stored plain) and data/z.fsh (stored compressed), both with kStoredHash.
    const std::string stored = Image(kStoredHash);
    // The image is compressed on disk so the game can hold one plain and one compressed copy of
    // the same image. The assertion makes sure compression really took place.
    ASSERT_TRUE(WriteFileBytes(dir / "packed", stored));
    CompressFile(dir / "packed");
    ASSERT_TRUE(IsCompressedFile(dir / "packed"));
    const std::vector<bigfixture::Entry> files = {{"data/k.fsh", stored}, {"data/z.fsh", ReadFileBytes(dir / "packed")}};
    ASSERT_TRUE(WriteFileBytes(game + "/zdata_00.big", Archive(files)));
    // Both index entries give the plain image's size. data/z.fsh's entry carries a further 1,
    // matching the compressed copy stored for it.
    ASSERT_TRUE(WriteFileBytes(game + "/fifa.fat",
                               FatBytes(NewNames(), {{"data/k.fsh", 0, static_cast<uint32_t>(stored.size()), 0},
                                                     {"data/z.fsh", 1, static_cast<uint32_t>(stored.size()), 0, 1}})));
    const std::string user = Image("0x77777777");
    const std::string mine = dir / "Mine.FSH";
    // The copy that preparation writes and hashes; the user's own file is left alone.
    const std::string copy = mine + "~";

    using enum TFshHashing;
    struct Case {
        TFshHashing mode;
        const char* name;  // replaced when it exists in the archive, else added
        std::string hash;  // the copy's hash afterwards; "random" for any new random one
        std::string log;
    };
    const std::string taken = "NOTE   Prepairing files: Hash taken from \"";
    const std::string hashing = "NOTE   Prepairing files: Hashing " + copy + " with ";
    // Replacing under a retrieving mode takes kStoredHash. RetrieveOnly on an add leaves the
    // user's hash and logs nothing. Random modes draw a new hash. Group modes use the task's hash
    // unless a stored one is retrieved.
    const std::vector<Case> cases = {
        {RetrieveOnly, "data/k.fsh", kStoredHash, taken + "data/k.fsh\": " + kStoredHash + "\n" + hashing + kStoredHash + "\n"},
        {RetrieveOnly, "data/new.fsh", "0x77777777", ""},
        {RetrieveAndRandom, "data/z.fsh", kStoredHash, taken + "data/z.fsh\": " + kStoredHash + "\n" + hashing + kStoredHash + "\n"},
        {RetrieveAndRandom, "data/new.fsh", "random", hashing},
        {RandomOnly, "data/k.fsh", "random", hashing},
        {GroupRandomOnly, "data/k.fsh", "0x12121212", hashing + "0x12121212\n"},
        {GroupRetrieveAndRandom, "data/k.fsh", kStoredHash, taken + "data/k.fsh\": " + kStoredHash + "\n" + hashing + kStoredHash + "\n"},
        {GroupRetrieveAndRandom, "data/new.fsh", "0x12121212", hashing + "0x12121212\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(static_cast<int>(c.mode)));
        ASSERT_TRUE(WriteFileBytes(mine, user));
        platform::DeleteFileAt(copy);
        auto owned = Quietly(game);
        TKVX& engine = *owned;
        // Names other than "data/new.fsh" exist in archive 0 and are replaced; the new name is
        // added there.
        const bool exists = std::string(c.name) != "data/new.fsh";
        TTask task = Task(exists ? TTaskAction::Replace : TTaskAction::Add, c.name, mine, 0);
        task.hashMode = c.mode;
        // The group hash, used only by the group modes.
        task.hash = "0x12121212";
        LogCapture log;
        engine.LoadTasks({task});
        const std::string text = log.Text();
        // A random hash cannot be predicted. Only the log up to the hash is compared, and the
        // copy's hash must differ from the user's and be 10 characters long.
        if (c.hash == "random") {
            EXPECT_EQ(text.substr(0, c.log.size()), c.log);
            EXPECT_NE(HashOf(copy), "0x77777777");
            EXPECT_EQ(HashOf(copy).size(), 10u);
        } else {
            EXPECT_EQ(text, c.log);
            EXPECT_EQ(HashOf(copy), c.hash);
        }
        EXPECT_EQ(ReadFileBytes(mine), user);  // the user's file is never changed
        // Even when nothing is logged, the planned task points at the "~" copy, not at the user's
        // file.
        ASSERT_EQ(engine.fsTasks[0].size(), 1u);
        EXPECT_EQ(engine.fsTasks[0][0].file, copy);
    }
}

TEST_F(Planning, CompressionWorksOnACopyAndHashingComesFirst) {
    const std::string mine = dir / "kit.fsh";
    const std::string user = Image("0x77777777") + std::string(2000, 'k');
    ASSERT_TRUE(WriteFileBytes(mine, user));
    ASSERT_TRUE(WriteFileBytes(dir / "plain.txt", std::string(3000, 'p')));
    auto owned = Mount();
    TKVX& engine = *owned;
    // The FSH task is hashed and then compressed. The stand-alone task is compressed only. The
    // third task needs no preparation and keeps the user's path.
    TTask fsh = Task(TTaskAction::Add, "data/kit.fsh", mine);
    fsh.hashMode = TFshHashing::GroupRandomOnly;
    fsh.hash = "0x12121212";
    fsh.compress = true;
    TTask alone = Task(TTaskAction::Add, "p.txt", dir / "plain.txt", -1, "big01");
    alone.compress = true;
    TTask off = Task(TTaskAction::Add, "data/off.fsh", mine);  // hashing off, no compression: nothing to prepare
    LogCapture log;
    engine.LoadTasks({fsh, alone, off});
    // Hashing is logged before compressing for the same copy. The stand-alone task is prepared
    // after the game's.
    EXPECT_EQ(log.Text(), "NOTE   Prepairing files: Hashing " + mine + "~ with 0x12121212\n"
                          "NOTE   Prepairing files: Compressing " + mine + "~\n"
                          "NOTE   Prepairing files: Compressing " + dir / "plain.txt" + "\n");
    EXPECT_EQ(ReadFileBytes(mine), user);
    EXPECT_TRUE(IsCompressedFile(mine + "~"));
    // The hash was written into the plain image before compression, so the copy is decompressed
    // before HashOf reads it.
    DecompressFile(mine + "~");
    EXPECT_EQ(HashOf(mine + "~"), "0x12121212");
    EXPECT_TRUE(IsCompressedFile(dir / "plain.txt~"));
    // Automatic placement puts both game adds in archive 5. The task with nothing to prepare comes
    // second and still names the user's file.
    EXPECT_EQ(engine.fsTasks[5][1].file, mine);
    EXPECT_EQ(engine.bigTasks[0][0].file, dir / "plain.txt~");
}

// Many tasks to prepare: the copies are hashed and compressed on every
// processor, and the log says what it says of tasks prepared one after the
// other, each task's lines together, in the tasks' order.
TEST_F(Planning, ManyCopiesArePreparedTogetherAndLoggedInTaskOrder) {
    auto owned = Mount();
    TKVX& engine = *owned;
    std::vector<TTask> tasks;
    std::string expected;
    const std::string prepairing = "NOTE   Prepairing files: ";
    // Task 7 has no source file. Every third task from 2 goes to big01 and is compressed only. The
    // rest get a group hash, and even ones are also compressed.
    for (int i = 0; i < 18; ++i) {
        const std::string file = dir / ("m" + std::to_string(i) + ".fsh");
        if (i == 7) {  // no file to copy, between the others
            TTask t = Task(TTaskAction::Add, "data/m7.fsh", file);
            t.compress = true;
            tasks.push_back(t);
            // The warning for the missing file stands in its task's place among the game tasks'
            // lines.
            expected += "WARNING   Prepairing files: Can't make a copy of " + file + " for compressing\n";
            continue;
        }
        // Pads the index so every hash has 10 characters: i=3 gives "0x12121203", and i=13 gives
        // "0x12121213".
        const std::string hash = "0x1212" + std::string(i < 10 ? "120" : "12") + std::to_string(i);
        ASSERT_TRUE(WriteFileBytes(file, Image("0x77777777") + std::string(20000 + 3000 * i, char('a' + i))));
        if (i % 3 == 2) {  // into the archive of its own: compressed only
            TTask t = Task(TTaskAction::Add, "m" + std::to_string(i) + ".fsh", file, -1, "big01");
            t.compress = true;
            tasks.push_back(t);
            continue;
        }
        TTask t = Task(TTaskAction::Add, "data/m" + std::to_string(i) + ".fsh", file);
        t.hashMode = TFshHashing::GroupRandomOnly;
        t.hash = hash;
        t.compress = i % 2 == 0;
        tasks.push_back(t);
        expected += prepairing + "Hashing " + file + "~ with " + hash + "\n";
        if (t.compress) expected += prepairing + "Compressing " + file + "~\n";
    }
    // The archive's own tasks are prepared after the game's.
    for (int i = 2; i < 18; i += 3) expected += prepairing + "Compressing " + dir / ("m" + std::to_string(i) + ".fsh") + "\n";
    LogCapture log;
    engine.LoadTasks(tasks);
    EXPECT_EQ(log.Text(), expected);
    for (int i = 0; i < 18; ++i) {
        if (i == 7) continue;
        SCOPED_TRACE(i);
        const std::string copy = dir / ("m" + std::to_string(i) + ".fsh~");
        // A copy is compressed when it belongs to big01 or its index is even. Only compressed
        // copies are decompressed before checking.
        const bool compressed = i % 3 == 2 || i % 2 == 0;
        EXPECT_EQ(IsCompressedFile(copy), compressed);
        if (compressed) DecompressFile(copy);
        if (i % 3 != 2) EXPECT_EQ(HashOf(copy), "0x1212" + std::string(i < 10 ? "120" : "12") + std::to_string(i));
        // After decompression each copy has exactly the length of its source, image plus padding,
        // so nothing was lost.
        EXPECT_EQ(ReadFileBytes(copy).size(), Image("0x77777777").size() + 20000 + 3000 * static_cast<size_t>(i));
    }
}

// The source file does not exist, so no copy can be made for compressing.
TEST_F(Planning, ACopyThatCannotBeMadeLeavesTheUsersFile) {
    auto owned = Quietly(game);
    TKVX& engine = *owned;
    TTask t = Task(TTaskAction::Add, "x.txt", dir / "absent.txt");
    t.compress = true;
    LogCapture log;
    engine.LoadTasks({t});
    EXPECT_EQ(log.Text(), "WARNING   Prepairing files: Can't make a copy of " + dir / "absent.txt" + " for compressing\n");
    // The task is still planned in the automatic archive 5, with the user's path and copyMade
    // false.
    EXPECT_EQ(engine.fsTasks[5][0].file, dir / "absent.txt");
    EXPECT_FALSE(engine.fsTasks[5][0].copyMade);
}

// A task's copy takes the first free name of "<file>~", "<file>~2", ...:
// a file of the user's (an editor's backup), a folder or a link at a name
// is passed over and never opened, replaced or removed. With every name
// taken the task is refused and dropped; the user's files stay as they were.
TEST_F(Planning, ACopyTakesTheFirstFreeNameAndLeavesWhatStandsThereAlone) {
    const std::string outside = dir / "outside.txt";
    ASSERT_TRUE(WriteFileBytes(outside, "not to be written"));
    enum class Stands { File, Folder, Link };
    struct Case {
        const char* what;
        bool standAlone;                                  // a task of the mounted big01, else of the game
        std::vector<std::pair<std::string, Stands>> taken;  // "~", "~2" ... and what stands there
        std::string copy;                                 // the copy's suffix; empty: the task is refused
    };
    std::vector<std::pair<std::string, Stands>> all;
    // "~" through "~100" are all taken by the user's files, leaving no free name.
    for (int n = 1; n <= 100; ++n) all.push_back({n == 1 ? "~" : "~" + std::to_string(n), Stands::File});
    const std::vector<Case> cases = {
        {"nothing there", false, {}, "~"},
        {"an editor's backup", false, {{"~", Stands::File}}, "~2"},
        {"an editor's backup, stand-alone archive", true, {{"~", Stands::File}}, "~2"},
        {"a folder and a file", false, {{"~", Stands::Folder}, {"~2", Stands::File}}, "~3"},
        {"a link", false, {{"~", Stands::Link}}, "~2"},
        {"every name", false, all, ""},
        {"every name, stand-alone archive", true, all, ""},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses its own source name, so names left by earlier cases do not take the
        // copy's place.
        const std::string mine = dir / ("news" + std::to_string(++row) + ".txt");
        const std::string text(3000, 'n');
        ASSERT_TRUE(WriteFileBytes(mine, text));
        bool linked = true;
        for (const auto& [suffix, stands] : c.taken) {
            if (stands == Stands::File) {
                ASSERT_TRUE(WriteFileBytes(mine + suffix, "the user's " + suffix));
            } else if (stands == Stands::Folder) {
                ASSERT_EQ(platform::CreateDirectoryLevel(mine + suffix), platform::IoStatus::Ok);
            } else {
                // A link to outside points at a file that must never be written through it.
                linked = testsupport::MakeSymlink(outside, mine + suffix);
            }
        }
        // Where no link can be made, the link case is skipped.
        if (!linked) continue;  // Windows itself: no links to make

        auto owned = Mount();
        TKVX& engine = *owned;
        TTask task = c.standAlone ? Task(TTaskAction::Add, "news.txt", mine, -1, "big01")
                                  : Task(TTaskAction::Add, "data/news.txt", mine, 0);
        task.compress = true;
        LogCapture log;
        engine.LoadTasks({task});
        const TTaskArray& list = c.standAlone ? engine.bigTasks[0] : engine.fsTasks[0];
        // For a stand-alone task the compressing line names the user's file. For a game task it
        // names the copy.
        const std::string compressing = "NOTE   Prepairing files: Compressing " + (c.standAlone ? mine : mine + c.copy) + "\n";
        if (c.copy.empty()) {
            // With every name taken, the task is refused and dropped. A stand-alone task logs its
            // compressing line before the refusal, and a game task logs only the refusal.
            EXPECT_EQ(log.Text(), (c.standAlone ? compressing : std::string()) + "WARNING   Prepairing files: Can't add '" +
                                      task.name + "' - no free name for a copy of " + mine + " (" + mine + "~ to " +
                                      mine + "~100 all exist)\n");
            EXPECT_TRUE(list.empty());
        } else {
            EXPECT_EQ(log.Text(), compressing);
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].file, mine + c.copy);
            EXPECT_TRUE(list[0].copyMade);
            EXPECT_TRUE(IsCompressedFile(mine + c.copy));
        }
        // The source, every file, folder and link at the taken names, and the link's target all
        // stay as they were.
        EXPECT_EQ(ReadFileBytes(mine), text);
        for (const auto& [suffix, stands] : c.taken) {
            if (stands == Stands::File) {
                EXPECT_EQ(ReadFileBytes(mine + suffix), "the user's " + suffix);
            } else if (stands == Stands::Folder) {
                EXPECT_TRUE(platform::DirectoryExists(mine + suffix));
            } else {
                EXPECT_EQ(ReadFileBytes(mine + suffix), "not to be written");
            }
        }
        EXPECT_EQ(ReadFileBytes(outside), "not to be written");
    }
}

TEST_F(Planning, InPlaceOnlyForExportsAndSameSizeReplaces) {
    ASSERT_TRUE(WriteFileBytes(dir / "six.txt", "666666"));
    ASSERT_TRUE(WriteFileBytes(dir / "seven.txt", "7777777"));
    struct Case {
        const char* what;
        TTaskArray tasks;
        bool unpack0, unpack1;
    };
    using enum TTaskAction;
    const std::vector<Case> cases = {
        {"same-size replace and an export", {Task(Replace, "data/b.txt", dir / "six.txt"), Task(Export, "data/a.fsh", dir / "o")}, false, false},
        {"a replace one byte longer", {Task(Replace, "data/b.txt", dir / "seven.txt")}, true, false},
        {"an entry without data", {Task(Replace, "data/d.txt", dir / "six.txt")}, false, true},
        {"an export and a delete", {Task(Export, "data/a.fsh", dir / "o"), Task(Delete, "data/b.txt")}, true, false},
        {"an add with an explicit number", {Task(Add, "q", dir / "six.txt", 1)}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto engine = Quietly(game);
        LogCapture quiet;
        engine->LoadTasks(c.tasks);
        EXPECT_EQ(engine->fsUnpack[0], c.unpack0);
        EXPECT_EQ(engine->fsUnpack[1], c.unpack1);
        // No task here uses automatic placement, so archive 5 is never marked.
        EXPECT_FALSE(engine->fsUnpack[5]);
    }
}

// Three adds share one source file. Each gets its own copy, "~", "~2" and "~3" in task order, with
// its own random hash drawn into it.
TEST_F(Planning, TasksThatShareASourceFileGetACopyEach) {
    const std::string mine = dir / "kit.fsh";
    ASSERT_TRUE(WriteFileBytes(mine, Image("0x77777777")));
    auto owned = Quietly(game);
    TKVX& engine = *owned;
    TTaskArray tasks;
    for (const char* name : {"data/k1.fsh", "data/k2.fsh", "data/k3.fsh"}) {
        TTask t = Task(TTaskAction::Add, name, mine, 2);
        t.hashMode = TFshHashing::RandomOnly;
        tasks.push_back(t);
    }
    {
        LogCapture quiet;
        engine.LoadTasks(tasks);
    }
    ASSERT_EQ(engine.fsTasks[2].size(), 3u);
    const std::vector<std::string> copies = {mine + "~", mine + "~2", mine + "~3"};
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(engine.fsTasks[2][k].file, copies[k]);
    // Three hashes drawn, each in its own copy.
    EXPECT_NE(HashOf(copies[0]), HashOf(copies[1]));
    EXPECT_NE(HashOf(copies[1]), HashOf(copies[2]));
    EXPECT_EQ(ReadFileBytes(mine), Image("0x77777777"));
}
