// The command-line operations that change a game folder or an archive: each
// is turned into a few script lines, run by the script engine as if they
// came from a script file, and carried out by the file-system engine.
#include <algorithm>

#include "engine/Karvexclass.h"
#include "front/Karvex.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/WinPath.h"
#include "script/KVXscnparser.h"

namespace {

const char* const kBigId = "big01";

// The option word as a script action: "-ar:3" becomes "-ar|3".
std::string OptionWord(const std::string& option) {
    std::string word = option;
    std::replace(word.begin(), word.end(), ':', '|');
    return word;
}

bool SwitchGiven(const TArgs& args, const std::string& word) { return args.Arg(4) == word || args.Arg(5) == word; }

// Where the generated lines point: a game folder or a stand-alone archive.
enum class TTarget { GameFolder, Archive };

TTarget FindTarget(const std::string& target) {
    if (platform::FileExists(target + "\\fifa.fat")) return TTarget::GameFolder;
    if (platform::FileExists(target)) return TTarget::Archive;
    throw TRunStop::Fatal(target + " not found");
}

}  // namespace

// The add line of "-createfs" and "-createbig": every file that the source
// names goes in under its own name. A folder means every file in it; a
// single file is named after itself (a pattern names each file it finds).
std::string CompileLine(const std::string& source, const std::string& separator, const std::string& tail) {
    std::string pattern = source;
    if (platform::DirectoryExists(source)) pattern = platform::JoinWinPath(source, "*");
    const bool single = pattern.find_first_of("*?") == std::string::npos && platform::FileExists(pattern);
    const std::string name = single ? platform::ExtractFileName(pattern) : std::string("*");
    return "-a " + name + separator + pattern + tail;
}

namespace {

// Files the compile operations add keep the names "-depackfs" and
// "-depackbig" gave their entries: a "!" stands for the "/" between levels.
}  // namespace

void UnflattenNames(scnparser& parser) {
    for (TTask& task : parser.tasks)
        if (task.action == TTaskAction::Add) std::replace(task.name.begin(), task.name.end(), '!', '/');
}

int RunAddReplace(scnparser& parser, const TArgs& args) {
    const std::string target = parser.ExpandVariables(args.Arg(2));
    const std::string name = args.Arg(3);
    const std::string separator = SwitchGiven(args, "-c") ? "|c, " : ", ";
    const std::string op = OptionWord(args.Arg(1));
    std::vector<std::string> lines;
    if (FindTarget(target) == TTarget::GameFolder) {
        lines = {"mountfs " + target, "fshhashing random_only", op + " " + name + separator + name};
        if (SwitchGiven(args, "-u")) lines.push_back("gametype uefa2005");
    } else {
        lines = {"mountbig " + target + ", " + kBigId, op + " " + name + separator + name + ", " + kBigId};
    }
    parser.ExecuteLines(lines);
    RunEngine(parser, true);
    PrintStatistics();
    return 0;
}

int RunExportDelete(scnparser& parser, const TArgs& args) {
    const std::string target = parser.ExpandVariables(args.Arg(2));
    const std::string op = args.Arg(1);
    const bool exporting = op == "-e";
    const std::string name = args.Arg(3);
    std::vector<std::string> lines;
    if (FindTarget(target) == TTarget::GameFolder) {
        lines = {"mountfs " + target, exporting ? op + " " + name + "," + args.Arg(4) : op + " " + name};
        if (SwitchGiven(args, "-u")) lines.push_back("gametype uefa2005");
    } else {
        lines = {"mountbig " + target + ", " + kBigId,
                 exporting ? op + " " + name + "," + args.Arg(4) + "," + kBigId : op + " " + name + ", " + kBigId};
    }
    parser.ExecuteLines(lines);
    // An export leaves the index as it is.
    RunEngine(parser, !exporting);
    PrintStatistics();
    return 0;
}

int RunCreateFs(scnparser& parser, const TArgs& args) {
    const std::string dir = parser.ExpandVariables(args.Arg(2));
    const std::string source = parser.ExpandVariables(args.Arg(3));
    if (!platform::DirectoryExists(dir)) {
        LogMessage(lvNote, "Can't find " + dir + " - will be created");
        if (platform::CreateDirectoryLevel(dir) != platform::IoStatus::Ok) throw TRunStop::Fatal("Can't create " + dir);
    }
    if (CreateEmptyFat(dir + "\\fifa.fat") != Outcome::Ok) throw TRunStop::Fatal("Can't create " + dir + "\\fifa.fat");
    std::vector<std::string> lines;
    if (args.Arg(4) == "-u") lines.push_back("gametype uefa2005");
    lines.push_back("mountfs " + dir);
    lines.push_back("fshhashing off");
    lines.push_back(CompileLine(source, ",", ""));
    {
        TKVX engine(dir);
        LogMessage(lvNote, "Generating files list...");
        parser.ExecuteLines(lines);
        UnflattenNames(parser);
        engine.gameType = parser.gameType;
        engine.LoadTasks(parser.tasks);
        engine.DoBigsWork();
        engine.RebuildFat();
        engine.CreateBhFiles();
    }
    PrintStatistics();
    return 0;
}
