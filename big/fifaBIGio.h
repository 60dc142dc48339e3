// What the reader and the writers of BIG archives share: the layout's
// limits, copying between files, message pieces. Integers in file order are
// read and written with platform/Bytes.h.
// Used inside big/ only.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Files.h"

namespace bigio {

// Offsets and sizes are unsigned 32-bit: an archive ends before 4 GiB.
constexpr int64_t kMaxArchive = std::numeric_limits<uint32_t>::max();
constexpr size_t kCopyBuffer = size_t(1) << 20;
constexpr int64_t kAlign = 256;

inline int64_t RoundUp256(int64_t v) { return (v + kAlign - 1) / kAlign * kAlign; }

// An entry name as messages show it: escaped, and cut when very long.
std::string Shown(const std::string& entryName);
// " (<what the status means>)".
std::string Status(platform::IoStatus s);

// Copies count bytes from the current position of in to the current
// position of out. On failure, says which side failed.
bool CopyBytes(platform::File& in, platform::File& out, int64_t count, std::vector<uint8_t>& buffer,
               bool& readFailed);
// Creates or empties a file for writing; a read-only file is made writable first.
// With listings, the folder's listing kept there is used (FolderListings.h).
platform::File CreateForWriting(const std::string& path, platform::IoStatus* status = nullptr,
                                platform::FolderListings* listings = nullptr);

// The RefPack unit, as archives use it: the only calls into it.
bool ArchiveFileIsCompressed(const std::string& path);
// True when the file was decoded.
bool DecompressFileInPlace(const std::string& path);
// Gives a file DecompressFileInPlace decoded the compressed form back.
void CompressFileInPlace(const std::string& path);

}  // namespace bigio
