// The indexes of the script walk against plain models of what they stand
// for: the walked lines (order, positions, the first line that reads a
// label) as a list searched from the start, and the variables as a list
// searched and expanded one variable after the other.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Text.h"
#include "script/KVXscnparser.h"
#include "script/KVXscnvars.h"
#include "script/KVXscnwalk.h"

namespace {

// Checks TScriptWalk, TVariableList with SubstituteVariables, and scnparser's duplicate-task
// lookup against simple reference models, mostly through randomized runs. TRandom is a 64-bit
// linear congruential generator seeded by the run number, so each seed replays exactly the same
// sequence. Below draws a value from the generator and Pick uses it to choose a table entry. The
// walk test mirrors every InsertAfter in a TModel vector and compares order, positions, text and
// label lookups. The variable test mirrors Set, push_back and substitution in TVariableModel, and
// fixed cases then pin block skipping, repeated expansion and task lookups after in-place edits.
struct TRandom {
    uint64_t state;
    size_t Below(size_t n) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // Only bits 33 and above are used, because the low bits of this recurrence repeat with
        // short periods. n must be nonzero or the modulo divides by zero; every caller here passes
        // a table size, a constant or a non-empty model size.
        return static_cast<size_t>((state >> 33) % n);
    }
    template <class T, size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Below(N)];
    }
};

// Texts with duplicates, blanks around them and texts that trim to nothing.
const std::string kTexts[] = {"a", " a", "a\t", "b", "  b  ", "goto a", "c", "", "   ", "a b", "\x01" "c", "B"};
// "missing" matches no text, and " a" can match none because texts are trimmed before they are
// compared, so both must give kEnd. "" matches the texts that trim to nothing, and "B" differs
// from "b" because letter case is kept.
const std::string kLabels[] = {"a", "b", "c", "goto a", "", "a b", "B", "missing", " a"};

// The walk's lines as a list in walk order of (line, text).
using TModel = std::vector<std::pair<TScriptWalk::TLine, std::string>>;

// The reference lookup is the first entry in walk order whose trimmed text equals the label
// exactly, or kEnd when no entry does.
TScriptWalk::TLine ModelLabel(const TModel& model, const std::string& label) {
    for (const auto& [line, text] : model)
        if (platform::TrimView(text) == label) return line;
    return TScriptWalk::kEnd;
}

// Follows Next from First and checks each line id, its text, and that Position equals the walk
// index. It ends by checking that stepping past the last line gives kEnd. The size assert comes
// first so the loop cannot run past the walk.
void ExpectSameOrder(const TScriptWalk& walk, const TModel& model) {
    ASSERT_EQ(walk.Size(), model.size());
    TScriptWalk::TLine line = walk.First();
    for (size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(line, model[i].first) << "at " << i;
        EXPECT_EQ(walk.Text(line), model[i].second);
        EXPECT_EQ(walk.Position(line), i);
        line = walk.Next(line);
    }
    EXPECT_EQ(line, TScriptWalk::kEnd);
}

}  // namespace

TEST(ScriptWalkIndex, OrderPositionsAndLabelsFollowEveryInsertion) {
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TRandom random{seed};
        std::vector<std::string> lines;
        TModel model;
        // count may be 0, which gives an empty walk in which no insertion can happen.
        const size_t count = random.Below(40);
        for (size_t i = 0; i < count; ++i) {
            lines.push_back(random.Pick(kTexts));
            // The original lines get ids 0 to count-1 in order.
            model.emplace_back(static_cast<TScriptWalk::TLine>(i), lines.back());
        }
        TScriptWalk walk(lines);
        // Inserted lines take ids from count upward in insertion order, not walk order, and the
        // model relies on that numbering.
        TScriptWalk::TLine next = static_cast<TScriptWalk::TLine>(count);
        // Some walks look labels up before the first insertion, some only after.
        const size_t steps = random.Below(30);
        for (size_t step = 0; step < steps; ++step) {
            // An insertion needs an existing line to follow, so an empty model always does a label
            // lookup instead.
            if (random.Below(2) == 0 && !model.empty()) {
                const size_t at = random.Below(model.size());
                std::vector<std::string> added;
                // size may be 0, an empty insertion that must leave the order and every lookup
                // unchanged.
                const size_t size = random.Below(6);
                for (size_t i = 0; i < size; ++i) added.push_back(random.Pick(kTexts));
                for (size_t i = 0; i < size; ++i)
                    model.insert(model.begin() + static_cast<std::ptrdiff_t>(at + 1 + i), {next++, added[i]});
                // model[at] still names the chosen line, because the inserted entries all come
                // after it.
                walk.InsertAfter(model[at].first, added);
            } else {
                const std::string& label = random.Pick(kLabels);
                EXPECT_EQ(walk.FindLabel(label), ModelLabel(model, label)) << "label '" << label << "'";
            }
        }
        ExpectSameOrder(walk, model);
        for (const std::string& label : kLabels)
            EXPECT_EQ(walk.FindLabel(label), ModelLabel(model, label)) << "label '" << label << "'";
        std::vector<std::string> texts;
        for (const auto& entry : model) texts.push_back(entry.second);
        // TakeLines must hand back every text in walk order, included lines in their places.
        EXPECT_EQ(walk.TakeLines(), texts);
    }
}

TEST(ScriptWalkIndex, IteratorsSkipLikeTheLinesInWalkOrder) {
    TScriptWalk walk({"if a == b", "x", "endif"});
    walk.InsertAfter(0, {"if c == d", "endif"});
    std::vector<std::string> seen;
    for (TScriptWalk::Iterator it = walk.At(walk.First()); it != walk.end(); ++it) seen.push_back(*it);
    EXPECT_EQ(seen, (std::vector<std::string>{"if a == b", "if c == d", "endif", "x", "endif"}));
    size_t index = 0;
    // Starting on the outer if, the nested "if c == d" and its endif are passed over. The stop is
    // the original endif: its line id is 2, while index reports its walk position, 4.
    TScriptWalk::Iterator stop = SkipToBlockEnd(walk.At(walk.First()), walk.end(), index);
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(stop.Line(), 2u);
}

namespace {

// The variables as the plain list they stand for.
struct TVariableModel {
    std::vector<TVariable> items;

    // The limit covers the values of all other names plus the new value; the old value of this
    // name is not counted. A value that does not fit is stored empty and false is returned, but
    // the name is still defined. For example, with limit 8 and 5 bytes held elsewhere, a 4-byte
    // value gives 9 > 8 and is stored as "". Every variable of this name is updated, and a new
    // name is appended at the end.
    bool Set(const std::string& name, std::string value, size_t limit) {
        size_t held = 0;
        for (const TVariable& v : items)
            if (v.name != name) held += v.value.size();
        const bool fits = held + value.size() <= limit;
        if (!fits) value.clear();
        bool found = false;
        for (TVariable& v : items) {
            if (v.name == name) {
                v.value = value;
                found = true;
            }
        }
        if (!found) items.push_back({name, value});
        return fits;
    }

    // Each variable in list order replaces every occurrence of its name.
    std::optional<std::string> Substitute(const std::string& text, size_t limit) const {
        std::string out = text;
        for (const TVariable& v : items) {
            // An empty name would match at every position without advancing, so it is skipped.
            if (v.name.empty()) continue;
            std::string next;
            size_t from = 0;
            // The search continues in the old text after the replaced name, so a value that
            // contains the name is not expanded again by the same variable.
            for (size_t pos = out.find(v.name); pos != std::string::npos; pos = out.find(v.name, from)) {
                next.append(out, from, pos - from);
                next += v.value;
                from = pos + v.name.size();
            }
            next.append(out, from, std::string::npos);
            // The size is checked after each variable, so an intermediate text over the limit
            // fails even if a later, shorter value would have shrunk it.
            if (next.size() > limit) return std::nullopt;
            out = std::move(next);
        }
        return out;
    }
};

// The names overlap one another and the pieces, for example "$a" inside "$a$" and "$$" inside
// "$a$$b$", so the order of replacement changes the result.
const std::string kNames[] = {"$a$", "$b$", "$ab$", "a", "$", "$a", "a$", "$a$$b$", "x", "$c$", "$$"};
const std::string kPieces[] = {"$a$", "$b$", "$", "a", "b", "$ab$", "x", " ", "$c$", "$$", "$a"};

std::string RandomText(TRandom& random, size_t pieces) {
    std::string text;
    const size_t count = random.Below(pieces + 1);
    for (size_t i = 0; i < count; ++i) text += random.Pick(kPieces);
    return text;
}

}  // namespace

TEST(ScriptVariableIndex, DefinitionsAndExpansionMatchTheListTheyStandFor) {
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TRandom random{seed};
        TVariableList list;
        TVariableModel model;
        // This limit, from 8 to 47, applies only to Set; both sides of the substitution use
        // kMaxTextBytes.
        const size_t limit = 8 + random.Below(40);
        const size_t steps = random.Below(25);
        for (size_t step = 0; step < steps; ++step) {
            const std::string& name = random.Pick(kNames);
            const std::string value = RandomText(random, 4);
            switch (random.Below(3)) {
                case 0:  // a name defined again stays where it was first defined
                    EXPECT_EQ(list.Set(name, value, limit), model.Set(name, value, limit)) << name;
                    break;
                case 1:  // also a second variable of a name already defined
                    // push_back goes around Set and its limit, and it can add a second variable
                    // with a name that already exists.
                    list.push_back({name, value});
                    model.items.push_back({name, value});
                    break;
                default: {
                    const std::string text = RandomText(random, 8);
                    const std::optional<std::string> expected = model.Substitute(text, kMaxTextBytes);
                    EXPECT_EQ(SubstituteVariables(text, list), expected) << "'" << text << "'";
                    break;
                }
            }
        }
        ASSERT_EQ(list.size(), model.items.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].name, model.items[i].name) << i;
            EXPECT_EQ(list[i].value, model.items[i].value) << i;
        }
        list.clear();
        EXPECT_TRUE(list.empty());
        // With no variables, the text comes back unchanged.
        EXPECT_EQ(SubstituteVariables("$a$ a", list), "$a$ a");
    }
}

TEST(ScriptVariableIndex, AVariableDefinedTwiceIsExpandedAtEachPlace) {
    // The second "$s$" sees the value the first one left, naming itself again.
    const TVariableList list = {{"$s$", "$s$!"}, {"$t$", "T"}, {"$s$", "[$t$]"}};
    // "$s$" becomes "$s$!" through the first variable; "$t$" is then absent, and the third
    // variable turns "$s$" into "[$t$]", giving "[$t$]!".
    EXPECT_EQ(SubstituteVariables("$s$", list), "[$t$]!");
    // The first variable gives "$t$$s$!", "$t$" then gives "T$s$!", and the last "$s$" gives
    // "T[$t$]!".
    EXPECT_EQ(SubstituteVariables("$t$$s$", list), "T[$t$]!");
}

TEST(ScriptTaskIndex, DuplicateChecksSeeTheTasksArrayAsItIs) {
    scnparser parser;
    auto task = [](TTaskAction action, const std::string& name) {
        TTask t;
        t.action = action;
        t.name = name;
        return t;
    };
    parser.tasks.push_back(task(TTaskAction::Replace, "a"));
    parser.tasks.push_back(task(TTaskAction::Export, "e"));
    // A match needs the same name, the same action and the same letter case.
    EXPECT_TRUE(parser.IsDuplicateTask("a", TTaskAction::Replace));
    EXPECT_FALSE(parser.IsDuplicateTask("a", TTaskAction::Add));
    EXPECT_FALSE(parser.IsDuplicateTask("A", TTaskAction::Replace));
    EXPECT_FALSE(parser.IsDuplicateTask("e", TTaskAction::Export));  // only tasks that put a file in count
    parser.tasks.push_back(task(TTaskAction::AddOrReplace, "b"));
    EXPECT_TRUE(parser.IsDuplicateTask("b", TTaskAction::AddOrReplace));
    parser.tasks.clear();
    EXPECT_FALSE(parser.IsDuplicateTask("a", TTaskAction::Replace));
    parser.tasks.push_back(task(TTaskAction::Add, "c"));
    EXPECT_TRUE(parser.IsDuplicateTask("c", TTaskAction::Add));
    // A task changed in place: a lookup that finds the old key looks again,
    // and every walk starts from the array as it is.
    parser.tasks[0].name = "d";
    // After the rename, "c" is no longer found, even though it was found just before.
    EXPECT_FALSE(parser.IsDuplicateTask("c", TTaskAction::Add));
    parser.tasks[0].name = "f";
    std::vector<std::string> none;
    // Running no lines must not leave the lookups showing an older state of the array.
    parser.ExecuteLines(none);
    EXPECT_TRUE(parser.IsDuplicateTask("f", TTaskAction::Add));
    EXPECT_FALSE(parser.IsDuplicateTask("d", TTaskAction::Add));
}
