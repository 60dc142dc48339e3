// Every writer that replaces an existing file goes through the safe-write
// service: a failure at any create, write, sync or rename of its run leaves
// the old file byte for byte and no other file behind. The fault-injecting
// body of the platform fails each of those calls in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "BigFixtures.h"
#include "TestSupport.h"
#include "big/fifaBIGclass.h"
#include "compress/fifaCompr.h"
#include "compress/fifaComprFile.h"
#include "front/Karvex.h"
#include "fsh/fifaSHPIclass.h"
#include "index/fifaBH.h"
#include "index/fifaFATclass.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/RunLock.h"
#include "platform/SafeWrite.h"
#include "platform/faults/TestFaults.h"

namespace {

using bigfixture::Archive;
using bigfixture::Bytes;
using bigfixture::LE32;
using bigfixture::Listing;
using platform::FaultPoint;
using testsupport::LogCapture;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// An FSH file with one image whose hash record ("a,0x1", room for 11
// characters) follows a walk of five block headers.
std::string SmallFsh() {
    std::string image;
    for (int i = 0; i < 4; ++i) image += LE32(0x10 | (16u << 8)) + std::string(12, 'p');
    image += LE32(0x6F);
    const std::string record = LE32(12) + "a,0x1" + std::string(6, '\0');
    const uint32_t first = 16 + 8;
    return "SHPI" + LE32(first + static_cast<uint32_t>(image.size() + record.size())) + LE32(1) + "G264" + "img0" +
           LE32(first) + image + record;
}

// One writer: what it finds in its folder before it runs, and the run.
struct TWriter {
    const char* name;
    std::function<std::string(const TempDir&)> setUp;  // returns the file the writer replaces
    std::function<void(const TempDir&)> run;
};

std::vector<TWriter> Writers() {
    std::vector<TWriter> writers = {
        {"archive rebuild",
         [](const TempDir& dir) {
             WriteFileBytes(dir / "x.big", Archive({{"old/one.txt", Bytes(5000, 1)}, {"two", "2"}}));
             WriteFileBytes(dir / "a", Bytes(1500000, 2));
             WriteFileBytes(dir / "b", "bb");
             return dir / "x.big";
         },
         [](const TempDir& dir) {
             TfifaBIG big(dir / "x.big");
             if (big.Open() == TBigOpen::Ok)
                 (void)big.BuildFrom({{"a", -1, dir / "a"}, {"old/one.txt", 0, ""}, {"b", -1, dir / "b"}});
         }},
        {"fifa.fat",
         [](const TempDir& dir) {
             EXPECT_EQ(CreateEmptyFat(dir / "fifa.fat"), Outcome::Ok);
             return dir / "fifa.fat";
         },
         [](const TempDir& dir) {
             TfifaFAT fat;
             if (!fat.Read(dir / "fifa.fat").empty()) return;
             fat.AddEntry(1, TFatEntry{1, 2, 3, 4});
             (void)fat.Save();
         }},
        {"empty fifa.fat over an old one",
         [](const TempDir& dir) {
             WriteFileBytes(dir / "fifa.fat", "an old index");
             return dir / "fifa.fat";
         },
         [](const TempDir& dir) { (void)CreateEmptyFat(dir / "fifa.fat"); }},
        {".bh file",
         [](const TempDir& dir) {
             WriteFileBytes(dir / "zdata_00.bh", "an old bh");
             return dir / "zdata_00.bh";
         },
         [](const TempDir& dir) { (void)WriteBhFile({{256, 10}, {512, 20}}, dir / "zdata_00.bh"); }},
        {"compression in place",
         [](const TempDir& dir) {
             WriteFileBytes(dir / "text.txt", std::string(20000, 'k') + Bytes(3000, 3));
             return dir / "text.txt";
         },
         [](const TempDir& dir) { CompressFile(dir / "text.txt"); }},
        {"decompression in place",
         [](const TempDir& dir) {
             WriteFileBytes(dir / "packed.bin", std::string(20000, 'k') + Bytes(3000, 4));
             CompressFile(dir / "packed.bin");
             return dir / "packed.bin";
         },
         [](const TempDir& dir) { DecompressFile(dir / "packed.bin"); }},
        {"FSH hash",
         [](const TempDir& dir) {
             WriteFileBytes(dir / "a.fsh", SmallFsh());
             return dir / "a.fsh";
         },
         [](const TempDir& dir) {
             TfifaSHPI shpi;
             shpi.LoadFromFile(dir / "a.fsh");
             shpi.SetHash("0x2");
         }},
        {"-l output file",
         [](const TempDir& dir) {
             WriteFileBytes(dir / "x.big", Archive({{"listed.txt", "l"}}));
             WriteFileBytes(dir / "names.txt", "an old list");
             return dir / "names.txt";
         },
         [](const TempDir& dir) {
             const TVariableList none;
             try {
                 RunList(TVariableExpander(none, ""), TArgs({"-l", dir / "x.big", dir / "names.txt"}));
             } catch (const std::runtime_error&) {
                 // "Cannot create file": the run would end here
             }
         }},
    };
    if (!platform::HostIsWindows()) {
        // The POSIX registry store: the prefix's user.reg.
        writers.push_back({"registry file",
                           [](const TempDir& dir) {
                               testsupport::FakePrefix prefix(dir);
                               platform::SetEnv("WINEPREFIX", prefix.path());
                               return prefix.path() + "/user.reg";
                           },
                           [](const TempDir&) {
                               (void)platform::RegWriteString(platform::RegRoot::CurrentUser, "Software\\Karvex Test",
                                                              "Value", "written");
                           }});
    }
    return writers;
}

// A writer's folder as it set it up: the file it replaces, its bytes, and
// the names in the folder.
struct TBefore {
    TBefore(const TWriter& writer, const TempDir& dir)
        : target(writer.setUp(dir)), bytes(ReadFileBytes(target)), listing(Listing(dir.path())) {}
    std::string target, bytes;
    std::vector<std::string> listing;
};

const FaultPoint kPoints[] = {FaultPoint::Create, FaultPoint::Write, FaultPoint::Sync, FaultPoint::Rename};

class SafeWrite : public testing::Test {
protected:
    void SetUp() override { prefixBefore_ = platform::GetEnv("WINEPREFIX"); }
    void TearDown() override { platform::SetEnv("WINEPREFIX", prefixBefore_); }

private:
    std::string prefixBefore_;
};

TEST_F(SafeWrite, EveryWriterLeavesTheOldFileWholeWhateverCallFails) {
    platform::faults::Scope faults;
    for (const TWriter& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        // A run without faults changes the file, and counts the calls.
        std::map<FaultPoint, int> calls;
        {
            TempDir dir;
            const TBefore before(writer, dir);
            LogCapture log;
            platform::faults::Reset();
            writer.run(dir);
            for (FaultPoint p : kPoints) calls[p] = platform::faults::Calls(p);
            EXPECT_NE(ReadFileBytes(before.target), before.bytes);
            EXPECT_EQ(Listing(dir.path()), before.listing);
            EXPECT_EQ(log.Warnings(), 0) << log.Text();
            EXPECT_GE(calls[FaultPoint::Rename], 1);
        }
        for (FaultPoint point : kPoints) {
            for (int n = 1; n <= calls[point]; ++n) {
                SCOPED_TRACE(testing::Message() << "call " << n << " of kind " << static_cast<int>(point) << " fails");
                TempDir dir;
                const TBefore before(writer, dir);
                LogCapture log;
                platform::faults::Reset();
                platform::faults::FailNth(point, n);
                writer.run(dir);
                EXPECT_TRUE(platform::faults::Fired());
                EXPECT_TRUE(ReadFileBytes(before.target) == before.bytes);
                EXPECT_EQ(Listing(dir.path()), before.listing);
                EXPECT_FALSE(platform::FileExists(before.target + std::string(platform::kNewFileSuffix)));
                (void)log.Text();
            }
        }
    }
}

TEST_F(SafeWrite, ReplacementFileAbandonedOrFailedLeavesNothing) {
    TempDir dir;
    const std::string target = dir / "t.txt";
    ASSERT_TRUE(WriteFileBytes(target, "old"));
    {
        platform::ReplacementFile out(target);
        ASSERT_TRUE(out.IsOpen());
        EXPECT_TRUE(out.Write("new, but never committed"));
        // Linux keeps the new file unnamed until it is complete; Windows
        // names it at once.
        EXPECT_EQ(platform::FileExists(out.NewPath()), platform::HostIsWindows());
    }
    EXPECT_EQ(ReadFileBytes(target), "old");
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"t.txt"});

    // A read-only target is replaced, and the new version takes its place.
    ASSERT_EQ(platform::SetReadOnly(target), platform::IoStatus::Ok);
    EXPECT_EQ(platform::ReplaceFileContents(target, "new"), platform::IoStatus::Ok);
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"t.txt"});

    // The new file cannot be made: nothing is written.
    {
        platform::faults::Scope faults;
        platform::faults::FailNth(platform::FaultPoint::Create, 1);
        EXPECT_NE(platform::ReplaceFileContents(target, "newer"), platform::IoStatus::Ok);
    }
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"t.txt"});
}

// Files of the user's that carry the names of work files are never opened,
// replaced or removed; the new version goes under a name that is free.
TEST_F(SafeWrite, WorkFileNamesThatExistAreLeftAlone) {
    TempDir dir;
    const std::string target = dir / "fifa.fat";
    const std::string suffix(platform::kNewFileSuffix);
    ASSERT_TRUE(WriteFileBytes(target, "old"));
    ASSERT_TRUE(WriteFileBytes(target + suffix, "the user's notes"));
    ASSERT_EQ(platform::CreateDirectoryLevel(target + suffix + "2"), platform::IoStatus::Ok);
    EXPECT_EQ(platform::ReplaceFileContents(target, "new"), platform::IoStatus::Ok);
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_EQ(ReadFileBytes(target + suffix), "the user's notes");
    EXPECT_TRUE(platform::DirectoryExists(target + suffix + "2"));
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"fifa.fat", "fifa.fat~new", "fifa.fat~new2"}));
}

// A run killed between naming its finished new file and renaming it into
// place leaves "<name>~new" behind. That file carries the mark of its run,
// and once the run has ended the next writer beside it, or the next run that
// takes the folder, removes it. Files without the mark, and files of a run
// that is still going, stay.
TEST_F(SafeWrite, WorkFilesOfEndedRunsAreRemovedAndNothingElse) {
    // Windows marks are names beside the files: LeftoversOfEndedRunsGo... below covers both hosts.
    if (platform::HostIsWindows()) GTEST_SKIP() << "the listings here hold no Windows marks";
    TempDir dir;
    const std::string suffix(platform::kNewFileSuffix);
    // The id of a process that has ended.
    const auto shell = platform::RunProcess("/bin/sh", {"-c", "echo $$"}, dir.path());
    ASSERT_TRUE(shell.started);
    const uint32_t ended = static_cast<uint32_t>(std::stoul(shell.output));
    const auto leave = [&](const std::string& path, uint32_t owner) {
        platform::File f = platform::File::Open(path, platform::File::Mode::CreateNew);
        ASSERT_TRUE(f.IsOpen()) << path;
        ASSERT_TRUE(f.Write("work of a killed run"));
        const platform::IoStatus marked = f.MarkAsWorkFile(owner);
        if (marked != platform::IoStatus::Ok)
            GTEST_SKIP() << "the file system of " << dir.path() << " holds no extended attributes";
    };

    const std::string target = dir / "fifa.fat";
    ASSERT_TRUE(WriteFileBytes(target, "old"));
    leave(target + suffix, ended);
    if (IsSkipped()) return;
    leave(target + suffix + "2", ended);
    leave(target + suffix + "4", ended);  // after a gap: for the sweep of the folder
    leave(dir / "zdata_00.bh" + suffix, 1);  // a run that still goes (or cannot be asked)
    leave(dir / "zdata_01.bh" + suffix, ended);
    leave(dir / "zdata_02.bh" + suffix + "0", ended);  // not a name a run gives
    leave(dir / "zdata_03.bh.txt", ended);
    ASSERT_TRUE(WriteFileBytes(dir / "notes" + suffix, "the user's"));
    ASSERT_EQ(platform::CreateDirectoryLevel(dir / "zdata_04.bh" + suffix), platform::IoStatus::Ok);
    // A second name for a marked file: it is not the run's alone.
    leave(dir / "zdata_05.bh" + suffix, ended);
    std::filesystem::create_hard_link(dir / "zdata_05.bh" + suffix, dir / "kept.bin");

    // A writer clears the leftovers beside its own target only.
    EXPECT_EQ(platform::ReplaceFileContents(target, "new"), platform::IoStatus::Ok);
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_FALSE(platform::IsLeftoverWorkFile(target));
    EXPECT_EQ(Listing(dir.path()),
              (std::vector<std::string>{"fifa.fat", "fifa.fat~new4", "kept.bin", "notes~new", "zdata_00.bh~new",
                                        "zdata_01.bh~new", "zdata_02.bh~new0", "zdata_03.bh.txt",
                                        "zdata_04.bh~new", "zdata_05.bh~new"}));

    // The sweep of a whole folder.
    platform::RemoveLeftoverWorkFiles(dir.path());
    EXPECT_EQ(Listing(dir.path()),
              (std::vector<std::string>{"fifa.fat", "kept.bin", "notes~new", "zdata_00.bh~new", "zdata_02.bh~new0",
                                        "zdata_03.bh.txt", "zdata_04.bh~new", "zdata_05.bh~new"}));
    EXPECT_EQ(ReadFileBytes(dir / "notes" + suffix), "the user's");
}

// Runs the writer of tests/tools/workchild.cpp on target: it writes bytes as
// the new version and ends at step, as a run killed at that moment would.
void EndedWriter(const std::string& target, const std::string& step, const std::string& bytes,
                 const std::string& cwd) {
    const platform::ProcessResult run = platform::RunProcess(KARVEX_WORKCHILD, {target, step, bytes}, cwd);
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exitCode, 3) << "the writer did not get to " << step;
}

// Whether the file system of dir holds the marks of work files.
bool MarksHold(const TempDir& dir) {
    const std::string probe = dir / "probe~new";
    bool held = false;
    {
        platform::File f = platform::File::Open(probe, platform::File::Mode::CreateNew);
        held = f.IsOpen() && f.MarkAsWorkFile(platform::ProcessId()) == platform::IoStatus::Ok;
    }
    platform::ClearWorkFileMark(probe);
    platform::DeleteFileAt(probe);
    return held;
}

// The new names of one target are taken first free first: a leftover behind
// names the user's file and folder hold is found and removed all the same.
TEST_F(SafeWrite, ALeftoverBehindOtherNewNamesGoesAndTheyStay) {
    TempDir dir;
    if (!MarksHold(dir)) GTEST_SKIP() << "the file system of " << dir.path() << " holds no work-file marks";
    const std::string target = dir / "fifa.fat";
    const std::string work = target + std::string(platform::kNewFileSuffix);
    ASSERT_TRUE(WriteFileBytes(target, "old"));
    ASSERT_TRUE(WriteFileBytes(work, "the user's notes"));
    ASSERT_EQ(platform::CreateDirectoryLevel(work + "2"), platform::IoStatus::Ok);
    ASSERT_NO_FATAL_FAILURE(EndedWriter(target, "sealed", "finished, never renamed", dir.path()));
    ASSERT_TRUE(platform::IsLeftoverWorkFile(work + "3"));
    EXPECT_EQ(platform::ReplaceFileContents(target, "new"), platform::IoStatus::Ok);
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_EQ(ReadFileBytes(work), "the user's notes");
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"fifa.fat", "fifa.fat~new", "fifa.fat~new2"}));
}

// A writer ended at any moment leaves its target old or new and at most its
// new version beside it, which carries the mark of its run while it is a
// work file and loses it before it is renamed into place: whatever a kill
// leaves under the target's name never carries the mark, so no later run
// takes it for a leftover; here the target is a file of the user's named
// like a work file. The sweep removes the marked new versions; one left just
// at the rename stays (it is unmarked), and so does everything of the user's.
TEST_F(SafeWrite, AWriterEndedAtAnyMomentNeverLeavesAMarkedFinishedFile) {
    const bool windows = platform::HostIsWindows();
    struct Case {
        const char* step;
        bool targetIsNew;
        bool workFileLeft;  // the new version ("notes~new~new2") is left beside the target
        bool marked;        // and is a leftover the next sweep removes
    };
    const std::vector<Case> cases = {
        {"writing", false, windows, true},  // Linux names the new version only once it is complete
        {"sealed", false, true, true},
        {"rename", false, true, false},
        {"committed", true, false, false},
    };
    const std::string mine = "the user's notes";
    const std::string bytes = "the new version of the notes";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        TempDir dir;
        if (!MarksHold(dir)) GTEST_SKIP() << "the file system of " << dir.path() << " holds no work-file marks";
        const std::string target = dir / "notes~new";
        const std::string work = target + "~new2";
        ASSERT_TRUE(WriteFileBytes(target, mine));
        ASSERT_TRUE(WriteFileBytes(target + "~new", "the user's too"));
        // Named like a Windows mark, but not one.
        ASSERT_TRUE(WriteFileBytes(target + "~new" + platform::kWorkFileMarkTag + "1-0", "and this"));
        std::vector<std::string> expected = Listing(dir.path());

        ASSERT_NO_FATAL_FAILURE(EndedWriter(target, c.step, bytes, dir.path()));
        EXPECT_EQ(ReadFileBytes(target), c.targetIsNew ? bytes : mine);
        EXPECT_FALSE(platform::IsLeftoverWorkFile(target));
        ASSERT_EQ(platform::FileExists(work), c.workFileLeft);
        if (c.workFileLeft) {
            EXPECT_EQ(platform::IsLeftoverWorkFile(work), c.marked);
            if (std::string(c.step) != "writing") {
                EXPECT_EQ(ReadFileBytes(work), bytes);
            }
        }

        platform::RemoveLeftoverWorkFiles(dir.path());
        if (c.workFileLeft && !c.marked) expected.push_back("notes~new~new2");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Listing(dir.path()), expected);
        EXPECT_EQ(ReadFileBytes(target), c.targetIsNew ? bytes : mine);
        EXPECT_EQ(ReadFileBytes(target + "~new"), "the user's too");
    }
}

// The work files that ended runs left are removed by the next writer of
// their target and by the sweep of a run that locks their folder, on both
// hosts; other files of those names stay: the user's, one of a run that is
// still going, and a file the user put where a leftover was.
TEST_F(SafeWrite, LeftoversOfEndedRunsGoAndOtherFilesOfTheirNamesStay) {
    TempDir dir;
    if (!MarksHold(dir)) GTEST_SKIP() << "the file system of " << dir.path() << " holds no work-file marks";
    const std::string suffix(platform::kNewFileSuffix);
    enum class Left { Ended, Users, Running, ReplacedByHand, RemovedByHand, RenamedByHand };
    struct Case {
        const char* target;  // "<target>~new" is made as `left` says
        Left left;
        bool goesWithWriter;  // removed by the writer of fifa.fat
        bool goesWithSweep;   // removed by the sweep of the folder
    };
    const std::vector<Case> cases = {
        {"fifa.fat", Left::Ended, true, true},
        {"zdata_00.bh", Left::Ended, false, true},
        {"zdata_01.bh", Left::Users, false, false},
        {"zdata_02.bh", Left::Running, false, false},
        {"zdata_03.bh", Left::ReplacedByHand, false, false},
        {"zdata_04.bh", Left::RemovedByHand, false, true},
        {"zdata_05.bh", Left::RenamedByHand, false, true},
    };
    platform::File running;
    for (const Case& c : cases) {
        const std::string target = dir / c.target;
        const std::string work = target + suffix;
        ASSERT_TRUE(WriteFileBytes(target, "old"));
        switch (c.left) {
            case Left::Users: ASSERT_TRUE(WriteFileBytes(work, "the user's")); break;
            case Left::Running:
                running = platform::File::Open(work, platform::File::Mode::CreateNew);
                ASSERT_TRUE(running.IsOpen());
                ASSERT_EQ(running.MarkAsWorkFile(platform::ProcessId()), platform::IoStatus::Ok);
                break;
            default:
                ASSERT_NO_FATAL_FAILURE(EndedWriter(target, "sealed", "finished, never renamed", dir.path()));
                ASSERT_TRUE(platform::IsLeftoverWorkFile(work)) << c.target;
                break;
        }
        if (c.left == Left::ReplacedByHand || c.left == Left::RemovedByHand) {
            ASSERT_EQ(platform::DeleteFileAt(work), platform::IoStatus::Ok);
        }
        if (c.left == Left::ReplacedByHand) {
            ASSERT_TRUE(WriteFileBytes(work, "the user's, put here by hand"));
        }
        if (c.left == Left::RenamedByHand) {
            ASSERT_EQ(platform::RenameReplace(work, dir / "kept.bin"), platform::IoStatus::Ok);
        }
    }
    // What stands at each "<target>~new" now, and whether it is still there.
    auto check = [&](bool swept) {
        for (const Case& c : cases) {
            const std::string work = dir / c.target + suffix;
            const bool gone = c.goesWithWriter || (swept && c.goesWithSweep);
            if (c.left == Left::RemovedByHand || c.left == Left::RenamedByHand) continue;
            EXPECT_EQ(platform::FileExists(work), !gone) << c.target << (swept ? " after the sweep" : "");
        }
        EXPECT_EQ(ReadFileBytes(dir / "zdata_01.bh" + suffix), "the user's");
        EXPECT_EQ(ReadFileBytes(dir / "zdata_03.bh" + suffix), "the user's, put here by hand");
        EXPECT_EQ(ReadFileBytes(dir / "kept.bin"), "finished, never renamed");
    };

    EXPECT_EQ(platform::ReplaceFileContents(dir / "fifa.fat", "new"), platform::IoStatus::Ok);
    EXPECT_EQ(ReadFileBytes(dir / "fifa.fat"), "new");
    check(false);
    platform::RemoveLeftoverWorkFiles(dir.path());
    check(true);
    // Nothing else is left: the marks of ended runs went with their files
    // (or, their files gone or renamed, alone); the running one's stays.
    std::vector<std::string> marks, files;
    for (const std::string& name : Listing(dir.path()))
        (name.find(platform::kWorkFileMarkTag) != std::string::npos ? marks : files).push_back(name);
    EXPECT_EQ(files, (std::vector<std::string>{"fifa.fat", "kept.bin", "zdata_00.bh", "zdata_01.bh", "zdata_01.bh~new",
                                               "zdata_02.bh", "zdata_02.bh~new", "zdata_03.bh", "zdata_03.bh~new",
                                               "zdata_04.bh", "zdata_05.bh"}));
    EXPECT_EQ(marks.size(), platform::HostIsWindows() ? 1u : 0u);
    running.Close();
    EXPECT_EQ(platform::ClearWorkFileMark(dir / "zdata_02.bh" + suffix), platform::IoStatus::Ok);
    EXPECT_EQ(Listing(dir.path()), files);
}

// A link standing at a work file's name or at the target is never written
// through: what it points to stays as it was.
TEST_F(SafeWrite, LinksAreNeverWrittenThrough) {
    if (platform::HostIsWindows()) GTEST_SKIP() << "symbolic links are made by the POSIX tests";
    TempDir dir;
    TempDir outside;
    const std::string secret = outside / "secret.txt";
    ASSERT_TRUE(WriteFileBytes(secret, "outside"));
    const std::string target = dir / "zdata_00.bh";
    ASSERT_TRUE(WriteFileBytes(target, "old"));
    std::filesystem::create_symlink(secret, target + std::string(platform::kNewFileSuffix));
    EXPECT_EQ(platform::ReplaceFileContents(target, "new"), platform::IoStatus::Ok);
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_EQ(ReadFileBytes(secret), "outside");

    // A link at the target itself is replaced by the new file.
    const std::string linked = dir / "fifa.fat";
    std::filesystem::create_symlink(secret, linked);
    EXPECT_EQ(platform::ReplaceFileContents(linked, "index"), platform::IoStatus::Ok);
    EXPECT_FALSE(std::filesystem::is_symlink(linked));
    EXPECT_EQ(ReadFileBytes(linked), "index");
    EXPECT_EQ(ReadFileBytes(secret), "outside");

    // So is a link where a file is created or copied to.
    const std::string created = dir / "a!b.txt";
    std::filesystem::create_symlink(secret, created);
    {
        platform::File f = platform::File::Open(created, platform::File::Mode::CreateTruncate);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_TRUE(f.Write("extracted"));
    }
    EXPECT_FALSE(std::filesystem::is_symlink(created));
    EXPECT_EQ(ReadFileBytes(created), "extracted");
    const std::string copied = dir / "copy.txt";
    std::filesystem::create_symlink(secret, copied);
    EXPECT_EQ(platform::CopyFileReplace(target, copied), platform::IoStatus::Ok);
    EXPECT_FALSE(std::filesystem::is_symlink(copied));
    EXPECT_EQ(ReadFileBytes(copied), "new");
    EXPECT_EQ(ReadFileBytes(secret), "outside");
    // An exclusive create refuses a link as it refuses a file.
    EXPECT_FALSE(platform::File::Open(dir / "zdata_00.bh~new", platform::File::Mode::CreateNew).IsOpen());
    EXPECT_EQ(ReadFileBytes(secret), "outside");
}

}  // namespace

// A rewrite keeps who may read, write or run the file (on Windows: its
// attributes, read-only aside).
TEST(SafeWritePermissions, ARewriteKeepsThePermissionsOfTheFile) {
    TempDir dir;
    const std::string path = dir / "kept.txt";
    const std::vector<uint32_t> kinds = platform::HostIsWindows() ? std::vector<uint32_t>{0x2 /* hidden */, 0x20 /* archive */}
                                                                  : std::vector<uint32_t>{0600, 0750, 0644};
    for (uint32_t permissions : kinds) {
        ASSERT_TRUE(WriteFileBytes(path, "old"));
        ASSERT_EQ(platform::SetFilePermissions(path, permissions), platform::IoStatus::Ok);
        ASSERT_EQ(platform::ReplaceFileContents(path, "new"), platform::IoStatus::Ok);
        EXPECT_EQ(ReadFileBytes(path), "new");
        const std::optional<uint32_t> now = platform::FilePermissions(path);
        ASSERT_TRUE(now.has_value());
        if (platform::HostIsWindows())
            EXPECT_TRUE((*now & permissions) == permissions) << std::hex << *now;
        else
            EXPECT_EQ(*now, permissions) << std::oct << *now;
    }
}
