// The engine's decisions as values: in place or rebuild, where an FSH
// image's hash comes from, and which game archive a new file goes to.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/KarvexDecide.h"

using decide::TAutoTarget;
using decide::THashSource;
using decide::TNewHash;

namespace {

// One row of the rebuild table: an action, the entry a replace would overwrite (empty when none is
// stored), the new file's length, and two answers: whether the stored size alone settles the
// question, and whether the archive has to be rebuilt.
struct TRebuildCase {
    const char* what;
    TTaskAction action;
    std::optional<TBigEntry> stored;  // the entry a replace overwrites
    int64_t fileSize;
    bool sizeDecides;
    bool rebuild;
};

// The second field of a TBigEntry marks whether it has data. noData has 0 there and counts as an
// entry without data. empty has a nonzero second field but size 0. For example, replacing held
// (size 100) with a 101-byte file lets the size decide, and since 101 differs from 100 the archive
// is rebuilt.
TEST(EngineDecide, InPlaceOnlyForExportsAndReplacesOfTheStoredSize) {
    const TBigEntry held{"a.fsh", 256, 100};
    const TBigEntry noData{"b.fsh", 0, 100};
    const TBigEntry empty{"c.fsh", 512, 0};
    const TRebuildCase cases[] = {
        {"export", TTaskAction::Export, held, 7, false, false},
        {"export of nothing stored", TTaskAction::Export, std::nullopt, 7, false, false},
        {"replace, same size", TTaskAction::Replace, held, 100, true, false},
        {"replace, one byte longer", TTaskAction::Replace, held, 101, true, true},
        {"replace, one byte shorter", TTaskAction::Replace, held, 99, true, true},
        {"replace, file unreadable (length 0)", TTaskAction::Replace, held, 0, true, true},
        {"replace of an empty entry by an empty file", TTaskAction::Replace, empty, 0, true, false},
        {"replace of an entry without data", TTaskAction::Replace, noData, 100, false, true},
        {"replace of no stored entry", TTaskAction::Replace, std::nullopt, 100, false, true},
        {"add", TTaskAction::Add, std::nullopt, 100, false, true},
        {"add next to a stored entry", TTaskAction::Add, held, 100, false, true},
        {"delete", TTaskAction::Delete, held, 100, false, true},
        {"add or replace (planned as one of them)", TTaskAction::AddOrReplace, held, 100, false, true},
    };
    // A nullopt row becomes nullptr. That null pointer is how both functions are told that nothing
    // is stored under the name.
    for (const TRebuildCase& c : cases) {
        const TBigEntry* stored = c.stored ? &*c.stored : nullptr;
        EXPECT_EQ(decide::SizeDecides(c.action, stored), c.sizeDecides) << c.what;
        EXPECT_EQ(decide::NeedsRebuild(c.action, stored, c.fileSize), c.rebuild) << c.what;
    }
}

// HashesImage is true only when the mode is not Off and the name ends in ".fsh" in any letter
// case, full Windows paths included. Names such as "ball.fsh.bak" or "ballfsh" are not images.
TEST(EngineDecide, FshImagesAreFilesNamedFshWhileHashingIsOn) {
    const struct {
        TFshHashing mode;
        const char* file;
        bool image;
    } cases[] = {
        {TFshHashing::RetrieveAndRandom, "mods\\ball.fsh", true},
        {TFshHashing::RandomOnly, "C:\\MODS\\BALL.FSH", true},
        {TFshHashing::GroupRandomOnly, "ball.Fsh", true},
        {TFshHashing::Off, "ball.fsh", false},
        {TFshHashing::RetrieveOnly, "ball.fsh.bak", false},
        {TFshHashing::RetrieveOnly, "ballfsh", false},
        {TFshHashing::RetrieveOnly, "ball.big", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decide::HashesImage(c.mode, c.file), c.image) << c.file << " mode " << static_cast<int>(c.mode);
}

// Every mode is checked with and without a stored file. The stored hash is retrieved only by a
// retrieving mode that has a stored file. Otherwise the fresh hash is random or the group's,
// depending on the mode's family. RetrieveOnly without a stored file gets neither.
TEST(EngineDecide, HashSourceOfEveryModeWithAndWithoutAStoredFile) {
    const struct {
        TFshHashing mode;
        bool stored;
        THashSource source;
    } cases[] = {
        {TFshHashing::Off, true, {false, TNewHash::None}},
        {TFshHashing::Off, false, {false, TNewHash::None}},
        {TFshHashing::RetrieveOnly, true, {true, TNewHash::None}},
        {TFshHashing::RetrieveOnly, false, {false, TNewHash::None}},
        {TFshHashing::RetrieveAndRandom, true, {true, TNewHash::None}},
        {TFshHashing::RetrieveAndRandom, false, {false, TNewHash::Random}},
        {TFshHashing::RandomOnly, true, {false, TNewHash::Random}},
        {TFshHashing::RandomOnly, false, {false, TNewHash::Random}},
        {TFshHashing::GroupRandomOnly, true, {false, TNewHash::Group}},
        {TFshHashing::GroupRandomOnly, false, {false, TNewHash::Group}},
        {TFshHashing::GroupRetrieveAndRandom, true, {true, TNewHash::None}},
        {TFshHashing::GroupRetrieveAndRandom, false, {false, TNewHash::Group}},
    };
    for (const auto& c : cases) {
        // The failure message prints both parts of the result, so a wrong row shows what came
        // back.
        const THashSource got = decide::HashSource(c.mode, c.stored);
        EXPECT_EQ(got, c.source) << "mode " << static_cast<int>(c.mode) << (c.stored ? ", stored" : ", not stored")
                                 << ": retrieve " << got.retrieve << ", fresh " << static_cast<int>(got.fresh);
    }
}

// An asked archive of -1 means automatic placement. Any other number, 0 and 300 included, is
// returned as asked; its range is not checked here.
TEST(EngineDecide, NewFileGoesToTheAskedArchiveElseTheAutomaticTarget) {
    const struct {
        int32_t asked;
        TAutoTarget automatic;
        int64_t archive;
    } cases[] = {
        {-1, {1, 0}, 1},  {-1, {7, 499}, 7}, {0, {7, 499}, 0},
        {3, {1, 0}, 3},   {300, {1, 0}, 300},  // checked against the index later
    };
    for (const auto& c : cases)
        EXPECT_EQ(decide::NewFileArchive(c.asked, c.automatic), c.archive)
            << "asked " << c.asked << ", automatic " << c.automatic.archive;
}

// AfterPlanned keeps the archive while its fill is at most kFilesPerArchive. One file more moves
// to the next archive with fill 0. For example, {255, 501} gives {256, 0}, so no upper bound on
// the archive number applies here.
TEST(EngineDecide, AutomaticTargetMovesOnOnlyPastFiveHundredFiles) {
    const struct {
        TAutoTarget before;
        TAutoTarget after;
    } cases[] = {
        {{1, 0}, {1, 0}},
        {{1, decide::kFilesPerArchive}, {1, decide::kFilesPerArchive}},
        {{1, decide::kFilesPerArchive + 1}, {2, 0}},
        {{4, 2000}, {5, 0}},  // an archive already fuller than that
        {{255, 501}, {256, 0}},
    };
    for (const auto& c : cases) {
        // The message shows archive/fill before and after, so a wrong step is easy to read.
        const TAutoTarget got = decide::AfterPlanned(c.before);
        EXPECT_EQ(got, c.after) << c.before.archive << "/" << c.before.fill << " -> " << got.archive << "/" << got.fill;
    }
}

}  // namespace
