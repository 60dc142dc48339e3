// The script engine: loads a script, walks its lines and collects the file
// tasks, archive mounts and settings that the file-system engine carries out.
//
// Source files of the unit:
//   KVXscnparser.cpp   loading, the line walk, the handling common to every line
//   KVXscnactions.cpp  the table of action words
//   KVXscnvariables.cpp variables and expressions ("set", Evaluate)
//   KVXscncontrol.cpp  control flow and diagnostics ("if", "else", "goto",
//                      "include", "trace", "break")
//   KVXscntasks.cpp    file tasks and mounts ("-r", "-a", "-ar", "-e", "-del",
//                      "mountfs", "fixfs", "mountbig", "createbig", "disablebh")
//   KVXscnfiles.cpp    files and folders ("-cp", "-mkdir", "-rmdir", "makebackup")
//   KVXscnsaves.cpp    saved games ("saves_move_to", "saves_restore_from",
//                      "saves_remove")
//   KVXscnsettings.cpp game type and FSH hashing ("gametype", "fshhashing", "fshhash")
//   KVXscnregistry.cpp registry writes ("write")
//   KVXscnwalk.cpp     the walked lines: their order, positions and labels
//   KVXscnvars.cpp     the variable list and the expansion of variables
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/Registry.h"
#include "script/KVXscnhash.h"
#include "script/KVXscnindex.h"
#include "script/KVXscnrecords.h"
#include "script/KVXscnvars.h"

// What a line hands back to the walk: no marker (empty word), or a marker
// word ("goto", "include", "if", "else") with its argument text.
struct ControlMarker {
    std::string word;
    std::string argument;
    bool IsNone() const { return word.empty(); }
};

// One line as an action sees it.
struct TActionLine {
    std::string word;        // the action word, without a '|' part
    std::string argument;    // the argument text, trimmed, variables expanded
    int32_t bigNumber = -1;  // game-archive number written after '|' in the action word; -1 when none
    std::string rawArgument; // the argument text as written, before the expansion of variables
};

// The WARNING text for a word that is not one of the accepted words:
// "Unknown <what> "<word>"" (with " (did you mean "<nearest>"?)" when one of
// them is close to it), ": <outcome>. Accepted <plural>: " and the accepted
// words, the nearest one first.
std::string UnknownWordText(const std::string& what, const std::string& plural, const std::string& word,
                            const std::vector<std::string>& accepted, const std::string& outcome);
// " (looked for in <folder>)" for a relative path: the absolute folder it is
// looked up in; empty for a path with a drive or a root.
std::string LookedInText(const std::string& path);

// Limits that keep a script from growing without bound (an include cycle, a
// loop that keeps including, a huge or binary file given as a script, a
// variable doubled in a loop). Far above what any real script needs.
constexpr size_t kMaxScriptLines = 250000;            // lines in the walked list
constexpr size_t kMaxScriptBytes = 64u * 1024 * 1024;  // bytes of script text in the list
// kMaxTextBytes (KVXscnvars.h): the longest text variables may expand to,
// and the most all variable values together may hold.

class scnparser;
using TActionFunc = ControlMarker (scnparser::*)(const TActionLine&);

// One entry of the table of action words.
struct TActionEntry {
    const char* word;
    bool alone;  // also runs when the whole line is just the word
    TActionFunc run;
    // Changes files, folders or the registry while the script runs, rather
    // than recording work for the file-system engine.
    bool changesAtOnce = false;
};

// How a walk may be bounded. The defaults are those of a script run: no
// bound, every action carried out.
struct TWalkOptions {
    // The most lines the walk passes, run or skipped; once they are passed
    // the walk ends with a WARNING as if the script ended there. 0: no bound.
    uint64_t maxSteps = 0;
    // Only plan: the actions that change files, folders or the registry at
    // once ("-cp", "-mkdir", "-rmdir", "makebackup", the saves actions,
    // "write") are passed over as lines that name no action.
    bool planOnly = false;
    // The longest text variables may expand to, and the most all variable
    // values together may hold, as kMaxTextBytes is for a script run.
    size_t maxTextBytes = kMaxTextBytes;
};

class scnparser {
public:
    TTaskArray tasks;
    TVariableList variables;
    std::string fsDir;
    std::string fixDir;
    std::string backupDir;
    TBigMountArray mounts;
    int32_t currentLine = 0;
    std::vector<std::string> lines;
    bool bhEnabled = true;
    TFshHashing fshHashing = TFshHashing::RetrieveAndRandom;
    std::string fshHash;
    std::string gameType = "fifa2005";
    // The line (from 0) of the "mountfs" line that set fsDir; -1 while none did.
    int32_t fsDirLine = -1;
    // Why a "mountfs" line mounted nothing: its folder text was empty once
    // variables were expanded (the whole message, line prefix included);
    // empty when no such line ran.
    std::string fsMountProblem;
    // Task lines run that name the game file system (no mount id), whether
    // their task was collected or not.
    int32_t fsTaskLines = 0;
    // A walk that only plans: it passed over an action that could make a
    // game appear in a folder or change what a variable reads ("-cp",
    // "write", "saves_move_to", "saves_restore_from") before the "mountfs"
    // line ran, so what the plan found of that folder may not hold for the run.
    bool fsMountAfterSkipped = false;
    // How many lines that change files or the registry at once ("-cp",
    // "-mkdir", "-rmdir", "makebackup", saved games, "write") ran.
    int32_t DoneAtOnce() const { return doneAtOnce_; }

    // Why the tasks for the game file system cannot be done at all: a
    // "mountfs" line named an empty folder text (fsMountProblem), a folder
    // that does not exist, a file, or a folder without fifa.fat. The message
    // names the "mountfs" line and the folder; no value when there is no such
    // problem or no task line names the game file system.
    // The message ends "Nothing was done" for a plan (no line has acted
    // yet), else "No task was done".
    std::optional<std::string> MountedGameProblem() const;

    // A new parser has every field at its starting value and no variables.
    // Create defines the four predefined variables from the registry (each
    // read logs one message), once, before the first line runs.
    void Create();
    // Loads a script file into `lines` and walks it (bounded as options say).
    void LoadScript(const std::string& name, const TWalkOptions& options = {});
    // Lowercases the lines of list and walks them; included lines are
    // inserted into list.
    void ExecuteLines(std::vector<std::string>& list, const TWalkOptions& options = {});
    // Runs one line; returns the marker that steers the walk.
    ControlMarker ExecuteAction(const std::string& line);
    // The text with every variable substituted, in one pass over the variables;
    // empty, with a WARNING, when it would grow past kMaxTextBytes (or the
    // bound of the walk under way).
    std::string ExpandVariables(const std::string& text) const;
    // An expander over the variables as they are now, whose messages name
    // the current line (for the command-line operations).
    TVariableExpander Expander() const;
    // "Parsing script: Line <n>: <text>".
    std::string ScriptError(const std::string& text) const;
    // An expression's value as text: plain text (trimmed), or a "registry",
    // "string", "integer" or "exists" form.
    std::string Evaluate(const std::string& expression) const;
    // The game-archive number written after '|' in an action word (-1 with a
    // WARNING when it is no integer or above 99).
    int32_t ArchiveNumber(const std::string& text) const;

    // Cuts text at every separator character and at CR and LF; quoted
    // stretches ('...' or "...") are not cut; empty fields are dropped.
    static std::vector<std::string> SplitFields(std::string_view text, std::string_view separators);

    // Where the skip of a false condition stops, for a block whose "if" line
    // is at index p of lines (lines.size() when the rest is skipped).
    static size_t SkipBlock(const std::vector<std::string>& lines, size_t p);

    // The action of a word, or nullptr when the word names no action.
    static const TActionEntry* FindAction(std::string_view word);
    // Every action word, in the order of the table.
    static std::span<const TActionEntry> ActionTable();

    // True when action is Replace, Add or AddOrReplace and tasks already
    // holds a task of that action whose name equals name exactly.
    bool IsDuplicateTask(const std::string& name, TTaskAction action) const;

    // A text begins with a form word ("registry", "string", ...) when its
    // first characters, lowercased, are the word and the word itself occurs
    // somewhere in the text.
    static bool BeginsWithForm(const std::string& text, std::string_view word);
    enum class RegReference { Ok, Malformed, OtherRoot };
    // Reads "registry{<root>:<key path>:<value name>}": Malformed without
    // braces or with fewer than three ':' parts, OtherRoot for a root other
    // than HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
    static RegReference ParseRegistryReference(const std::string& text, bool& localMachine, std::string& key,
                                               std::string& name);

    // Actions. Each takes the line after the common handling.
    // KVXscnvariables.cpp
    ControlMarker ActionSet(const TActionLine& line);  // argument not expanded
    // KVXscncontrol.cpp
    ControlMarker ActionIf(const TActionLine& line);
    ControlMarker ActionElse(const TActionLine& line);
    ControlMarker ActionGoto(const TActionLine& line);
    ControlMarker ActionInclude(const TActionLine& line);
    ControlMarker ActionTrace(const TActionLine& line);
    ControlMarker ActionBreak(const TActionLine& line);
    // KVXscntasks.cpp
    ControlMarker ActionTask(const TActionLine& line);  // "-r", "-a", "-ar", "-e", "-del"
    ControlMarker ActionMountFs(const TActionLine& line);
    ControlMarker ActionFixFs(const TActionLine& line);
    ControlMarker ActionMountBig(const TActionLine& line);
    ControlMarker ActionCreateBig(const TActionLine& line);
    ControlMarker ActionDisableBh(const TActionLine& line);
    // KVXscnfiles.cpp
    // Why "-cp" must not copy over destination (empty when it may).
    std::string GameFileReason(const std::string& destination) const;
    ControlMarker ActionCopy(const TActionLine& line);
    ControlMarker ActionMkdir(const TActionLine& line);
    ControlMarker ActionRmdir(const TActionLine& line);
    ControlMarker ActionMakeBackup(const TActionLine& line);
    // KVXscnsaves.cpp
    ControlMarker ActionSavesMoveTo(const TActionLine& line);
    ControlMarker ActionSavesRestoreFrom(const TActionLine& line);
    ControlMarker ActionSavesRemove(const TActionLine& line);
    // KVXscnsettings.cpp
    ControlMarker ActionGameType(const TActionLine& line);
    ControlMarker ActionFshHashing(const TActionLine& line);
    ControlMarker ActionFshHash(const TActionLine& line);
    // KVXscnregistry.cpp
    ControlMarker ActionWrite(const TActionLine& line);

private:
    // The options of the walk under way (ExecuteAction reads planOnly, the
    // expansions and definitions maxTextBytes).
    TWalkOptions walkOptions_;
    // Lines of such actions a walk that only plans has passed over.
    int32_t skippedAtOnce_ = 0;
    int32_t doneAtOnce_ = 0;
    // A walk that only planned has run on this parser.
    bool planned_ = false;

    // The lookups of the task and mount checks (KVXscntasks.cpp): tasks that
    // put a file in by action and name, mounts by id and by path.
    static std::optional<std::string> PutInKey(const TTask& task);
    static std::optional<std::string> MountIdKey(const TBigMount& mount);
    static std::optional<std::string> MountPathKey(const TBigMount& mount);
    bool IsMountId(const std::string& id) const;
    bool IsMountPath(const std::string& path) const;
    mutable TAppendIndex<TTask> putInTasks_{&scnparser::PutInKey};
    mutable TAppendIndex<TBigMount> mountIds_{&scnparser::MountIdKey};
    mutable TAppendIndex<TBigMount> mountPaths_{&scnparser::MountPathKey};

    // The registry files read for this script's look-ups, kept while unchanged.
    mutable platform::RegistryReader registry_;
    std::string ReadRegistryReference(const std::string& text) const;
    void AddTask(TTaskAction action, const std::string& name, const std::string& file, bool compress,
                 int32_t bigNumber, const std::string& bigId);
    // The saves folder of a game's folder name ("$mydocumentsfolder$\<name>",
    // expanded) and the expanded documents folder; false, with a WARNING,
    // when the documents folder does not exist.
    bool SavesPlaces(const std::string& folderName, std::string& saves, std::string& documents) const;
    // A "saves_move_to" / "saves_restore_from" line read and checked: the
    // game, the backup folder, the saves and documents folders. False, with a
    // WARNING ending "<verb> failed!" where it applies, when it cannot go on.
    struct TSavesLine {
        std::string game, backup, saves, documents;
        const char* folderName = nullptr;
    };
    bool ReadSavesBackupLine(const TActionLine& line, const char* verb, TSavesLine& out) const;
    // True, with a WARNING, when the backup folder lies inside the saves
    // folder or would put the saves onto themselves.
    bool SavesBackupClashes(const TSavesLine& line, const char* verb) const;
    void Note(const std::string& text) const;
    void Warn(const std::string& text) const;
    // The message of a "mountfs" line whose folder text is empty once raw
    // (the text as written) is expanded.
    std::string EmptyMountText(const std::string& raw) const;
    // The trimmed arguments of the "goto" lines of the walk under way: a line
    // that one of them names is a label, whatever words it holds.
    std::unordered_set<std::string> gotoTargets_;
    void NoteGotoTargets(const std::vector<std::string>& lowercased);
};

// Skip rule over any forward sequence of lines: starting at the "if" line p,
// stop at the "endif" that closes its block, counting any line that contains
// "if " as an opening and any that contains "endif" as a closing. `index`
// counts the lines passed. Returns end when the rest is skipped.
template <class It>
It SkipToBlockEnd(It p, It end, size_t& index) {
    int64_t depth = -1;
    while (p != end) {
        const bool closes = p->find("endif") != std::string::npos;
        if (closes && depth <= 0) return p;
        if (p->find("if ") != std::string::npos) ++depth;
        if (closes) --depth;
        ++p;
        ++index;
    }
    return p;
}
