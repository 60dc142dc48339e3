// The Windows release package as tools/package.sh writes it, unpacked into a
// fresh folder: it holds the program, the players' README.md, docs/ and the sample mod as
// the tree has them, and its karvex.exe, run under Wine in the unpacked
// sample folder, lists the sample game and runs the sample script as the
// native program does.
// Built into the native tests only.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;

// The files under dir, as relative paths with "/".
std::set<std::string> FilesUnder(const std::string& dir) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.insert(fs::relative(e.path(), dir).generic_string());
    return files;
}

std::set<std::string> NamesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Every file of the tree's folder is in the package's, with the same bytes, and nothing else is.
void ExpectSameFiles(const std::string& tree, const std::string& packaged) {
    const std::set<std::string> files = FilesUnder(tree);
    ASSERT_EQ(FilesUnder(packaged), files) << packaged << " does not hold the files of " << tree;
    for (const std::string& f : files)
        EXPECT_TRUE(ReadFileBytes(packaged + "/" + f) == ReadFileBytes(tree + "/" + f))
            << f << " differs from the tree's (a package older than the tree? bash tools/package.sh writes it anew)";
}

TEST(ReleasePackage, WindowsZipHoldsTheSampleAndListsItsGameUnderWine) {
    const std::string zip = KARVEX_PACKAGE_ZIP;
    const std::string wineRun = KARVEX_WINE_RUN;
    if (wineRun.empty()) GTEST_SKIP() << "Wine was not found when the build was configured: install Debian's wine64";
    if (!platform::FileExists(zip))
        GTEST_SKIP() << "no package at " << zip << ": bash tools/package.sh writes it (in CI: tools/ci-checks.sh package)";

    testsupport::TempDir dir;
    // Unpacked by CMake's archive reader, not by the zip program that wrote it.
    const platform::ProcessResult unpack = platform::RunProcess(KARVEX_CMAKE, {"-E", "tar", "xf", zip}, dir.path());
    ASSERT_EQ(unpack.exitCode, 0) << unpack.output;
    const std::string name = fs::path(zip).stem().string();
    ASSERT_EQ(NamesIn(dir.path()), std::set<std::string>{name}) << "the package holds one folder, named like it";
    const std::string top = dir / name;

    const std::string tree = KARVEX_SOURCE;
    std::set<std::string> expected = {"karvex.exe", "README.md", "sample"};
    if (fs::is_directory(tree + "/docs")) {
        expected.insert("docs");
        ExpectSameFiles(tree + "/docs", top + "/docs");
    }
    EXPECT_EQ(NamesIn(top), expected);
    EXPECT_EQ(ReadFileBytes(top + "/README.md"), ReadFileBytes(tree + "/docs/players.md"));
    ASSERT_NO_FATAL_FAILURE(ExpectSameFiles(tree + "/sample", top + "/sample"));
    EXPECT_EQ(ReadFileBytes(top + "/karvex.exe").substr(0, 2), "MZ");

    // The packaged program under Wine, in the package's own sample folder:
    // the listing of the sample game, and the sample script.
    fs::copy(tree + "/sample", dir / "native", fs::copy_options::recursive);
    const std::string sample = top + "/sample";
    // Wine's own services start with the first program of a prefix and
    // outlive it by half a minute, keeping its output handles: started
    // first, with their output thrown away, they hold no pipe of the test's.
    (void)platform::RunProcess("/bin/sh", {"-c", "\"$0\" wineboot >/dev/null 2>&1", wineRun}, dir.path());
    auto underWine = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all = {top + "/karvex.exe"};
        all.insert(all.end(), args.begin(), args.end());
        platform::ProcessResult r = platform::RunProcess(wineRun, all, sample);
        EXPECT_TRUE(r.started) << "could not start " << wineRun;
        testsupport::KarvexRun run;
        run.exitCode = r.exitCode;
        run.console = testsupport::Unix(r.output);
        run.log = ReadFileBytes(sample + "/karvex.log");
        return run;
    };
    const testsupport::KarvexRun listed = underWine({"-l", "game"});
    const testsupport::KarvexRun demo = underWine({"demo.kvx"});
    EXPECT_EQ(listed.exitCode, 0) << listed.console;
    for (const char* line : {"00  data/readme.txt \n", "00  data/kits/team_001.txt \n", "00  data/setplays/team_001.txt \n",
                             "01  data/db/players.txt \n", "01  data/db/teams.txt \n"})
        EXPECT_NE(listed.console.find(line), std::string::npos) << line << "is not in:\n" << listed.console;
    EXPECT_NE(demo.console.find("Loading demo.kvx"), std::string::npos) << demo.console;
    EXPECT_NE(demo.console.find("hello from karvex"), std::string::npos) << demo.console;

    // The native program says the same, word for word, in a copy of the
    // tree's sample, reading the registry of the same Wine prefix.
    const std::vector<std::pair<std::string, std::string>> prefix = {{"WINEPREFIX", KARVEX_WINE_PREFIX}};
    const testsupport::KarvexRun nativeListed = testsupport::RunKarvex({"-l", "game"}, dir / "native", prefix);
    const testsupport::KarvexRun nativeDemo = testsupport::RunKarvex({"demo.kvx"}, dir / "native", prefix);
    using testsupport::MaskTimes;
    EXPECT_EQ(listed.exitCode, nativeListed.exitCode);
    EXPECT_EQ(MaskTimes(listed.console), MaskTimes(nativeListed.console));
    EXPECT_EQ(MaskTimes(listed.log), MaskTimes(nativeListed.log));
    EXPECT_EQ(demo.exitCode, nativeDemo.exitCode);
    EXPECT_EQ(MaskTimes(demo.console), MaskTimes(nativeDemo.console));
    EXPECT_EQ(MaskTimes(demo.log), MaskTimes(nativeDemo.log));
}

}  // namespace
