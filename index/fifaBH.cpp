/*
 * Writes the .bh file that goes beside an archive: BhFileBytes lays out the header and one
 * offset/size pair per directory record, and WriteBhFile compares those bytes with the file
 * already on disk and replaces it only when they differ. BhFileName derives the .bh name from an
 * archive-name slot.
 */
#include "index/fifaBH.h"

#include "log/Karvexlog.h"
#include "platform/Bytes.h"
#include "platform/Files.h"
#include "platform/SafeWrite.h"

std::string BhFileBytes(const std::vector<TBhRecord>& files) {
    const uint32_t n = static_cast<uint32_t>(files.size());
    // For example, two records give 16 + 16 = 32; the size is stored twice with different byte
    // orders.
    const uint32_t size = 16 + 8 * n;
    std::string out = "BINF";
    platform::AppendLE32(out, size);
    platform::AppendBE32(out, n);
    platform::AppendBE32(out, size);
    for (const TBhRecord& f : files) {
        platform::AppendBE32(out, f.offset);
        platform::AppendBE32(out, f.size);
    }
    return out;
}

namespace {

// True when the file at path holds exactly these bytes.
bool Holds(const std::string& path, const std::string& bytes) {
    platform::File file = platform::File::Open(path, platform::File::Mode::Read);
    // A different length settles it without reading the file.
    if (!file.IsOpen() || file.Length() != static_cast<int64_t>(bytes.size())) return false;
    std::string now(bytes.size(), '\0');
    return file.ReadExact(now.data(), now.size()) && now == bytes;
}

}  // namespace

Outcome WriteBhFile(const std::vector<TBhRecord>& files, const std::string& path, platform::Transaction* transaction) {
    const std::string bytes = BhFileBytes(files);
    // A file that already says this is not written again.
    if (Holds(path, bytes)) return Outcome::Ok;
    // ReplaceFileContents either replaces the file as a whole or stages the bytes in the
    // transaction, so a failure leaves the old file in place.
    if (platform::ReplaceFileContents(path, bytes, transaction) != platform::IoStatus::Ok) {
        LogMessage(lvWarning, "Cannot create file " + path);
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

std::string BhFileName(const std::string& bigName) {
    // A separator or a drive colon makes the name a path, which is refused.
    if (bigName.find_first_of("\\/:") != std::string::npos) return "";
    static const std::string big = ".big";
    std::string out;
    size_t from = 0;
    bool replaced = false;
    // Matches do not overlap and are taken left to right: "a.big.big" gives "a.bh.bh", while
    // "a.BIG" has no match and gives "".
    for (size_t at = bigName.find(big); at != std::string::npos; at = bigName.find(big, from)) {
        out.append(bigName, from, at - from);
        out += ".bh";
        from = at + big.size();
        replaced = true;
    }
    if (!replaced) return "";
    out.append(bigName, from, std::string::npos);
    return out;
}
