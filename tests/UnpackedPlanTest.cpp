// The plan of a rebuild (engine/KVXunpacked.h): a run's tasks on one
// archive, whether they let it be changed in place, and the entries, order
// and bytes of the archive built from the plan.
#include <gtest/gtest.h>

#include "BigFixtures.h"
#include "TestSupport.h"
#include "big/fifaBIGclass.h"
#include "engine/KVXunpacked.h"
#include "engine/KarvexDecide.h"

using bigfixture::Archive;
using bigfixture::Entry;
using bigfixture::SameBytes;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// One task of a run. `data` and `missing` change meaning with the action. For a replace or an add
// they give the bytes written to the task file, or say that no file is written. For an export
// nothing is written at all: `data` is what `plan.Source` must yield, and `missing` says `Source`
// must find nothing.
struct PlanTask {
    TTaskAction action;
    std::string name;
    std::string data;      // the task's file; for an export, what its source must hold
    bool missing = false;  // no task file; for an export, no source
};

// Short names that keep the table rows below on a line or two each.
constexpr auto kReplace = TTaskAction::Replace;
constexpr auto kAdd = TTaskAction::Add;
constexpr auto kDelete = TTaskAction::Delete;
constexpr auto kExport = TTaskAction::Export;

// One case of the table. Both `archive` and `expected` go through the same `Archive(..., "BIG4")`
// helper, so the check compares whole files: entry order, names and bytes.
struct PlanRow {
    const char* what;
    std::vector<Entry> archive;
    std::vector<PlanTask> tasks;
    bool rebuild;                 // the archive cannot be changed in place
    std::vector<Entry> expected;  // the archive built from the plan
};

}  // namespace

// Each row runs the same pipeline. It asks `decide::NeedsRebuild` about every task, applies the
// tasks in order to a `TUnpackedBig` plan, checks each export's source at that point, then builds
// the archive from the plan and compares it with the expected one.
TEST(UnpackedPlan, TasksGiveTheEntriesOfTheRebuiltArchive) {
    // Shared by most rows: two entries whose sizes differ, so that a same-size replace and a size
    // change can both be shown.
    const std::vector<Entry> ab = {{"a", "1234"}, {"b", "xy"}};
    const PlanRow rows[] = {
        {"no task", {{"a", "1"}, {"zero", ""}, {"nodata", "", true}}, {}, false,
         {{"a", "1"}, {"zero", ""}, {"nodata", ""}}},
        {"replace of the same size", ab, {{kReplace, "a", "abcd"}}, false, {{"a", "abcd"}, {"b", "xy"}}},
        {"replace by a bigger file", ab, {{kReplace, "a", "abcdef"}}, true, {{"a", "abcdef"}, {"b", "xy"}}},
        {"replace by a smaller file", ab, {{kReplace, "b", "z"}}, true, {{"a", "1234"}, {"b", "z"}}},
        {"replace of an empty entry by an empty file", {{"zero", ""}, {"b", "xy"}}, {{kReplace, "zero", ""}}, false,
         {{"zero", ""}, {"b", "xy"}}},
        {"replace of an entry without data", {{"nodata", "", true}, {"b", "xy"}}, {{kReplace, "nodata", ""}}, true,
         {{"nodata", ""}, {"b", "xy"}}},
        {"replace of a name the archive lacks adds nothing", ab, {{kReplace, "c", "ccc"}, {kExport, "c", "ccc"}}, true,
         ab},
        {"replace by a missing file", ab, {{kReplace, "a", "", true}}, true, ab},
        {"replace, then an export reads the new bytes", ab, {{kReplace, "a", "wxyz"}, {kExport, "a", "wxyz"}}, false,
         {{"a", "wxyz"}, {"b", "xy"}}},
        {"exports only", ab, {{kExport, "a", "1234"}, {kExport, "c", "", true}}, false, ab},
        {"add", ab, {{kAdd, "c", "new"}}, true, {{"a", "1234"}, {"b", "xy"}, {"c", "new"}}},
        {"add of a missing file", ab, {{kAdd, "c", "", true}, {kExport, "c", "", true}}, true, ab},
        {"add of a name there is: both lines hold the new file", ab, {{kAdd, "a", "9"}}, true,
         {{"a", "9"}, {"b", "xy"}, {"a", "9"}}},
        {"same-size replace and an add", ab, {{kReplace, "a", "abcd"}, {kAdd, "c", "3"}}, true,
         {{"a", "abcd"}, {"b", "xy"}, {"c", "3"}}},
        {"delete", ab, {{kDelete, "a"}, {kExport, "a", "", true}}, true, {{"b", "xy"}}},
        {"delete twice", ab, {{kDelete, "b"}, {kDelete, "b"}}, true, {{"a", "1234"}}},
        {"delete then add again: the old line comes back", ab, {{kDelete, "a"}, {kAdd, "a", "n"}}, true,
         {{"a", "n"}, {"b", "xy"}, {"a", "n"}}},
        {"delete everything", ab, {{kDelete, "a"}, {kDelete, "b"}}, true, {}},
        {"duplicate names: tasks reach the first",
         {{"dup", "1"}, {"x", "2"}, {"dup", "3"}},
         {{kReplace, "dup", "44"}, {kExport, "dup", "44"}},
         true,
         {{"dup", "44"}, {"x", "2"}, {"dup", "3"}}},
        {"duplicate names: a delete drops the first", {{"dup", "1"}, {"x", "2"}, {"dup", "3"}}, {{kDelete, "dup"}},
         true, {{"x", "2"}, {"dup", "3"}}},
        {"case twins are two names",
         {{"Case", "1"}, {"case", "2"}},
         {{kReplace, "case", "33"}, {kDelete, "CASE"}, {kExport, "Case", "1"}},
         true,
         {{"Case", "1"}, {"case", "33"}}},
        {"empty archive", {}, {{kAdd, "a", "1"}, {kAdd, "data/b.fsh", "22"}}, true, {{"a", "1"}, {"data/b.fsh", "22"}}},
        {"empty archive, nothing added", {}, {{kDelete, "a"}}, true, {}},
    };
    // Each row gets a fresh `TempDir`, so no archive or task file carries over from one row to the
    // next.
    for (const PlanRow& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        ASSERT_TRUE(WriteFileBytes(dir / "x.big", Archive(row.archive, "BIG4")));
        std::vector<std::string> files;
        // Task files are named by index, so `files[k]` always belongs to `tasks[k]`. Exports and
        // missing tasks still get a path, but nothing is written to it.
        for (size_t k = 0; k < row.tasks.size(); ++k) {
            files.push_back(dir / ("task" + std::to_string(k)));
            const PlanTask& t = row.tasks[k];
            if (!t.missing && t.action != kExport) ASSERT_TRUE(WriteFileBytes(files.back(), t.data));
        }
        TfifaBIG big(dir / "x.big");
        ASSERT_EQ(big.Open(), TBigOpen::Ok);

        bool rebuild = false;
        for (size_t k = 0; k < row.tasks.size(); ++k) {
            const PlanTask& t = row.tasks[k];
            // Only a replace looks up the stored entry; every other action passes null. A name the
            // archive lacks gives a negative index and also null. In the "replace of a name the
            // archive lacks" row, that null with size 3 is expected to ask for a rebuild.
            const int32_t entry = t.action == kReplace ? big.IndexOf(t.name) : -1;
            const TBigEntry* stored = entry >= 0 ? &big.files[static_cast<size_t>(entry)] : nullptr;
            // -1 stands for a task file that is not there. The "replace by a missing file" row
            // expects that to need a rebuild, even though the archive ends up unchanged.
            const int64_t size = t.missing ? -1 : static_cast<int64_t>(t.data.size());
            // The answers are OR-ed over all tasks, so one task that needs a rebuild is enough. In
            // "same-size replace and an add", the replace alone would not need one, but the add
            // does.
            rebuild = rebuild || decide::NeedsRebuild(t.action, stored, size);
        }
        EXPECT_EQ(rebuild, row.rebuild);

        // Tasks are applied in row order. An export therefore sees the effect of every earlier
        // task, such as the new bytes of a replace or the absence left by a delete.
        TUnpackedBig plan(big);
        for (size_t k = 0; k < row.tasks.size(); ++k) {
            const PlanTask& t = row.tasks[k];
            SCOPED_TRACE(testing::Message() << "task " << k << " on " << t.name);
            // `Replace` and `Add` report whether the task file was found: false exactly for
            // missing rows. `Delete`'s result is ignored here and checked by the next test.
            if (t.action == kReplace) EXPECT_EQ(plan.Replace(t.name, files[k]), !t.missing);
            if (t.action == kAdd) EXPECT_EQ(plan.Add(t.name, files[k]), !t.missing);
            if (t.action == kDelete) plan.Delete(t.name);
            if (t.action != kExport) continue;
            // A source with `entry >= 0` is still a stored entry and is read from the archive.
            // Otherwise its bytes come from the task file at `path`. Null means the name has no
            // file left, or never had one.
            const TBuildItem* source = plan.Source(t.name);
            ASSERT_EQ(source == nullptr, t.missing);
            if (!source) continue;
            std::vector<uint8_t> stored;
            if (source->entry >= 0) ASSERT_EQ(big.ReadEntry(source->entry, stored), Outcome::Ok);
            const std::string bytes =
                source->entry >= 0 ? std::string(stored.begin(), stored.end()) : ReadFileBytes(source->path);
            EXPECT_TRUE(SameBytes(bytes, t.data));
        }
        // The archive is rebuilt in place from the plan's items, and its stream is closed before
        // the file is read back for the comparison.
        ASSERT_EQ(big.BuildFrom(plan.Items()), Outcome::Ok);
        big.stream.Close();
        EXPECT_TRUE(SameBytes(ReadFileBytes(dir / "x.big"), Archive(row.expected, "BIG4")));
    }
}

// A delete is done once: the plan says whether the name still had a file.
TEST(UnpackedPlan, ADeleteFindsTheFileOnlyOnce) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "x.big", Archive({{"a", "1"}, {"nodata", "", true}})));
    TfifaBIG big(dir / "x.big");
    ASSERT_EQ(big.Open(), TBigOpen::Ok);
    TUnpackedBig plan(big);
    // Only the first delete of a name finds a file. Names are matched case for case, so "A" finds
    // nothing, as in the "case twins" row.
    EXPECT_TRUE(plan.Delete("a"));
    EXPECT_FALSE(plan.Delete("a"));
    EXPECT_FALSE(plan.Delete("A"));
    EXPECT_FALSE(plan.Delete("missing"));
    EXPECT_TRUE(plan.Delete("nodata"));  // an entry without data is a file too
    // Both entries were deleted, so the plan holds no items at all.
    EXPECT_TRUE(plan.Items().empty());
}
