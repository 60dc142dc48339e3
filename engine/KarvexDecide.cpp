/*
 * Pure decision functions: whether a task forces a rebuild, where an image's hash comes from, and
 * when the automatic target archive moves on.
 */
#include "engine/KarvexDecide.h"

#include "platform/Text.h"

namespace decide {

bool SizeDecides(TTaskAction action, const TBigEntry* stored) {
    // An offset of 0 is an entry holding no data, so its size cannot decide.
    return action == TTaskAction::Replace && stored && stored->offset != 0;
}

bool NeedsRebuild(TTaskAction action, const TBigEntry* stored, int64_t fileSize) {
    switch (action) {
        case TTaskAction::Export: return false;
        case TTaskAction::Replace:
            if (!SizeDecides(action, stored)) return true;
            // Example: stored size 4096 and a file of 4096 give false, so the task is done in
            // place; a file of 4097 rebuilds.
            return stored->size != fileSize;
        default: return true;
    }
}

bool HashesImage(TFshHashing mode, const std::string& file) {
    return mode != TFshHashing::Off && platform::MatchMask("*.fsh", file) == platform::MaskResult::Match;
}

THashSource HashSource(TFshHashing mode, bool stored) {
    switch (mode) {
        case TFshHashing::RetrieveOnly: return {stored, TNewHash::None};
        case TFshHashing::RetrieveAndRandom: return {stored, stored ? TNewHash::None : TNewHash::Random};
        case TFshHashing::RandomOnly: return {false, TNewHash::Random};
        case TFshHashing::GroupRandomOnly: return {false, TNewHash::Group};
        case TFshHashing::GroupRetrieveAndRandom: return {stored, stored ? TNewHash::None : TNewHash::Group};
        case TFshHashing::Off: break;
    }
    return {};
}

int64_t NewFileArchive(int32_t asked, const TAutoTarget& automatic) {
    return asked == -1 ? automatic.archive : asked;
}

TAutoTarget AfterPlanned(const TAutoTarget& automatic) {
    // Strictly more: fill 500 keeps the archive, fill 501 moves to archive+1 with fill 0.
    if (automatic.fill > kFilesPerArchive) return {automatic.archive + 1, 0};
    return automatic;
}

}  // namespace decide
