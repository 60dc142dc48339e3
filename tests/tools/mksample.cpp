// Builds the demo's sample game folder: numbered archives from folders of
// loose files (each with its "~list"), and an empty index for "-fix" to fill.
//   karvex_mksample <game folder> <source folder 00> [<source folder 01> ...]
#include <string>

#include "big/fifaBIGclass.h"
#include "log/Karvexlog.h"
#include "index/fifaFATclass.h"
#include "platform/Files.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string game = argv[1];
    if (CreateEmptyFat(game + "\\fifa.fat") != Outcome::Ok) return 1;
    for (int i = 2; i < argc; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "zdata_%.2d.big", i - 2);
        TfifaBIG big(game + "\\" + name);
        if (big.CreateEmpty() != Outcome::Ok || big.BuildFromList(std::string(argv[i]) + "\\~list") != Outcome::Ok)
            return 1;
    }
    return 0;
}
