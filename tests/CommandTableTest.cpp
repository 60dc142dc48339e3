// The table of command-line operations: the row a first argument selects,
// whatever the order of the rows, and rows that cannot be told apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/Commands.h"

namespace {

// A row by its first word; the row for a script path by "".
std::string RowName(const TCommand& command) { return command.words.empty() ? "" : command.words.front(); }

}  // namespace

TEST(CommandTable, FirstArgumentSelectsItsRowWhateverTheOrderOfTheRows) {
    struct Case {
        std::string first;
        std::string row;
    };
    const std::vector<Case> cases = {
        {"-a", "-a"}, {"-ar", "-ar"}, {"-r", "-r"}, {"-a:3", "-a"}, {"-ar:3", "-ar"}, {"-r:12", "-r"}, {"-r:", "-r"},
        // Any other word that begins with -a or -r is the add family, shown with the usage of -a or -r.
        {"-arx", "-a"}, {"-ab:2", "-a"}, {"-rx:2", "-r"}, {"-ra", "-r"},
        {"-ld", "-l"}, {"--help", "-h"}, {"/?", "-h"}, {"--version", "--version"}, {"-createbig", "-createbig"},
        {"-decompress", "-decompress"}, {"-undo", "-undo"},
        // Only the add family takes ":N"; what no row takes is a script path.
        {"-e:3", ""}, {"-del:2", ""}, {"-h:1", ""}, {"-L", ""}, {"-createbigs", ""}, {"mod.kvx", ""}, {"", ""},
    };
    const std::vector<TCommand> reversed(Commands().rbegin(), Commands().rend());
    for (const Case& c : cases) {
        EXPECT_EQ(RowName(FindCommand(c.first)), c.row) << c.first;
        EXPECT_EQ(RowName(FindCommand(c.first, reversed)), c.row) << c.first << " (rows reversed)";
    }
}

TEST(CommandTable, NewWordOfTheAddFamilySelectsItsOwnRowWhereverItStands) {
    const TCommand append{.words = {"-append"}, .needed = {"<filename>"}};
    std::vector<TCommand> last = Commands();
    last.push_back(append);
    std::vector<TCommand> first = {append};
    first.insert(first.end(), Commands().begin(), Commands().end());
    for (const std::vector<TCommand>* table : {&last, &first}) {
        EXPECT_EQ(RowName(FindCommand("-append", *table)), "-append");
        EXPECT_EQ(RowName(FindCommand("-appendix", *table)), "-a");
        EXPECT_EQ(RowName(FindCommand("-append:2", *table)), "-a");  // it does not take ":N"
    }
}

TEST(CommandTable, RowsCannotBeToldApartOnlyByTheirOrder) {
    std::vector<std::string> words, prefixes;
    int scriptRows = 0;
    for (const TCommand& command : Commands()) {
        const std::string name = RowName(command);
        EXPECT_NE(command.handler, nullptr) << name;
        EXPECT_FALSE(command.usage.empty()) << name;
        if (command.words.empty()) {
            ++scriptRows;
            EXPECT_FALSE(command.numbered || command.prefix);
        }
        if (command.prefix && !command.words.empty()) prefixes.push_back(command.words.front());
        for (const std::string& word : command.words) {
            EXPECT_FALSE(word.empty()) << name;
            for (const std::string& seen : words) EXPECT_NE(word, seen) << "two rows take " << word;
            words.push_back(word);
        }
        // A refusal shows at least one usage line of the operation.
        bool shown = false;
        for (const TUsageLine& line : command.usage) shown = shown || line.onRefusal;
        EXPECT_TRUE(command.needed.empty() || shown) << name;
    }
    EXPECT_EQ(scriptRows, 1) << "one row, without words, runs a script";
    for (const std::string& a : prefixes)
        for (const std::string& b : prefixes)
            if (&a != &b) {
                EXPECT_FALSE(b.starts_with(a)) << a << " and " << b << " would both take " << b;
            }
}
