// The table of action words. An action word names exactly one action; a
// word that is not in the table names none and its line does nothing.
#include "script/KVXscnparser.h"

const TActionEntry* scnparser::FindAction(std::string_view word) {
    static const TActionEntry kActions[] = {
        // "set" runs before the expansion of its line (ExecuteAction).
        {"if", false, &scnparser::ActionIf},
        {"else", true, &scnparser::ActionElse},
        {"goto", false, &scnparser::ActionGoto},
        {"include", false, &scnparser::ActionInclude},
        {"trace", false, &scnparser::ActionTrace},
        {"break", true, &scnparser::ActionBreak},
    };
    for (const TActionEntry& entry : kActions)
        if (word == entry.word) return &entry;
    return nullptr;
}
