/*
 * Builds, from the command-line arguments, the script lines an operation runs through the script
 * engine. Each builder first mounts the target, a game folder with "mountfs" or an archive with
 * "mountbig" under kCmdBigId, then gives one task line, with a "gametype uefa2005" line when "-u"
 * is given. UnflattenNames is applied to the parsed tasks afterwards.
 */
#include "front/CmdLines.h"

#include <algorithm>

#include "platform/Files.h"
#include "platform/WinPath.h"

namespace {

// The option word as a script action: "-ar:3" becomes "-ar|3".
std::string OptionWord(const std::string& option) {
    std::string word = option;
    std::replace(word.begin(), word.end(), ':', '|');
    return word;
}

// Only the fourth and fifth arguments are checked, so "-c" and "-u" work in either order; a switch
// anywhere else is not seen.
bool SwitchGiven(const TArgs& args, const std::string& word) { return args.Arg(4) == word || args.Arg(5) == word; }

// The add line of the compile operations: every file the source names goes
// in under its own name. A folder means every file in it; a single file is
// named after itself (a pattern names each file it finds).
std::string CompileLine(const std::string& source, const std::string& separator, const std::string& tail) {
    std::string pattern = source;
    // A folder stands for every file in it, e.g. "src" becomes the pattern "src\*".
    if (platform::DirectoryExists(source)) pattern = platform::JoinWinPath(source, "*");
    // A name without wildcards that names no existing file is not single: it gets the name "*" and
    // its own text as the pattern.
    const bool single = pattern.find_first_of("*?") == std::string::npos && platform::FileExists(pattern);
    const std::string name = single ? platform::ExtractFileName(pattern) : std::string("*");
    return "-a " + name + separator + pattern + tail;
}

}  // namespace

std::vector<std::string> AddReplaceLines(const TArgs& args, const std::string& target, TTarget kind) {
    const std::string name = args.Arg(3);
    const std::string separator = SwitchGiven(args, "-c") ? "|c, " : ", ";
    const std::string op = OptionWord(args.Arg(1));
    if (kind == TTarget::Archive)
        return {"mountbig " + target + ", " + kCmdBigId, op + " " + name + separator + name + ", " + kCmdBigId};
    // Game-folder adds and replaces set FSH hashing to random_only; archive lines set no hashing.
    std::vector<std::string> lines = {"mountfs " + target, "fshhashing random_only", op + " " + name + separator + name};
    // Here the gametype line comes after the task line, while CreateFsLines puts it first.
    if (SwitchGiven(args, "-u")) lines.push_back("gametype uefa2005");
    return lines;
}

std::vector<std::string> ExportDeleteLines(const TArgs& args, const std::string& target, TTarget kind) {
    const std::string op = args.Arg(1);
    const std::string name = args.Arg(3);
    // Only "-e" takes the fourth argument, the destination, joined by bare commas.
    const bool exporting = op == "-e";
    if (kind == TTarget::Archive)
        return {"mountbig " + target + ", " + kCmdBigId,
                exporting ? op + " " + name + "," + args.Arg(4) + "," + kCmdBigId : op + " " + name + ", " + kCmdBigId};
    std::vector<std::string> lines = {"mountfs " + target, exporting ? op + " " + name + "," + args.Arg(4) : op + " " + name};
    if (SwitchGiven(args, "-u")) lines.push_back("gametype uefa2005");
    return lines;
}

std::vector<std::string> CreateFsLines(const TArgs& args, const std::string& dir, const std::string& source) {
    std::vector<std::string> lines;
    if (args.Arg(4) == "-u") lines.push_back("gametype uefa2005");
    lines.push_back("mountfs " + dir);
    lines.push_back("fshhashing off");
    lines.push_back(CompileLine(source, ",", ""));
    return lines;
}

std::vector<std::string> CreateBigLines(const std::string& big, const std::string& source) {
    return {"mountbig " + big + ", " + kCmdBigId, CompileLine(source, ", ", std::string(", ") + kCmdBigId)};
}

void UnflattenNames(TTaskArray& tasks) {
    // Only Add tasks are changed; names of other tasks keep any "!".
    for (TTask& task : tasks)
        if (task.action == TTaskAction::Add) std::replace(task.name.begin(), task.name.end(), '!', '/');
}
