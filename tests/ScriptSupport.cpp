/*
 * Builds the test machine and the expected output that the script tests compare against: install
 * folders for three games in the registry, the documents folder path, fixed warning and fatal
 * lines, and the ScriptTest helpers that write fixtures and run karvex. Expect runs a script
 * through Run and wraps the expected body with Transcript, which adds the banner and the
 * statistics counted from that body. It then checks the exit code, the console and the CRLF log
 * against the result.
 */
#include "ScriptSupport.h"

#include "platform/Registry.h"

namespace scripttest {

using testsupport::MaskTimes;

// These install folders are the ones that InstallGames registers.
const char* const kFifaDir = "C:\\Program Files\\EA SPORTS\\FIFA 2005";
const char* const kUefaDir = "C:\\Games\\UEFA CL 2004-2005";
const char* const kTcmDir = "D:\\TCM 2005";

namespace {
const char* const kEaKey = "SOFTWARE\\EA SPORTS\\";

// One key and value in Wine's registry file syntax.
std::string RegSection(const std::string& key, const std::string& name, const std::string& value) {
    // Escapes backslashes and double quotes with a backslash, so a key SOFTWARE\EA is written as
    // SOFTWARE\\EA.
    auto esc = [](const std::string& s) {
        std::string out;
        for (char c : s) {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        return out;
    };
    // Each section starts on a new line with the bracketed key and a fixed time line, followed by
    // one quoted name and value.
    return "\n[" + esc(key) + "] 1700000000\n#time=1d9f0e0a0b0c0d0\n\"" + esc(name) + "\"=\"" + esc(value) + "\"\n";
}
}  // namespace

void InstallGames(const testsupport::FakePrefix& prefix) {
    const std::pair<std::string, std::string> games[] = {
        {"FIFA 2005", kFifaDir},
        {"UEFA Champions League 2004 - 2005", kUefaDir},
        {"TOTAL CLUB MANAGER 2005", kTcmDir},
    };
    // On Windows the values go into the real LocalMachine registry; elsewhere they are appended to
    // the prefix's system.reg.
    if (platform::HostIsWindows()) {
        for (const auto& [game, dir] : games)
            ASSERT_EQ(platform::RegWriteString(platform::RegRoot::LocalMachine, kEaKey + game, "Install Dir", dir),
                      platform::RegStatus::Ok);
        return;
    }
    std::string system = testsupport::ReadFileBytes(prefix.path() + "/system.reg");
    // The first two games go under Wow6432Node, with the UEFA key spelled EA Sports, and the third
    // directly under Software.
    system += RegSection("Software\\Wow6432Node\\EA SPORTS\\" + games[0].first, "Install Dir", games[0].second);
    system += RegSection("Software\\Wow6432Node\\EA Sports\\" + games[1].first, "Install Dir", games[1].second);
    system += RegSection("Software\\EA SPORTS\\" + games[2].first, "Install Dir", games[2].second);
    ASSERT_TRUE(testsupport::WriteFileBytes(prefix.path() + "/system.reg", system));
}

std::string PersonalFolder() {
    // Off Windows, this is the Windows form of the prefix folder that Documents() uses.
    if (!platform::HostIsWindows()) return "C:\\users\\tester\\Documents";
    std::string value;  // stays empty when the value cannot be read
    (void)platform::RegReadString(platform::RegRoot::CurrentUser,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Personal", value);
    return value;
}


std::string Transcript(const std::string& body) {
    int notes = 0, warnings = 0, fatals = 0;
    size_t start = 0;
    // Counts lines by their leading tag, and counts a last line without a newline too; a body of
    // two NOTE lines and one FATAL line gives Statistics(2, 0, 1).
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        std::string_view line(body.data() + start, end - start);
        if (line.starts_with("NOTE   ")) ++notes;
        if (line.starts_with("WARNING   ")) ++warnings;
        if (line.starts_with("FATAL   ")) ++fatals;
        start = end + 1;
    }
    return kBanner + body + Statistics(notes, warnings, fatals);
}

std::string UnknownAction(int line, const std::string& word) {
    // The list of accepted words must match the program's message exactly.
    return "WARNING   Parsing script: Line " + std::to_string(line) + ": Unknown action word \"" + word +
           "\": the line is skipped. Accepted action words: set, -r, -a, -ar, -e, -del, mountfs, fixfs, mountbig, "
           "createbig, disablebh, if, else, goto, include, trace, break, -cp, -mkdir, -rmdir, makebackup, gametype, "
           "saves_move_to, saves_restore_from, saves_remove, fshhashing, fshhash, write, endif\n";
}

std::string NoActions(const std::string& name, int line) {
    // The tests pass the line after the script's last line.
    return "FATAL   Parsing script: Line " + std::to_string(line) + ": No correct actions found in '" + name + "'\n";
}

void ScriptTest::Write(const std::string& name, const std::string& text) const {
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / name, text)) << name;
}

testsupport::KarvexRun ScriptTest::Run(const std::string& script) const {
    // The script name is the only argument, run in the test folder with the prefix environment.
    return testsupport::RunKarvex({script}, dir.path(), prefix.Env());
}

void ScriptTest::Expect(const std::string& script, int exitCode, const std::string& body) const {
    testsupport::KarvexRun run = Run(script);
    const std::string expected = Transcript(body);
    EXPECT_EQ(run.exitCode, exitCode);
    EXPECT_EQ(MaskTimes(run.console), expected);
    // The log holds the same text with CRLF line ends.
    EXPECT_EQ(MaskTimes(run.log), Crlf(expected));
}

}  // namespace scripttest
