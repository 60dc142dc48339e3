// The property the fifa.fat fuzz target checks, shared with the test that
// replays its seed corpus: any bytes read as an index give the records the
// layout at the top of index/fifaFATclass.h describes (read here, straight
// from the bytes) or a refusal that leaves the object empty; an index that
// was read is written back as exactly those records and reads back the same.
// The check uses files in a work folder (the index is read from files
// only), leaves the folder empty again and returns an empty text when the
// property holds, else what went wrong.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "index/fifaFATclass.h"
#include "platform/Bytes.h"
#include "platform/WinPath.h"

namespace fatfuzz {

using fuzzsupport::Bytes;

// An index as the layout describes it.
struct FatLayout {
    bool valid = false;
    uint32_t reserved = 0, bigCount = 0, endMarker = 0, entrySize = 0;
    std::vector<std::string> names;  // the slots without the bytes 0-32 at either end
    std::vector<Bytes> entries;      // each entry's entrySize bytes, the whole entries the file holds
};

inline std::string TrimSlot(const uint8_t* slot) {
    size_t b = 0, e = fatlayout::kNameSlot;
    while (b < e && slot[b] <= 32) ++b;
    while (e > b && slot[e - 1] <= 32) --e;
    return std::string(reinterpret_cast<const char*>(slot + b), e - b);
}

inline FatLayout ReadFatLayout(const Bytes& b) {
    FatLayout f;
    if (b.size() < 24 || std::memcmp(b.data(), "BFAT", 4) != 0) return f;
    f.reserved = platform::ReadLE32(b.data() + 4);
    f.bigCount = platform::ReadLE32(b.data() + 8);
    const uint64_t second = 12 + uint64_t{f.bigCount} * fatlayout::kNameSlot;
    if (second + 12 > b.size()) return f;
    for (uint32_t k = 0; k < f.bigCount; ++k) f.names.push_back(TrimSlot(b.data() + 12 + k * fatlayout::kNameSlot));
    f.endMarker = platform::ReadLE32(b.data() + second);
    f.entrySize = platform::ReadLE32(b.data() + second + 4);
    const uint32_t count = platform::ReadLE32(b.data() + second + 8);
    if (f.entrySize < fatlayout::kEntrySizeMin || f.entrySize > fatlayout::kEntrySizeMax) return f;
    const uint64_t start = second + 12;
    const uint64_t whole = std::min<uint64_t>(count, (b.size() - start) / f.entrySize);
    for (uint64_t i = 0; i < whole; ++i) {
        const uint8_t* p = b.data() + start + i * f.entrySize;
        f.entries.emplace_back(p, p + f.entrySize);
    }
    f.valid = true;
    return f;
}

// The bytes an index with these records is written as.
inline Bytes WrittenFat(const FatLayout& f) {
    std::string out = "BFAT";
    platform::AppendLE32(out, f.reserved);
    platform::AppendLE32(out, f.bigCount);
    for (const std::string& name : f.names) {
        out += name;
        out.resize(out.size() + fatlayout::kNameSlot - name.size(), '\0');
    }
    platform::AppendLE32(out, f.endMarker);
    platform::AppendLE32(out, f.entrySize);
    platform::AppendLE32(out, static_cast<uint32_t>(f.entries.size()));
    for (const Bytes& e : f.entries) out.append(e.begin(), e.end());
    platform::AppendLE32(out, f.endMarker);
    return Bytes(out.begin(), out.end());
}

// The entry as the index object holds it, in its on-disk form.
inline Bytes EntryBytes(const TFatEntry& e, uint32_t entrySize) {
    std::string raw;
    platform::AppendLE32(raw, e.hashLow);
    platform::AppendLE32(raw, e.hashHigh);
    platform::AppendLE32(raw, e.fileIndex);
    platform::AppendLE32(raw, e.size);
    raw += static_cast<char>(e.bigIndex);
    raw += static_cast<char>(e.compressed);
    raw.append(reinterpret_cast<const char*>(e.spare), 2);
    raw.append(reinterpret_cast<const char*>(e.extra), 4);
    // Bytes past the entry size are never read: they must stay zero.
    for (size_t k = entrySize; k < raw.size(); ++k)
        if (raw[k] != 0) return {};
    return Bytes(raw.begin(), raw.begin() + entrySize);
}

// The object against the records it must hold.
inline std::string CompareFat(const TfifaFAT& fat, const FatLayout& f) {
    if (std::memcmp(fat.magic, "BFAT", 4) != 0 || fat.reserved != f.reserved || fat.bigCount != f.bigCount ||
        fat.endMarker != f.endMarker || fat.entrySize != f.entrySize)
        return "the header differs";
    if (fat.bigNames != f.names) return "the archive names differ";
    if (fat.entries.size() != f.entries.size())
        return std::to_string(fat.entries.size()) + " entries instead of " + std::to_string(f.entries.size());
    for (size_t i = 0; i < f.entries.size(); ++i)
        if (EntryBytes(fat.entries[i], f.entrySize) != f.entries[i]) return "entry " + std::to_string(i) + " differs";
    return {};
}

inline bool IsEmpty(const TfifaFAT& fat) {
    const char none[4] = {0, 0, 0, 0};
    return std::memcmp(fat.magic, none, 4) == 0 && fat.reserved == 0 && fat.bigCount == 0 && fat.endMarker == 0 &&
           fat.entrySize == 0 && fat.bigNames.empty() && fat.entries.empty() && fat.fileName.empty();
}

inline std::string CheckRoundtrip(const uint8_t* data, size_t size, const std::string& work) {
    fuzzsupport::QuietLog quiet;
    const Bytes input(data, data + size);
    const std::string path = platform::JoinWinPath(work, "fifa.fat");
    const std::string copy = platform::JoinWinPath(work, "copy.fat");
    if (!fuzzsupport::WriteBytes(path, input)) return "cannot write " + path;
    const FatLayout layout = ReadFatLayout(input);
    std::string failure = [&]() -> std::string {
        TfifaFAT fat;
        const std::string refused = fat.Read(path);
        if (!layout.valid) {
            if (refused.rfind(path + " is not a valid FAT file.", 0) != 0) return "a broken index was not refused";
            if (!IsEmpty(fat)) return "a refused index left records in the object";
            return {};
        }
        if (!refused.empty()) return "a valid index was refused: " + refused;
        if (fat.fileName != path) return "the index does not remember its file";
        if (std::string d = CompareFat(fat, layout); !d.empty()) return "read: " + d;
        const Bytes written = WrittenFat(layout);
        if (fat.Serialize() != std::string(written.begin(), written.end())) return "Serialize gives other bytes";
        fat.fileName = copy;
        if (fat.Save() != Outcome::Ok) return "the index cannot be saved";
        const auto saved = fuzzsupport::ReadBytes(copy);
        if (!saved || *saved != written) return "the saved index differs from its records";
        TfifaFAT back;
        if (std::string r = back.Read(copy); !r.empty()) return "the saved index is refused: " + r;
        if (std::string d = CompareFat(back, layout); !d.empty()) return "read back: " + d;
        return {};
    }();
    platform::DeleteFileAt(copy);
    platform::DeleteFileAt(path);
    if (failure.empty()) failure = fuzzsupport::LeftBehind(work);
    return failure;
}

}  // namespace fatfuzz
