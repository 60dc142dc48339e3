#include "index/fifaBH.h"

#include "log/Karvexlog.h"
#include "platform/SafeWrite.h"

namespace {

void PutBE(std::string& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutLE(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string BhFileBytes(const std::vector<TBhRecord>& files) {
    const uint32_t n = static_cast<uint32_t>(files.size());
    const uint32_t size = 16 + 8 * n;
    std::string out = "BINF";
    PutLE(out, size);
    PutBE(out, n);
    PutBE(out, size);
    for (const TBhRecord& f : files) {
        PutBE(out, static_cast<uint32_t>(f.offset));
        PutBE(out, static_cast<uint32_t>(f.size));
    }
    return out;
}

Outcome WriteBhFile(const std::vector<TBhRecord>& files, const std::string& path) {
    if (platform::ReplaceFileContents(path, BhFileBytes(files)) != platform::IoStatus::Ok) {
        LogMessage(lvWarning, "Cannot create file " + path);
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

std::string BhFileName(const std::string& bigName) {
    if (bigName.find_first_of("\\/:") != std::string::npos) return "";
    static const std::string big = ".big";
    std::string out;
    size_t from = 0;
    bool replaced = false;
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
