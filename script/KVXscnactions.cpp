// The table of action words. An action word names exactly one action; a
// word that is not in the table names none and its line does nothing. The
// last column marks the actions that change files, folders or the registry
// at once (a walk that only plans passes them over).
#include "script/KVXscnparser.h"

std::span<const TActionEntry> scnparser::ActionTable() {
    static const TActionEntry kActions[] = {
        // "set" runs before the expansion of its line (ExecuteAction).
        // File tasks and mounts.
        {"-r", false, &scnparser::ActionTask},
        {"-a", false, &scnparser::ActionTask},
        {"-ar", false, &scnparser::ActionTask},
        {"-e", false, &scnparser::ActionTask},
        {"-del", false, &scnparser::ActionTask},
        {"mountfs", false, &scnparser::ActionMountFs},
        {"fixfs", false, &scnparser::ActionFixFs},
        {"mountbig", false, &scnparser::ActionMountBig},
        {"createbig", false, &scnparser::ActionCreateBig},
        {"disablebh", true, &scnparser::ActionDisableBh},
        // Control flow and diagnostics.
        {"if", false, &scnparser::ActionIf},
        {"else", true, &scnparser::ActionElse},
        {"goto", false, &scnparser::ActionGoto},
        {"include", false, &scnparser::ActionInclude},
        {"trace", false, &scnparser::ActionTrace},
        {"break", true, &scnparser::ActionBreak},
        // Files and folders.
        {"-cp", false, &scnparser::ActionCopy, true},
        {"-mkdir", false, &scnparser::ActionMkdir, true},
        {"-rmdir", false, &scnparser::ActionRmdir, true},
        {"makebackup", false, &scnparser::ActionMakeBackup, true},
        // Game type, saved games, FSH hashing.
        {"gametype", false, &scnparser::ActionGameType},
        {"saves_move_to", false, &scnparser::ActionSavesMoveTo, true},
        {"saves_restore_from", false, &scnparser::ActionSavesRestoreFrom, true},
        {"saves_remove", false, &scnparser::ActionSavesRemove, true},
        {"fshhashing", false, &scnparser::ActionFshHashing},
        {"fshhash", false, &scnparser::ActionFshHash},
        // Registry.
        {"write", false, &scnparser::ActionWrite, true},
    };
    return kActions;
}

const TActionEntry* scnparser::FindAction(std::string_view word) {
    for (const TActionEntry& entry : ActionTable())
        if (word == entry.word) return &entry;
    return nullptr;
}
