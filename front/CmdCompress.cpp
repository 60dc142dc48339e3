// -compress and -decompress: convert one file, or every file a mask
// matches, in place between plain and RefPack-compressed form.
#include "compress/fifaComprFile.h"
#include "front/Karvex.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/WinPath.h"

int RunCompress(const TVariableExpander& vars, const TArgs& args) {
    const bool compress = args.Arg(1) == "-compress";
    const std::string mask = vars.ExpandVariables(args.Arg(2));
    const std::string prefix = platform::MaskFolderPrefix(mask);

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
