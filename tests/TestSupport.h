// Helpers shared by the tests: temporary folders, small files, running the
// real program.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace testsupport {

// A fresh folder, deleted with everything in it at the end of the test.
class TempDir {
public:
    TempDir() : path_(platform::MakeTempDirectory("karvex-test-")) {}
    ~TempDir() {
        if (!path_.empty()) {
            MakeWritable(path_);
            platform::DeleteTree(path_);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path + "/" + name (both builds take "/" as a separator).
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    static void MakeWritable(const std::string& dir);
    std::string path_;
};

// The current folder changed to dir for the object's life: the engine works
// in "~~tmp" of the current folder, so a test that runs it does so in a
// folder of its own.
class InFolder {
public:
    explicit InFolder(const std::string& dir) : old_(platform::CurrentDirectory()) {
        EXPECT_EQ(platform::ChangeCurrentDirectory(dir), platform::IoStatus::Ok);
    }
    ~InFolder() { (void)platform::ChangeCurrentDirectory(old_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::string old_;
};

bool WriteFileBytes(const std::string& path, const std::string& bytes);
// Makes a symbolic link at `link` to `target` (paths as this build takes
// them): std::filesystem on POSIX hosts; under Wine, whose programs cannot
// make one, the Unix ln on the paths Wine maps them to (through
// $WINEPREFIX/dosdevices). False when no link could be made (Windows itself).
bool MakeSymlink(const std::string& target, const std::string& link);
std::string ReadFileBytes(const std::string& path);
// CR LF and LF both become LF.
std::string Unix(const std::string& text);

struct KarvexRun {
    int exitCode = -1;
    std::string console;  // standard output, line ends made LF
    std::string log;      // karvex.log bytes as written, or "<no log>"
};

// Runs the real karvex binary in folder cwd with the given arguments.
KarvexRun RunKarvex(const std::vector<std::string>& args, const std::string& cwd,
                    const std::vector<std::pair<std::string, std::string>>& env = {});

// The banner every run starts with.
extern const char* const kBanner;
// The usage text, as scripts and transcripts quote it.
extern const char* const kUsage;
// LF line ends made CR LF, as karvex.log has them.
std::string Crlf(const std::string& lf);
// The statistics block with its time and date masked as MaskTimes does.
std::string Statistics(int notes, int warnings, int fatals);

// The console transcript with the statistics block's time and date masked.
std::string MaskTimes(const std::string& text);

// A Wine prefix made by the test (POSIX stand-in only): system.reg, user.reg
// and dosdevices with c: -> drive_c. Empty path on Windows hosts.
class FakePrefix {
public:
    explicit FakePrefix(const TempDir& root);
    const std::string& path() const { return path_; }
    std::vector<std::pair<std::string, std::string>> Env() const { return {{"WINEPREFIX", path_}}; }

private:
    std::string path_;
};

// A path inside the shared data folder (real files made by other programs),
// which lies beside the repository and is absent from a lone clone.
std::string SharedData(const std::string& relative);
bool SharedDataPresent();
// The skip message of the tests that need the folder.
std::string NoSharedData();

// Skips the calling test when the shared data folder is absent. A file
// missing from a folder that is present still fails the test.
#define SKIP_WITHOUT_SHARED_DATA()                                                          \
    do {                                                                                   \
        if (!testsupport::SharedDataPresent()) GTEST_SKIP() << testsupport::NoSharedData(); \
    } while (0)

// Captures what the log writes and counts its warnings.
class LogCapture {
public:
    LogCapture() : warnings_(LogState().messageCounts[lvWarning]) { testing::internal::CaptureStdout(); }
    ~LogCapture() {
        if (!done_) testing::internal::GetCapturedStdout();
    }
    std::string Text() {
        done_ = true;
        return Unix(testing::internal::GetCapturedStdout());
    }
    int Warnings() const { return LogState().messageCounts[lvWarning] - warnings_; }

private:
    int warnings_;
    bool done_ = false;
};

}  // namespace testsupport
