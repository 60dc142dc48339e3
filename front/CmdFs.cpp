// -fix and -depackfs: a whole game file system.
#include "engine/Karvexclass.h"
#include "front/Karvex.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"

void FixFileSystem(const std::string& dir, bool uefa) {
    TKVX engine(dir);
    if (uefa) engine.gameType = "uefa2005";
    engine.RebuildFat();
    engine.CreateBhFiles();
}

int RunFix(const TVariableExpander& vars, const TArgs& args) {
    const std::string dir = vars.ExpandVariables(args.Arg(2));
    if (!platform::DirectoryExists(dir)) {
        // A plain line and no statistics.
        LogLine("Can't find " + dir);
        CloseLog();
        return 1;
    }
    FixFileSystem(dir, args.Arg(3) == "-u");
    PrintStatistics();
    return 0;
}

int RunDepackFs(const TVariableExpander& vars, const TArgs& args) {
    const std::string dir = vars.ExpandVariables(args.Arg(2));
    const std::string out = vars.ExpandVariables(args.Arg(3));
    if (!platform::FileExists(dir + "\\fifa.fat")) throw TRunStop::Fatal("No FS found in " + dir);
    if (!platform::DirectoryExists(out)) {
        LogMessage(lvNote, out + " doesn't exist and will be created");
        if (platform::CreateDirectoryLevel(out) != platform::IoStatus::Ok) throw TRunStop::Fatal("Can't create " + out);
    }
    {
        TKVX engine(dir);
        engine.DecompileFs(out, false);
    }
    PrintStatistics();
    return 0;
}
