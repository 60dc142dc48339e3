// The properties the BIG archive fuzz targets check, shared with the test
// that replays their seed corpora. Each check writes the input as an
// archive file into a work folder (the archive class reads files only),
// leaves that folder empty again and returns an empty text when the
// property holds, else what went wrong.
//
// The expected results come from a reading of the layout described at the
// top of big/fifaBIGclass.h done here, straight from the bytes, and from
// the layout the rebuild writes (data from the first multiple of 256 after
// the directory, every file at a multiple of 256, zero gaps, the last file
// not padded).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "big/fifaBIGclass.h"
#include "compress/fifaCompr.h"
#include "compress/fifaComprFile.h"
#include "fsh/fifaSHPIclass.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Bytes.h"
#include "platform/Stream.h"
#include "platform/WinPath.h"

namespace bigfuzz {

using fuzzsupport::Bytes;

struct LayoutEntry {
    std::string name;
    uint32_t offset = 0;
    uint32_t size = 0;
    bool HasData() const { return offset != 0 && size != 0; }
};

// What opening an archive of these bytes must give.
struct Layout {
    TBigOpen result = TBigOpen::NotBig;
    std::array<char, 4> magic{};
    uint32_t archiveSize = 0;
    uint32_t headerSize = 0;
    std::vector<LayoutEntry> entries;  // empty unless result is Ok
};

inline Layout ReadLayout(const Bytes& b) {
    Layout layout;
    if (b.size() < 4 || (std::memcmp(b.data(), "BIGF", 4) != 0 && std::memcmp(b.data(), "BIG4", 4) != 0))
        return layout;
    layout.result = TBigOpen::Damaged;
    if (b.size() < 16) return layout;
    std::memcpy(layout.magic.data(), b.data(), 4);
    layout.archiveSize = platform::ReadLE32(b.data() + 4);
    const uint32_t count = platform::ReadBE32(b.data() + 8);
    layout.headerSize = platform::ReadBE32(b.data() + 12);
    std::vector<LayoutEntry> entries;
    size_t p = 16;
    for (uint32_t i = 0; i < count; ++i) {
        if (b.size() - p < 8) return layout;
        LayoutEntry e;
        e.offset = platform::ReadBE32(b.data() + p);
        e.size = platform::ReadBE32(b.data() + p + 4);
        p += 8;
        const void* zero = std::memchr(b.data() + p, 0, b.size() - p);
        if (!zero) return layout;
        const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(zero) - b.data());
        e.name.assign(reinterpret_cast<const char*>(b.data() + p), end - p);
        p = end + 1;
        // Offsets and sizes are unsigned 32-bit numbers.
        if (e.HasData() && int64_t{e.offset} + e.size > static_cast<int64_t>(b.size())) return layout;
        entries.push_back(std::move(e));
    }
    layout.entries = std::move(entries);
    layout.result = TBigOpen::Ok;
    return layout;
}

// The bytes an archive file is read as: a file stored RefPack-compressed as
// a whole, whose stream decodes whole, is decoded when it is opened.
struct Opened {
    Bytes bytes;
    bool decoded = false;
};

inline Opened OpenedBytes(const Bytes& file) {
    if (RefPackHasSignature(file.data(), file.size())) {
        RefPackDecoded plain = RefPackDecode(file.data(), std::min(file.size(), RefPackMaxStream));
        if (plain.Complete()) return {std::move(plain.bytes), true};
    }
    return {file, false};
}

// An entry's data as the archive holds it.
inline Bytes EntryData(const Bytes& archive, const LayoutEntry& e) {
    if (!e.HasData()) return {};
    return Bytes(archive.begin() + e.offset, archive.begin() + e.offset + e.size);
}

// An entry's data as the program uses it: a RefPack stream that decodes
// whole is replaced by its plain bytes.
inline Bytes UsedData(const Bytes& data) {
    if (RefPackHasSignature(data.data(), data.size())) {
        RefPackDecoded plain = RefPackDecode(data.data(), std::min(data.size(), RefPackMaxStream));
        if (plain.Complete()) return plain.bytes;
    }
    return data;
}

struct Item {
    std::string name;
    Bytes data;
};

// The archive a rebuild writes with these entries, in this order, under
// the archive's own signature.
inline Bytes BuiltArchive(const std::vector<Item>& items, const std::array<char, 4>& magic) {
    auto roundUp = [](int64_t v) { return (v + 255) / 256 * 256; };
    int64_t header = 16;
    for (const Item& it : items) header += 9 + static_cast<int64_t>(it.name.size());
    const int64_t dataStart = roundUp(header);
    std::string dir, data;
    int64_t next = dataStart, total = dataStart;
    for (size_t k = 0; k < items.size(); ++k) {
        const Item& it = items[k];
        const int64_t size = static_cast<int64_t>(it.data.size());
        platform::AppendBE32(dir, static_cast<uint32_t>(next));
        platform::AppendBE32(dir, static_cast<uint32_t>(size));
        dir += it.name;
        dir += '\0';
        data.append(it.data.begin(), it.data.end());
        total = next + size;
        next += roundUp(size);
        if (k + 1 < items.size()) data.resize(static_cast<size_t>(next - dataStart), '\0');
    }
    std::string out(magic.data(), magic.size());
    platform::AppendLE32(out, static_cast<uint32_t>(total));
    platform::AppendBE32(out, static_cast<uint32_t>(items.size()));
    platform::AppendBE32(out, static_cast<uint32_t>(header));
    out += dir;
    out.resize(static_cast<size_t>(dataStart), '\0');
    out += data;
    return Bytes(out.begin(), out.end());
}

inline const char* OpenText(TBigOpen r) {
    switch (r) {
        case TBigOpen::Ok: return "Ok";
        case TBigOpen::Failed: return "Failed";
        case TBigOpen::NotBig: return "NotBig";
        case TBigOpen::Damaged: return "Damaged";
    }
    return "?";
}

// The directory of an open archive against what it must hold.
inline std::string CompareDirectory(const TfifaBIG& big, const std::vector<LayoutEntry>& expected) {
    if (big.files.size() != expected.size())
        return std::to_string(big.files.size()) + " entries instead of " + std::to_string(expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const TBigEntry& e = big.files[i];
        if (e.name != expected[i].name || e.offset != expected[i].offset || e.size != expected[i].size)
            return "entry " + std::to_string(i) + " differs from the directory in the file";
    }
    return {};
}

// The same FSH image loaded from the archive's file at the entry (as the
// engine takes the hash of an image inside an archive) and from the
// entry's bytes in memory: the same directory and hashes, the record
// positions shifted by the entry's offset unless the image was stored
// compressed (then both lie in the decoded copy), and each stream left
// where the image starts.
inline std::string CheckFshInside(TfifaBIG& big, int32_t index, const Bytes& data) {
    const TBigEntry& e = big.files[static_cast<size_t>(index)];
    if (big.SeekToFile(index) != Outcome::Ok) return "cannot seek to entry " + std::to_string(index);
    platform::FileStream file(big.stream);
    TfifaSHPI viaFile;
    viaFile.LoadFromStream(file, e.size);
    if (file.Position() != e.offset) return "loading an FSH image moved the archive's stream";
    platform::MemoryStream memory(data);
    TfifaSHPI viaMemory;
    viaMemory.LoadFromStream(memory, -1);
    if (memory.Position() != 0) return "loading an FSH image moved the memory stream";
    if (viaFile.Loaded() != viaMemory.Loaded() || viaFile.hashes != viaMemory.hashes ||
        viaFile.directory.size() != viaMemory.directory.size() ||
        viaFile.hashPositions.size() != viaMemory.hashPositions.size())
        return "entry " + std::to_string(index) + " loads differently as FSH from the file and from memory";
    const bool decoded = data.size() >= 2 && RefPackHasSignature(data.data(), data.size());
    for (size_t k = 0; k < viaFile.hashPositions.size(); ++k) {
        int64_t m = viaMemory.hashPositions[k].position;
        if (m >= 0 && !decoded) m += e.offset;
        if (viaFile.hashPositions[k].position != m ||
            viaFile.hashPositions[k].nameBlock != viaMemory.hashPositions[k].nameBlock)
            return "entry " + std::to_string(index) + ": the FSH record of image " + std::to_string(k) +
                   " lies elsewhere when read from the file";
    }
    return {};
}

// Opening any bytes as an archive: the result the layout gives, a refused
// archive with an empty directory and nothing readable through it, every
// entry of an open one read whole into memory (and decoded where it is
// RefPack-compressed, as the engine does), and the file as it was once the
// archive is closed (one stored compressed is compressed again and decodes
// to the same bytes).
inline std::string CheckOpen(const uint8_t* data, size_t size, const std::string& work) {
    fuzzsupport::QuietLog quiet;
    const Bytes input(data, data + size);
    const std::string path = platform::JoinWinPath(work, "in.big");
    if (!fuzzsupport::WriteBytes(path, input)) return "cannot write " + path;
    const Opened opened = OpenedBytes(input);
    const Layout layout = ReadLayout(opened.bytes);
    std::string failure = [&]() -> std::string {
        TfifaBIG big(path);
        const TBigOpen result = big.Open();
        if (result != layout.result)
            return std::string("Open gave ") + OpenText(result) + ", the layout says " + OpenText(layout.result);
        std::vector<uint8_t> bytes;
        if (result != TBigOpen::Ok) {
            if (big.IsOpen() || big.FileCount() != 0) return "a refused archive keeps a directory";
            if (big.ReadEntry(0, bytes) != Outcome::Failed || !bytes.empty())
                return "an entry was read from a refused archive";
            if (big.SeekToFile(0) != Outcome::Failed) return "a refused archive seeks to an entry";
            return {};
        }
        if (!big.IsOpen()) return "an archive that opened is not open";
        if (big.magic != layout.magic || big.archiveSize != layout.archiveSize ||
            big.headerSize != layout.headerSize)
            return "the header differs from the file";
        if (std::string d = CompareDirectory(big, layout.entries); !d.empty()) return d;
        for (size_t i = 0; i < layout.entries.size(); ++i) {
            const LayoutEntry& e = layout.entries[i];
            const int32_t index = static_cast<int32_t>(i);
            size_t first = 0;
            while (layout.entries[first].name != e.name) ++first;
            if (big.IndexOf(e.name) != static_cast<int32_t>(first))
                return "IndexOf does not find the first entry of a name";
            if (big.ReadEntry(index, bytes) != Outcome::Ok) return "entry " + std::to_string(i) + " cannot be read";
            const Bytes expected = EntryData(opened.bytes, e);
            if (bytes != expected) return "entry " + std::to_string(i) + " reads other bytes than the file holds";
            DecompressInMemory(bytes);
            if (bytes != UsedData(expected)) return "entry " + std::to_string(i) + " decodes wrongly in memory";
            if (e.HasData())
                if (std::string f = CheckFshInside(big, index, expected); !f.empty()) return f;
        }
        if (big.ReadEntry(big.FileCount(), bytes) != Outcome::Failed) return "an entry past the last one was read";
        return {};
    }();
    // The archive is closed: the file must be as it was.
    const auto after = fuzzsupport::ReadBytes(path);
    if (failure.empty()) {
        if (!after) {
            failure = "the archive file is gone after it was opened";
        } else if (!opened.decoded) {
            if (*after != input) failure = "opening the archive changed the file";
        } else {
            const Opened again = OpenedBytes(*after);
            if (!again.decoded || again.bytes != opened.bytes)
                failure = "an archive stored compressed is not compressed again to the same bytes";
        }
    }
    platform::DeleteFileAt(path);
    if (failure.empty()) failure = fuzzsupport::LeftBehind(work);
    return failure;
}

// The file of a closed archive as the archive reads it.
inline std::string ClosedArchiveIs(const std::string& path, bool compressed, const Bytes& expected,
                                   const std::string& what) {
    const auto file = fuzzsupport::ReadBytes(path);
    if (!file) return what + ": the archive file cannot be read";
    const Opened opened = OpenedBytes(*file);
    if (opened.decoded != compressed) return what + ": the archive is no longer stored as it was";
    if (opened.bytes != expected) return what + ": the archive differs from the layout of a rebuild";
    return {};
}

// Rebuilding an archive that opens straight from its stored entries (every
// one, in archive order, those without data too) keeps every entry with
// its exact name and bytes, whatever the name holds. The result is the
// layout a rebuild writes, under the archive's own signature, stored
// compressed again when the archive was, and nothing is left beside the
// archive.
inline std::string CheckRebuild(const uint8_t* data, size_t size, const std::string& work) {
    fuzzsupport::QuietLog quiet;
    const Bytes input(data, data + size);
    const std::string path = platform::JoinWinPath(work, "x.big");
    if (!fuzzsupport::WriteBytes(path, input)) return "cannot write " + path;
    const Opened opened = OpenedBytes(input);
    const Layout layout = ReadLayout(opened.bytes);
    std::vector<Item> all;
    for (const LayoutEntry& e : layout.entries) all.push_back({e.name, EntryData(opened.bytes, e)});

    std::string failure = [&]() -> std::string {
        {
            TfifaBIG big(path);
            if (big.Open() != TBigOpen::Ok) return {};
            std::vector<TBuildItem> items;
            for (int32_t i = 0; i < big.FileCount(); ++i)
                items.push_back({big.files[static_cast<size_t>(i)].name, i, {}});
            if (big.BuildFrom(items) != Outcome::Ok) return "the rebuild from the stored entries failed";
            if (big.files.size() != all.size()) return "the rebuilt archive has another number of entries";
            for (size_t i = 0; i < all.size(); ++i)
                if (big.files[i].name != all[i].name || big.files[i].size != all[i].data.size())
                    return "entry " + std::to_string(i) + " of the rebuilt archive differs";
        }
        return ClosedArchiveIs(path, opened.decoded, BuiltArchive(all, layout.magic), "from the stored entries");
    }();
    if (failure.empty() && fuzzsupport::Listing(work) != std::vector<std::string>{"x.big"})
        failure = "files beside the archive";
    platform::DeleteFileAt(path);
    if (failure.empty()) failure = fuzzsupport::LeftBehind(work);
    return failure;
}

// One run of each target: the checks on the input with its RefPack sizes limited.
inline std::string FuzzOpen(const uint8_t* data, size_t size, const std::string& work) {
    const Bytes input = fuzzsupport::LimitRefPackSizes(data, size);
    return CheckOpen(input.data(), input.size(), work);
}
inline std::string FuzzRebuild(const uint8_t* data, size_t size, const std::string& work) {
    const Bytes input = fuzzsupport::LimitRefPackSizes(data, size);
    return CheckRebuild(input.data(), input.size(), work);
}

}  // namespace bigfuzz
