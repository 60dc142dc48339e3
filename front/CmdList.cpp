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
    // "-u" (UEFA CL 04/05) may stand before or after the output file, as "-fix" takes it.
    const bool uefa = args.Arg(3) == "-u" || args.Arg(4) == "-u";
    const std::string outputArg = args.Arg(3) == "-u" ? args.Arg(4) : args.Arg(3);
    const std::string output = outputArg == "-u" ? std::string() : vars.ExpandVariables(outputArg);
    std::vector<std::string> names;
    // Why the output file must not be written: it is a file this listing reads.
    std::string refusal;

    // A game folder: its listing comes from the file-system engine.
    if (platform::FileExists(place + "\\fifa.fat")) {
        RefuseCutShortChange(place);
        TKVX engine(place, TBigAccess::Read);
        if (uefa) engine.gameType = "uefa2005";
        // "-ld": only the files whose index entry differs from what "-fix" would write.
        names = engine.GetFileList(args.Arg(1) == "-l", engine.gameType);
        refusal = engine.OwnFileReason(output).value_or(std::string());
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
        if (!output.empty() && platform::SameFile(output, place)) refusal = "it is the archive being listed";
    }

    if (names.empty()) throw TRunStop::Fatal("Nothing found: " + place);

    if (!output.empty() && !refusal.empty()) {
        LogMessage(lvWarning, "The list is not written to " + output + " - " + refusal);
        PrintStatistics();
        return 1;
    }
    if (!output.empty()) {
        std::string text;
        for (const std::string& name : names) text += name + "\r\n";
        // An output file that cannot be written ends the run without the statistics.
        const platform::IoStatus written = platform::ReplaceFileContents(output, text);
        if (written == platform::IoStatus::NotRegularFile) {
            LogMessage(lvWarning, "The list is not written to " + output + " - " + platform::IoStatusText(written));
            PrintStatistics();
            return 1;
        }
        if (written != platform::IoStatus::Ok) throw std::runtime_error("Cannot create file " + output);
    } else {
        for (const std::string& name : names) LogLine(name);
    }
    PrintStatistics();
    return 0;
}
