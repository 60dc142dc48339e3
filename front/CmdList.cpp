// -l and -ld: the names of a game file system or of one BIG archive.
#include <stdexcept>

#include "big/fifaBIGclass.h"
#include "engine/Karvexclass.h"
#include "front/Karvex.h"
#include "front/RunChange.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/SafeWrite.h"
#include "platform/WinPath.h"

int RunList(const TVariableExpander& vars, const TArgs& args) {
    const std::string place = vars.ExpandVariables(args.Arg(2));
    const std::string output = vars.ExpandVariables(args.Arg(3));
    std::vector<std::string> names;

    // A game folder: its listing comes from the file-system engine.
    if (platform::FileExists(place + "\\fifa.fat")) {
        RefuseCutShortChange(place);
        TKVX engine(place, TBigAccess::Read);
        // "-ld": only the files whose index entry disagrees with the archive.
        names = engine.GetFileList(args.Arg(1) == "-l");
    }

    // One archive: "-l" and "-ld" both list every name of its directory.
    if (platform::FileExists(place)) {
        RefuseCutShortChange(platform::ExtractFileDir(place).empty() ? std::string(".") : platform::ExtractFileDir(place));
        TfifaBIG archive(place);
        if (archive.Open(TBigAccess::Read) != TBigOpen::Ok) {
            LogMessage(lvWarning, place + " isn't a BIG file");
        } else {
            for (const TBigEntry& entry : archive.files) names.push_back(entry.name);
        }
    }

    if (names.empty()) throw TRunStop::Fatal("Nothing found: " + place);

    if (!output.empty()) {
        std::string text;
        for (const std::string& name : names) text += name + "\r\n";
        // An output file that cannot be written ends the run without the statistics.
        if (platform::ReplaceFileContents(output, text) != platform::IoStatus::Ok)
            throw std::runtime_error("Cannot create file " + output);
    } else {
        for (const std::string& name : names) LogLine(name);
    }
    PrintStatistics();
    return 0;
}
