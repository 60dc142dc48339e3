// Writing BIG archives: the directory, new empty archives, the rebuild
// from a list of entries, and the in-place replace of one file.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <utility>

#include "big/fifaBIGclass.h"
#include "big/fifaBIGio.h"
#include "big/fifaBIGwindow.h"
#include "log/Karvexlog.h"
#include "platform/Console.h"
#include "platform/SafeWrite.h"
#include "platform/Text.h"
#include "platform/Transaction.h"
#include "platform/WinPath.h"

using namespace bigio;
using platform::File;
using platform::IoStatus;

Outcome TfifaBIG::WriteDirectory() {
    if (!directoryValid_ || !stream.IsOpen() || readOnly_) return Outcome::Failed;
    std::string dir(magic.data(), 4);
    platform::AppendLE32(dir, archiveSize);
    platform::AppendBE32(dir, FileCount());
    platform::AppendBE32(dir, headerSize);
    int64_t firstData = std::numeric_limits<int64_t>::max();
    for (const TBigEntry& e : files) {
        platform::AppendBE32(dir, e.offset);
        platform::AppendBE32(dir, e.size);
        dir += e.name;
        dir += '\0';
        if (e.offset != 0 && e.size != 0) firstData = std::min<int64_t>(firstData, e.offset);
    }
    // A directory that grew would run into the data of the first file.
    if (static_cast<int64_t>(dir.size()) > std::max(directoryEnd_, firstData)) {
        LogMessage(lvWarning, "Cannot write the directory of " + archivePath + ": it would overwrite file data");
        return Outcome::Failed;
    }
    if (!stream.Seek(0) || !stream.Write(dir)) {
        LogMessage(lvWarning, "Cannot write file " + archivePath + Status(stream.LastStatus()));
        return Outcome::Failed;
    }
    directoryEnd_ = static_cast<int64_t>(dir.size());
    return Outcome::Ok;
}

Outcome TfifaBIG::CreateEmpty() {
    Close();
    files.clear();
    readOnly_ = false;
    if (transaction) {
        // Made in the transaction's work folder; in place at its commit.
        stream = transaction->CreateStaged(archivePath, &pendingStage_);
        changed_ = true;
    } else {
        stream = CreateForWriting(archivePath);
    }
    if (!stream.IsOpen()) {
        LogMessage(lvWarning, "Cannot create file " + archivePath);
        return Outcome::Failed;
    }
    magic = {{'B', 'I', 'G', 'F'}};
    archiveSize = 0;
    headerSize = 0;
    directoryEnd_ = 16;
    directoryValid_ = true;
    return Outcome::Ok;
}

Outcome TfifaBIG::RebuildFailed(const std::string& reason) {
    LogMessage(lvWarning, "Cannot rebuild " + archivePath + ": " + reason + "; the archive is left as it was");
    return Outcome::Failed;
}

namespace {

// One entry of the new archive: where its data comes from, its size and
// its offset in the new archive.
struct TPlanned {
    const TBuildItem* item;
    int64_t size = 0;
    int64_t offset = 0;
};

// The layout of a rebuilt archive.
struct TLayout {
    std::vector<TPlanned> entries;
    int64_t header = 16;      // header and directory
    int64_t dataStart = 0;    // the first file's data
    int64_t total = 0;        // the archive's length
};

// Lays out the new archive: every entry's size (a stored entry's from the
// directory, a file's as given or from the file) and offset. Why it cannot
// be built; empty when it can.
std::string PlanLayout(const TFileList& files, const std::vector<TBuildItem>& items, TLayout& layout) {
    layout.entries.reserve(items.size());
    for (const TBuildItem& item : items) {
        int64_t size = 0;
        if (item.entry >= 0) {
            if (item.entry >= static_cast<int32_t>(files.size()))
                return "no stored file number " + std::to_string(item.entry);
            const TBigEntry& e = files[static_cast<size_t>(item.entry)];
            size = e.offset != 0 ? e.size : 0;
        } else if (item.size >= 0) {
            size = item.size;  // checked against the file when it is copied
        } else {
            IoStatus s = IoStatus::Ok;
            File f = File::Open(item.path, File::Mode::Read, &s);
            if (!f.IsOpen()) return "cannot read " + item.path + Status(s);
            size = f.Length();
        }
        layout.header += 9 + static_cast<int64_t>(item.name.size());
        layout.entries.push_back({&item, size, 0});
    }
    layout.dataStart = RoundUp256(layout.header);
    layout.total = layout.dataStart;
    int64_t next = layout.dataStart;
    for (TPlanned& p : layout.entries) {
        p.offset = next;
        layout.total = p.offset + p.size;
        next = p.offset + RoundUp256(p.size);
        if (layout.total > kMaxArchive) return "the archive would be larger than 4 GiB";
    }
    if (layout.header > kMaxArchive) return "the archive would be larger than 4 GiB";
    return std::string();
}

// The header and directory of the new archive, under the old archive's
// signature ("BIG4" stays "BIG4").
std::string DirectoryBytes(const std::array<char, 4>& magic, const TLayout& layout) {
    std::string dir(magic.data(), magic.size());
    platform::AppendLE32(dir, static_cast<uint32_t>(layout.total));
    platform::AppendBE32(dir, static_cast<uint32_t>(layout.entries.size()));
    platform::AppendBE32(dir, static_cast<uint32_t>(layout.header));
    for (const TPlanned& p : layout.entries) {
        platform::AppendBE32(dir, static_cast<uint32_t>(p.offset));
        platform::AppendBE32(dir, static_cast<uint32_t>(p.size));
        dir += p.item->name;
        dir += '\0';
    }
    return dir;
}

// The stored files the new archive takes over as they are, from where they
// lie in the old archive to where they go in the new one.
std::vector<platform::TSharedSpan> SharedSpans(const TFileList& files, const TLayout& layout) {
    std::vector<platform::TSharedSpan> shared;
    for (const TPlanned& p : layout.entries)
        if (p.item->entry >= 0 && p.size > 0)
            shared.push_back({static_cast<uint64_t>(files[static_cast<size_t>(p.item->entry)].offset),
                              static_cast<uint64_t>(p.offset), static_cast<uint64_t>(p.size)});
    return shared;
}

// The new archive's bytes, written through one buffer: a few large writes
// however many small files the archive holds. Files are read straight into
// the buffer.
class TBufferedOut {
public:
    explicit TBufferedOut(platform::ReplacementFile& out)
        : out_(out), buffer_(std::make_unique_for_overwrite<uint8_t[]>(kCapacity)) {}
    bool Put(const void* data, size_t size) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        while (size > 0) {
            if (used_ == kCapacity && !Flush()) return false;
            const size_t n = std::min(size, kCapacity - used_);
            std::memcpy(buffer_.get() + used_, bytes, n);
            used_ += n;
            bytes += n;
            size -= n;
        }
        return true;
    }
    bool PutZeros(size_t count) {
        while (count > 0) {
            if (used_ == kCapacity && !Flush()) return false;
            const size_t n = std::min(count, kCapacity - used_);
            std::memset(buffer_.get() + used_, 0, n);
            used_ += n;
            count -= n;
        }
        return true;
    }
    // Room for up to size bytes after those held, which are written first
    // when the whole of it would not fit; empty when that write failed. The
    // caller fills part of it and says how much (Filled).
    std::span<uint8_t> Room(size_t size) {
        if (kCapacity - used_ < size && used_ > 0 && !Flush()) return {};
        return {buffer_.get() + used_, std::min(size, kCapacity - used_)};
    }
    void Filled(size_t count) { used_ += count; }
    // Writes what the buffer still holds.
    bool Flush() {
        const size_t held = std::exchange(used_, 0);
        return held == 0 || out_.Write(buffer_.get(), held);
    }

private:
    static constexpr size_t kCapacity = kCopyBuffer + kAlign;
    platform::ReplacementFile& out_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t used_ = 0;
};

// Copies the file at path, which must still be size bytes long. Why it
// could not; empty when it was copied.
std::string CopyFileData(const std::string& path, int64_t size, TBufferedOut& put,
                         const platform::ReplacementFile& out) {
    IoStatus s = IoStatus::Ok;
    File in = File::Open(path, File::Mode::Read, &s);
    if (!in.IsOpen()) return "cannot read " + path + Status(s);
    int64_t left = size;
    while (left > 0) {
        const std::span<uint8_t> room = put.Room(static_cast<size_t>(std::min<int64_t>(left, kCopyBuffer)));
        if (room.empty()) return "cannot write " + out.NewPath() + Status(out.Status());
        const size_t got = in.Read(room.data(), room.size());
        if (got == 0) return path + " became shorter while it was copied";
        put.Filled(got);
        left -= static_cast<int64_t>(got);
    }
    uint8_t extra;
    if (in.Read(&extra, 1) != 0) return path + " became longer while it was copied";
    return std::string();
}

// Writes the new archive: the header and directory, then every entry's
// data, each but the last padded with zero bytes to the next multiple of
// 256. Shows a progress line while the entries are written. Why it could
// not be written; empty when it was.
std::string WriteArchive(const TFileList& files, File& stream, const std::string& archivePath, const TLayout& layout,
                         const std::string& directory, platform::ReplacementFile& out) {
    auto writeFailed = [&out]() { return "cannot write " + out.NewPath() + Status(out.Status()); };
    TBufferedOut put(out);
    if (!put.Put(directory.data(), directory.size()) ||
        !put.PutZeros(static_cast<size_t>(layout.dataStart - layout.header)))
        return writeFailed();

    // The old archive's stored data, read through one window: a few large
    // reads however many small files it holds.
    TArchiveWindow stored(stream);
    const std::vector<TPlanned>& plan = layout.entries;
    platform::Progress progress("Rebuilding " + platform::ExtractFileName(archivePath),
                                static_cast<int64_t>(plan.size()), LogConsole());
    for (size_t k = 0; k < plan.size(); ++k) {
        progress.Step();
        const TPlanned& p = plan[k];
        if (p.item->entry >= 0) {
            const TBigEntry& e = files[static_cast<size_t>(p.item->entry)];
            if (p.size > 0) {
                const std::span<const uint8_t> data = stored.Bytes(e.offset, p.size, kCopyBuffer);
                if (static_cast<int64_t>(data.size()) < p.size)
                    return "cannot read " + Shown(e.name) + Status(stream.LastStatus());
                if (!put.Put(data.data(), static_cast<size_t>(p.size))) return writeFailed();
            }
        } else if (std::string why = CopyFileData(p.item->path, p.size, put, out); !why.empty()) {
            return why;
        }
        if (k + 1 < plan.size() && p.size % kAlign != 0 && !put.PutZeros(static_cast<size_t>(kAlign - p.size % kAlign)))
            return writeFailed();
    }
    progress.Erase();
    if (!put.Flush()) return writeFailed();
    return std::string();
}

}  // namespace

Outcome TfifaBIG::BuildFrom(const std::vector<TBuildItem>& items) {
    if (!directoryValid_) return RebuildFailed("it is not open as a BIG archive");
    if (readOnly_) return RebuildFailed("it is open for reading only");
    TLayout layout;
    if (const std::string why = PlanLayout(files, items, layout); !why.empty()) return RebuildFailed(why);

    // The bytes the new archive takes over from the file on the disk, for
    // the run's undo: stored files copied as they are.
    const bool fromDisk = transaction && !packed_ && !wasCompressed && CurrentPath() == archivePath;
    std::vector<platform::TSharedSpan> shared;
    if (fromDisk) shared = SharedSpans(files, layout);

    // The new archive, beside the old one (or staged in the transaction).
    platform::ReplacementFile out(archivePath, transaction);
    if (!out.IsOpen()) return RebuildFailed("cannot create " + out.NewPath() + Status(out.Status()));
    const std::string directory = DirectoryBytes(magic, layout);
    if (const std::string why = WriteArchive(files, stream, archivePath, layout, directory, out); !why.empty()) {
        out.Abandon();
        return RebuildFailed(why);
    }
    if (out.Seal() != IoStatus::Ok) return RebuildFailed("cannot write " + out.NewPath() + Status(out.Status()));
    return PutInPlace(out, fromDisk ? &shared : nullptr);
}

Outcome TfifaBIG::PutInPlace(platform::ReplacementFile& out, std::vector<platform::TSharedSpan>* shared) {
    // Put it in place of the old one, then read it back.
    const bool compressed = wasCompressed;
    Close();
    IoStatus renamed = out.Commit();
    if (renamed != IoStatus::Ok) {
        (void)Open();  // the old archive is still in place: read it again if it can be; the refusal below is the result
        wasCompressed = compressed;
        return RebuildFailed("cannot replace it by " + out.NewPath() + Status(renamed));
    }
    if (shared) transaction->NoteSharedSpans(archivePath, std::move(*shared));
    const bool packed = packed_;
    const TBigOpen reopened = Open();
    wasCompressed = compressed;
    packed_ = packed;
    changed_ = true;
    return OkIf(reopened == TBigOpen::Ok);
}

bool TfifaBIG::KeepForInPlace(const std::vector<int32_t>& entries) {
    // A staged or decoded copy is this run's own: nothing of the disk to keep.
    if (!transaction || packed_ || CurrentPath() != archivePath || !pendingStage_.empty()) return true;
    kept_.resize(files.size(), false);
    std::vector<std::pair<int64_t, int64_t>> ranges;
    if (!headKept_) ranges.emplace_back(0, directoryEnd_);
    std::vector<int32_t> fresh;
    for (const int32_t e : entries) {
        if (e < 0 || e >= FileCount() || kept_[static_cast<size_t>(e)]) continue;
        kept_[static_cast<size_t>(e)] = true;  // once, also when named twice
        fresh.push_back(e);
        ranges.emplace_back(files[static_cast<size_t>(e)].offset, files[static_cast<size_t>(e)].size);
    }
    if (ranges.empty()) return true;
    if (transaction->KeepOldBytes(stream, archivePath, ranges) != IoStatus::Ok) {
        for (const int32_t e : fresh) kept_[static_cast<size_t>(e)] = false;
        return false;
    }
    headKept_ = true;
    return true;
}

Outcome TfifaBIG::ReplaceFile(int32_t index, const std::string& source) {
    if (readOnly_) {
        LogMessage(lvWarning, archivePath + " is open for reading only");
        return Outcome::Failed;
    }
    if (!directoryValid_ || index < 0 || index >= FileCount()) {
        LogMessage(lvWarning, "No file number " + std::to_string(index) + " in " + archivePath);
        return Outcome::Failed;
    }
    const TBigEntry& entry = files[static_cast<size_t>(index)];
    IoStatus s = IoStatus::Ok;
    File in = File::Open(source, File::Mode::Read, &s);
    if (!in.IsOpen()) {
        LogMessage(lvWarning, "Cannot open file " + source);
        return Outcome::Failed;
    }
    const std::string what = "Cannot replace " + Shown(entry.name) + " in " + archivePath + ": ";
    if (entry.offset == 0) {
        LogMessage(lvWarning, what + "the stored file holds no data");
        return Outcome::Failed;
    }
    int64_t length = in.Length();
    if (length != entry.size) {
        LogMessage(lvWarning, what + source + " has " + std::to_string(length) + " bytes, the stored file " +
                                  std::to_string(entry.size));
        return Outcome::Failed;
    }
    if (!KeepForInPlace({index})) {
        LogMessage(lvWarning, what + "cannot keep its old bytes for the run's journal");
        return Outcome::Failed;
    }
    changed_ = true;
    std::vector<uint8_t> buffer;
    bool readFailed = false;
    if (!stream.Seek(entry.offset) || !CopyBytes(in, stream, entry.size, buffer, readFailed)) {
        LogMessage(lvWarning, what + (readFailed ? "cannot read " + source + Status(in.LastStatus())
                                                 : "cannot write" + Status(stream.LastStatus())));
        return Outcome::Failed;
    }
    archiveSize = static_cast<uint32_t>(std::min<int64_t>(stream.Length(), kMaxArchive));
    return WriteDirectory();
}
