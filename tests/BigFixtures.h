// Small BIG archives built byte by byte for the archive tests, independent
// of the code under test (the byte-order helpers they use are pinned by
// their own table in BytesTest.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "log/Karvexlog.h"
#include "platform/Bytes.h"
#include "platform/Files.h"

namespace bigfixture {

// A word's four bytes, for building fixtures in one expression.
inline std::string BE32(uint32_t v) {
    std::string out;
    platform::AppendBE32(out, v);
    return out;
}
inline std::string LE32(uint32_t v) {
    std::string out;
    platform::AppendLE32(out, v);
    return out;
}

struct Entry {
    std::string name;
    std::string data;
    bool noData = false;  // offset 0 in the directory
};

// The layout the program writes: data from the first multiple of 256 after
// the directory, each file at a multiple of 256, zero gaps, the last file
// not padded, the archive's length little-endian at offset 4.
inline std::string Archive(const std::vector<Entry>& entries, const std::string& magic = "BIGF") {
    uint32_t header = 16;
    for (const Entry& e : entries) header += 9 + static_cast<uint32_t>(e.name.size());
    uint32_t next = (header + 255) / 256 * 256;
    std::string dir, data(next - header, '\0');
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        uint32_t offset = e.noData ? 0 : next;
        dir += BE32(offset) + BE32(static_cast<uint32_t>(e.data.size())) + e.name + '\0';
        if (e.noData) continue;
        data += e.data;
        next += static_cast<uint32_t>(e.data.size());
        if (next % 256 && i + 1 < entries.size()) {
            data += std::string(256 - next % 256, '\0');
            next = (next + 255) / 256 * 256;
        }
    }
    uint32_t length = 16 + static_cast<uint32_t>(dir.size() + data.size());
    return magic + LE32(length) + BE32(static_cast<uint32_t>(entries.size())) + BE32(header) + dir + data;
}

// Layouts other tools write, as the real archives of the shared data show
// them: the data packed right after the directory and a footer, aligned to
// `align` bytes only (1: not at all), the header-size field one less than
// the first data offset, and the archive's length little-endian.
struct Foreign {
    std::string magic = "BIG4";
    std::string footer = std::string("L253\0", 5);
    uint32_t align = 1;
    // The order the data lies in, as directory positions; empty: directory
    // order. Data in another order than the directory makes the directory
    // unsorted by offset.
    std::vector<size_t> dataOrder;
    // Entries of size 0 point at the end of the archive (else at the place
    // their data would have).
    bool emptyAtEnd = true;
};

inline std::string ForeignArchive(const std::vector<Entry>& entries, const Foreign& how = {}) {
    uint32_t header = 16;
    for (const Entry& e : entries) header += 9 + static_cast<uint32_t>(e.name.size());
    const uint32_t first = header + static_cast<uint32_t>(how.footer.size());
    std::vector<size_t> order = how.dataOrder;
    if (order.empty())
        for (size_t i = 0; i < entries.size(); ++i) order.push_back(i);
    std::vector<uint32_t> offsets(entries.size(), 0);
    std::string data;
    uint32_t next = first;
    for (size_t i : order) {
        const uint32_t aligned = (next + how.align - 1) / how.align * how.align;
        data.append(aligned - next, '\0');
        next = aligned;
        offsets[i] = next;
        data += entries[i].data;
        next += static_cast<uint32_t>(entries[i].data.size());
    }
    std::string dir;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        uint32_t offset = offsets[i];
        if (e.noData) offset = 0;
        else if (e.data.empty() && how.emptyAtEnd) offset = next;
        dir += BE32(offset) + BE32(static_cast<uint32_t>(e.data.size())) + e.name + '\0';
    }
    return how.magic + LE32(next) + BE32(static_cast<uint32_t>(entries.size())) + BE32(first - 1) + dir +
           how.footer + data;
}

// A file of `length` bytes holding `pieces` (offset, bytes) and zeros
// elsewhere, written as a sparse file where the disk allows: an archive of
// several GiB costs only the bytes of its pieces.
inline bool WriteSparse(const std::string& path, const std::vector<std::pair<int64_t, std::string>>& pieces,
                        int64_t length) {
    platform::File f = platform::File::Open(path, platform::File::Mode::CreateTruncate);
    if (!f.IsOpen()) return false;
    for (const auto& [offset, bytes] : pieces)
        if (!f.Seek(offset) || !f.Write(bytes)) return false;
    return f.Seek(length) && f.SetEnd();
}

// Deterministic bytes of a given length, different per seed.
inline std::string Bytes(size_t length, uint32_t seed) {
    std::string out(length, '\0');
    uint32_t x = seed * 2654435761u + 12345u;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

// Equal bytes; on failure, the lengths and the first offset that differs
// instead of the whole contents.
inline testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    auto byte = [](const std::string& s, size_t k) {
        return k < s.size() ? std::to_string(static_cast<unsigned char>(s[k])) : std::string("end");
    };
    return testing::AssertionFailure() << "lengths " << actual.size() << " and " << expected.size()
                                       << ", first difference at offset " << i << ": " << byte(actual, i)
                                       << " instead of " << byte(expected, i);
}

// Counts the warnings logged while it lives.
class WarningCounter {
public:
    WarningCounter() : start_(LogState().messageCounts[lvWarning]) {}
    int Count() const { return LogState().messageCounts[lvWarning] - start_; }

private:
    int start_;
};

// The names in a folder (files and folders), sorted.
inline std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& f : platform::FindFiles(folder + "/*")) names.push_back(f.name);
    return names;
}

}  // namespace bigfixture
