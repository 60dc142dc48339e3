/*
 * Helpers shared by the tests: they run the built program, normalize its console output, and build
 * the files and Wine prefixes the runs read. RunKarvex starts the program in a folder with extra
 * environment, retrying failed starts. It turns CRLF into LF in the console text and reads
 * karvex.log from that folder. MaskTimes replaces the run's time and date with the placeholders
 * that Statistics writes into expected text, so both can be compared exactly. FakePrefix builds a
 * minimal Wine prefix whose registry holds only the Personal folder. The other helpers read and
 * write whole files and make links, through Wine's ln when the build runs under Wine.
 */
#include "TestSupport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <thread>

#include "platform/Text.h"

namespace testsupport {

namespace fs = std::filesystem;

// Clears the read-only flag on each entry below dir, descending into each subfolder after clearing
// the folder itself.
void TempDir::MakeWritable(const std::string& dir) {
    for (const auto& f : platform::FindFiles(dir + "/*")) {
        std::string p = dir + "/" + f.name;
        platform::ClearReadOnly(p);
        if (f.isDirectory) MakeWritable(p);
    }
}

// The file is created or truncated. The result is true only when it opened and the whole write
// succeeded.
bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    platform::File f = platform::File::Open(path, platform::File::Mode::CreateTruncate);
    return f.IsOpen() && f.Write(bytes);
}

namespace {

// The Unix path Wine maps an absolute Windows path with a drive to.
std::string WineUnixPath(const std::string& prefix, const std::string& path) {
    // For example, with the drive form "C:\games\x" the result is prefix +
    // "/dosdevices/c:/games/x". A path with no drive letter gives an empty string.
    const std::string absolute = platform::MakeAbsolute(path);
    if (absolute.size() < 2 || absolute[1] != ':') return {};
    std::string unix = prefix + "/dosdevices/" + platform::LowerAZ(absolute.substr(0, 2));
    for (char c : absolute.substr(2)) unix += c == '\\' ? '/' : c;
    return unix;
}

}  // namespace

// Makes a symbolic link natively off Windows. On the Windows build it runs the Unix ln through
// Wine's Z: drive, passing both paths mapped into the prefix.
bool MakeSymlink(const std::string& target, const std::string& link) {
    if (!platform::HostIsWindows()) {
        std::error_code error;
        fs::create_symlink(target, link, error);
        return !error;
    }
    const std::string prefix = platform::GetEnv("WINEPREFIX");
    const std::string from = WineUnixPath(prefix, link);
    const std::string to = WineUnixPath(prefix, target);
    // Without a prefix or a drive path there is nothing to hand to ln.
    if (prefix.empty() || from.empty() || to.empty()) return false;
    // Wine starts a Unix program as it starts a Windows one, but does not
    // wait for it to end: the link is there when ln has made it.
    const platform::ProcessResult ln = platform::RunProcess("Z:\\bin\\ln", {"-s", to, from}, platform::CurrentDirectory());
    // Polls up to 500 times at 20 ms, about 10 seconds, for the link to appear.
    for (int wait = 0; ln.started && wait < 500 && !platform::FileExists(link); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ln.started && platform::FileExists(link);
}

// Returns "<missing>" when the file cannot be opened. The buffer is cut to the bytes actually
// read, so a short read leaves no trailing zeros.
std::string ReadFileBytes(const std::string& path) {
    platform::File f = platform::File::Open(path, platform::File::Mode::Read);
    if (!f.IsOpen()) return "<missing>";
    std::string out(static_cast<size_t>(f.Length()), '\0');
    out.resize(f.Read(out.data(), out.size()));
    return out;
}

// Drops a CR only when an LF follows it; for example "a\r\r\nb" becomes "a\r\nb".
std::string Unix(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

// Makes up to three start attempts and waits one second before each retry; a run that started,
// whatever its exit code, ends the loop.
KarvexRun RunKarvex(const std::vector<std::string>& args, const std::string& cwd,
                    const std::vector<std::pair<std::string, std::string>>& env) {
    KarvexRun run;
    // Under Wine, starting a process now and then fails while the Wine
    // server of the test prefix starts or stops; a second try gets it.
    // Every retry is told on stderr and added to KARVEX_RETRY_LOG, which
    // tools/test.sh counts at its end.
    platform::ProcessResult r;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            // Outside a running test there is no test info, and the retry line names "?".
            const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
            const std::string line = std::string("karvex start retry ") + std::to_string(attempt) + " in " +
                                     (test ? std::string(test->test_suite_name()) + "." + test->name() : "?") +
                                     ": could not start " + KARVEX_EXE;
            std::cerr << line << std::endl;
            std::ofstream(KARVEX_RETRY_LOG, std::ios::app) << line << "\n";
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        r = platform::RunProcess(KARVEX_EXE, args, cwd, env);
        if (r.started) break;
    }
    // EXPECT rather than ASSERT so the caller still gets a run; its fields then come from the last
    // failed attempt.
    EXPECT_TRUE(r.started) << "could not start " << KARVEX_EXE;
    run.exitCode = r.exitCode;
    run.console = Unix(r.output);
    std::string log = ReadFileBytes(cwd + "/karvex.log");
    // A missing log is reported as "<no log>" instead of the read helper's marker.
    run.log = log == "<missing>" ? "<no log>" : log;
    return run;
}

std::string MaskTimes(const std::string& text) {
    // Accepts a point or a comma before the two decimals, e.g. "3.07" or "3,07"; both patterns are
    // compiled once.
    static const std::regex time(R"(EXECUTION TIME: [0-9]+[.,][0-9]{2} sec)");
    static const std::regex date(R"(\[[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}\])");
    std::string out = std::regex_replace(text, time, "EXECUTION TIME: T sec");
    return std::regex_replace(out, date, "[DATE]");
}

// On Windows nothing is made and path_ stays as default-initialised. Otherwise the prefix gets
// drive_c with the user's Documents folder and a relative c: link in dosdevices, so WineUnixPath
// can map C: paths into it.
FakePrefix::FakePrefix(const TempDir& root) {
    if (platform::HostIsWindows()) return;
    path_ = root.path() + "/prefix";
    fs::create_directories(path_ + "/drive_c/users/tester/Documents");
    fs::create_directories(path_ + "/dosdevices");
    fs::create_directory_symlink("../drive_c", path_ + "/dosdevices/c:");
    WriteFileBytes(path_ + "/system.reg",
                   "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
                   "[Software\\\\Wow6432Node] 1700000000\n#time=1d9f0e0a0b0c0d0\n");
    // The Personal value points at the Documents folder created above, so registry look-ups of it
    // name an existing folder.
    WriteFileBytes(path_ + "/user.reg",
                   "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n\n"
                   "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1700000000\n"
                   "#time=1d9f0e0a0b0c0d0\n\"Personal\"=\"C:\\\\users\\\\tester\\\\Documents\"\n");
}

// Expected banner printed by the program, ending in two empty lines.
const char* const kBanner =
    "Karvex v.4 [20.02.05] PUBLIC\n"
    "Packed file system editor for FIFA 2005, UEFA Champions League 2004 - 2005\n"
    "and TOTAL CLUB MANAGER 2005: BIG archives, fifa.fat, .bh files.\n"
    "Written by the Karvex team.\n"
    "\n"
    "\n";

// Expected usage text printed by the program.
const char* const kUsage =
    "\n"
    "Main usage:\n"
    "Karvex.exe <script file>                    execute Karvex script\n"
    "\n"
    "Working with FS:\n"
    "Karvex.exe -a[:N] <FS dir> <filename> [-c]  add file into zdata_N.big\n"
    "Karvex.exe -r[:N] <FS dir> <filename> [-c]  replace file in zdata_N.big\n"
    "Karvex.exe -ar[:N] <FS dir> <filename> [-c] add or replace file in zdata_N.big\n"
    "Karvex.exe -e <FS dir> <filename>           export file from FS\n"
    "Karvex.exe -del <FS dir> <filename>         delete file from FS\n"
    "Karvex.exe -fix <FS dir>                    fix fifa.fat and zdata_xx.bh files\n"
    "Karvex.exe -createfs <FS dir> <filename>    compile all files in path into FS\n"
    "Karvex.exe -depackfs <FS dir> <path>        extract all files into path\n"
    "Karvex.exe -l <FS dir> [<file>]             get file list [into file]\n"
    "Karvex.exe -undo <FS dir> [-l|-forget]      take back the last change of FS\n"
    "\n"
    "Working with BIGs:\n"
    "Karvex.exe -a <bigfile> <filename> [-c]     add file into bigfile\n"
    "Karvex.exe -r <bigfile> <filename> [-c]     replace file in bigfile\n"
    "Karvex.exe -ar <bigfile> <filename> [-c]    add or replace file in bigfile\n"
    "Karvex.exe -e <bigfile> <filename>          export file from bigfile\n"
    "Karvex.exe -del <bigfile> <filename>        delete file from bigfile\n"
    "Karvex.exe -createbig <bigfile> [filename]  create new big with file added\n"
    "Karvex.exe -depackbig <bigfile> [filename]  extract all files from bigfile\n"
    "Karvex.exe -l <bigfile> [filename]          get file list [into file]\n"
    "\n"
    "Misc stuff:\n"
    "Karvex.exe -compress <filename>             compress file\n"
    "Karvex.exe -decompress <filename>           decompress file\n"
    "\n"
    "Note:\n"
    "<FS dir> is the directory where \n"
    "fifa.fat and zdata_xx.big files are located.\n"
    "Use \"-c\" to compress files\n"
    "Use \"-u\" at the end for UEFA CL 04/05\n"
    "Predefined variables can be used from command line:\n"
    "$dir_fifa2005$, $dir_tcm2005$, $dir_uefa2005$\n"
    "These variables are install directories taken from registry\n"
    "\n";

// Puts a CR before every LF, even one already preceded by a CR: "a\r\n" becomes "a\r\r\n".
std::string Crlf(const std::string& lf) {
    std::string out;
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Builds the closing statistics block with the "T sec" and "[DATE]" placeholders that MaskTimes
// produces.
std::string Statistics(int notes, int warnings, int fatals) {
    return "\nStatisics \nNOTES: " + std::to_string(notes) + "\nWARNINGS: " + std::to_string(warnings) +
           "\nFATAL ERRORS: " + std::to_string(fatals) +
           "\nEXECUTION TIME: T sec\n[DATE]\n\n"
           "Dedicated to everyone who keeps these games alive:\n"
           "the kit makers, the face makers, the patch teams\n"
           "and every player who still plays FIFA 2005.\n";
}

// Joins a relative path onto the KARVEX_SHARED folder.
std::string SharedData(const std::string& relative) { return std::string(KARVEX_SHARED) + "/" + relative; }

bool SharedDataPresent() { return platform::DirectoryExists(KARVEX_SHARED); }

// Message telling which KARVEX_SHARED folder was expected.
std::string NoSharedData() { return std::string("no shared data folder at ") + KARVEX_SHARED; }

}  // namespace testsupport
