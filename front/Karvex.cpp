#include "front/Karvex.h"
#include "front/Commands.h"
#include "front/RunChange.h"
#include "front/RunLocks.h"

#include <stdexcept>

#include "engine/Karvexclass.h"
#include "log/Karvexlog.h"
#include "script/KVXscnparser.h"
#include "platform/Files.h"
#include "platform/Transaction.h"
#include "front/ScriptPlan.h"

void PrintBanner() {
    LogLine("Karvex v.4 [20.02.05] PUBLIC");
    LogLine("Packed file system editor for FIFA 2005, UEFA Champions League 2004 - 2005");
    LogLine("and TOTAL CLUB MANAGER 2005: BIG archives, fifa.fat, .bh files.");
    LogLine("Written by the Karvex team.");
    LogLine("");
    LogLine("");
}

void PrintUsage() {
    for (const std::string& line : UsageText(false)) LogLine(line);
}

// "-h" shows the usage text and what it leaves out.
void PrintHelp() {
    for (const std::string& line : UsageText(true)) LogLine(line);
}

namespace {

// An operation given without an argument it needs is not started: its
// usage lines, then a FATAL naming what is missing (exit code 1).
void RefuseMissingArguments(const TCommand& command, const TArgs& args) {
    for (size_t n = 0; n < command.needed.size(); ++n) {
        if (!args.Arg(n + 2).empty()) continue;
        LogLine("Usage:");
        for (const TUsageLine& line : command.usage)
            if (line.onRefusal) LogLine(line.text);
        throw TRunStop::Fatal("Missing argument " + command.needed[n] + " for " + args.Arg(1) + " - nothing was done");
    }
}

}  // namespace

std::string ProgramVersion() { return KARVEX_VERSION; }

TEngineRun RunEngine(const scnparser& parser, bool writeIndex, TRunLocks& locks, bool emptyFirstBig) {
    locks.Hold(parser.fsDir);
    for (const TBigMount& mount : parser.mounts) locks.HoldFolderOf(mount.path);
    platform::Transaction change(locks.Who());
    // A run that changes a game folder can be taken back ("-undo").
    if (writeIndex && !parser.fsDir.empty()) change.KeepUndo(parser.fsDir, parser.DoneAtOnce() > 0);
    int tasksNotDone = 0;
    TEngineRun run;
    {
        TKVX engine(parser.fsDir, TBigAccess::ReadWrite, &change);
        engine.gameType = parser.gameType;
        engine.MountBigs(parser.mounts);
        if (emptyFirstBig && !engine.bigs.empty()) {
            TfifaBIG& first = *engine.bigs.front();
            if (first.CreateEmpty() != Outcome::Ok || first.WriteDirectory() != Outcome::Ok)
                throw TRunStop::Fatal("Can't create " + first.archivePath);
        }
        engine.LoadTasks(parser.tasks);
        engine.DoBigsWork();
        if (writeIndex) {
            // What could not be written is a WARNING of its own; the run's exit code does not change.
            (void)engine.RebuildFat();
            if (parser.bhEnabled) (void)engine.CreateBhFiles();
        }
        tasksNotDone = engine.tasksNotDone;
        run.outputsRefused = engine.outputsRefused;
        run.done = engine.done;
        // Leaving the scope closes the archives; those that were stored packed are staged packed again.
    }
    FinishChange(change, tasksNotDone);
    return run;
}

namespace {

// One line a player can check at the end of a script's run: what it did, and
// how many of the tasks it was given it did not do (each with a WARNING
// above). A run that could not do a task it must do ends in a FATAL instead.
void PrintSummary(const scnparser& parser, const TKVX::TWorkDone& done) {
    const int given = static_cast<int>(parser.tasks.size());
    const int notDone = given > done.Total() ? given - done.Total() : 0;
    LogMessage(lvNote, "Summary: " + std::to_string(done.replaced) + " replaced, " + std::to_string(done.added) +
                           " added, " + std::to_string(done.exported) + " exported, " + std::to_string(done.deleted) +
                           " deleted, " + std::to_string(notDone) + " not done");
}

}  // namespace

int RunScriptMode(scnparser& parser, const TArgs& args, TRunLocks& locks) {
    const std::string script = parser.ExpandVariables(args.Arg(1));
    // "~tmpscript" is the name of a generated script, which needs no file.
    if (script != "~tmpscript" && !platform::FileExists(script)) {
        // The script engine says so in its words; the run ends here.
        parser.LoadScript(script);
        throw TRunStop::Fatal("Script file not found: " + script + " (current folder: " +
                              platform::CurrentDirectory() + ")");
    }
    // The folders the script will write are held before any of its lines acts.
    // A script whose tasks name a folder without a game ends before any of its lines acts.
    if (const std::optional<std::string> problem = HoldFoldersOfScript(parser, script, locks))
        throw TRunStop::Fatal(*problem);
    parser.LoadScript(script);
    if (const std::optional<std::string> problem = parser.MountedGameProblem()) throw TRunStop::Fatal(*problem);
    const TEngineRun run = RunEngine(parser, true, locks);
    if (script != "~tmpscript") PrintSummary(parser, run.done);
    // A script that mounted no file system may still name a folder to fix.
    if (!parser.fixDir.empty() && parser.fsDir.empty()) (void)FixFileSystem(parser.fixDir, false, locks);
    PrintStatistics();
    return 0;
}

namespace {

int Dispatch(scnparser& parser, const TArgs& args, TRunLocks& locks) {
    const TVariableExpander vars = parser.Expander();
    const TCommand& command = FindCommand(args.Arg(1));
    RefuseMissingArguments(command, args);
    return command.handler({parser, vars, args, locks});
}

}  // namespace

int KarvexMain(const TArgs& args) {
    const TLogOpening log = OpenLog();
    if (!log.open) throw std::runtime_error("Cannot create file karvex.log");
    PrintBanner();
    if (!log.path.empty())
        LogMessage(lvWarning, "karvex.log can't be written in " + platform::CurrentDirectory() + " (" + log.whyMoved +
                                  "): this run's log is " + log.path);

    scnparser parser;
    // The registry look-ups of the engine's creation are neither shown nor
    // counted: the statistics count the lines a player sees.
    const auto counted = LogState().messageCounts;
    LogState().consoleOutput = false;
    parser.Create();
    LogState().consoleOutput = true;
    LogState().messageCounts = counted;

    try {
        // Released when the mode ends, also when it ends with a FATAL.
        TRunLocks locks(RunDescription(args.All()));
        return Dispatch(parser, args, locks);
    } catch (const TRunStop& stop) {
        // Everything the mode held is closed by now; the run ends here.
        LogMessage(stop.Message().level, stop.Message().text);
        PrintStatistics();
        return 1;
    }
}
