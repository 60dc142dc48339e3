// Program entry: banner, usage, dispatch over the first argument, and the
// command-line operations.
#pragma once

#include <string>
#include <vector>

#include "script/KVXscnparser.h"

// The command-line arguments, numbered from 1 as the shell passes them;
// a missing argument reads as an empty text.
class TArgs {
public:
    explicit TArgs(std::vector<std::string> args) : args_(std::move(args)) {}
    std::string Arg(size_t n) const { return n >= 1 && n <= args_.size() ? args_[n - 1] : std::string(); }

private:
    std::vector<std::string> args_;
};

// Runs the program; returns the exit code (FATAL and BREAK exit at once).
int KarvexMain(const TArgs& args);

void PrintBanner();
void PrintUsage();

// Ends the run with a FATAL message for an operation this build lacks.
[[noreturn]] void NotBuiltYet(const std::string& option);

// The modes. Each ends with the statistics or exits; the return value is the exit code.
int RunScriptMode(scnparser& parser, const TArgs& args);
int RunAddReplace(scnparser& parser, const TArgs& args);   // -a, -r, -ar (with :N)
int RunExportDelete(scnparser& parser, const TArgs& args); // -e, -del
int RunCreateFs(scnparser& parser, const TArgs& args);     // -createfs
int RunFix(scnparser& parser, const TArgs& args);          // -fix
int RunDepackFs(scnparser& parser, const TArgs& args);     // -depackfs
int RunDepackBig(scnparser& parser, const TArgs& args);    // -depackbig
int RunCreateBig(scnparser& parser, const TArgs& args);    // -createbig
int RunList(scnparser& parser, const TArgs& args);         // -l, -ld
int RunCompress(scnparser& parser, const TArgs& args);     // -compress, -decompress

// Rewrites fifa.fat and the .bh files of a game folder ("-fix", and the
// folder of a script's "fixfs" line); uefa selects the "uefa2005" game type.
void FixFileSystem(const std::string& dir, bool uefa);
