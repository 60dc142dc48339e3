/*
 * Gives the archive code its shared helpers: thin forwards to the compression unit, message pieces
 * for entry names and I/O statuses, a buffered copy between two open files, and the creation of
 * output files. The copy takes the caller's buffer, so many extractions can reuse one allocation.
 */
#include "big/fifaBIGio.h"

#include <algorithm>

#include "big/fifaBIGnaming.h"
#include "compress/fifaCompr.h"
#include "compress/fifaComprFile.h"

using platform::File;
using platform::IoStatus;

namespace bigio {

bool ArchiveFileIsCompressed(const std::string& path) { return IsCompressedFile(path); }
bool DecompressFileInPlace(const std::string& path) { return DecompressFile(path); }
void CompressFileInPlace(const std::string& path) { CompressDecodedFile(path); }

std::string Shown(const std::string& entryName) {
    // The name is cut to 200 bytes before escaping, so the escaped text can be longer than 200
    // characters. A 250-byte name shows its first 200 bytes plus "...".
    std::string shown = EscapeEntryName(entryName.substr(0, 200));
    return entryName.size() > 200 ? shown + "..." : shown;
}

std::string Status(IoStatus s) { return std::string(" (") + platform::IoStatusText(s) + ")"; }

bool CopyBytes(File& in, File& out, int64_t count, std::vector<uint8_t>& buffer, bool& readFailed) {
    // The buffer grows to min(count, 1 MiB) and never shrinks: a 3000-byte copy needs 3000 bytes.
    // A count of 0 or less copies nothing and returns true.
    const size_t need = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(kCopyBuffer)));
    if (buffer.size() < need) buffer.resize(need);
    while (count > 0) {
        size_t want = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(buffer.size())));
        size_t got = in.Read(buffer.data(), want);
        // A read of 0 bytes is either the end of in or a read error. The caller looks at in's
        // LastStatus to tell which.
        if (got == 0) {
            readFailed = true;
            return false;
        }
        if (!out.Write(buffer.data(), got)) {
            readFailed = false;
            return false;
        }
        count -= static_cast<int64_t>(got);
    }
    return true;
}

File CreateForWriting(const std::string& path, IoStatus* status, platform::FolderListings* listings) {
    IoStatus s = IoStatus::Ok;
    File f = File::Open(path, File::Mode::CreateTruncate, &s, listings);
    // Opening is retried once, and only when access was denied, the file is read-only and clearing
    // that flag worked. The status reported is the one from the last open.
    if (!f.IsOpen() && s == IoStatus::AccessDenied && platform::IsReadOnly(path) &&
        platform::ClearReadOnly(path) == IoStatus::Ok)
        f = File::Open(path, File::Mode::CreateTruncate, &s, listings);
    if (status) *status = s;
    return f;
}

}  // namespace bigio
