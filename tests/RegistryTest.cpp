/*
 * Tests the registry calls RegWriteString, RegReadString and RegistryReader. On Windows they run
 * against the real registry; on other hosts they run against the .reg files of a prefix the test
 * makes. The fixture saves WINEPREFIX and XDG_CONFIG_HOME before each test and restores them
 * afterwards, so a test may repoint either one. The POSIX-only tests edit system.reg and user.reg
 * directly and then check what the calls read, write and leave alone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "WinebootRegistry.h"
#include "platform/Registry.h"

using platform::RegRoot;
using platform::RegStatus;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {
// Points the POSIX body at a prefix made by the test; the Win32 body uses the real registry.
class Registry : public testing::Test {
protected:
    void SetUp() override {
        oldPrefix = platform::GetEnv("WINEPREFIX");
        oldXdg = platform::GetEnv("XDG_CONFIG_HOME");
        // The POSIX tests later open the prefix's files by path, so WINEPREFIX must name that
        // prefix before the first registry call.
        if (!platform::HostIsWindows()) platform::SetEnv("WINEPREFIX", prefix.path());
    }
    void TearDown() override {
        platform::SetEnv("WINEPREFIX", oldPrefix);
        platform::SetEnv("XDG_CONFIG_HOME", oldXdg);
    }
    // dir is declared before prefix because members are built in declaration order, and prefix is
    // built from dir.
    TempDir dir;
    testsupport::FakePrefix prefix{dir};
    std::string oldPrefix, oldXdg;
};
}  // namespace

TEST_F(Registry, WrittenValuesReadBackWithoutRegardToCase) {
    const std::string key = "SOFTWARE\\Karvex Tests\\Round Trip";
    // The value has a backslash path, embedded quotes and the bytes 0xE9 and 0x80, so the round
    // trip checks escaping and that non-ASCII bytes come back unchanged.
    const std::string value = "C:\\Games\\\"Quoted\" caf\xe9 \x80";
    ASSERT_EQ(platform::RegWriteString(RegRoot::LocalMachine, key, "Install Dir", value), RegStatus::Ok);
    std::string got;
    // The key and the value name differ from the written ones only in case, so both look-ups must
    // ignore case.
    EXPECT_EQ(platform::RegReadString(RegRoot::LocalMachine, "software\\karvex tests\\round trip", "INSTALL DIR", got),
              RegStatus::Ok);
    EXPECT_EQ(got, value);
    // Writing the same value a second time must make later reads return the new text, not the
    // first.
    ASSERT_EQ(platform::RegWriteString(RegRoot::LocalMachine, key, "Install Dir", "second"), RegStatus::Ok);
    EXPECT_EQ(platform::RegReadString(RegRoot::LocalMachine, key, "Install Dir", got), RegStatus::Ok);
    EXPECT_EQ(got, "second");

    ASSERT_EQ(platform::RegWriteString(RegRoot::CurrentUser, "Software\\Karvex Tests", "User", "u"), RegStatus::Ok);
    EXPECT_EQ(platform::RegReadString(RegRoot::CurrentUser, "software\\karvex tests", "user", got), RegStatus::Ok);
    EXPECT_EQ(got, "u");
}

TEST_F(Registry, MissingKeysAndValuesAreNotFound) {
    // got starts non-empty, so the check below shows that a NotFound read clears the output.
    std::string got = "stale";
    EXPECT_EQ(platform::RegReadString(RegRoot::LocalMachine, "SOFTWARE\\Karvex Tests\\Nowhere", "x", got),
              RegStatus::NotFound);
    EXPECT_EQ(got, "");
    ASSERT_EQ(platform::RegWriteString(RegRoot::LocalMachine, "SOFTWARE\\Karvex Tests\\Here", "a", "1"), RegStatus::Ok);
    // The key exists but the value "b" does not, which must also give NotFound.
    EXPECT_EQ(platform::RegReadString(RegRoot::LocalMachine, "SOFTWARE\\Karvex Tests\\Here", "b", got),
              RegStatus::NotFound);
}

TEST_F(Registry, PosixHklmSoftwareUsesThe32BitView) {
    if (platform::HostIsWindows()) GTEST_SKIP() << "POSIX stand-in only";
    ASSERT_EQ(platform::RegWriteString(RegRoot::LocalMachine, "SOFTWARE\\EA SPORTS\\FIFA 2005", "Install Dir",
                                       "C:\\Games\\FIFA 2005"),
              RegStatus::Ok);
    std::string system = ReadFileBytes(prefix.path() + "/system.reg");
    // The key must be stored under Software\Wow6432Node, with backslashes doubled as the .reg
    // format escapes them, and followed by a space.
    EXPECT_NE(system.find("[Software\\\\Wow6432Node\\\\EA SPORTS\\\\FIFA 2005] "), std::string::npos) << system;
    // A value only in the 64-bit place is still found, after the 32-bit view.
    std::string withDirect = system + "\n[Software\\\\Other Game] 1\n\"Install Dir\"=\"D:\\\\Other\"\n";
    ASSERT_TRUE(WriteFileBytes(prefix.path() + "/system.reg", withDirect));
    std::string got;
    EXPECT_EQ(platform::RegReadString(RegRoot::LocalMachine, "SOFTWARE\\Other Game", "Install Dir", got), RegStatus::Ok);
    EXPECT_EQ(got, "D:\\Other");
}

TEST_F(Registry, PosixKeepsLinesItDoesNotUnderstandAndRejectsNonText) {
    if (platform::HostIsWindows()) GTEST_SKIP() << "POSIX stand-in only";
    std::string user = ReadFileBytes(prefix.path() + "/user.reg");
    // Adds a section holding a line no parser can read and a dword value, which is not a string.
    user += "\n[Software\\\\Odd] 1\nthis line means nothing\n\"num\"=dword:00000010\n";
    ASSERT_TRUE(WriteFileBytes(prefix.path() + "/user.reg", user));
    std::string got;
    // A value that exists but is not a string gives NotText, not NotFound.
    EXPECT_EQ(platform::RegReadString(RegRoot::CurrentUser, "Software\\Odd", "num", got), RegStatus::NotText);
    ASSERT_EQ(platform::RegWriteString(RegRoot::CurrentUser, "Software\\Odd", "new", "v"), RegStatus::Ok);
    // The Odd section is last in the file, so the new value line comes at the very end and every
    // byte before it stays the same.
    EXPECT_EQ(ReadFileBytes(prefix.path() + "/user.reg"), user + "\"new\"=\"v\"\n");
}

TEST_F(Registry, PosixRefusesAFileWineWouldReject) {
    if (platform::HostIsWindows()) GTEST_SKIP() << "POSIX stand-in only";
    ASSERT_TRUE(WriteFileBytes(prefix.path() + "/user.reg", "garbage\n"));
    // The file has no valid header, so the write fails and leaves the file exactly as it was.
    EXPECT_EQ(platform::RegWriteString(RegRoot::CurrentUser, "Software\\X", "v", "1"), RegStatus::Failed);
    EXPECT_EQ(ReadFileBytes(prefix.path() + "/user.reg"), "garbage\n");
    std::string got;
    // A read from the same rejected file reports NotFound, not Failed.
    EXPECT_EQ(platform::RegReadString(RegRoot::CurrentUser, "Software\\X", "v", got), RegStatus::NotFound);
}

TEST_F(Registry, PosixWithoutAPrefixUsesItsOwnStore) {
    if (platform::HostIsWindows()) GTEST_SKIP() << "POSIX stand-in only";
    // WINEPREFIX names a folder that does not exist, so the store under XDG_CONFIG_HOME/karvex is
    // used, and the prefix folder must not be created.
    platform::SetEnv("WINEPREFIX", dir.path() + "/not-a-prefix");
    platform::SetEnv("XDG_CONFIG_HOME", dir.path() + "/config");
    std::string got;
    EXPECT_EQ(platform::RegReadString(RegRoot::LocalMachine, "SOFTWARE\\EA SPORTS\\FIFA 2005", "Install Dir", got),
              RegStatus::NotFound);
    ASSERT_EQ(platform::RegWriteString(RegRoot::LocalMachine, "SOFTWARE\\EA SPORTS\\FIFA 2005", "Install Dir", "/games/fifa"),
              RegStatus::Ok);
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/config/karvex/system.reg"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/not-a-prefix"));
    EXPECT_EQ(platform::RegReadString(RegRoot::LocalMachine, "software\\ea sports\\fifa 2005", "install dir", got),
              RegStatus::Ok);
    EXPECT_EQ(got, "/games/fifa");
}

// A prefix of wineboot's size, read through one reader as a script's run
// does: one pass answers the games' look-ups, sections longer than the
// reader's buffer included, and a value written afterwards, by the run or
// by another program, is read afresh.
TEST_F(Registry, PosixReaderAnswersFromAPrefixAndSeesLaterChanges) {
    if (platform::HostIsWindows()) GTEST_SKIP() << "POSIX stand-in only";
    std::string blob = "\"blob\"=hex:";
    // Each repetition adds 52 bytes (16 hex bytes of 3 characters, then a backslash, newline and
    // two spaces). 6000 of them make a value of about 312,000 bytes.
    for (int i = 0; i < 6000; ++i) blob += "00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,\\\n  ";
    blob += "ff\n";
    const std::string games =
        "[Software\\\\Wow6432Node\\\\Big] 1734000000\n" + blob +
        "\"line\"=\"" + std::string(200000, 'x') + "\"\n\n"
        "[Software\\\\Wow6432Node\\\\EA SPORTS\\\\FIFA 2005] 1734000000\n"
        "\"Install Dir\"=\"C:\\\\Games\\\\FIFA 2005\"\n\"Lang\"=dword:00000001\n\n"
        "[Software\\\\Wow6432Node\\\\EA SPORTS\\\\UEFA Champions League 2004 - 2005] 1734000000\n"
        "\"Install Dir\"=\"C:\\\\UEFA\"\n";
    const std::string system = testsupport::WinebootSystemReg(size_t{4} << 20, games);
    ASSERT_TRUE(WriteFileBytes(prefix.path() + "/system.reg", system));

    const std::string fifa = "SOFTWARE\\EA SPORTS\\FIFA 2005", uefa = "SOFTWARE\\EA SPORTS\\UEFA Champions League 2004 - 2005",
                      tcm = "SOFTWARE\\EA SPORTS\\TOTAL CLUB MANAGER 2005";
    platform::RegistryReader reader;
    // The look-ups are named to the reader in advance, including TOTAL CLUB MANAGER, which the
    // file does not have yet.
    for (const std::string& key : {fifa, uefa, tcm}) reader.Expect(RegRoot::LocalMachine, key, "Install Dir");
    std::string got;
    EXPECT_EQ(reader.ReadString(RegRoot::LocalMachine, fifa, "Install Dir", got), RegStatus::Ok);
    EXPECT_EQ(got, "C:\\Games\\FIFA 2005");
    EXPECT_EQ(reader.ReadString(RegRoot::LocalMachine, uefa, "install dir", got), RegStatus::Ok);
    EXPECT_EQ(got, "C:\\UEFA");
    EXPECT_EQ(reader.ReadString(RegRoot::LocalMachine, tcm, "Install Dir", got), RegStatus::NotFound);
    EXPECT_EQ(reader.ReadString(RegRoot::LocalMachine, fifa, "Lang", got), RegStatus::NotText);
    // "Big" was not named in advance, yet its 200,000-character line must still be found.
    EXPECT_EQ(reader.ReadString(RegRoot::LocalMachine, "SOFTWARE\\Big", "line", got), RegStatus::Ok);
    EXPECT_EQ(got, std::string(200000, 'x'));

    // Written by the run.
    ASSERT_EQ(platform::RegWriteString(RegRoot::LocalMachine, tcm, "Install Dir", "D:\\TCM"), RegStatus::Ok);
    // The earlier NotFound must not stick: a value written after that read is found.
    EXPECT_EQ(reader.ReadString(RegRoot::LocalMachine, tcm, "Install Dir", got), RegStatus::Ok);
    EXPECT_EQ(got, "D:\\TCM");
    // Written by another program, in place.
    std::string moved = ReadFileBytes(prefix.path() + "/system.reg");
    const size_t at = moved.find("C:\\\\Games\\\\FIFA 2005");
    ASSERT_NE(at, std::string::npos);
    // The old and new texts are both 20 bytes, so the file keeps its length and only its content
    // changes.
    moved.replace(at, 20, "E:\\\\Games\\\\FIFA 2005");
    ASSERT_TRUE(WriteFileBytes(prefix.path() + "/system.reg", moved));
    // The reader must pick up the edit made by another program, not return the value it read
    // earlier.
    EXPECT_EQ(reader.ReadString(RegRoot::LocalMachine, fifa, "Install Dir", got), RegStatus::Ok);
    EXPECT_EQ(got, "E:\\Games\\FIFA 2005");
}
