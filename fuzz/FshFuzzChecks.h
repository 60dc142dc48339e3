// The property the FSH hash fuzz target checks, shared with the test that
// replays its seed corpus: loading any bytes as FSH data finds the records
// the layout at the top of fsh/fifaSHPIclass.h describes (walked here,
// straight from the bytes); SetHash writes exactly the rewritten records
// (or nothing, when one would not hold its new text, and never into
// compressed data); the caller's stream is left where the FSH data starts
// after the load and after SetHash, whatever happened; and data that got
// the new hash loads again with it.
//
// A case is read from the input: byte 0 and byte 1 choose the hash and
// where the data lies, then come the hash's bytes, then the FSH data.
//   byte 0, bits 0-1: the hash: 0 and 1 "0x" and the eight hex digits of the
//                     next four bytes (the form the program draws); 2 a text
//                     of letters, digits and ".-_" from the next 1-31 bytes;
//                     3 the next 0-31 bytes as they are
//           bit 2:    the data is a file (LoadFromFile; SetHash rewrites it)
//           bits 4-7: bytes before the data in the stream (0-15)
//   byte 1, bits 0-4: the length of a hash of kind 2 or 3
//           bits 5-7: the last 0-7 bytes of the data lie after the limit
//                     given to the load (0: no limit)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compress/fifaCompr.h"
#include "fsh/fifaSHPIclass.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Bytes.h"
#include "platform/Stream.h"
#include "platform/WinPath.h"

namespace fshfuzz {

using fuzzsupport::Bytes;

struct Case {
    std::string hash;
    bool throughFile = false;
    size_t before = 0;
    size_t after = 0;
    Bytes data;
};

inline Case ReadCase(const uint8_t* d, size_t n) {
    Case c;
    const uint8_t b0 = n > 0 ? d[0] : 0, b1 = n > 1 ? d[1] : 0;
    size_t p = std::min<size_t>(n, 2);
    auto take = [&](size_t count) {
        count = std::min(count, n - p);
        std::string s(reinterpret_cast<const char*>(d + p), count);
        p += count;
        return s;
    };
    switch (b0 & 3) {
        case 0:
        case 1: {
            std::string w = take(4);
            w.resize(4, '\0');
            char text[16];
            std::snprintf(text, sizeof text, "0x%08x", platform::ReadLE32(w.data()));
            c.hash = text;
            break;
        }
        case 2: {
            static const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-_";
            c.hash = take(std::max(1, b1 & 31));
            for (char& ch : c.hash) ch = kAlphabet[static_cast<unsigned char>(ch) % (sizeof kAlphabet - 1)];
            break;
        }
        default: c.hash = take(b1 & 31); break;
    }
    c.throughFile = (b0 & 4) != 0;
    c.before = c.throughFile ? 0 : b0 >> 4;
    c.after = c.throughFile ? 0 : b1 >> 5;
    c.data.assign(d + p, d + n);
    return c;
}

// One image's record as the walk finds it.
struct Record {
    FSHRecordPos pos;
    uint32_t length = 0;
    std::string text;
};

struct Loaded {
    bool loaded = false;
    bool decoded = false;
    std::vector<Record> records;  // one per image; pos.position -1 where none is usable
    std::vector<std::string> hashes;
};

inline std::string WithoutBlanks(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

inline bool IsRecordText(const std::string& text) {
    for (unsigned char c : text) {
        if (c == 0) break;
        if ((c < 0x20 || c > 0x7E) && c != '\t' && c != '\r' && c != '\n') return false;
    }
    return true;
}

// The FSH data at start in stream, at most limit bytes of it (negative: to
// the end), as the layout describes it.
inline Loaded LoadLayout(const Bytes& stream, int64_t start, int64_t limit) {
    Loaded m;
    int64_t available = std::max<int64_t>(0, static_cast<int64_t>(stream.size()) - start);
    if (limit < 0 || limit > available) limit = available;
    Bytes copy;
    const uint8_t* base = stream.data() + std::min<int64_t>(start, static_cast<int64_t>(stream.size()));
    int64_t origin = start, length = limit;
    if (limit >= 2 && RefPackHasSignature(base, static_cast<size_t>(limit))) {
        copy = RefPackDecode(base, std::min(static_cast<size_t>(limit), RefPackMaxStream)).bytes;
        base = copy.data();
        origin = 0;
        length = static_cast<int64_t>(copy.size());
        m.decoded = true;
    }
    auto inside = [&](int64_t pos, int64_t size) { return pos >= origin && size <= origin + length - pos; };
    auto word = [&](int64_t pos) { return platform::ReadLE32(base + (pos - origin)); };
    if (!inside(origin, 16) || std::memcmp(base, "SHPI", 4) != 0) return m;
    m.loaded = true;
    const uint32_t count = platform::ReadLE32(base + 8);
    if (!inside(origin + 16, 8 * int64_t{count})) return m;
    for (uint32_t k = 0; k < count; ++k) {
        Record r;
        int64_t pos = origin + platform::ReadLE32(base + 16 + 8 * k + 4);
        bool ok = true;
        for (int step = 0; step < 5; ++step) {
            if (!inside(pos, 4)) {
                ok = false;
                break;
            }
            const uint32_t w = word(pos);
            r.pos.nameBlock = false;
            if (w >> 8)
                pos += w >> 8;
            else if (w == 0x70)
                r.pos.nameBlock = true;
            else
                pos += 4;
        }
        if (ok && inside(pos, 4)) {
            r.length = word(pos);
            if (r.length == 0 || inside(pos + 4, int64_t{r.length} - 1)) {
                if (r.length > 1) r.text.assign(reinterpret_cast<const char*>(base + (pos + 4 - origin)), r.length - 1);
                ok = IsRecordText(r.text);
            } else {
                ok = false;
            }
        } else {
            ok = false;
        }
        if (!ok) {
            m.records.push_back(Record{});
            continue;
        }
        r.pos.position = pos;
        std::vector<std::string> items = SplitFshRecord(r.text);
        if (!items.empty()) m.hashes.push_back(items.back());
        m.records.push_back(std::move(r));
    }
    return m;
}

// The stream after SetHash(text) on data loaded as m: every record that
// holds an item gets the items with the last one replaced by text, joined
// with commas and without blanks; the length word says the new length, or,
// for a name block, the text ends with a zero byte when it is shorter.
// Nothing changes when one record would not hold its new text or would not
// read back with the hash as its last item, nor when the data was compressed.
inline Bytes AfterSetHash(const Bytes& stream, const Loaded& m, const std::string& text) {
    if (!m.loaded || m.decoded) return stream;
    Bytes out = stream;
    std::vector<std::pair<int64_t, Bytes>> writes;
    for (const Record& r : m.records) {
        if (r.pos.position < 0) continue;
        std::vector<std::string> items = SplitFshRecord(r.text);
        if (items.empty()) continue;
        items.back() = text;
        std::string result;
        for (size_t i = 0; i < items.size(); ++i)
            for (char c : (i ? "," : "") + items[i])
                if (c != ' ') result += c;
        if (result.size() > r.length - 1u) return stream;
        std::vector<std::string> back = SplitFshRecord(result);
        if (!IsRecordText(result) || back.empty() || back.back() != WithoutBlanks(text)) return stream;
        Bytes w;
        if (r.pos.nameBlock) {
            w.assign(result.begin(), result.end());
            if (result.size() < r.length - 1u) w.push_back(0);
            writes.push_back({r.pos.position + 4, std::move(w)});
        } else {
            w.resize(4);
            platform::StoreLE32(w.data(), static_cast<uint32_t>(result.size() + 1));
            w.insert(w.end(), result.begin(), result.end());
            writes.push_back({r.pos.position, std::move(w)});
        }
    }
    for (const auto& [at, bytes] : writes) std::memcpy(out.data() + at, bytes.data(), bytes.size());
    return out;
}

// The loaded object against the layout.
inline std::string Compare(const TfifaSHPI& fsh, const Loaded& m) {
    if (fsh.Loaded() != m.loaded) return m.loaded ? "FSH data was not loaded" : "bytes that are no FSH data loaded";
    if (fsh.hashPositions.size() != m.records.size())
        return std::to_string(fsh.hashPositions.size()) + " images instead of " + std::to_string(m.records.size());
    for (size_t k = 0; k < m.records.size(); ++k)
        if (fsh.hashPositions[k].position != m.records[k].pos.position ||
            (m.records[k].pos.position >= 0 && fsh.hashPositions[k].nameBlock != m.records[k].pos.nameBlock))
            return "the record of image " + std::to_string(k + 1) + " was found elsewhere";
    if (fsh.hashes != m.hashes) return "other hashes were read";
    return {};
}

// Data that got the new hash loads again with it (without blanks) in every
// record that held one, as long as the rewritten records neither overlap
// each other nor change a walk.
inline std::string CheckNewHash(const TfifaSHPI& again, const Loaded& before, const Case& c) {
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (size_t k = 0; k < before.records.size(); ++k) {
        const Record& r = before.records[k];
        if (r.pos.position < 0) continue;
        if (again.hashPositions.size() != before.records.size() ||
            again.hashPositions[k].position != r.pos.position)
            return {};  // the rewrite changed a walk
        const int64_t from = r.pos.position + (r.pos.nameBlock ? 4 : 0);
        spans.push_back({from, r.pos.position + 4 + (r.length ? r.length - 1 : 0)});
    }
    for (const auto& a : spans)
        for (const auto& b : spans)
            if (a != b && a.first < b.second && b.first < a.second) return {};
    if (again.hashes != std::vector<std::string>(before.hashes.size(), WithoutBlanks(c.hash)))
        return "the new hash does not load again from the rewritten data";
    return {};
}

inline std::string CheckInStream(const Case& c) {
    Bytes stream(c.before, 0xA5);
    stream.insert(stream.end(), c.data.begin(), c.data.end());
    const int64_t start = static_cast<int64_t>(c.before);
    const int64_t limit =
        c.after == 0 ? -1 : static_cast<int64_t>(c.data.size() > c.after ? c.data.size() - c.after : 0);
    platform::MemoryStream s(stream);
    s.Seek(start);
    TfifaSHPI fsh;
    fsh.LoadFromStream(s, limit);
    if (s.Position() != start) return "loading moved the stream";
    if (fsh.startPosition != start) return "the load does not remember where the data starts";
    const Loaded before = LoadLayout(stream, start, limit);
    if (std::string d = Compare(fsh, before); !d.empty()) return "load: " + d;
    fsh.SetHash(c.hash);
    if (s.Position() != start) return "SetHash left the stream elsewhere than where the FSH data starts";
    const Bytes expected = AfterSetHash(stream, before, c.hash);
    if (s.Bytes() != expected) return "SetHash wrote other bytes than the rewritten records";
    if (expected == stream) return {};
    TfifaSHPI again;
    again.LoadFromStream(s, limit);
    if (s.Position() != start) return "loading the rewritten data moved the stream";
    if (std::string d = Compare(again, LoadLayout(expected, start, limit)); !d.empty()) return "load again: " + d;
    return CheckNewHash(again, before, c);
}

inline std::string CheckInFile(const Case& c, const std::string& work) {
    const std::string path = platform::JoinWinPath(work, "image.fsh");
    if (!fuzzsupport::WriteBytes(path, c.data)) return "cannot write " + path;
    std::string failure = [&]() -> std::string {
        const Loaded before = LoadLayout(c.data, 0, -1);
        TfifaSHPI fsh;
        fsh.LoadFromFile(path);
        if (std::string d = Compare(fsh, before); !d.empty()) return "load from a file: " + d;
        fsh.SetHash(c.hash);
        const Bytes expected = AfterSetHash(c.data, before, c.hash);
        const auto file = fuzzsupport::ReadBytes(path);
        if (!file || *file != expected) return "SetHash wrote the file otherwise than the rewritten records";
        if (expected == c.data) return {};
        TfifaSHPI again;
        again.LoadFromFile(path);
        if (std::string d = Compare(again, LoadLayout(expected, 0, -1)); !d.empty()) return "load again: " + d;
        return CheckNewHash(again, before, c);
    }();
    platform::DeleteFileAt(path);
    if (failure.empty()) failure = fuzzsupport::LeftBehind(work);
    return failure;
}

inline std::string CheckHash(const uint8_t* data, size_t size, const std::string& work) {
    fuzzsupport::QuietLog quiet;
    const Case c = ReadCase(data, size);
    return c.throughFile ? CheckInFile(c, work) : CheckInStream(c);
}

// One run of the target: the check on the input with its RefPack sizes limited.
inline std::string FuzzHash(const uint8_t* data, size_t size, const std::string& work) {
    const Bytes input = fuzzsupport::LimitRefPackSizes(data, size);
    return CheckHash(input.data(), input.size(), work);
}

}  // namespace fshfuzz
