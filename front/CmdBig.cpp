// -depackbig and -createbig: one stand-alone BIG archive.
#include "big/fifaBIGclass.h"
#include "front/CmdLines.h"
#include "front/Karvex.h"
#include "front/RunChange.h"
#include "front/RunLocks.h"
#include "log/Karvexlog.h"
#include "script/KVXscnparser.h"
#include "platform/Files.h"
#include "platform/Transaction.h"
#include "platform/WinPath.h"

int RunDepackBig(const TVariableExpander& vars, const TArgs& args) {
    const std::string big = vars.ExpandVariables(args.Arg(2));
    const std::string out = vars.ExpandVariables(args.Arg(3));
    if (!platform::FileExists(big)) throw TRunStop::Fatal("File not found: " + big);
    RefuseCutShortChange(platform::ExtractFileDir(big).empty() ? std::string(".") : platform::ExtractFileDir(big));
    if (!platform::DirectoryExists(out)) {
        LogMessage(lvNote, out + " doesn't exist and will be created");
        if (platform::CreateDirectoryLevel(out) != platform::IoStatus::Ok) throw TRunStop::Fatal("Can't create " + out);
    }
    bool whole = false;
    {
        TfifaBIG archive(big);
        if (archive.Open(TBigAccess::Read) == TBigOpen::Ok)
            whole = archive.ExtractAll(out, false) == Outcome::Ok;
        else
            LogMessage(lvWarning, big + " isn't a BIG file");
    }
    PrintStatistics();
    // Everything that could be extracted was; the WARNINGs say what was not.
    return whole ? 0 : 1;
}

int RunCreateBig(scnparser& parser, const TArgs& args, TRunLocks& locks) {
    const std::string big = parser.ExpandVariables(args.Arg(2));
    locks.HoldFolderOf(big);
    // An existing archive is emptied as part of the change that adds the
    // files: killed before the end, the run leaves it as it was.
    const bool replaces = platform::FileExists(big) && !args.Arg(3).empty();
    if (!replaces) {
        platform::Transaction change(locks.Who());
        {
            TfifaBIG archive(big);
            archive.transaction = &change;
            // An archive that could not be created is not written to, and nothing is added.
            if (archive.CreateEmpty() != Outcome::Ok || archive.WriteDirectory() != Outcome::Ok)
                throw TRunStop::Fatal("Can't create " + big);
        }
        FinishChange(change, 0);
    }
    if (!args.Arg(3).empty()) {
        std::vector<std::string> lines = CreateBigLines(big, parser.ExpandVariables(args.Arg(3)));
        parser.ExecuteLines(lines);
        UnflattenNames(parser.tasks);
        RunEngine(parser, false, locks, replaces);
    }
    PrintStatistics();
    return 0;
}
