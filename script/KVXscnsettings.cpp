// Settings that later work depends on: "gametype" for the index rebuild,
// "fshhashing" and "fshhash" for the FSH files that later tasks carry.
#include <cstdio>

#include "log/Karvexlog.h"
#include "platform/Console.h"
#include "platform/Text.h"
#include "script/KVXscnparser.h"

namespace {

struct THashingMode {
    const char* word;
    TFshHashing value;
};
const THashingMode kHashingModes[] = {
    {"off", TFshHashing::Off},
    {"retrieve_only", TFshHashing::RetrieveOnly},
    {"retrieve_and_random", TFshHashing::RetrieveAndRandom},
    {"random_only", TFshHashing::RandomOnly},
    {"group_random_only", TFshHashing::GroupRandomOnly},
    {"group_retrieve_and_random", TFshHashing::GroupRetrieveAndRandom},
};

// The modes that give the tasks after them one group hash, drawn when the
// mode is set.
bool IsGroupMode(TFshHashing mode) {
    return mode == TFshHashing::GroupRandomOnly || mode == TFshHashing::GroupRetrieveAndRandom;
}

}  // namespace

ControlMarker scnparser::ActionGameType(const TActionLine& line) {
    const std::string word = platform::Trim(line.argument);
    if (word == "fifa2005") {
        gameType = "fifa2005";
        Note("Game type is FIFA 2005");
    } else if (word == "uefa2005") {
        gameType = "uefa2005";
        Note("Game type is UEFA 2005");
    } else if (word != "tcm2005") {
        // TOTAL CLUB MANAGER 2005 keeps the game type in force without a word.
        Warn(UnknownWordText("game type", "game types", word, {"fifa2005", "uefa2005"},
                             "the game type stays \"" + gameType + "\""));
    }
    return {};
}

ControlMarker scnparser::ActionFshHashing(const TActionLine& line) {
    // A generator seeded from the clock at every line, whatever the word.
    platform::Random random;
    const std::string word = platform::Trim(line.argument);
    for (const THashingMode& mode : kHashingModes) {
        if (word != mode.word) continue;
        fshHashing = mode.value;
        if (IsGroupMode(mode.value)) fshHash = RandomFshHash(random);
        return {};
    }
    std::vector<std::string> words;
    std::string current;
    for (const THashingMode& mode : kHashingModes) {
        words.emplace_back(mode.word);
        if (mode.value == fshHashing) current = mode.word;
    }
    Warn(UnknownWordText("FSH hashing mode", "modes", word, words,
                         "the mode stays \"" + current + "\" for the tasks after this line"));
    return {};
}

ControlMarker scnparser::ActionFshHash(const TActionLine& line) {
    fshHash = platform::Trim(line.argument);
    return {};
}
