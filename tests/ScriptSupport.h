// Helpers for the tests that run scripts through the real program: a known
// registry state for the four predefined variables and whole transcripts.
#pragma once

#include <string>

#include "TestSupport.h"

namespace scripttest {

// The install folders the tests put in the registry. Every test that writes
// them writes these same values, so tests running side by side agree.
extern const char* const kFifaDir;
extern const char* const kUefaDir;
extern const char* const kTcmDir;

// Writes the three games' "Install Dir" values: into the prefix's system.reg
// on POSIX (FIFA and UEFA under Wow6432Node as a 32-bit installer leaves
// them in a 64-bit prefix, TCM in the 64-bit place), into the Wine registry
// of the test prefix through the registry API on Windows.
void InstallGames(const testsupport::FakePrefix& prefix);

// The user's documents folder as the prefix's registry holds it ("Personal"
// under Shell Folders).
std::string PersonalFolder();

using testsupport::kBanner;
using testsupport::Crlf;
using testsupport::Statistics;

// The whole console transcript of a run whose messages after the banner are
// body: the counts of the statistics block are taken from body's NOTE,
// WARNING and FATAL lines plus the hidden messages of the engine's creation.
std::string Transcript(const std::string& body);

// The WARNING line of an unknown action word that no action word is close to.
std::string UnknownAction(int line, const std::string& word);

// "FATAL   Parsing script: Line <line>: No correct actions found in '<name>'\n".
std::string NoActions(const std::string& name, int line);

// A test folder with a test prefix whose registry holds the three games.
class ScriptTest : public testing::Test {
protected:
    void SetUp() override { InstallGames(prefix); }
    void Write(const std::string& name, const std::string& text) const;
    testsupport::KarvexRun Run(const std::string& script) const;
    // Runs script and checks the exit code, the console and karvex.log.
    void Expect(const std::string& script, int exitCode, const std::string& body) const;

    testsupport::TempDir dir;
    testsupport::FakePrefix prefix{dir};
};

}  // namespace scripttest
