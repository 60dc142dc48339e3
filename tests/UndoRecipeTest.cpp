// What an undo keeps of a file that a run rebuilt: only the old bytes the new
// version does not share, however the shared spans and the gaps between them
// lie (close together, far apart, longer than a read), and the old file comes
// back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/SafeWrite.h"
#include "platform/Transaction.h"
#include "platform/Undo.h"

namespace {

using platform::IoStatus;
using platform::TSharedSpan;
using platform::Transaction;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

struct TLayoutCase {
    const char* what;
    std::vector<uint64_t> gapSizes;   // drawn from for each gap, the first and last included
    std::vector<uint64_t> spanSizes;  // drawn from for each shared span
    int spans;
    uint32_t seed;
};

void PrintTo(const TLayoutCase& c, std::ostream* os) { *os << c.what; }

// An old file of shared spans and gaps as the case draws them, and a new
// version that holds the spans in another order, moved, with new bytes
// between them. Gaps are zeros or other bytes, as padding and replaced files are.
struct TRebuilt {
    std::string oldBytes;
    std::string newBytes;
    std::vector<TSharedSpan> spans;
};

TRebuilt MakeRebuilt(const TLayoutCase& c) {
    std::mt19937 random(c.seed);
    auto pick = [&](const std::vector<uint64_t>& from) { return from[random() % from.size()]; };
    auto bytes = [&](uint64_t n, bool zeros) {
        std::string s(n, '\0');
        if (!zeros)
            for (char& b : s) b = static_cast<char>(random() % 255 + 1);
        return s;
    };
    TRebuilt r;
    std::vector<std::pair<uint64_t, uint64_t>> oldSpans;  // offset, length
    for (int i = 0; i <= c.spans; ++i) {
        r.oldBytes += bytes(pick(c.gapSizes), random() % 2 == 0);
        if (i == c.spans) break;
        const uint64_t length = pick(c.spanSizes);
        oldSpans.emplace_back(r.oldBytes.size(), length);
        r.oldBytes += bytes(length, false);
    }
    std::shuffle(oldSpans.begin(), oldSpans.end(), random);
    for (const auto& [offset, length] : oldSpans) {
        r.newBytes += bytes(random() % 300, false);
        r.spans.push_back({offset, r.newBytes.size(), length});
        r.newBytes += r.oldBytes.substr(offset, length);
    }
    r.newBytes += bytes(17, false);
    return r;
}

class UndoRecipe : public testing::TestWithParam<TLayoutCase> {};

TEST_P(UndoRecipe, KeepsOnlyTheUnsharedBytesAndGivesTheOldFileBack) {
    const TLayoutCase& c = GetParam();
    const TRebuilt r = MakeRebuilt(c);
    TempDir dir;
    const std::string target = dir / "zdata_00.big";
    ASSERT_TRUE(WriteFileBytes(target, r.oldBytes));

    {
        Transaction change("process 1, the test");
        change.KeepUndo(dir.path(), false);
        platform::ReplacementFile out(target, &change);
        ASSERT_TRUE(out.IsOpen());
        ASSERT_TRUE(out.Write(r.newBytes));
        ASSERT_EQ(out.Commit(), IoStatus::Ok);
        change.NoteSharedSpans(target, r.spans);
        ASSERT_EQ(change.Commit(), IoStatus::Ok);
        ASSERT_EQ(change.UndoProblem(), "");
    }
    ASSERT_EQ(ReadFileBytes(target), r.newBytes);

    // The history holds the gaps' bytes that are not zeros, no more.
    uint64_t gapBytes = r.oldBytes.size();
    for (const TSharedSpan& s : r.spans) gapBytes -= s.length;
    const std::vector<platform::TUndoRun> runs = platform::UndoRuns(dir.path());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_LE(runs[0].kept, gapBytes) << c.what;

    Transaction undo("process 2, the test -undo");
    const platform::TUndoOutcome outcome = platform::UndoLastRun(dir.path(), undo);
    ASSERT_EQ(outcome.kind, platform::TUndoOutcome::Kind::Staged) << outcome.detail;
    ASSERT_EQ(undo.Commit(), IoStatus::Ok);
    platform::FinishUndo(dir.path(), outcome.run);
    EXPECT_TRUE(ReadFileBytes(target) == r.oldBytes) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, UndoRecipe,
    testing::Values(
        TLayoutCase{"padding between small files", {0, 1, 3, 255}, {1, 200, 3000, 9000}, 300, 1},
        TLayoutCase{"gaps far apart", {2, 5000, 9000}, {4000, 5000, 20000}, 60, 2},
        TLayoutCase{"gaps longer than a read", {70000, 200000, 1}, {10, 64 * 1024}, 12, 3},
        TLayoutCase{"spans that touch", {0}, {1, 2, 100}, 500, 4},
        TLayoutCase{"one large span", {0, 4096}, {3 << 20}, 1, 5},
        TLayoutCase{"gaps just over and under the reach", {4095, 4096, 4097, 4101}, {4095, 4096, 4097}, 200, 6}),
    [](const testing::TestParamInfo<TLayoutCase>& info) {
        std::string name;
        bool upper = true;
        for (const char* p = info.param.what; *p; ++p) {
            if (*p == ' ') {
                upper = true;
                continue;
            }
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        }
        return name;
    });

}  // namespace
