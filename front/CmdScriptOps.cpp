// The command-line operations that change a game folder or an archive: each
// is turned into a few script lines (CmdLines.h), run by the script engine
// as if they came from a script file, and carried out by the file-system
// engine.
#include "engine/Karvexclass.h"
#include "front/CmdLines.h"
#include "front/Karvex.h"
#include "front/RunChange.h"
#include "front/RunLocks.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/Transaction.h"
#include "script/KVXscnparser.h"

namespace {

TTarget FindTarget(const std::string& target) {
    if (platform::FileExists(target + "\\fifa.fat")) return TTarget::GameFolder;
    if (platform::FileExists(target)) return TTarget::Archive;
    throw TRunStop::Fatal(target + " not found");
}

}  // namespace

int RunAddReplace(scnparser& parser, const TArgs& args, TRunLocks& locks) {
    const std::string target = parser.ExpandVariables(args.Arg(2));
    std::vector<std::string> lines = AddReplaceLines(args, target, FindTarget(target));
    parser.ExecuteLines(lines);
    RunEngine(parser, true, locks);
    PrintStatistics();
    return 0;
}

int RunExportDelete(scnparser& parser, const TArgs& args, TRunLocks& locks) {
    const std::string target = parser.ExpandVariables(args.Arg(2));
    std::vector<std::string> lines = ExportDeleteLines(args, target, FindTarget(target));
    parser.ExecuteLines(lines);
    // An export leaves the index as it is.
    const int refused = RunEngine(parser, args.Arg(1) != "-e", locks).outputsRefused;
    PrintStatistics();
    // An export refused for landing on a file of the game or the archive.
    return refused > 0 ? 1 : 0;
}

int RunCreateFs(scnparser& parser, const TArgs& args, TRunLocks& locks) {
    const std::string dir = parser.ExpandVariables(args.Arg(2));
    const std::string source = parser.ExpandVariables(args.Arg(3));
    if (!platform::DirectoryExists(dir)) {
        LogMessage(lvNote, "Can't find " + dir + " - will be created");
        if (platform::CreateDirectoryLevel(dir) != platform::IoStatus::Ok) throw TRunStop::Fatal("Can't create " + dir);
    }
    locks.Hold(dir);
    // The new index, the archives and the .bh files are one change.
    platform::Transaction change(locks.Who());
    change.KeepUndo(dir, false);
    if (CreateEmptyFat(dir + "\\fifa.fat", &change) != Outcome::Ok) throw TRunStop::Fatal("Can't create " + dir + "\\fifa.fat");
    std::vector<std::string> lines = CreateFsLines(args, dir, source);
    int tasksNotDone = 0;
    {
        TKVX engine(dir, TBigAccess::ReadWrite, &change);
        LogMessage(lvNote, "Generating files list...");
        parser.ExecuteLines(lines);
        UnflattenNames(parser.tasks);
        engine.gameType = parser.gameType;
        engine.LoadTasks(parser.tasks);
        engine.DoBigsWork();
        // What could not be written is a WARNING of its own; the run's exit code does not change.
        (void)engine.RebuildFat();
        (void)engine.CreateBhFiles();
        tasksNotDone = engine.tasksNotDone;
    }
    FinishChange(change, tasksNotDone);
    PrintStatistics();
    return 0;
}
