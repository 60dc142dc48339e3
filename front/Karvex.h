// Program entry: banner, usage, dispatch over the first argument, and the
// command-line operations.
#pragma once

#include <string>
#include <vector>

#include "engine/Karvexclass.h"
#include "script/KVXscnvars.h"

class scnparser;
class TRunLocks;

// The command-line arguments, numbered from 1 as the shell passes them;
// a missing argument reads as an empty text.
class TArgs {
public:
    explicit TArgs(std::vector<std::string> args) : args_(std::move(args)) {}
    std::string Arg(size_t n) const { return n >= 1 && n <= args_.size() ? args_[n - 1] : std::string(); }
    const std::vector<std::string>& All() const { return args_; }

private:
    std::vector<std::string> args_;
};

// Runs the program; returns the exit code. A FATAL or BREAK anywhere below
// ends the mode (TRunStop) and the run, with the statistics and exit code 1.
// Errors that nothing handles are thrown on to main as std::exception.
int KarvexMain(const TArgs& args);

void PrintBanner();
void PrintUsage();
// "-h", "--help", "/?": the usage text, then what it leaves out.
void PrintHelp();
// The program's version, from the build (the one in CMakeLists.txt).
std::string ProgramVersion();

// The modes. Each ends with the statistics; the return value is the exit code.
// The script mode and the operations that run generated script lines take
// the script engine; the others only expand variables in their paths.
int RunScriptMode(scnparser& parser, const TArgs& args, TRunLocks& locks);
int RunAddReplace(scnparser& parser, const TArgs& args, TRunLocks& locks);    // -a, -r, -ar (with :N)
int RunExportDelete(scnparser& parser, const TArgs& args, TRunLocks& locks);  // -e, -del
int RunCreateFs(scnparser& parser, const TArgs& args, TRunLocks& locks);      // -createfs
int RunCreateBig(scnparser& parser, const TArgs& args, TRunLocks& locks);     // -createbig
int RunFix(const TVariableExpander& vars, const TArgs& args, TRunLocks& locks);      // -fix
int RunDepackFs(const TVariableExpander& vars, const TArgs& args);   // -depackfs
int RunDepackBig(const TVariableExpander& vars, const TArgs& args);  // -depackbig
int RunList(const TVariableExpander& vars, const TArgs& args);       // -l, -ld
int RunUndo(const TVariableExpander& vars, const TArgs& args, TRunLocks& locks);  // -undo
int RunCompress(const TVariableExpander& vars, const TArgs& args);   // -compress, -decompress

// The file-system engine run over what a script collected: mounts, tasks,
// the archives' work, then (with writeIndex) the index and, unless the
// script disabled them, the .bh files.
// The folders it writes are held first (locks). With emptyFirstBig the first
// mounted archive is emptied, as part of the run's change, before its tasks
// are planned ("-createbig" over an existing archive).
// What the run did: how many exports were refused for landing on a file the
// run reads or writes (TKVX::outputsRefused), and the work done.
struct TEngineRun {
    int outputsRefused = 0;
    TKVX::TWorkDone done;
};
TEngineRun RunEngine(const scnparser& parser, bool writeIndex, TRunLocks& locks, bool emptyFirstBig = false);


// Rewrites fifa.fat and the .bh files of a game folder ("-fix", and the
// folder of a script's "fixfs" line); uefa selects the "uefa2005" game type.
// False when the job was not done whole (see TKVX::RebuildFat).
bool FixFileSystem(const std::string& dir, bool uefa, TRunLocks& locks);
