// -compress and -decompress, run as the real program in a fresh folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptSupport.h"
#include "TestSupport.h"
#include "compress/fifaCompr.h"
#include "compress/fifaComprFile.h"
#include "platform/Files.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::RunKarvex;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

std::string Packed(const std::string& plain) {
    std::vector<uint8_t> out(RefPackBound(plain.size()));
    out.resize(RefPackEncode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), out.data()));
    return std::string(out.begin(), out.end());
}

std::string Plain(const std::string& seed) {
    std::string text;
    for (int k = 0; k < 50; ++k) text += seed + " line " + std::to_string(k % 9) + "\n";
    return text;
}

// The message lines between the banner and the statistics block.
std::string Messages(const std::string& console) {
    size_t start = console.find("\n\n\n");
    size_t end = console.find("\nStatisics \n");
    if (start == std::string::npos || end == std::string::npos || end < start + 3) return "<no block: " + console + ">";
    return console.substr(start + 3, end - start - 3);
}

std::string Counts(int notes, int warnings) {
    return "NOTES: " + std::to_string(notes) + "\nWARNINGS: " + std::to_string(warnings) + "\nFATAL ERRORS: 0\n";
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& f : platform::FindFiles(folder + "/*")) names.push_back(f.name);
    return names;
}

class CompressCommand : public testing::Test {
protected:
    TempDir dir;
    testsupport::FakePrefix prefix{dir};
    std::string work = dir / "work";

    void SetUp() override {
        scripttest::InstallGames(prefix);
        ASSERT_EQ(platform::CreateDirectoryLevel(work), platform::IoStatus::Ok);
    }

    testsupport::KarvexRun Run(const std::vector<std::string>& args) {
        auto run = RunKarvex(args, work, prefix.Env());
        EXPECT_EQ(run.exitCode, 0) << run.console;
        EXPECT_EQ(testsupport::Unix(run.log), run.console) << "the log holds what the console shows";
        return run;
    }
};

// A mask without a folder: every matching file of the current folder, whatever
// the case of its name; folders are skipped; files already compressed get
// their note and stay as they are.
TEST_F(CompressCommand, MaskInTheCurrentFolder) {
    ASSERT_TRUE(WriteFileBytes(work + "/a.fsh", Plain("a")));
    ASSERT_TRUE(WriteFileBytes(work + "/b.fsh", Packed(Plain("b"))));
    ASSERT_TRUE(WriteFileBytes(work + "/C.FSH", Plain("c")));
    ASSERT_TRUE(WriteFileBytes(work + "/d.txt", Plain("d")));
    ASSERT_EQ(platform::CreateDirectoryLevel(work + "/e.fsh"), platform::IoStatus::Ok);

    auto run = Run({"-compress", "*.fsh"});
    EXPECT_EQ(Messages(run.console),
              "NOTE   Compressing C.FSH\n"
              "NOTE   Compressing a.fsh\n"
              "NOTE   Compressing b.fsh\n");
    EXPECT_NE(run.console.find(Counts(3, 0)), std::string::npos) << run.console;
    EXPECT_EQ(ReadFileBytes(work + "/a.fsh"), Packed(Plain("a")));
    EXPECT_EQ(ReadFileBytes(work + "/b.fsh"), Packed(Plain("b")));
    EXPECT_EQ(ReadFileBytes(work + "/C.FSH"), Packed(Plain("c")));
    EXPECT_EQ(ReadFileBytes(work + "/d.txt"), Plain("d"));
    EXPECT_EQ(Listing(work), (std::vector<std::string>{"C.FSH", "a.fsh", "b.fsh", "d.txt", "e.fsh", "karvex.log"}));
}

// A mask with a folder: the notes show the names alone, the files in that
// folder are converted; plain files get their note and stay as they are.
TEST_F(CompressCommand, MaskInAnotherFolder) {
    const std::string data = dir / "data";
    ASSERT_EQ(platform::CreateDirectoryLevel(data), platform::IoStatus::Ok);
    ASSERT_TRUE(WriteFileBytes(data + "/kit1.fsh", Packed(Plain("kit1"))));
    ASSERT_TRUE(WriteFileBytes(data + "/kit2.fsh", Plain("kit2")));
    ASSERT_TRUE(WriteFileBytes(work + "/kit1.fsh", Packed(Plain("here"))));

    auto run = Run({"-decompress", data + "\\kit?.fsh"});
    EXPECT_EQ(Messages(run.console),
              "NOTE   Decompressing kit1.fsh\n"
              "NOTE   Decompressing kit2.fsh\n");
    EXPECT_EQ(ReadFileBytes(data + "/kit1.fsh"), Plain("kit1"));
    EXPECT_EQ(ReadFileBytes(data + "/kit2.fsh"), Plain("kit2"));
    EXPECT_EQ(ReadFileBytes(work + "/kit1.fsh"), Packed(Plain("here"))) << "a file of the same name elsewhere";
}

TEST_F(CompressCommand, OneFileByName) {
    ASSERT_TRUE(WriteFileBytes(work + "/face.fsh", Plain("face")));
    auto run = Run({"-compress", "face.fsh"});
    EXPECT_EQ(Messages(run.console), "NOTE   Compressing face.fsh\n");
    EXPECT_EQ(ReadFileBytes(work + "/face.fsh"), Packed(Plain("face")));
    run = Run({"-decompress", "face.fsh"});
    EXPECT_EQ(Messages(run.console), "NOTE   Decompressing face.fsh\n");
    EXPECT_EQ(ReadFileBytes(work + "/face.fsh"), Plain("face"));
}

TEST_F(CompressCommand, AMaskThatMatchesNothingSaysNothing) {
    for (const char* option : {"-compress", "-decompress"}) {
        auto run = Run({option, "*.none"});
        EXPECT_EQ(Messages(run.console), "") << option;
        EXPECT_NE(run.console.find(Counts(0, 0)), std::string::npos) << run.console;
    }
    auto run = Run({"-compress", "nofolder\\*.fsh"});
    EXPECT_EQ(Messages(run.console), "");
}

// A damaged compressed file: the decoder's warning, and the file unchanged.
TEST_F(CompressCommand, DamagedFileIsReportedAndKept) {
    std::string damaged = Packed(Plain("x"));
    damaged.resize(damaged.size() - 10);
    ASSERT_TRUE(WriteFileBytes(work + "/bad.fsh", damaged));
    auto run = Run({"-decompress", "bad.fsh"});
    EXPECT_EQ(Messages(run.console),
              "NOTE   Decompressing bad.fsh\n"
              "WARNING   Decompression error: bad length \n");
    EXPECT_NE(run.console.find(Counts(1, 1)), std::string::npos) << run.console;
    EXPECT_EQ(ReadFileBytes(work + "/bad.fsh"), damaged);
}

// A file held open by another program is reported and the loop goes on.
TEST_F(CompressCommand, FileThatCannotBeOpenedIsReported) {
    ASSERT_TRUE(WriteFileBytes(work + "/a.fsh", Plain("a")));
    ASSERT_TRUE(WriteFileBytes(work + "/b.fsh", Plain("b")));
    platform::File holder = platform::File::Open(work + "/a.fsh", platform::File::Mode::ReadWrite);
    ASSERT_TRUE(holder.IsOpen());
    auto run = Run({"-compress", "*.fsh"});
    EXPECT_EQ(Messages(run.console),
              "NOTE   Compressing a.fsh\n"
              "WARNING   Cannot open file a.fsh\n"
              "NOTE   Compressing b.fsh\n");
    holder.Close();
    EXPECT_EQ(ReadFileBytes(work + "/a.fsh"), Plain("a"));
    EXPECT_EQ(ReadFileBytes(work + "/b.fsh"), Packed(Plain("b")));
}

// Many files under one mask are converted on every processor, and the log
// says of each, in the files' order, what it says of files converted one
// after the other: a damaged file's warning stands under its own note.
TEST_F(CompressCommand, ManyFilesAreLoggedInTheirOrder) {
    std::string expected;
    std::vector<std::string> plains;
    for (int i = 0; i < 24; ++i) {
        const std::string name = std::string("f") + char('a' + i) + ".fsh";
        std::string plain;
        for (int k = 0; k <= (i % 5) * 40; ++k) plain += Plain(name + std::to_string(k));
        plains.push_back(plain);
        expected += "NOTE   Decompressing " + name + "\n";
        if (i % 7 == 3) {
            std::string damaged = Packed(plain);
            damaged.resize(damaged.size() / 2);
            plains.back() = damaged;
            ASSERT_TRUE(WriteFileBytes(work + "/" + name, damaged));
            expected += "WARNING   Decompression error: bad length \n";
        } else {
            ASSERT_TRUE(WriteFileBytes(work + "/" + name, i % 4 == 1 ? plain : Packed(plain)));
        }
    }
    auto run = Run({"-decompress", "*.fsh"});
    EXPECT_EQ(Messages(run.console), expected);
    EXPECT_NE(run.console.find(Counts(24, 3)), std::string::npos) << run.console;
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(ReadFileBytes(work + "/f" + char('a' + i) + ".fsh"), plains[static_cast<size_t>(i)]) << i;
}

// Two names of one file are converted one after the other: each is
// compressed, and neither finds the other holding the file.
TEST_F(CompressCommand, TwoNamesOfOneFileAreConvertedInTurn) {
    ASSERT_TRUE(WriteFileBytes(work + "/a.fsh", Plain("shared")));
    ASSERT_EQ(platform::LinkFile(work + "/a.fsh", work + "/b.fsh"), platform::IoStatus::Ok);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(WriteFileBytes(work + "/c" + std::to_string(i) + ".fsh", Plain(std::to_string(i))));
    auto run = Run({"-compress", "*.fsh"});
    EXPECT_NE(run.console.find(Counts(8, 0)), std::string::npos) << run.console;
    EXPECT_EQ(ReadFileBytes(work + "/a.fsh"), Packed(Plain("shared")));
    EXPECT_EQ(ReadFileBytes(work + "/b.fsh"), Packed(Plain("shared")));
}

}  // namespace
