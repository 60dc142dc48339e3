// The records a change keeps on the disk (the journal, old bytes, the undo
// history) share these pieces: little-endian numbers, counted texts, a
// CRC-32 that closes each record, and a reader that fails rather than reads
// past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Files.h"

namespace platform {

// CRC-32 (the zlib polynomial), continued from crc.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);
void AppendLE64(std::string& out, uint64_t v);
void AppendText(std::string& out, std::string_view text);
void AppendStamp(std::string& out, const FileStamp& stamp);
// Closes a record: appends the CRC-32 of everything before it.
void AppendCrc(std::string& out);
// The body of a record that begins with magic and ends with the CRC-32 of
// what precedes it; nullopt when it does not.
std::optional<std::string_view> CheckedBody(std::string_view record, std::string_view magic);

// Reads what a whole file holds (up to 1 GiB); nullopt when it cannot be read.
std::optional<std::string> ReadWhole(const std::string& path);

// A reader over bytes that fails, rather than reads past the end.
class TReader {
public:
    explicit TReader(std::string_view bytes) : bytes_(bytes) {}
    bool U32(uint32_t& v);
    bool U64(uint64_t& v);
    bool Text(std::string& text);
    bool Stamp(FileStamp& stamp);
    size_t Position() const { return pos_; }
    bool AtEnd() const { return pos_ == bytes_.size(); }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

// A name that stays inside the folder it is joined to.
bool IsPlainName(const std::string& name);

// Records of the first form carry no stamp; those of the second do.
inline constexpr std::string_view kOldMagic = "KARVEX OLD BYTES 1\n";
inline constexpr std::string_view kOldMagicStamped = "KARVEX OLD BYTES 2\n";

// The old bytes of the in-place writes to one file, range by range.
struct TOldBytes {
    std::string target;       // name in the folder
    uint64_t fileLength = 0;  // the target's length before the writes
    std::optional<FileStamp> before;  // the target's stamp before the writes
    std::vector<std::pair<uint64_t, std::string>> ranges;  // offset, the bytes there
};

// Reads an old-bytes record and checks its checksum; false for a record
// that was not written whole (its writes never began).
bool ReadOldBytes(const std::string& path, TOldBytes& record);

}  // namespace platform
