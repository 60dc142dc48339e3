/*
 * Writes and reads the pieces of on-disk records: little-endian numbers, length-prefixed texts,
 * file stamps and a closing CRC-32. A record is built by appending its pieces and then AppendCrc.
 * Readers check the magic and CRC (CheckedBody) before TReader parses the body, and each TReader
 * call returns false instead of going past the end. ReadOldBytes reads an old-bytes file of either
 * magic: the target name, its length, an optional stamp, a table of offset and length pairs, and
 * then each range's bytes in table order.
 */
#include "platform/JournalRecords.h"

#include <array>

#include "platform/Bytes.h"
#include "platform/Files.h"

namespace platform {

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
    // The table is built once, on first use, and its entry i is the remainder of byte i after
    // eight shift steps with the reflected polynomial.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Inverting on the way in and out lets 0 start a fresh CRC and lets a result be passed back to
    // continue it: Crc32(Crc32(0, a), b) equals the CRC of a followed by b.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void AppendLE64(std::string& out, uint64_t v) {
    // The low word goes first, so the whole number is little-endian.
    AppendLE32(out, static_cast<uint32_t>(v));
    AppendLE32(out, static_cast<uint32_t>(v >> 32));
}
void AppendText(std::string& out, std::string_view text) {
    AppendLE32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

std::optional<std::string> ReadWhole(const std::string& path) {
    File f = File::Open(path, File::Mode::Read);
    if (!f.IsOpen()) return std::nullopt;
    const int64_t length = f.Length();
    // A negative length, which signals an error, and anything over 1 GiB are refused.
    if (length < 0 || length > (int64_t{1} << 30)) return std::nullopt;
    std::string bytes(static_cast<size_t>(length), '\0');
    // An empty file skips the read and yields an empty string.
    if (!bytes.empty() && !f.ReadExact(bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}

bool TReader::U32(uint32_t& v) {
    // The remaining count is compared instead of adding to pos_, so the test cannot overflow; pos_
    // never passes the end.
    if (bytes_.size() - pos_ < 4) return false;
    v = ReadLE32(bytes_.data() + pos_);
    pos_ += 4;
    return true;
}

bool TReader::U64(uint64_t& v) {
    uint32_t lo = 0, hi = 0;
    if (!U32(lo) || !U32(hi)) return false;
    v = uint64_t{hi} << 32 | lo;
    return true;
}

bool TReader::Stamp(FileStamp& stamp) {
    uint64_t size = 0, written = 0;
    // Fields are read in AppendStamp's order. On failure, stamp may already be partly filled.
    if (!U64(size) || !U64(written) || !U64(stamp.id.device) || !U64(stamp.id.number)) return false;
    stamp.size = static_cast<int64_t>(size);
    stamp.written = static_cast<int64_t>(written);
    return true;
}

void AppendStamp(std::string& out, const FileStamp& stamp) {
    AppendLE64(out, static_cast<uint64_t>(stamp.size));
    AppendLE64(out, static_cast<uint64_t>(stamp.written));
    AppendLE64(out, stamp.id.device);
    AppendLE64(out, stamp.id.number);
}

bool TReader::Text(std::string& text) {
    uint32_t n = 0;
    // The length is checked against what remains before substr, so a bad count fails instead of
    // being clipped.
    if (!U32(n) || bytes_.size() - pos_ < n) return false;
    text.assign(bytes_.substr(pos_, n));
    pos_ += n;
    return true;
}

bool IsPlainName(const std::string& name) {
    // Rejects empty names, separators, drive colons and names made only of dots, such as "." and
    // "..".
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return false;
    return name.find_first_not_of('.') != std::string::npos;
}

void AppendCrc(std::string& out) { AppendLE32(out, Crc32(0, out.data(), out.size())); }

std::optional<std::string_view> CheckedBody(std::string_view record, std::string_view magic) {
    if (record.size() < magic.size() + 4 || record.substr(0, magic.size()) != magic) return std::nullopt;
    const size_t body = record.size() - 4;
    // The CRC covers the magic and the body, and is stored in the last four bytes.
    if (Crc32(0, record.data(), body) != ReadLE32(record.data() + body)) return std::nullopt;
    return record.substr(magic.size(), body - magic.size());
}

bool ReadOldBytes(const std::string& path, TOldBytes& record) {
    const std::optional<std::string> all = ReadWhole(path);
    if (!all) return false;
    // The stamped magic is tried first and otherwise the plain one applies; the full check
    // follows.
    const bool stamped = all->compare(0, kOldMagicStamped.size(), kOldMagicStamped) == 0;
    const std::string_view magic = stamped ? kOldMagicStamped : kOldMagic;
    if (all->size() < magic.size() + 4 || all->compare(0, magic.size(), magic) != 0) return false;
    const size_t body = all->size() - 4;
    if (Crc32(0, all->data(), body) != ReadLE32(all->data() + body)) return false;
    TReader in(std::string_view(*all).substr(magic.size(), body - magic.size()));
    uint32_t count = 0;
    // Only a plain name is accepted, so the target cannot lead outside its folder.
    if (!in.Text(record.target) || !in.U64(record.fileLength) || !IsPlainName(record.target)) return false;
    if (stamped) {
        FileStamp s;
        if (!in.Stamp(s)) return false;
        record.before = s;
    }
    if (!in.U32(count)) return false;
    std::vector<std::pair<uint64_t, uint64_t>> places;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t offset = 0, length = 0;
        if (!in.U64(offset) || !in.U64(length)) return false;
        places.emplace_back(offset, length);
    }
    // The offset in the whole file where the first range's bytes begin: after the magic and the
    // parsed header.
    size_t at = magic.size() + in.Position();
    for (const auto& [offset, length] : places) {
        // Comparing with body - at avoids overflow, so a huge length from a damaged table fails
        // here.
        if (length > body - at) return false;
        record.ranges.emplace_back(offset, all->substr(at, static_cast<size_t>(length)));
        at += static_cast<size_t>(length);
    }
    // The range bytes must end exactly at the CRC, so a record with leftover bytes is refused,
    // even though record.ranges may already hold some ranges.
    return at == body;
}

}  // namespace platform
