// -compress and -decompress: convert one file, or every file a mask
// matches, in place between plain and RefPack-compressed form.
#include "compress/fifaComprFile.h"
#include "front/Karvex.h"
#include "front/Karvexlog.h"
#include "platform/Files.h"
#include "platform/WinPath.h"

int RunCompress(scnparser& parser, const TArgs& args) {
    const bool compress = args.Arg(1) == "-compress";
    const std::string mask = parser.ExpandVariables(args.Arg(2));
    // The folder part of the mask, with a backslash, goes before every name
    // found; a mask at the root of the drive (\*.fsh) keeps its root.
    const std::string dir = platform::ExtractFileDir(mask);
    std::string prefix = dir + "\\";
    if (dir.empty() && (mask.empty() || !platform::IsPathSeparator(mask[0]))) prefix.clear();

    for (const platform::FoundFile& found : platform::FindFiles(mask)) {
        if (found.isDirectory) continue;
        if (compress) {
            LogMessage(lvNote, "Compressing " + found.name);
            CompressFile(prefix + found.name);
        } else {
            LogMessage(lvNote, "Decompressing " + found.name);
            DecompressFile(prefix + found.name);
        }
    }
    PrintStatistics();
    return 0;
}
