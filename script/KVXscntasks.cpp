// File tasks and mounts: "-r", "-a", "-ar", "-e", "-del", "mountfs", "fixfs",
// "mountbig", "createbig", "disablebh". They only record what the
// file-system engine is to do after the script.
#include "log/Karvexlog.h"
#include "platform/Encoding.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/WinPath.h"
#include "script/KVXscnparser.h"

namespace {

// A hash text shorter than this is kept whole, because substr stops at the end of the text.
constexpr size_t kHashField = 15;  // a task keeps this many characters of the hash text

// Any word other than the four listed maps to Delete, not only "-del".
TTaskAction TaskAction(const std::string& word) {
    if (word == "-r") return TTaskAction::Replace;
    if (word == "-a") return TTaskAction::Add;
    if (word == "-ar") return TTaskAction::AddOrReplace;
    if (word == "-e") return TTaskAction::Export;
    return TTaskAction::Delete;
}

// Replace, add and add-or-replace put a disk file into an archive.
bool PutsFileIn(TTaskAction action) {
    return action == TTaskAction::Replace || action == TTaskAction::Add || action == TTaskAction::AddOrReplace;
}

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// The key of a task that puts a file in: its action and its name.
std::string PutInTaskKey(TTaskAction action, const std::string& name) {
    // The key is one character, '0' plus the action's integer value, followed by the name. The
    // same name under two put-in actions therefore gives two keys. For example, an action of value
    // 1 and the name "a.fsh" give "1a.fsh".
    return static_cast<char>('0' + static_cast<int>(action)) + name;
}

}  // namespace

// Export and delete tasks get no key. Put-in tasks get the same key that IsDuplicateTask builds
// for its lookup.
std::optional<std::string> scnparser::PutInKey(const TTask& task) {
    if (!PutsFileIn(task.action)) return std::nullopt;
    return PutInTaskKey(task.action, task.name);
}

std::optional<std::string> scnparser::MountIdKey(const TBigMount& mount) { return mount.id; }

std::optional<std::string> scnparser::MountPathKey(const TBigMount& mount) { return mount.path; }

bool scnparser::IsMountId(const std::string& id) const { return mountIds_.Contains(mounts, id); }

bool scnparser::IsMountPath(const std::string& path) const { return mountPaths_.Contains(mounts, path); }

// Only the same action with the same name counts as a duplicate, so "-r" and "-a" for one name are
// both kept. Callers pass the name lowered because AddTask stores names lowered, and the keys must
// compare equal.
bool scnparser::IsDuplicateTask(const std::string& name, TTaskAction action) const {
    if (!PutsFileIn(action)) return false;
    return putInTasks_.Contains(tasks, PutInTaskKey(action, name));
}

void scnparser::AddTask(TTaskAction action, const std::string& name, const std::string& file, bool compress,
                        int32_t bigNumber, const std::string& bigId) {
    TTask task;
    task.action = action;
    // The name and the file are trimmed and lowered before they are stored.
    task.name = platform::LowerName(platform::Trim(name));
    task.file = platform::LowerName(platform::Trim(file));
    task.compress = compress;
    // The hash mode and hash are those in force at this line, so a later "fshhashing" or "fshhash"
    // line leaves earlier tasks as they are. Export and delete tasks keep the TTask defaults.
    if (PutsFileIn(action)) {
        task.hashMode = fshHashing;
        task.hash = fshHash.substr(0, kHashField);
    }
    task.bigNumber = bigNumber;
    task.bigId = bigId;
    tasks.push_back(std::move(task));
}

ControlMarker scnparser::ActionTask(const TActionLine& line) {
    const TTaskAction action = TaskAction(line.word);
    std::vector<std::string> fields = SplitFields(line.argument, ",");
    if (action == TTaskAction::Delete) {
        // A delete names no disk file: its second field is the mount id,
        // moved to the place where the other actions carry it.
        fields.emplace_back();
        // For example, "-del a.fsh, main" splits to {"a.fsh", " main"} and gains an empty third
        // field, which then receives " main". "-del a.fsh" leaves {"a.fsh", ""}, which has no
        // mount id.
        if (fields.size() == 3) fields[2] = fields[1];
    }
    // A line without exactly three fields targets the mounted FS folder. It is counted even when
    // it is skipped just below.
    if (fields.size() != 3) ++fsTaskLines;
    // Tasks that carry a big id may come before "mountfs". Only folder tasks need fsDir.
    if (fsDir.empty() && fields.size() != 3) {
        Warn("Action skipped - FS's not mounted yet!");
        return {};
    }

    std::string first = platform::TrimmedField(fields, 0);
    bool compress = false;
    // The text after '|' is an option, and only "c" turns compression on. For example, "a.fsh | c"
    // gives the name "a.fsh" with compression. Any other option warns and the name is still taken
    // without it.
    const size_t bar = first.find('|');
    if (bar != std::string::npos) {
        const std::string option = platform::Trim(std::string_view(first).substr(bar + 1));
        compress = option == "c";
        first = platform::Trim(std::string_view(first).substr(0, bar));
        if (!compress)
            Warn(UnknownWordText("option", "options", option, {"c"},
                                 "'" + first + "' is stored without compression"));
    }
    const std::string second = platform::TrimmedField(fields, 1);
    // A delete may have an empty second field, because it names no disk file.
    if (action != TTaskAction::Delete && second.empty()) {
        Warn("No file given for '" + first + "'. Action is skipped.");
        return {};
    }
    const std::string bigId = fields.size() == 3 ? platform::Trim(fields[2]) : std::string();
    // An id counts as mounted only if an earlier "mountbig" or "createbig" line registered it. A
    // third field with an unknown id makes the action skip below.
    const bool mounted = fields.size() == 3 && IsMountId(bigId);

    // Export and delete record the task without touching the disk here.
    if (action == TTaskAction::Export || action == TTaskAction::Delete) {
        if (fields.size() == 3 && !mounted) {
            Warn("Invalid big id for file '" + second + "'. Action is skipped.");
            return {};
        }
        if (first.empty()) {
            Warn("No name given for file '" + second + "'. Action is skipped.");
            return {};
        }
        AddTask(action, first, second, compress, line.bigNumber, bigId);
        return {};
    }

    // Replace, add, add or replace: the second field is a file, or a pattern
    // with '*' and '?' in its last component, on the disk.
    const std::string& pattern = second;
    std::vector<platform::FoundFile> found = platform::FindFiles(pattern);
    // Directories matched by the pattern are dropped, so only files are put in.
    std::erase_if(found, [](const platform::FoundFile& f) { return f.isDirectory; });
    if (found.empty()) {
        Warn("File '" + pattern + "' not found. Action is skipped." + LookedInText(pattern));
        return {};
    }
    const std::string folder = platform::MaskFolderPrefix(pattern);
    const bool wildcard = HasWildcard(pattern);
    for (const platform::FoundFile& file : found) {
        // Each found name is joined to the folder part of the pattern, and the joined path is
        // checked again before use.
        const std::string path = folder + file.name;
        if (!platform::FileExists(path)) {
            Warn("File '" + path + "' not found. Action is skipped." + LookedInText(path));
            continue;
        }
        // This check sits inside the loop, so a bad id gives one warning per found file.
        if (fields.size() == 3 && !mounted) {
            Warn("Invalid big id for file '" + pattern + "'. Action is skipped.");
            continue;
        }
        // A file found by a pattern goes in under its own name.
        const std::string name = wildcard ? file.name : first;
        if (name.empty()) {
            Warn("No name given for file '" + path + "'. Action is skipped.");
            continue;
        }
        // The name is lowered to match the lowered names that AddTask stores.
        if (IsDuplicateTask(platform::LowerName(name), action)) {
            Warn("Dublicate action for '" + name + "'. Action is skipped.");
            continue;
        }
        AddTask(action, name, path, compress, line.bigNumber, bigId);
    }
    return {};
}

ControlMarker scnparser::ActionMountFs(const TActionLine& line) {
    // This is recorded only while nothing is mounted, so the value from the line that mounts the
    // folder is the one kept.
    if (fsDir.empty()) fsMountAfterSkipped = skippedAtOnce_ > 0;
    if (!fsDir.empty()) {
        Warn("Can't mount fs twice. Action skipped.");
    } else if (line.argument.empty()) {
        // Nothing is mounted; a later "mountfs" line may still mount a folder.
        if (fsMountProblem.empty()) fsMountProblem = ScriptError(EmptyMountText(line.rawArgument));
    } else {
        fsDir = line.argument;
        // The line that mounted the folder is remembered together with the folder.
        fsDirLine = currentLine;
    }
    return {};
}

ControlMarker scnparser::ActionFixFs(const TActionLine& line) {
    // "fixfs" takes effect only before "mountfs", and a later "fixfs" line overwrites fixDir.
    if (fsDir.empty())
        fixDir = line.argument;
    else
        Warn("FS is mounted - it will be fixed automatically. Action skipped.");
    return {};
}

ControlMarker scnparser::ActionMountBig(const TActionLine& line) {
    std::vector<std::string> fields = SplitFields(line.argument, ",");
    const std::string path = platform::TrimmedField(fields, 0);
    const std::string id = platform::TrimmedField(fields, 1);
    if (id.empty()) {
        Warn("Can't mount " + path + "! No big id given. Action skipped.");
        return {};
    }
    if (!platform::FileExists(path)) {
        Warn("Can't mount " + path + "! File not exists!" + LookedInText(path));
        return {};
    }
    // Duplicates are checked by path, not by id, so two paths may share one id.
    if (IsMountPath(path)) {
        Warn("Can't mount " + path + " twice. Action skipped");
        return {};
    }
    // The flag is false for an existing archive and true in ActionCreateBig.
    mounts.push_back({path, id, false});
    return {};
}

ControlMarker scnparser::ActionCreateBig(const TActionLine& line) {
    std::vector<std::string> fields = SplitFields(line.argument, ",");
    const std::string path = platform::TrimmedField(fields, 0);
    const std::string id = platform::TrimmedField(fields, 1);
    if (id.empty()) {
        Warn("Can't create " + path + "! No big id given. Action skipped.");
        return {};
    }
    // "createbig" needs a path that does not exist yet. It shares the mount path check with
    // "mountbig", so one path cannot be both mounted and created.
    if (platform::FileExists(path)) {
        Warn("Can't create " + path + "! File already exists!");
        return {};
    }
    if (IsMountPath(path)) {
        Warn("Can't create " + path + " twice. Action skipped.");
        return {};
    }
    mounts.push_back({path, id, true});
    return {};
}

// The argument is ignored.
ControlMarker scnparser::ActionDisableBh(const TActionLine&) {
    bhEnabled = false;
    Note(".BH files generation disabled!");
    return {};
}
