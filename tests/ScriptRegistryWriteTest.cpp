// The "write" action: values written into the test prefix's registry (the
// Wine registry on the Windows build) and read back by the same script.
#include <gtest/gtest.h>

#include "ScriptSupport.h"
#include "platform/Registry.h"

using scripttest::NoActions;
using scripttest::ScriptTest;

namespace {
// Runs scripts whose write action stores values under registry{root:key:value} references and
// checks the console output. The stored values are then checked through the registry API on a
// Windows host, or in the text of the prefix's user.reg otherwise. The first test writes, reads
// back and overwrites values, and also feeds malformed references. The second starts a Wine server
// on the prefix and checks that the script's write is refused and the file left unchanged.
// ScriptTest supplies the folder, the prefix, Run and Expect.
class ScriptRegistryWrite : public ScriptTest {};
}  // namespace

TEST_F(ScriptRegistryWrite, AWrittenValueIsReadBackByALaterSet) {
    Write("write.kvx",
          "write registry{hkey_local_machine:software\\ea sports\\fifa 2005:install dir}, $dir_fifa2005$\n"
          "write registry{hkey_current_user:software\\karvex tests\\written:kits}, "
          "registry{hkey_local_machine:software\\ea sports\\fifa 2005:install dir}\n"
          "set $back$, registry{hkey_current_user:software\\karvex tests\\written:kits}\n"
          "trace $back$\n"
          "write registry{HKEY_CURRENT_USER:Software\\Karvex Tests\\Written:Plain}, Literal, Text\n"
          "set $plain$, registry{hkey_current_user:software\\karvex tests\\written:plain}\n"
          "write registry{hkey_current_user:software\\karvex tests\\written:plain}, string{}\n"
          "set $plain2$, registry{hkey_current_user:software\\karvex tests\\written:plain}\n"
          "write registry{hkey_users:software\\x:y}, other root\n"
          "write nothing, not a reference\n"
          "write registry, v\n"
          "write registry{hkey_current_user:software}, v\n"
          "write registry{hkey_current_user: :name}, v\n"
          "write registry{hkey_current_user:software\\karvex tests\\written:novalue}\n");
    // Writing brings no console line; only the reads report a value. The hkey_users line and the
    // "write nothing" line add no console line at all. Each malformed reference, and the write
    // without a value, warns with the text as it was written.
    Expect("write.kvx", 1,
           "NOTE   Parsing script: Line 1: Loading write.kvx\n"
           "NOTE   Parsing script: Line 2: Registry value is 'C:\\Program Files\\EA SPORTS\\FIFA 2005'\n"
           "NOTE   Parsing script: Line 3: Registry value is 'C:\\Program Files\\EA SPORTS\\FIFA 2005'\n"
           "TRACE   Parsing script: Line 4: C:\\Program Files\\EA SPORTS\\FIFA 2005\n"
           "NOTE   Parsing script: Line 6: Registry value is 'literal'\n"
           "WARNING   Parsing script: Line 8: Registry value is empty\n"
           "WARNING   Parsing script: Line 11: Registry write failed: registry reference expected as "
           "registry{root:key:value}, got 'registry'\n"
           "WARNING   Parsing script: Line 12: Registry write failed: registry reference expected as "
           "registry{root:key:value}, got 'registry{hkey_current_user:software}'\n"
           "WARNING   Parsing script: Line 13: Registry write failed: registry reference expected as "
           "registry{root:key:value}, got 'registry{hkey_current_user: :name}'\n"
           "WARNING   Parsing script: Line 14: Registry write failed: no value given for "
           "'registry{hkey_current_user:software\\karvex tests\\written:novalue}'\n" +
               NoActions("write.kvx", 15));
    std::string value;
    if (platform::HostIsWindows()) {
        // The value written over an existing key keeps the key's spelling and
        // the value's letter case.
        ASSERT_EQ(platform::RegReadString(platform::RegRoot::LocalMachine, "SOFTWARE\\EA SPORTS\\FIFA 2005",
                                          "Install Dir", value),
                  platform::RegStatus::Ok);
        EXPECT_EQ(value, scripttest::kFifaDir);
        return;
    }
    // user.reg escapes each backslash by doubling it, hence the quadrupled backslashes in these
    // C++ literals. The section name keeps the lowercase spelling used in the script.
    const std::string user = testsupport::ReadFileBytes(prefix.path() + "/user.reg");
    EXPECT_NE(user.find("\\\\karvex tests\\\\written] "), std::string::npos) << user;
    EXPECT_NE(user.find("\"kits\"=\"C:\\\\Program Files\\\\EA SPORTS\\\\FIFA 2005\"\n"), std::string::npos) << user;
    // Writing string{} over "plain" leaves an empty string stored, not a deleted value.
    EXPECT_NE(user.find("\"plain\"=\"\"\n"), std::string::npos) << user;
    // The write that had no value leaves no entry at all.
    EXPECT_EQ(user.find("novalue"), std::string::npos) << user;
}

TEST_F(ScriptRegistryWrite, NothingIsWrittenWhileAWineServerHoldsThePrefix) {
    if (platform::HostIsWindows()) GTEST_SKIP() << "the Windows build writes through the running Wine server";
    // The Wine server the build found (empty when Wine is not installed).
    const std::string wineserver = KARVEX_WINESERVER;
    if (wineserver.empty() || !platform::FileExists(wineserver)) GTEST_SKIP() << "Wine is not installed";
    const std::vector<std::pair<std::string, std::string>> env = prefix.Env();
    // The server puts itself in the background and ends a few seconds after its last client.
    platform::ProcessResult started =
        platform::RunProcess("/bin/sh", {"-c", "exec " + wineserver + " -p3 >/dev/null 2>&1"}, dir.path(), env);
    ASSERT_TRUE(started.started);
    ASSERT_EQ(started.exitCode, 0);
    // Taken before the run, so the check below can tell that the script added nothing.
    const std::string before = testsupport::ReadFileBytes(prefix.path() + "/user.reg");
    Write("busy.kvx", "write registry{hkey_current_user:software\\karvex tests:busy}, value\n");
    auto run = Run("busy.kvx");
    (void)platform::RunProcess("/bin/sh", {"-c", wineserver + " -k; " + wineserver + " -w"}, dir.path(), env);
    EXPECT_NE(run.console.find("WARNING   Parsing script: Line 1: Registry write failed: value 'busy' of key "
                               "'software\\karvex tests' is not written while a Wine server runs for this Wine "
                               "prefix, as the server would overwrite it. Close the Wine programs of the prefix "
                               "(wineserver -k) and run the script again\n"),
              std::string::npos)
        << run.console;
    EXPECT_EQ(before.find("busy"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFileBytes(prefix.path() + "/user.reg").find("busy"), std::string::npos);
}
