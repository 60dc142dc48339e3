// -fix and -depackfs: a whole game file system.
#include "engine/Karvexclass.h"
#include "front/Karvex.h"
#include "front/RunChange.h"
#include "front/RunLocks.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/Transaction.h"

bool FixFileSystem(const std::string& dir, bool uefa, TRunLocks& locks) {
    locks.Hold(dir);
    platform::Transaction change(locks.Who());
    change.KeepUndo(dir, false);
    bool whole = false;
    {
        // The index and the .bh files are rewritten; the archives are only read.
        TKVX engine(dir, TBigAccess::Read, &change);
        if (uefa) engine.gameType = "uefa2005";
        const bool fat = engine.RebuildFat() == Outcome::Ok;
        const bool bh = engine.CreateBhFiles() == Outcome::Ok;
        whole = fat && bh;
    }
    // A file that could not be written leaves all of them as they were.
    FinishChange(change, 0);
    return whole;
}

int RunFix(const TVariableExpander& vars, const TArgs& args, TRunLocks& locks) {
    const std::string dir = vars.ExpandVariables(args.Arg(2));
    if (!platform::DirectoryExists(dir)) {
        // A plain line and no statistics.
        LogLine("Can't find " + dir);
        CloseLog();
        return 1;
    }
    // A folder that holds no game is not one to fix.
    if (!platform::FileExists(dir + "\\fifa.fat")) throw TRunStop::Fatal("No FS found in " + dir);
    const bool whole = FixFileSystem(dir, args.Arg(3) == "-u", locks);
    PrintStatistics();
    // The job was not done whole: the game may not find every file yet.
    return whole ? 0 : 1;
}

int RunDepackFs(const TVariableExpander& vars, const TArgs& args) {
    const std::string dir = vars.ExpandVariables(args.Arg(2));
    const std::string out = vars.ExpandVariables(args.Arg(3));
    if (!platform::FileExists(dir + "\\fifa.fat")) throw TRunStop::Fatal("No FS found in " + dir);
    RefuseCutShortChange(dir);
    if (!platform::DirectoryExists(out)) {
        LogMessage(lvNote, out + " doesn't exist and will be created");
        if (platform::CreateDirectoryLevel(out) != platform::IoStatus::Ok) throw TRunStop::Fatal("Can't create " + out);
    }
    bool whole = false;
    {
        TKVX engine(dir, TBigAccess::Read);
        whole = engine.DecompileFs(out, false) == Outcome::Ok;
    }
    PrintStatistics();
    // Everything that could be extracted was; the WARNINGs say what was not.
    return whole ? 0 : 1;
}
