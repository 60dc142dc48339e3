#include "front/Karvex.h"
#include "front/RunChange.h"
#include "front/RunLocks.h"

#include <stdexcept>

#include "engine/Karvexclass.h"
#include "log/Karvexlog.h"
#include "script/KVXscnparser.h"
#include "platform/Console.h"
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
    static const char* const kUsage[] = {
        "",
        "Main usage:",
        "Karvex.exe <script file>                    execute Karvex script",
        "",
        "Working with FS:",
        "Karvex.exe -a[:N] <FS dir> <filename> [-c]  add file into zdata_N.big",
        "Karvex.exe -r[:N] <FS dir> <filename> [-c]  replace file in zdata_N.big",
        "Karvex.exe -ar[:N] <FS dir> <filename> [-c] add or replace file in zdata_N.big",
        "Karvex.exe -e <FS dir> <filename>           export file from FS",
        "Karvex.exe -del <FS dir> <filename>         delete file from FS",
        "Karvex.exe -fix <FS dir>                    fix fifa.fat and zdata_xx.bh files",
        "Karvex.exe -createfs <FS dir> <filename>    compile all files in path into FS",
        "Karvex.exe -depackfs <FS dir> <path>        extract all files into path",
        "Karvex.exe -l <FS dir> [<file>]             get file list [into file]",
        "Karvex.exe -undo <FS dir> [-l|-forget]      take back the last change of FS",
        "",
        "Working with BIGs:",
        "Karvex.exe -a <bigfile> <filename> [-c]     add file into bigfile",
        "Karvex.exe -r <bigfile> <filename> [-c]     replace file in bigfile",
        "Karvex.exe -ar <bigfile> <filename> [-c]    add or replace file in bigfile",
        "Karvex.exe -e <bigfile> <filename>          export file from bigfile",
        "Karvex.exe -del <bigfile> <filename>        delete file from bigfile",
        "Karvex.exe -createbig <bigfile> [filename]  create new big with file added",
        "Karvex.exe -depackbig <bigfile> [filename]  extract all files from bigfile",
        "Karvex.exe -l <bigfile> [filename]          get file list [into file]",
        "",
        "Misc stuff:",
        "Karvex.exe -compress <filename>             compress file",
        "Karvex.exe -decompress <filename>           decompress file",
        "",
        "Note:",
        "<FS dir> is the directory where ",
        "fifa.fat and zdata_xx.big files are located.",
        "Use \"-c\" to compress files",
        "Use \"-u\" at the end for UEFA CL 04/05",
        "Predefined variables can be used from command line:",
        "$dir_fifa2005$, $dir_tcm2005$, $dir_uefa2005$",
        "These variables are install directories taken from registry",
        "",
    };
    for (const char* line : kUsage) LogLine(line);
}

namespace {

// What the usage text above leaves out, shown after it by "-h".
const char* const kUsageMore[] = {
    "More:",
    "Karvex.exe -e <FS dir> <filename> <destination>   export file from FS into destination",
    "Karvex.exe -e <bigfile> <filename> <destination>  export file from bigfile into destination",
    "Karvex.exe -ld <FS dir> [<file>] [-u]             list the files whose fifa.fat entry -fix would change",
    "Karvex.exe -ld <bigfile> [filename]               get file list [into file], as -l does",
    "Karvex.exe -fix <FS dir> -u                       fix for UEFA CL 04/05",
    "Karvex.exe -undo <FS dir> -l                      list the runs -undo can take back, the last first",
    "Karvex.exe -undo <FS dir> -forget                 forget the oldest of them and free its space",
    "Karvex.exe -h, --help or /?                       show this text",
    "Karvex.exe --version                              show the version",
    "",
};

// One operation's place in the usage: the words that select it, the
// arguments it cannot do without, and its lines of the usage text (with
// the additions "-h" shows where the usage text leaves something out).
struct TOperationUsage {
    std::vector<std::string> words;  // exact first arguments; "-a" and "-r" also match as prefixes
    std::vector<std::string> needed;  // the arguments from the second on that must not be empty
    std::vector<std::string> lines;
};

const std::vector<TOperationUsage>& OperationUsages() {
    static const std::vector<TOperationUsage> kOperations = {
        {{"-a"}, {"<FS dir> or <bigfile>", "<filename>"},
         {"Karvex.exe -a[:N] <FS dir> <filename> [-c]  add file into zdata_N.big",
          "Karvex.exe -a <bigfile> <filename> [-c]     add file into bigfile"}},
        {{"-ar"}, {"<FS dir> or <bigfile>", "<filename>"},
         {"Karvex.exe -ar[:N] <FS dir> <filename> [-c] add or replace file in zdata_N.big",
          "Karvex.exe -ar <bigfile> <filename> [-c]    add or replace file in bigfile"}},
        {{"-r"}, {"<FS dir> or <bigfile>", "<filename>"},
         {"Karvex.exe -r[:N] <FS dir> <filename> [-c]  replace file in zdata_N.big",
          "Karvex.exe -r <bigfile> <filename> [-c]     replace file in bigfile"}},
        {{"-e"}, {"<FS dir> or <bigfile>", "<filename>", "<destination>"},
         {kUsageMore[1], kUsageMore[2]}},
        {{"-del"}, {"<FS dir> or <bigfile>", "<filename>"},
         {"Karvex.exe -del <FS dir> <filename>         delete file from FS",
          "Karvex.exe -del <bigfile> <filename>        delete file from bigfile"}},
        {{"-fix"}, {"<FS dir>"}, {"Karvex.exe -fix <FS dir>                    fix fifa.fat and zdata_xx.bh files"}},
        {{"-createfs"}, {"<FS dir>", "<filename>"},
         {"Karvex.exe -createfs <FS dir> <filename>    compile all files in path into FS"}},
        {{"-depackfs"}, {"<FS dir>", "<path>"},
         {"Karvex.exe -depackfs <FS dir> <path>        extract all files into path"}},
        {{"-l", "-ld"}, {"<FS dir> or <bigfile>"},
         {"Karvex.exe -l <FS dir> [<file>]             get file list [into file]",
          "Karvex.exe -l <bigfile> [filename]          get file list [into file]", kUsageMore[3]}},
        {{"-createbig"}, {"<bigfile>"},
         {"Karvex.exe -createbig <bigfile> [filename]  create new big with file added"}},
        {{"-depackbig"}, {"<bigfile>", "<path>"},
         {"Karvex.exe -depackbig <bigfile> [filename]  extract all files from bigfile"}},
        {{"-undo"}, {"<FS dir>"},
         {"Karvex.exe -undo <FS dir> [-l|-forget]      take back the last change of FS", kUsageMore[6],
          kUsageMore[7]}},
        {{"-compress"}, {"<filename>"}, {"Karvex.exe -compress <filename>             compress file"}},
        {{"-decompress"}, {"<filename>"}, {"Karvex.exe -decompress <filename>           decompress file"}},
    };
    return kOperations;
}

// The usage entry of an option word; null for a script name. The add family
// is chosen by its first two characters, as the dispatch does.
const TOperationUsage* FindOperationUsage(const std::string& first) {
    const std::vector<TOperationUsage>& table = OperationUsages();
    for (const TOperationUsage& op : table)
        for (const std::string& word : op.words)
            if (first == word) return &op;
    const std::string head = first.substr(0, 2);
    if (head != "-a" && head != "-r") return nullptr;
    const std::string family = first.substr(0, first.find(':'));
    for (const TOperationUsage& op : table)
        if (op.words.front() == family) return &op;
    return head == "-a" ? &table[0] : &table[2];
}

// An operation given without an argument it needs is not started: its
// usage lines, then a FATAL naming what is missing (exit code 1).
void RefuseMissingArguments(const TArgs& args) {
    const std::string first = args.Arg(1);
    const TOperationUsage* op = FindOperationUsage(first);
    if (op == nullptr) return;
    for (size_t n = 0; n < op->needed.size(); ++n) {
        if (!args.Arg(n + 2).empty()) continue;
        LogLine("Usage:");
        for (const std::string& line : op->lines) LogLine(line);
        throw TRunStop::Fatal("Missing argument " + op->needed[n] + " for " + first + " - nothing was done");
    }
}

}  // namespace

void PrintHelp() {
    PrintUsage();
    for (const char* line : kUsageMore) LogLine(line);
}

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
    const std::string first = args.Arg(1);
    const std::string head = first.substr(0, 2);
    const TVariableExpander vars = parser.Expander();
    if (first == "-h" || first == "--help" || first == "/?") {
        PrintHelp();
        CloseLog();
        return 0;
    }
    if (first == "--version") {
        LogLine("Karvex " + ProgramVersion());
        CloseLog();
        return 0;
    }
    RefuseMissingArguments(args);
    if (first == "-depackfs") return RunDepackFs(vars, args);
    if (first == "-depackbig") return RunDepackBig(vars, args);
    if (first == "-createfs") return RunCreateFs(parser, args, locks);
    if (first == "-fix") return RunFix(vars, args, locks);
    if (first == "-l" || first == "-ld") return RunList(vars, args);
    if (first == "-undo") return RunUndo(vars, args, locks);
    if (first == "-e" || first == "-del") return RunExportDelete(parser, args, locks);
    if (head == "-r" || head == "-a") return RunAddReplace(parser, args, locks);
    if (first == "-createbig") return RunCreateBig(parser, args, locks);
    if (first == "-compress" || first == "-decompress") return RunCompress(vars, args);
    if (first.empty()) {
        platform::ConsoleWriteLine("Please specify a script file!");
        PrintUsage();
        CloseLog();
        return 1;
    }
    return RunScriptMode(parser, args, locks);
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
