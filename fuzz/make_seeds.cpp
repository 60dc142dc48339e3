// Writes the hand-made seeds of the archive, index and FSH fuzz targets into
// <corpus folder>/<target>/: a few small valid files of each format and a
// few broken ones. Seeds the fuzzer found stay as they are; these are
// written again under their own names.
//   karvex_fuzz_seeds fuzz/corpus
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "compress/fifaCompr.h"
#include "index/fifaFATclass.h"
#include "platform/Bytes.h"
#include "platform/Files.h"
#include "platform/WinPath.h"

namespace {

// The value's four bytes with the most significant byte first, as the BIG header and directory
// store them.
std::string BE32(uint32_t v) {
    std::string s;
    platform::AppendBE32(s, v);
    return s;
}
// The value's four bytes with the least significant byte first, as FSH, fifa.fat and the BIG
// total-size field store them.
std::string LE32(uint32_t v) {
    std::string s;
    platform::AppendLE32(s, v);
    return s;
}

// Deterministic filler: the same length and seed always give the same bytes, so rewritten seeds do
// not change between runs. Each byte is bits 16 to 23 of the next state of a 32-bit generator that
// is started from the seed.
std::string Pattern(size_t length, uint32_t seed) {
    std::string out(length, '\0');
    uint32_t x = seed * 2654435761u + 12345u;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

std::string Packed(const std::string& plain) {
    std::vector<uint8_t> out(RefPackBound(plain.size()));
    // The buffer is sized with RefPackBound first, then cut to the length the encoder reports.
    out.resize(RefPackEncode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), out.data()));
    return std::string(out.begin(), out.end());
}

// ---- BIG archives, in the layout the program writes.
struct Entry {
    std::string name;
    std::string data;
    // When set, the entry's directory offset is written as 0 and its bytes are left out, but its
    // size is still written.
    bool noData = false;
};

// Builds a whole archive. The header is 16 bytes, and each directory record is 4 (offset) + 4
// (size) + name + NUL, so "header" ends up at the end of the directory. Data begins at the next
// multiple of 256. For the basic seed: 16 + 24 + 14 = 54, so data begins at 256. "readme" takes
// 256 to 260 and the next entry is padded up to 512. The last entry is never padded, so the file
// ends at 812.
std::string Archive(const std::vector<Entry>& entries, const std::string& magic = "BIGF") {
    uint32_t header = 16;
    for (const Entry& e : entries) header += 9 + static_cast<uint32_t>(e.name.size());
    uint32_t next = (header + 255) / 256 * 256;
    std::string dir, data(next - header, '\0');
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // An entry without data takes no space, so "next" does not move for it.
        dir += BE32(e.noData ? 0 : next) + BE32(static_cast<uint32_t>(e.data.size())) + e.name + '\0';
        if (e.noData) continue;
        data += e.data;
        next += static_cast<uint32_t>(e.data.size());
        if (next % 256 && i + 1 < entries.size()) {
            data += std::string(256 - next % 256, '\0');
            next = (next + 255) / 256 * 256;
        }
    }
    // Magic, total length (little-endian), entry count, end of the directory, then the directory
    // and the data.
    return magic + LE32(16 + static_cast<uint32_t>(dir.size() + data.size())) +
           BE32(static_cast<uint32_t>(entries.size())) + BE32(header) + dir + data;
}

// ---- FSH images: five chained block headers and a record, or a 0x70 name block.
std::string Record(const std::string& text, uint32_t room) {
    // Four bytes holding room + 1, then the text padded with zeros or cut to exactly room bytes,
    // so a record is always 4 + room bytes long.
    std::string r = LE32(room + 1) + text;
    r.resize(4 + room, '\0');
    return r;
}

std::string ChainedImage(const std::string& record) {
    std::string img;
    const uint8_t types[5] = {0x7D, 0x22, 0x7C, 0x69, 0x6F};
    // Each block is 8 bytes: a header with the type in its low byte and 8 (the block's own length)
    // above it, then four payload bytes. The record follows the fifth block.
    for (uint8_t t : types) img += LE32((8u << 8) | t) + std::string("\x01\x02\x03\x04", 4);
    return img + record;
}

std::string NameBlockImage(const std::string& text) {
    std::string name = text;
    name.resize(111, '\0');
    // A 16-byte block (its header says 16, and 12 filler bytes follow it), then the four-byte 0x70
    // and the name cut or padded to 111 bytes: 131 bytes in all.
    return LE32((16u << 8) | 0x7D) + std::string(12, '\x55') + LE32(0x70) + name;
}

std::string Fsh(const std::vector<std::string>& images) {
    const uint32_t n = static_cast<uint32_t>(images.size());
    // A 16-byte header ("SHPI", size, count, "GIMX"), then 8 bytes per image: a four-character
    // name and the image's offset. With one image, the image starts at 24.
    const uint32_t first = 16 + 8 * n;
    std::string dir, body;
    for (uint32_t k = 0; k < n; ++k) {
        // The names repeat from the eleventh image on, because only k % 10 is used.
        dir += "im" + std::to_string(k % 10) + "x" + LE32(first + static_cast<uint32_t>(body.size()));
        body += images[k];
    }
    std::string fsh = "SHPI" + LE32(0) + LE32(n) + "GIMX" + dir + body;
    // The size field is written last, once the whole length is known.
    fsh.replace(4, 4, LE32(static_cast<uint32_t>(fsh.size())));
    return fsh;
}

// The two bytes in front of an FSH case (see fuzz/FshFuzzChecks.h) and the hash's bytes.
std::string FshCase(uint8_t b0, uint8_t b1, const std::string& hash, const std::string& fsh) {
    return std::string(1, static_cast<char>(b0)) + static_cast<char>(b1) + hash + fsh;
}

// ---- fifa.fat
std::string FatEntry(const std::string& name, uint32_t index, uint32_t size, uint8_t big, uint8_t packed,
                     uint32_t entrySize = 20) {
    // Hash words, index, size, archive number, compressed flag, two zero bytes, then four filler
    // bytes at 20 to 23. The resize cuts these for an entry size of 20, keeps two of them for 22,
    // and adds zeros past 24.
    std::string e = LE32(FatHashLow(name)) + LE32(FatHashHigh(name)) + LE32(index) + LE32(size);
    e += static_cast<char>(big);
    e += static_cast<char>(packed);
    e += std::string("\0\0\x11\x22\x33\x44", 6);
    e.resize(entrySize, '\0');
    return e;
}

std::string Fat(const std::vector<std::string>& slots, const std::vector<std::string>& entries,
                uint32_t entrySize = 20) {
    // Each name is cut or padded to its 16-byte slot. The entry-size argument is written only into
    // the header, so a size that differs from the entries' real length makes the mismatched seeds.
    std::string out = "BFAT" + LE32(0) + LE32(static_cast<uint32_t>(slots.size()));
    for (std::string s : slots) {
        s.resize(16, '\0');
        out += s;
    }
    out += LE32(0xFFFFFFFF) + LE32(entrySize) + LE32(static_cast<uint32_t>(entries.size()));
    for (const std::string& e : entries) out += e;
    return out + LE32(0xFFFFFFFF);
}

// Makes the folder if needed and truncates any file already there. For empty bytes nothing is
// written, which leaves a zero-length file. A failure is reported on stderr and returned.
bool Write(const std::string& folder, const std::string& name, const std::string& bytes) {
    platform::CreateDirectoryLevel(folder);
    const std::string path = platform::JoinWinPath(folder, name);
    platform::File f = platform::File::Open(path, platform::File::Mode::CreateTruncate);
    if (!f.IsOpen() || (!bytes.empty() && !f.Write(bytes))) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// The same list is written for the open and rebuild targets.
std::vector<std::pair<std::string, std::string>> BigSeeds() {
    const std::string image = Fsh({ChainedImage(Record("kit,home,0x1a2b3c4d", 24)), NameBlockImage("n,0x77")});
    const std::string text = "player name,club,position\r\n" + std::string(40, 'x') + "\r\nplayer,club,pos\r\n";
    const std::string basic = Archive({{"data/readme.txt", "hello"}, {"b.bin", Pattern(300, 1)}});
    const std::string mixed = Archive({{"data/kits/home.fsh", image},
                                       {"data/text.txt", Packed(text)},
                                       {"data/kits/away.fsh", Packed(image)},
                                       {"nodata", "1234", true},
                                       {"zero", ""},
                                       {"last.bin", Pattern(70, 2)}});
    std::string overlapping = Archive({{"a", Pattern(40, 3)}, {"b", Pattern(40, 4)}});
    // a's directory record takes 10 bytes (offset, size, "a", NUL), so bytes 26 to 29 are b's
    // offset. The 256 written there is where a's data starts.
    overlapping.replace(16 + 10, 4, BE32(256));  // b's data is a's
    std::string intoDirectory = Archive({{"dir", Pattern(10, 5)}});
    intoDirectory.replace(16, 8, BE32(4) + BE32(30));  // the entry's data is the header and directory
    // In the broken seeds, bytes 8 to 11 are the entry count and bytes 20 to 23 are the first
    // entry's size. "name_without_end" ends the file inside a name that has no NUL, and the
    // stored-compressed seeds pack the whole archive, not one entry.
    std::vector<std::pair<std::string, std::string>> seeds = {
        {"basic", basic},
        {"big4", Archive({{"one", "1"}}, "BIG4")},
        {"empty_directory", Archive({})},
        {"mixed_entries", mixed},
        {"names", Archive({{"Case", "A"}, {"case", "b"}, {"a!b", "c"}, {"con", "d"}, {"~list", "e"},
                           {"trail.", "f"}, {"x\\y:z", "g"}, {"", "h"}, {"../up", "i"}, {"caf\xe9%", "j"}})},
        {"overlapping", overlapping},
        {"into_directory", intoDirectory},
        {"stored_compressed", Packed(basic)},
        // Found by the fuzzer: opening a file compressed twice left it decoded once.
        {"stored_compressed_twice", Packed(Packed(basic))},
        // Broken ones.
        {"empty", ""},
        {"not_big", "BIGX" + basic.substr(4)},
        {"short_header", basic.substr(0, 10)},
        {"cut_in_directory", basic.substr(0, 30)},
        {"cut_in_data", basic.substr(0, basic.size() - 100)},
        {"count_too_large", basic.substr(0, 8) + BE32(1000) + basic.substr(12)},
        {"negative_count", basic.substr(0, 8) + BE32(0x80000000u) + basic.substr(12)},
        {"negative_size", basic.substr(0, 20) + BE32(0xFFFFFFF0u) + basic.substr(24)},
        {"name_without_end", basic.substr(0, 16) + BE32(256) + BE32(5) + "abc"},
        {"stored_compressed_cut", Packed(basic).substr(0, 40)},
    };
    return seeds;
}

// ---- A run's tasks on one archive (the input of fuzz/PlanFuzzChecks.h).
// Names by their number in the table there: 0 "a", 1 "A", 2 "b", 3
// "data/x.fsh", 4 "Data/X.fsh", 8 "dup", 15 "z"; 0x40 + n: without data.
enum : uint8_t { kReplace = 0, kAdd = 1, kDelete = 2, kExport = 3, kMissing = 0x80 };

// One byte holds the flags together with the entry count shifted left by two, cut to a byte. Then
// come two bytes per entry (name number, size) and three per task (kind with kMissing or-ed in,
// name number, size).
std::string Plan(uint8_t flags, const std::vector<std::pair<uint8_t, uint8_t>>& entries,
                 const std::vector<std::array<uint8_t, 3>>& tasks) {
    std::string out(1, static_cast<char>(flags | (entries.size() << 2)));
    for (const auto& [name, size] : entries) out += {static_cast<char>(name), static_cast<char>(size)};
    for (const auto& t : tasks) out += {static_cast<char>(t[0]), static_cast<char>(t[1]), static_cast<char>(t[2])};
    return out;
}

std::vector<std::pair<std::string, std::string>> PlanSeeds() {
    // "a", "b" and "data/x.fsh", with 10, 100 and 90 bytes.
    const std::vector<std::pair<uint8_t, uint8_t>> three = {{0, 10}, {2, 100}, {3, 90}};
    return {
        {"nothing", Plan(0, three, {})},
        {"replace_same_size", Plan(0, three, {{kReplace, 2, 100}, {kExport, 2, 0}})},
        {"replace_bigger_and_smaller", Plan(0, three, {{kReplace, 0, 200}, {kReplace, 3, 1}, {kExport, 0, 0}})},
        {"add_delete_export", Plan(0, three, {{kAdd, 15, 5}, {kDelete, 2, 0}, {kExport, 15, 0}, {kExport, 2, 0}})},
        {"delete_then_add_again", Plan(0, three, {{kDelete, 0, 0}, {kAdd, 0, 7}, {kDelete, 0, 0}, {kAdd, 0, 8}})},
        {"duplicates_and_case_twins",
         Plan(1, {{8, 4}, {1, 5}, {8, 6}, {0, 7}}, {{kReplace, 8, 9}, {kAdd, 1, 3}, {kDelete, 0, 0}, {kAdd, 8, 2}})},
        {"without_data", Plan(0, {{0x40, 0}, {0x42, 0}, {15, 0}}, {{kReplace, 0, 4}, {kExport, 2, 0}, {kDelete, 15, 0}})},
        {"missing_files", Plan(0, three, {{kReplace | kMissing, 0, 1}, {kAdd | kMissing, 15, 1}, {kAdd | kMissing, 2, 1}})},
        {"empty_archive", Plan(0, {}, {{kAdd, 3, 4}, {kAdd, 4, 5}, {kReplace, 15, 6}, {kExport, 15, 0}})},
        {"delete_everything", Plan(0, three, {{kDelete, 0, 0}, {kDelete, 2, 0}, {kDelete, 3, 0}, {kDelete, 3, 0}})},
        {"stored_compressed", Plan(2, three, {{kReplace, 2, 30}, {kAdd, 15, 5}})},
        // Names of the input's own bytes ("x\\y"), the second task's name cut short by the end.
        {"raw_names", std::string("\x08\x83x\\y\x05\x00\x02\x01\x83x\\y\x04\x01\x87" "ab", 18)},
        {"empty", ""},
    };
}

std::vector<std::pair<std::string, std::string>> FatSeeds() {
    std::vector<std::string> hundred;
    // 99 names, zdata_00.big to zdata_98.big, so "empty_index" has the same bytes that
    // CreateEmptyFat writes.
    for (int k = 0; k < 99; ++k) hundred.push_back(FatBigName(k));
    const std::vector<std::string> slots = {"zdata_00.big", "zdata_01.big", "zdata_02.big"};
    const std::vector<std::string> entries = {
        FatEntry("data/kits/home.fsh", 0, 4000, 0, 1), FatEntry("data/text.txt", 1, 120, 0, 0),
        FatEntry("data/sound/a.wav", 0, 90000, 1, 0), FatEntry("data/sound/b.wav", 7, 1, 2, 1)};
    std::vector<std::string> wide;
    // Entries of 24 bytes keep all four filler bytes, so the round trip has to keep bytes 20 to
    // 23.
    for (const std::string& name : {"a", "b", "c"}) wide.push_back(FatEntry(name, 3, 5, 1, 0, 24));
    const std::string small = Fat(slots, entries);
    // Offsets in "small": bytes 8 to 11 are bigCount. After three 16-byte slots, bytes 60 to 71
    // are the second header block, so entryCount is at 68. "entries_cut" removes the end marker
    // and 30 entry bytes, which leaves 2 whole entries of the 4 that are counted.
    return {
        {"empty_index", Fat(hundred, {})},
        {"small", small},
        {"entry_size_24", Fat(slots, wide, 24)},
        {"entry_size_22", Fat(slots, {FatEntry("x", 1, 2, 0, 0, 22)}, 22)},
        {"odd_names", Fat({"  padded  ", std::string("a\0b", 3), "\x01\x1f" "ctl", "sixteen_bytes_xx", ""}, entries)},
        // Broken ones.
        {"empty", ""},
        {"short", small.substr(0, 20)},
        {"not_fat", "BFAX" + small.substr(4)},
        {"too_many_names", small.substr(0, 8) + LE32(1000) + small.substr(12)},
        {"entry_size_19", Fat(slots, entries, 19)},
        {"entry_size_25", Fat(slots, entries, 25)},
        {"entries_cut", small.substr(0, small.size() - 34)},
        {"count_too_large", small.substr(0, 12 + 48 + 8) + LE32(0xFFFFFFFF) + small.substr(12 + 48 + 12)},
    };
}

std::vector<std::pair<std::string, std::string>> FshSeeds() {
    const std::string one = Fsh({ChainedImage(Record("kit,home,0x1a2b3c4d", 24))});
    const std::string two = Fsh({ChainedImage(Record("a b, c,0x1", 16)), NameBlockImage("n,0x77")});
    const std::string hex = "\x4d\x3c\x2b\x1a";
    // Two images whose directory entries point at the same data.
    const std::string image = ChainedImage(Record("kit,away,0x1", 16));
    // Built by hand because Fsh gives each image its own offset. Both directory entries point at
    // 32 = 16 + 2 × 8, the only image.
    const std::string shared = "SHPI" + LE32(32 + static_cast<uint32_t>(image.size())) + LE32(2) + "GIMX" + "im0x" +
                               LE32(32) + "im1x" + LE32(32) + image;
    return {
        {"hex_hash", FshCase(0x00, 0x00, hex, one)},
        {"hex_hash_file", FshCase(0x04, 0x00, hex, two)},
        {"text_hash_in_stream", FshCase(0x52, 0x6A, "abcdefghij", two)},  // 5 bytes before, 3 after the limit
        {"raw_hash", FshCase(0x03, 0x05, "a, \"b", two)},
        {"hash_too_long", FshCase(0x02, 0x1F, std::string(31, 'q'), one)},
        {"shared_record", FshCase(0x00, 0x00, hex, shared)},
        {"quoted_items", FshCase(0x00, 0x00, hex, Fsh({ChainedImage(Record("'a,b',\"c d\",0x0", 24))}))},
        // Found by the fuzzer: removing the blank before a quote made the
        // quote swallow the new hash when the record was read again.
        {"blank_before_quote", FshCase(0x00, 0x00, hex, Fsh({ChainedImage(Record(" 'x,y", 24))}))},
        {"empty_records", FshCase(0x00, 0x00, hex, Fsh({ChainedImage(Record("", 12)), ChainedImage(LE32(0))}))},
        {"compressed", FshCase(0x10, 0x00, hex, Packed(two))},
        {"compressed_file", FshCase(0x04, 0x00, hex, Packed(one))},
        // Broken ones.
        {"empty", ""},
        {"no_data", FshCase(0x00, 0x00, hex, "")},
        {"not_fsh", FshCase(0x00, 0x00, hex, "SHPX" + one.substr(4))},
        {"directory_too_long", FshCase(0x00, 0x00, hex, one.substr(0, 8) + LE32(100) + one.substr(12))},
        {"walk_leaves_the_data", FshCase(0x00, 0x00, hex, one.substr(0, 20) + LE32(0x7FFFFFF0) + one.substr(24))},
        {"record_past_the_end", FshCase(0x00, 0x00, hex, one.substr(0, one.size() - 10))},
        {"record_not_text", FshCase(0x00, 0x00, hex, Fsh({ChainedImage(Record("a,\x80\x81", 8))}))},
        {"compressed_cut", FshCase(0x00, 0x00, hex, Packed(one).substr(0, 30))},
    };
}

}  // namespace

// Exits with 2 on a wrong argument count and 1 if any seed could not be written. A failed write
// does not stop the rest.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: karvex_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    const std::string corpus = argv[1];
    bool ok = true;
    for (const char* target : {"fuzz_big_open", "fuzz_big_rebuild"})
        for (const auto& [name, bytes] : BigSeeds()) ok &= Write(platform::JoinWinPath(corpus, target), name, bytes);
    for (const auto& [name, bytes] : PlanSeeds())
        ok &= Write(platform::JoinWinPath(corpus, "fuzz_big_plan"), name, bytes);
    for (const auto& [name, bytes] : FatSeeds())
        ok &= Write(platform::JoinWinPath(corpus, "fuzz_fat_roundtrip"), name, bytes);
    for (const auto& [name, bytes] : FshSeeds())
        ok &= Write(platform::JoinWinPath(corpus, "fuzz_fsh_hash"), name, bytes);
    return ok ? 0 : 1;
}
