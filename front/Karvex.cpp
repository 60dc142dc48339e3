#include "front/Karvex.h"
#include "front/RunChange.h"
#include "front/RunLocks.h"

#include <stdexcept>

#include "engine/Karvexclass.h"
#include "log/Karvexlog.h"
#include "script/KVXscnparser.h"
#include "platform/Console.h"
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

void RunEngine(const scnparser& parser, bool writeIndex, TRunLocks& locks, bool emptyFirstBig) {
    locks.Hold(parser.fsDir);
    for (const TBigMount& mount : parser.mounts) locks.HoldFolderOf(mount.path);
    platform::Transaction change(locks.Who());
    int tasksNotDone = 0;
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
            engine.RebuildFat();
            if (parser.bhEnabled) engine.CreateBhFiles();
        }
        tasksNotDone = engine.tasksNotDone;
        // Leaving the scope closes the archives; those that were stored packed are staged packed again.
    }
    FinishChange(change, tasksNotDone);
}

int RunScriptMode(scnparser& parser, const TArgs& args, TRunLocks& locks) {
    const std::string script = parser.ExpandVariables(args.Arg(1));
    // The folders the script will write are held before any of its lines acts.
    // A script whose tasks name a folder without a game ends before any of its lines acts.
    if (const std::string problem = HoldFoldersOfScript(parser, script, locks); !problem.empty())
        throw TRunStop::Fatal(problem);
    parser.LoadScript(script);
    if (const std::string problem = parser.MountedGameProblem(); !problem.empty()) throw TRunStop::Fatal(problem);
    RunEngine(parser, true, locks);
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
    if (first == "-depackfs") return RunDepackFs(vars, args);
    if (first == "-depackbig") return RunDepackBig(vars, args);
    if (first == "-createfs") return RunCreateFs(parser, args, locks);
    if (first == "-fix") return RunFix(vars, args, locks);
    if (first == "-l" || first == "-ld") return RunList(vars, args);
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
    if (!OpenLog()) throw std::runtime_error("Cannot create file karvex.log");
    PrintBanner();

    scnparser parser;
    LogState().consoleOutput = false;
    parser.Create();
    LogState().consoleOutput = true;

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
