// -compress and -decompress: convert one file, or every file a mask
// matches, in place between plain and RefPack-compressed form.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "compress/fifaComprFile.h"
#include "front/Karvex.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/Parallel.h"
#include "platform/WinPath.h"

int RunCompress(const TVariableExpander& vars, const TArgs& args) {
    const bool compress = args.Arg(1) == "-compress";
    const std::string mask = vars.ExpandVariables(args.Arg(2));
    const std::string prefix = platform::MaskFolderPrefix(mask);

    std::vector<std::string> names;
    for (const platform::FoundFile& found : platform::FindFiles(mask))
        if (!found.isDirectory) names.push_back(found.name);
    // The files are converted on every processor; each file's messages are
    // held back and logged in the files' order, as one after the other.
    // Names of one file (links) are converted one after the other, as the
    // second conversion must see what the first made.
    std::vector<platform::FileId> ids;
    for (const std::string& name : names)
        if (const std::optional<platform::FileId> id = platform::FileIdOf(prefix + name)) ids.push_back(*id);
    std::sort(ids.begin(), ids.end(), [](const platform::FileId& a, const platform::FileId& b) {
        return a.device != b.device ? a.device < b.device : a.number < b.number;
    });
    const bool linked = std::adjacent_find(ids.begin(), ids.end()) != ids.end();
    ForEachLoggedInOrder(
        names.size(), linked ? 1u : platform::ProcessorCount(),
        [&](size_t k) {
            if (compress)
                CompressFile(prefix + names[k]);
            else
                DecompressFile(prefix + names[k]);
        },
        [&](size_t k) { LogMessage(lvNote, (compress ? "Compressing " : "Decompressing ") + names[k]); });
    PrintStatistics();
    return 0;
}
