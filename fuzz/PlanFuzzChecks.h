// The property the plan fuzz target checks, shared with the test that
// replays its seeds: a run's rebuild of one archive (the plan of
// engine/KVXunpacked.h, then TfifaBIG::BuildFrom) gives the entries a
// plain model of the unpacked folder gives.
//
// The input is read byte by byte (0 once it is used up):
//   flags            bit 0: "BIG4", bit 1: stored compressed, bits 2-4: entries (0-7)
//   per entry        name byte, size byte
//   then per task    op byte, name byte, size byte
// A name byte takes a name from a small table (bit 7 clear: low 4 bits) that
// holds names equal but for letter case, separators and names unsafe on
// disk, or (bit 7 set) the next (byte & 7) input bytes as the name; bit 6
// of an entry's name byte makes an entry without data. Sizes are the size
// byte times 3. The op byte's low 2 bits choose replace, add, delete or
// export (the source an export reads), bit 7 a task file that is missing.
//
// The model: an unpacked folder holding one file per name (the first entry
// of a name; later entries of the same name have files no task can reach)
// and the list of lines (entry name, file) in archive order. A replace
// writes the named file, an add writes it and appends a line, a delete
// removes it; the archive built holds every line whose file is there.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "big/fifaBIGclass.h"
#include "compress/fifaCompr.h"
#include "engine/KVXunpacked.h"
#include "fuzz/BigFuzzChecks.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Files.h"
#include "platform/WinPath.h"

namespace planfuzz {

using fuzzsupport::Bytes;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool Done() const { return p_ == end_; }
    uint8_t Byte() { return p_ == end_ ? 0 : *p_++; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

inline std::string NameFrom(Reader& in, uint8_t b) {
    static const char* const kNames[16] = {"a",      "A",          "b",   "data/x.fsh", "Data/X.fsh", "",
                                           "~list",  "new.txt",    "dup", "a/../b",     "caf\xe9",    "CON",
                                           "sub\\a", "data!x.fsh", "a ",  "z"};
    if ((b & 0x80) == 0) return kNames[b & 15];
    std::string name;
    for (int k = b & 7; k > 0; --k) {
        const char c = static_cast<char>(in.Byte());
        name += c == '\0' ? 'x' : c;  // a zero byte ends a name in the directory
    }
    return name;
}

inline Bytes Pattern(size_t length, uint32_t seed) {
    Bytes out(length);
    uint32_t x = seed * 2654435761u + 7u;
    for (uint8_t& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

enum class Op : uint8_t { Replace, Add, Delete, Export };

struct Task {
    Op op;
    std::string name;
    std::string file;  // the task's file in the work folder
    bool missing = false;
    Bytes data;
};

// The unpacked folder as a plain model.
class Model {
public:
    explicit Model(const std::vector<bigfuzz::Item>& entries) {
        for (size_t i = 0; i < entries.size(); ++i) {
            // A zero byte is in no entry name: no task reaches such a file.
            const std::string key =
                folder_.count(entries[i].name) ? std::string(1, '\0') + std::to_string(i) : entries[i].name;
            folder_[key] = entries[i].data;
            lines_.push_back({entries[i].name, key});
        }
    }
    bool Replace(const Task& t) {
        if (t.missing) return false;
        folder_[t.name] = t.data;
        return true;
    }
    bool Add(const Task& t) {
        lines_.push_back({t.name, t.name});
        return Replace(t);
    }
    bool Delete(const std::string& name) { return folder_.erase(name) != 0; }
    const Bytes* File(const std::string& name) const {
        const auto it = folder_.find(name);
        return it == folder_.end() ? nullptr : &it->second;
    }
    std::vector<bigfuzz::Item> Entries() const {
        std::vector<bigfuzz::Item> out;
        for (const auto& [name, key] : lines_)
            if (const Bytes* data = File(key)) out.push_back({name, *data});
        return out;
    }

private:
    std::map<std::string, Bytes> folder_;                    // file -> bytes
    std::vector<std::pair<std::string, std::string>> lines_;  // entry name, file
};

inline std::string OpName(Op op) {
    const char* const names[] = {"replace", "add", "delete", "export"};
    return names[static_cast<int>(op)];
}

inline std::string CheckPlan(const uint8_t* data, size_t size, const std::string& work) {
    fuzzsupport::QuietLog quiet;
    Reader in(data, size);
    const uint8_t flags = in.Byte();
    const std::array<char, 4> magic = (flags & 1) ? std::array<char, 4>{{'B', 'I', 'G', '4'}}
                                                  : std::array<char, 4>{{'B', 'I', 'G', 'F'}};
    std::vector<bigfuzz::Item> entries;
    std::vector<bool> noData;
    for (int n = (flags >> 2) & 7; n > 0; --n) {
        const uint8_t nameByte = in.Byte();
        std::string name = NameFrom(in, nameByte);
        const bool without = (nameByte & 0xC0) == 0x40;
        const size_t length = size_t{in.Byte()} * 3;
        noData.push_back(without);
        entries.push_back({std::move(name), without ? Bytes() : Pattern(length, static_cast<uint32_t>(entries.size()))});
    }
    // The archive: the layout a rebuild writes, entries without data at offset 0.
    Bytes archive = bigfuzz::BuiltArchive(entries, magic);
    size_t at = 16;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (noData[i]) std::fill(archive.begin() + at, archive.begin() + at + 4, 0);
        at += 9 + entries[i].name.size();
    }
    if (flags & 2) {
        Bytes packed(RefPackBound(archive.size()));
        packed.resize(RefPackEncode(archive.data(), archive.size(), packed.data()));
        archive = std::move(packed);
    }
    std::vector<Task> tasks;
    while (!in.Done() && tasks.size() < 24) {
        const uint8_t op = in.Byte();
        Task t{static_cast<Op>(op & 3), NameFrom(in, in.Byte()), {}, (op & 0x80) != 0, {}};
        t.file = platform::JoinWinPath(work, "t" + std::to_string(tasks.size()));
        t.data = Pattern(size_t{in.Byte()} * 3, 100u + static_cast<uint32_t>(tasks.size()));
        tasks.push_back(std::move(t));
    }

    const std::string path = platform::JoinWinPath(work, "x.big");
    std::string failure = [&]() -> std::string {
        if (!fuzzsupport::WriteBytes(path, archive)) return "cannot write " + path;
        for (const Task& t : tasks)
            if (!t.missing && !fuzzsupport::WriteBytes(t.file, t.data)) return "cannot write " + t.file;
        const bool compressed = bigfuzz::OpenedBytes(archive).decoded;
        Model model(entries);
        {
            TfifaBIG big(path);
            if (big.Open() != TBigOpen::Ok) return "the archive made from the input does not open";
            TUnpackedBig plan(big);
            for (size_t k = 0; k < tasks.size(); ++k) {
                const Task& t = tasks[k];
                const std::string what = "task " + std::to_string(k) + " (" + OpName(t.op) + ")";
                bool done = false, expected = false;
                switch (t.op) {
                    case Op::Replace:
                        done = plan.Replace(t.name, t.file);
                        expected = model.Replace(t);
                        break;
                    case Op::Add:
                        done = plan.Add(t.name, t.file);
                        expected = model.Add(t);
                        break;
                    case Op::Delete:
                        done = plan.Delete(t.name);
                        expected = model.Delete(t.name);
                        break;
                    case Op::Export: {
                        const TBuildItem* source = plan.Source(t.name);
                        const Bytes* file = model.File(t.name);
                        if (!source != !file) return what + ": the source is " + (source ? "there" : "missing");
                        if (!source) continue;
                        std::vector<uint8_t> bytes;
                        if (source->entry >= 0) {
                            if (big.ReadEntry(source->entry, bytes) != Outcome::Ok) return what + ": cannot read";
                        } else {
                            const auto read = fuzzsupport::ReadBytes(source->path);
                            if (!read || static_cast<int64_t>(read->size()) != source->size)
                                return what + ": the source file is not as long as the plan says";
                            bytes = *read;
                        }
                        if (bytes != *file) return what + ": the source holds other bytes";
                        continue;
                    }
                }
                if (done != expected) return what + (done ? " was done" : " was not done");
            }
            if (big.BuildFrom(plan.Items()) != Outcome::Ok) return "the rebuild failed";
            const std::vector<bigfuzz::Item> want = model.Entries();
            if (big.files.size() != want.size())
                return std::to_string(big.files.size()) + " entries instead of " + std::to_string(want.size());
            for (size_t i = 0; i < want.size(); ++i)
                if (big.files[i].name != want[i].name || big.files[i].size != want[i].data.size())
                    return "entry " + std::to_string(i) + " of the rebuilt archive differs";
        }
        return bigfuzz::ClosedArchiveIs(path, compressed, bigfuzz::BuiltArchive(model.Entries(), magic),
                                        "after the plan");
    }();
    platform::DeleteFileAt(path);
    for (const Task& t : tasks) platform::DeleteFileAt(t.file);
    if (failure.empty()) failure = fuzzsupport::LeftBehind(work);
    return failure;
}

}  // namespace planfuzz
