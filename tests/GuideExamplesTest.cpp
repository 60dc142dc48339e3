// The examples of the scripting guide (docs/scripting.md), run with the real
// program, so that the guide cannot drift from it.
//
// The guide's fenced blocks, by the first word of their info string:
//   ```kvx        a script: written as mod.kvx and run as "karvex mod.kvx".
//   ```kvx file=NAME
//                 a script file that the next example uses (for "include"):
//                 written as NAME into that example's folder; not run itself.
//   ```console    command lines, each "karvex <arguments>", run one after the
//                 other (arguments split at blanks; '...' and "..." group).
//   ```output     lines that must appear, in this order and each as a whole
//                 line, in the console output of the example before it;
//                 trailing blanks do not count, and a line ending in "..."
//                 stands for every line that begins with the text before it.
//   ```files      paths (relative to the example's folder) that must exist
//                 after the example before it ran; a path followed by two or
//                 more blanks and "not there" must not exist. Other text after
//                 two blanks is a remark.
// Words after kvx or console: "warning" (exit code 0 and at least one WARNING
// line), "fails" (exit code 1), "same-folder" (run in the folder of the
// example before, as that one left it). Without "warning" or "fails" every
// run must end with exit code 0 and without WARNING, FATAL or BREAK lines.
// Any other fenced block is prose.
//
// Each example runs in a fresh folder holding a copy of the repository's
// sample/ folder (game/ is a small game file system) and of docs/examples/,
// with a Wine-like registry prefix (the test prefix on POSIX, the Wine
// prefix of the Windows build) in which FIFA 2005 and UEFA Champions League
// 2004 - 2005 are installed (scripttest::InstallGames): copies of sample/game
// in their install folders, and one saved game in the UEFA saves folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ScriptSupport.h"
#include "TestSupport.h"
#include "front/Commands.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;
using testsupport::KarvexRun;
using testsupport::ReadFileBytes;

std::string Source(const std::string& relative) { return std::string(KARVEX_SOURCE) + "/" + relative; }

std::string ReadSource(const std::string& relative) {
    const std::string text = ReadFileBytes(Source(relative));
    EXPECT_NE(text, "<missing>") << Source(relative);
    return testsupport::Unix(text);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string TrimEnd(const std::string& s) {
    size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r')) --n;
    return s.substr(0, n);
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// A command line split as a shell splits it: blanks separate, quotes group.
std::vector<std::string> ShellWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

struct Block {
    std::string kind;
    std::vector<std::string> flags;
    std::vector<std::string> lines;
    int line = 0;  // the line of the opening fence in the guide
    bool Has(const std::string& flag) const {
        for (const std::string& f : flags)
            if (f == flag) return true;
        return false;
    }
    std::string FileName() const {
        for (const std::string& f : flags)
            if (f.rfind("file=", 0) == 0) return f.substr(5);
        return "";
    }
};

std::vector<Block> GuideBlocks() {
    std::vector<Block> blocks;
    const std::vector<std::string> lines = Lines(ReadSource("docs/scripting.md"));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("```", 0) != 0) continue;
        Block block;
        block.line = static_cast<int>(i) + 1;
        std::vector<std::string> info = Words(lines[i].substr(3));
        if (!info.empty()) {
            block.kind = info[0];
            block.flags.assign(info.begin() + 1, info.end());
        }
        for (++i; i < lines.size() && TrimEnd(lines[i]) != "```"; ++i) block.lines.push_back(lines[i]);
        if (block.kind == "kvx" || block.kind == "console" || block.kind == "output" || block.kind == "files")
            blocks.push_back(std::move(block));
    }
    return blocks;
}

struct Example {
    Block run;
    std::vector<Block> scriptFiles;  // kvx blocks with file=NAME, written before the run
    std::vector<std::string> output;
    std::vector<std::string> files;
};

std::vector<Example> GuideExamples() {
    std::vector<Example> examples;
    std::vector<Block> pending;
    for (Block& block : GuideBlocks()) {
        const std::string where = "docs/scripting.md:" + std::to_string(block.line);
        if (block.kind == "output" || block.kind == "files") {
            if (examples.empty()) {
                ADD_FAILURE() << where << ": ```" << block.kind << " follows no example";
                continue;
            }
            std::vector<std::string>& into = block.kind == "output" ? examples.back().output : examples.back().files;
            EXPECT_TRUE(into.empty()) << where << ": a second ```" << block.kind << " for one example";
            for (const std::string& l : block.lines)
                if (!TrimEnd(l).empty()) into.push_back(TrimEnd(l));
            continue;
        }
        for (const std::string& flag : block.flags)
            EXPECT_TRUE(flag == "warning" || flag == "fails" || flag == "same-folder" ||
                        (block.kind == "kvx" && flag.rfind("file=", 0) == 0 && flag.size() > 5))
                << where << ": unknown word '" << flag << "' after ```" << block.kind;
        if (!block.FileName().empty()) {
            pending.push_back(std::move(block));
            continue;
        }
        Example example;
        example.run = std::move(block);
        example.scriptFiles = std::move(pending);
        pending.clear();
        examples.push_back(std::move(example));
    }
    EXPECT_TRUE(pending.empty()) << "a ```kvx file=... block that no example follows";
    return examples;
}

// The saves folder of the examples' saved game, in the documents folder, and
// the file that marks the places this test made (Windows hosts keep them in
// the Wine prefix, across runs, until the end of the test).
const char* const kSavesFolder = "UEFA Champions League 2004 - 2005";
const char* const kMarker = "karvex-guide-example.txt";

// The folder an example runs in, with a prefix whose registry holds the games.
class World {
public:
    World() {
        scripttest::InstallGames(prefix_);
        fs::create_directory(folder);
        fs::copy(Source("sample"), folder, fs::copy_options::recursive);
        fs::copy(Source("docs/examples"), folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        std::error_code ignored;
        for (const std::string& place : Places()) {
            fs::remove_all(place, ignored);  // what an interrupted run left (Windows hosts)
            fs::create_directories(place);
        }
        for (const char* dir : {scripttest::kFifaDir, scripttest::kUefaDir})
            fs::copy(Source("sample/game"), HostPath(dir), fs::copy_options::recursive);
        testsupport::WriteFileBytes(Places()[2] + "/career.sav", "a UEFA Champions League career\n");
        for (const std::string& place : Places()) testsupport::WriteFileBytes(place + "/" + kMarker, "");
    }
    ~World() {
        // On POSIX they lie in the test prefix, which goes with the folder.
        std::error_code ignored;
        if (platform::HostIsWindows())
            for (const std::string& place : Places()) fs::remove_all(place, ignored);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The game folders and the saves folder, as this host's test code reaches them.
    std::vector<std::string> Places() const {
        const std::string documents = platform::HostIsWindows()
                                          ? scripttest::PersonalFolder()
                                          : prefix_.path() + "/drive_c/users/tester/Documents";
        return {HostPath(scripttest::kFifaDir), HostPath(scripttest::kUefaDir), documents + "/" + kSavesFolder};
    }
    // Skips the test on a Windows host where one of the places holds files
    // that this test did not put there.
    static std::string ForeignPlace() {
        if (!platform::HostIsWindows()) return "";
        for (const std::string& place :
             {std::string(scripttest::kFifaDir), std::string(scripttest::kUefaDir),
              scripttest::PersonalFolder() + "\\" + kSavesFolder})
            if (fs::exists(place) && !fs::exists(place + "\\" + kMarker)) return place;
        return "";
    }

    KarvexRun Run(const std::vector<std::string>& args) const {
        return testsupport::RunKarvex(args, folder, prefix_.Env());
    }

private:
    std::string HostPath(const std::string& windowsPath) const {
        if (platform::HostIsWindows()) return windowsPath;
        std::string path = prefix_.path() + "/drive_c/" + windowsPath.substr(3);
        for (char& c : path)
            if (c == '\\') c = '/';
        return path;
    }

    testsupport::TempDir root_;
    testsupport::FakePrefix prefix_{root_};

public:
    // The example's own folder, inside root_ (hence declared after it).
    const std::string folder = root_ / "example";
};

// Checks one run against the example's flags.
void CheckRun(const Block& block, const std::string& command, const KarvexRun& run) {
    int warnings = 0, stops = 0;
    for (const std::string& line : Lines(run.console)) {
        if (line.rfind("WARNING   ", 0) == 0) ++warnings;
        if (line.rfind("FATAL   ", 0) == 0 || line.rfind("BREAK   ", 0) == 0) ++stops;
    }
    SCOPED_TRACE(command + "\n" + run.console);
    EXPECT_EQ(run.console.find("Karvex stopped:"), std::string::npos);
    if (block.Has("fails")) {
        EXPECT_EQ(run.exitCode, 1);
        return;
    }
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(stops, 0);
    if (block.Has("warning"))
        EXPECT_GT(warnings, 0) << "the example is marked as one that shows a warning";
    else
        EXPECT_EQ(warnings, 0);
}

void CheckOutput(const std::vector<std::string>& expected, const std::string& console) {
    const std::vector<std::string> lines = Lines(console);
    size_t at = 0;
    for (const std::string& want : expected) {
        const bool prefix = want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0;
        const std::string text = prefix ? want.substr(0, want.size() - 3) : want;
        bool found = false;
        for (; at < lines.size() && !found; ++at) {
            const std::string line = TrimEnd(lines[at]);
            found = prefix ? line.rfind(text, 0) == 0 : line == text;
        }
        if (!found) {
            ADD_FAILURE() << "output line not found (in this order): " << want << "\nconsole:\n" << console;
            return;
        }
    }
}

void CheckFiles(const std::vector<std::string>& expected, const std::string& folder) {
    for (const std::string& line : expected) {
        const size_t gap = line.find("  ");
        const std::string path = line.substr(0, gap);
        const std::string remark = gap == std::string::npos ? "" : platform::Trim(line.substr(gap));
        const bool absent = remark.rfind("not there", 0) == 0;
        EXPECT_EQ(fs::exists(folder + "/" + path), !absent) << path << (absent ? " is there" : " is missing");
    }
}

// The words the program's own tables hold, found in its source files.
std::set<std::string> SourceWords(const std::string& file, const std::string& pattern) {
    std::set<std::string> words;
    const std::string text = ReadSource(file);
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        words.insert((*it)[1].str());
    EXPECT_FALSE(words.empty()) << "no match of " << pattern << " in " << file;
    return words;
}

}  // namespace

TEST(GuideExamples, EveryExampleRunsAsShown) {
    const std::string foreign = World::ForeignPlace();
    if (!foreign.empty()) GTEST_SKIP() << "files this test did not make are in " << foreign;
    const std::vector<Example> examples = GuideExamples();
    ASSERT_FALSE(examples.empty());
    std::unique_ptr<World> world;
    for (const Example& example : examples) {
        SCOPED_TRACE("example at docs/scripting.md:" + std::to_string(example.run.line));
        if (!example.run.Has("same-folder") || !world) {
            EXPECT_FALSE(example.run.Has("same-folder")) << "no example before it";
            world.reset();
            world = std::make_unique<World>();
        }
        for (const Block& file : example.scriptFiles) {
            std::string text;
            for (const std::string& l : file.lines) text += l + "\n";
            ASSERT_TRUE(testsupport::WriteFileBytes(world->folder + "/" + file.FileName(), text));
        }
        std::string console;
        if (example.run.kind == "kvx") {
            std::string text;
            for (const std::string& l : example.run.lines) text += l + "\n";
            ASSERT_TRUE(testsupport::WriteFileBytes(world->folder + "/mod.kvx", text));
            const KarvexRun run = world->Run({"mod.kvx"});
            CheckRun(example.run, "karvex mod.kvx", run);
            console += run.console;
        } else {
            EXPECT_FALSE(example.run.lines.empty());
            for (const std::string& line : example.run.lines) {
                std::vector<std::string> words = ShellWords(line);
                if (words.empty() || words[0] != "karvex") {
                    ADD_FAILURE() << "a console line that is no karvex command: " << line;
                    continue;
                }
                words.erase(words.begin());
                const KarvexRun run = world->Run(words);
                CheckRun(example.run, line, run);
                console += run.console;
            }
        }
        CheckOutput(example.output, console);
        CheckFiles(example.files, world->folder);
    }
}

TEST(GuideExamples, EveryActionAndOperationHasAnExample) {
    std::set<std::string> scriptWords, hashingWords, commandWords;
    for (const Example& example : GuideExamples()) {
        std::vector<Block> blocks = example.scriptFiles;
        blocks.push_back(example.run);
        for (const Block& block : blocks) {
            for (const std::string& line : block.lines) {
                if (block.kind == "kvx") {
                    const std::vector<std::string> words = Words(platform::LowerAZ(line));
                    if (words.empty()) continue;
                    scriptWords.insert(words[0].substr(0, words[0].find('|')));
                    if (words[0] == "fshhashing" && words.size() > 1) hashingWords.insert(words[1]);
                } else {
                    const std::vector<std::string> words = ShellWords(line);
                    if (words.size() > 1) commandWords.insert(words[1].substr(0, words[1].find(':')));
                }
            }
        }
    }
    std::set<std::string> actions = SourceWords("script/KVXscnactions.cpp", R"re(\{"([^"]+)", (?:true|false), &)re");
    actions.insert("set");  // handled before the table
    for (const std::string& word : actions) EXPECT_TRUE(scriptWords.count(word)) << "no script example uses " << word;
    for (const std::string& mode : SourceWords("script/KVXscnsettings.cpp", R"re(\{"([a-z_]+)", TFshHashing::)re"))
        EXPECT_TRUE(hashingWords.count(mode)) << "no script example uses fshhashing " << mode;
    for (const TCommand& command : Commands())
        for (const std::string& option : command.words)
            EXPECT_TRUE(commandWords.count(option)) << "no command-line example uses " << option;
}
