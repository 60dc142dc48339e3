// -depackbig and -createbig: one stand-alone BIG archive.
#include "big/fifaBIGclass.h"
#include "front/Karvex.h"
#include "log/Karvexlog.h"
#include "script/KVXscnparser.h"
#include "platform/Files.h"

int RunDepackBig(const TVariableExpander& vars, const TArgs& args) {
    const std::string big = vars.ExpandVariables(args.Arg(2));
    const std::string out = vars.ExpandVariables(args.Arg(3));
    if (!platform::FileExists(big)) throw TRunStop::Fatal("File not found: " + big);
    if (!platform::DirectoryExists(out)) {
        LogMessage(lvNote, out + " doesn't exist and will be created");
        if (platform::CreateDirectoryLevel(out) != platform::IoStatus::Ok) throw TRunStop::Fatal("Can't create " + out);
    }
    {
        TfifaBIG archive(big);
        if (archive.Open() == TBigOpen::Ok)
            (void)archive.ExtractAll(out, false, false);
        else
            LogMessage(lvWarning, big + " isn't a BIG file");
    }
    PrintStatistics();
    return 0;
}

int RunCreateBig(scnparser& parser, const TArgs& args) {
    // Adding a file needs the file-system engine; nothing is touched before that.
    if (!args.Arg(3).empty()) NotBuiltYet(args.Arg(1));
    const std::string big = parser.ExpandVariables(args.Arg(2));
    {
        TfifaBIG archive(big);
        // An archive that could not be created is not written to.
        if (archive.CreateEmpty() == Outcome::Ok) (void)archive.WriteDirectory();
    }
    PrintStatistics();
    return 0;
}
