// Builds the demo's sample game folder: numbered archives from folders of
// loose files, and an empty index for "-fix" to fill. Each folder's "~list"
// names its files in archive order, one a line, with "!" for "/".
//   karvex_mksample <game folder> <source folder 00> [<source folder 01> ...]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "big/fifaBIGclass.h"
#include "index/fifaFATclass.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/WinPath.h"

namespace {

// The entries of one source folder, in the order its list gives.
bool ReadItems(const std::string& folder, std::vector<TBuildItem>& items) {
    platform::File list = platform::File::Open(platform::JoinWinPath(folder, "~list"), platform::File::Mode::Read);
    if (!list.IsOpen()) return false;
    std::string text(static_cast<size_t>(std::max<int64_t>(0, list.Length())), '\0');
    if (!text.empty() && !list.ReadExact(text.data(), text.size())) return false;
    for (const std::string& line : platform::SplitLines(text)) {
        if (line.empty()) continue;
        std::string name = line;
        std::replace(name.begin(), name.end(), '!', '/');
        items.push_back({name, -1, platform::JoinWinPath(folder, line)});
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string game = argv[1];
    if (CreateEmptyFat(game + "\\fifa.fat") != Outcome::Ok) return 1;
    for (int i = 2; i < argc; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "zdata_%.2d.big", i - 2);
        std::vector<TBuildItem> items;
        TfifaBIG big(game + "\\" + name);
        if (!ReadItems(argv[i], items) || big.CreateEmpty() != Outcome::Ok || big.BuildFrom(items) != Outcome::Ok)
            return 1;
    }
    return 0;
}
