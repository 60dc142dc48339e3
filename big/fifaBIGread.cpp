// Reading BIG archives: opening, the directory, extraction.
#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "big/fifaBIGclass.h"
#include "big/fifaBIGio.h"
#include "big/fifaBIGnaming.h"
#include "big/fifaBIGwindow.h"
#include "compress/fifaCompr.h"
#include "compress/fifaComprFile.h"
#include "log/Karvexlog.h"
#include "platform/Console.h"
#include "platform/FolderListings.h"
#include "platform/SafeWrite.h"
#include "platform/Transaction.h"
#include "platform/WinPath.h"

using namespace bigio;
using platform::File;
using platform::IoStatus;

namespace {

// Reads an archive from a position onwards through a window.
class TByteReader {
public:
    // The reader keeps its own window. Walking the directory therefore costs one file read per 64
    // KiB block instead of one read per record.
    TByteReader(File& file, int64_t position) : window_(file), position_(position) {}

    bool Read(uint8_t* out, size_t count) {
        // A refill happens only when the held bytes run short. An 8-byte record read at position
        // 16 fetches bytes 16 to 65551 in one read, or fewer at the end of the file.
        if (rest_.size() < count) rest_ = window_.Bytes(position_, static_cast<int64_t>(count), kBlock);
        // Too few bytes means the file ended or the read failed. position_ does not move in that
        // case.
        if (rest_.size() < count) return false;
        std::memcpy(out, rest_.data(), count);
        Advance(count);
        return true;
    }

    // Appends bytes up to the next zero byte, which is consumed; false at the end of the file.
    bool ReadName(std::string& out) {
        for (;;) {
            // An empty rest_ asks the window for at least one byte. A name that crosses a block
            // end is appended in pieces over several turns of the loop.
            if (rest_.empty()) rest_ = window_.Bytes(position_, 1, kBlock);
            if (rest_.empty()) return false;
            const void* zero = std::memchr(rest_.data(), 0, rest_.size());
            const size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - rest_.data()) : rest_.size();
            out.append(reinterpret_cast<const char*>(rest_.data()), n);
            if (zero) {
                // n + 1 also consumes the terminating zero, which is never appended. The next
                // record then starts just after it.
                Advance(n + 1);
                return true;
            }
            Advance(n);
        }
    }

private:
    static constexpr int64_t kBlock = 64 * 1024;

    // Keeps rest_ starting at position_. Read and ReadName rely on this when they compare
    // rest_.size() with what they need.
    void Advance(size_t count) {
        rest_ = rest_.subspan(count);
        position_ += static_cast<int64_t>(count);
    }

    TArchiveWindow window_;
    int64_t position_;
    std::span<const uint8_t> rest_;  // the window's bytes from position_ on
};

}  // namespace

// Returns 0 when the file cannot be opened, so to callers an unopenable file looks the same as an
// empty one.
int64_t FileSizeOf(const std::string& path) {
    File f = File::Open(path, File::Mode::Read);
    if (!f.IsOpen()) {
        platform::ConsoleWriteLine("shit");
        return 0;
    }
    return f.Length();
}

// ---- TfifaBIG

void TfifaBIG::Close() {
    // Bytes written in place must be on the disk before the run's commit
    // point (a staged version that the commit syncs is left to it).
    if (transaction && changed_ && !packed_ && pendingStage_.empty() && stream.IsOpen() && !readOnly_ &&
        !transaction->SyncedAtCommit(archivePath) && !stream.Sync()) {
        LogMessage(lvWarning, "Cannot write file " + archivePath + Status(stream.LastStatus()));
        transaction->MarkFailed();
    }
    if (!pendingStage_.empty()) {
        // A new archive made in the transaction becomes the target's version.
        const bool synced = stream.IsOpen() && stream.Sync();
        // The stream is closed before Stage, so the file at pendingStage_ is no longer held open
        // here when the transaction takes it.
        stream.Close();
        if (!synced || transaction->Stage(pendingStage_, archivePath) != IoStatus::Ok) {
            LogMessage(lvWarning, "Cannot create file " + archivePath);
            transaction->MarkFailed();
        }
        // Cleared so that a second Close does not stage the file again.
        pendingStage_.clear();
    }
    stream.Close();
    // After this, SeekToFile, ExtractTo and ReadEntry refuse until Open reads the directory again.
    // IndexOf still searches files.
    directoryValid_ = false;
}

// Inside a transaction, an archive already staged in this run is opened from its staged copy, so
// later opens see the earlier changes. Otherwise the archive's own path is used.
std::string TfifaBIG::CurrentPath() const {
    if (transaction) {
        std::string staged = transaction->StagedVersion(archivePath);
        if (!staged.empty()) return staged;
    }
    return archivePath;
}

// Writes the decoded working copy of a packed archive (see Open) to a replacement of archivePath,
// then compresses that replacement. It does nothing for an archive that is not packed or not
// changed.
void TfifaBIG::StagePacked() {
    if (!packed_ || !changed_ || !stream.IsOpen()) return;
    const int64_t length = stream.Length();
    platform::ReplacementFile out(archivePath, transaction);
    std::vector<uint8_t> buffer(kCopyBuffer);
    // length >= 0 rejects a failed Length. The copy runs in 1 MiB pieces, and the first failed
    // read or write stops it.
    bool ok = out.IsOpen() && length >= 0 && stream.Seek(0);
    for (int64_t left = length; ok && left > 0;) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
        ok = stream.ReadExact(buffer.data(), want) && out.Write(buffer.data(), want);
        left -= static_cast<int64_t>(want);
    }
    const std::string staged = out.NewPath();
    if (!ok || out.Commit() != IoStatus::Ok) {
        LogMessage(lvWarning, "Cannot create file " + archivePath);
        transaction->MarkFailed();
        return;
    }
    stream.Close();
    // Compression runs only after Commit succeeded and the working stream is closed.
    CompressFileInPlace(staged);
}

// The order matters. StagePacked still needs the open stream, Close then syncs or stages it, and
// only once the file is closed is an archive that Open decoded on disk compressed back.
TfifaBIG::~TfifaBIG() {
    if (transaction) StagePacked();
    Close();
    if (wasCompressed) CompressFileInPlace(archivePath);
}

namespace {

// The plain bytes of a packed archive, read from in, in a temporary file of
// their own, at its start; closed when that fails.
File DecodedCopy(File& in, const std::string& path) {
    const int64_t length = in.Length();
    std::vector<uint8_t> data;
    // The whole archive is held in memory. A failed Length, or a length above SIZE_MAX, gives a
    // closed File instead of a partial copy.
    if (length < 0 || static_cast<uint64_t>(length) > SIZE_MAX) return File();
    data.resize(static_cast<size_t>(length));
    if (!in.Seek(0) || !in.ReadExact(data.data(), data.size())) return File();
    // The archive is decoded in memory, and the temporary file receives only the plain bytes.
    DecompressInMemory(data);
    IoStatus s = IoStatus::Ok;
    File copy = File::CreateTemporary(&s);
    if (!copy.IsOpen() || !copy.Write(data.data(), data.size()) || !copy.Seek(0)) {
        LogMessage(lvWarning, "Cannot decode " + path + " into a temporary file" +
                                  Status(copy.IsOpen() ? copy.LastStatus() : s));
        return File();
    }
    return copy;
}

}  // namespace

// Opens the archive one of three ways. A read-only archive, or a compressed one in a transaction,
// is read through a decoded temporary copy when it carries the RefPack signature. A version staged
// in this run is opened for writing directly. Otherwise the archive itself is opened, after being
// decoded on disk if it was compressed.
TBigOpen TfifaBIG::Open(TBigAccess access) {
    Close();
    files.clear();
    readOnly_ = access == TBigAccess::Read;
    const std::string path = CurrentPath();
    if (readOnly_ || (transaction && path == archivePath && ArchiveFileIsCompressed(path))) {
        // In a transaction a packed archive is decoded into a temporary
        // file, written there, and staged packed again when it changed.
        if (!readOnly_) packed_ = true;
        stream = File::Open(path, File::Mode::Read);
        uint8_t signature[2] = {};
        // Only two bytes are read to test the signature. A file without it is used as it is, and
        // ReadDirectory seeks back to 0 anyway.
        if (stream.IsOpen() && stream.Read(signature, 2) == 2 && RefPackHasSignature(signature, 2))
            stream = DecodedCopy(stream, archivePath);
        if (!stream.IsOpen()) {
            LogMessage(lvWarning, "Cannot open file " + archivePath);
            return TBigOpen::Failed;
        }
        return ReadDirectory();
    }
    if (path != archivePath) {
        // The version staged in this run's transaction.
        stream = File::Open(path, File::Mode::ReadWrite);
        if (!stream.IsOpen()) {
            LogMessage(lvWarning, "Cannot open file " + archivePath);
            return TBigOpen::Failed;
        }
        return ReadDirectory();
    }
    // The status of ClearReadOnly is not used. If clearing fails, the ReadWrite open below fails
    // and logs it.
    platform::ClearReadOnly(archivePath);
    // Only a file that was decoded here is compressed again: one whose
    // stream is damaged stays as it is.
    if (ArchiveFileIsCompressed(archivePath)) wasCompressed = DecompressFileInPlace(archivePath);
    stream = File::Open(archivePath, File::Mode::ReadWrite);
    if (!stream.IsOpen()) {
        LogMessage(lvWarning, "Cannot open file " + archivePath);
        return TBigOpen::Failed;
    }
    return ReadDirectory();
}

// The 16-byte header is the tag BIGF or BIG4, the archive size in little-endian order, then the
// entry count and header size in big-endian order. Each entry follows it as a big-endian offset, a
// big-endian size and a zero-ended name.
TBigOpen TfifaBIG::ReadDirectory() {
    const int64_t length = stream.Length();
    uint8_t head[16];
    stream.Seek(0);
    size_t got = stream.Read(head, sizeof head);
    // Fewer than 4 bytes, or an unknown tag, returns NotBig without logging anything. A known tag
    // with a short header is Damaged.
    if (got < 4 || (std::memcmp(head, "BIGF", 4) != 0 && std::memcmp(head, "BIG4", 4) != 0)) return TBigOpen::NotBig;
    std::memcpy(magic.data(), head, 4);

    // Empties files and frees its memory, so a damaged archive never leaves a partial directory
    // behind.
    auto damaged = [&](const std::string& reason) {
        files.clear();
        files.shrink_to_fit();
        LogMessage(lvWarning, "Damaged BIG file " + archivePath + ": " + reason);
        return TBigOpen::Damaged;
    };
    if (got < sizeof head) return damaged("the header is cut short");
    archiveSize = platform::ReadLE32(head + 4);
    const uint32_t count = platform::ReadBE32(head + 8);
    headerSize = platform::ReadBE32(head + 12);
    // Every entry takes at least 9 bytes (offset, size, the zero byte of its name).
    if (count > (length - 16) / 9 || count > static_cast<uint32_t>(INT32_MAX))
        return damaged("the file count " + std::to_string(count) + " does not fit the file");

    TByteReader reader(stream, 16);
    // The reservation is capped at 65536 entries, so a large claimed count does not allocate
    // memory before reads confirm it. For scale, a 1,000-byte file passes at most (1000 - 16) / 9
    // = 109 entries.
    files.reserve(std::min<size_t>(count, 1 << 16));
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t record[8];
        TBigEntry entry;
        if (!reader.Read(record, sizeof record) || !reader.ReadName(entry.name))
            return damaged("the directory runs past the end of the file");
        // Unsigned: an archive of up to 4 GiB.
        entry.offset = platform::ReadBE32(record);
        entry.size = platform::ReadBE32(record + 4);
        // An entry with offset 0 or size 0 counts as empty and is not checked. Adding in int64_t
        // keeps the sum from wrapping: 0xFFFFFF00 + 0x200 is compared with the length instead of
        // becoming 0x100.
        if (entry.offset != 0 && entry.size != 0 && int64_t{entry.offset} + entry.size > length)
            return damaged("the data of entry " + std::to_string(i) + " (" + Shown(entry.name) +
                           ") lies past the end of the file");
        files.push_back(std::move(entry));
    }
    directoryEnd_ = 16;
    // Each entry adds 8 bytes of offset and size, plus its name and zero byte. Names of 5 and 7
    // bytes give 16 + 14 + 16 = 46.
    for (const TBigEntry& e : files) directoryEnd_ += 9 + static_cast<int64_t>(e.name.size());
    directoryValid_ = true;
    return TBigOpen::Ok;
}

// The search is linear, exact and case-sensitive. Among duplicate names the first one wins, and -1
// means no entry has the name.
int32_t TfifaBIG::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

Outcome TfifaBIG::SeekToFile(int32_t index) {
    if (!directoryValid_ || index < 0 || index >= FileCount()) return Outcome::Failed;
    // Works only on a valid directory. For an empty entry with offset 0, it seeks to the header.
    return OkIf(stream.Seek(files[static_cast<size_t>(index)].offset));
}

// Entries up to this long are read through a window of many: a larger one
// is read on its own, as a window that ends in the middle of it would read
// that part twice.
constexpr int64_t kWindowedEntry = 64 * 1024;

Outcome TfifaBIG::ExtractFile(int32_t index, const std::string& target) {
    std::vector<uint8_t> buffer;
    return ExtractTo(index, target, buffer);
}

Outcome TfifaBIG::ExtractTo(int32_t index, const std::string& target, std::vector<uint8_t>& buffer,
                            platform::FolderListings* listings, TArchiveWindow* window) {
    if (!directoryValid_ || index < 0 || index >= FileCount()) {
        LogMessage(lvWarning, "No file number " + std::to_string(index) + " in " + archivePath);
        return Outcome::Failed;
    }
    const TBigEntry& entry = files[static_cast<size_t>(index)];
    File out = CreateForWriting(target, nullptr, listings);
    if (!out.IsOpen()) {
        LogMessage(lvWarning, "Cannot create file " + target);
        return Outcome::Failed;
    }
    // The target is created before this check, so an entry without data still produces a
    // zero-length file.
    if (entry.offset == 0 || entry.size == 0) return Outcome::Ok;
    bool readFailed = false;
    bool copied = false;
    // Small entries come from the shared window with a 1 MiB reach, so neighbouring small entries
    // are served by one read. Larger entries stream through CopyBytes.
    if (window && entry.size <= kWindowedEntry) {
        const std::span<const uint8_t> data = window->Bytes(entry.offset, entry.size, kCopyBuffer);
        // A short span means the archive ended or the read failed. The stream's LastStatus is
        // reported.
        readFailed = data.size() < entry.size;
        copied = !readFailed && out.Write(data.data(), entry.size);
    } else {
        copied = stream.Seek(entry.offset) && CopyBytes(stream, out, entry.size, buffer, readFailed);
    }
    if (!copied) {
        IoStatus why = readFailed ? stream.LastStatus() : out.LastStatus();
        out.Close();
        // The partly written target is closed and deleted before the failure is logged.
        platform::DeleteFileAt(target);
        LogMessage(lvWarning, (readFailed ? "Cannot read file " + archivePath : "Cannot write file " + target) +
                                  Status(why));
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

// Uses the same bounds and empty-entry rules as ExtractTo, but reads into memory straight from the
// stream. On failure, data is left empty.
Outcome TfifaBIG::ReadEntry(int32_t index, std::vector<uint8_t>& data) {
    data.clear();
    if (!directoryValid_ || index < 0 || index >= FileCount()) {
        LogMessage(lvWarning, "No file number " + std::to_string(index) + " in " + archivePath);
        return Outcome::Failed;
    }
    const TBigEntry& entry = files[static_cast<size_t>(index)];
    if (entry.offset == 0 || entry.size == 0) return Outcome::Ok;
    data.resize(entry.size);
    if (!stream.Seek(entry.offset) || !stream.ReadExact(data.data(), data.size())) {
        data.clear();
        LogMessage(lvWarning, "Cannot read file " + archivePath + Status(stream.LastStatus()));
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

// Keeps going after failures. An unsafe name or a failed extraction is logged and skipped, and the
// result is Failed if any entry failed.
Outcome TfifaBIG::ExtractAll(const std::string& directory, bool decompress, platform::Progress* progress,
                             platform::FolderListings* listings) {
    std::optional<platform::Progress> own;
    if (!progress)
        progress = &own.emplace("Extracting " + platform::ExtractFileName(archivePath), FileCount(), LogConsole());
    // Many new files in one folder: its listing is read once.
    std::optional<platform::FolderListings> ownListings;
    if (!listings) listings = &ownListings.emplace();
    // TDepackNaming learns every entry's flat name up front, so a numbered name never takes the
    // name a later entry would get as its own.
    TDepackNaming naming(files);
    std::vector<uint8_t> buffer;
    // The stored data of many small files, read through one window: a few
    // large reads however many files the archive holds.
    TArchiveWindow window(stream);
    bool failed = false;
    for (int32_t i = 0; i < FileCount(); ++i) {
        progress->Step();
        const TBigEntry& entry = files[static_cast<size_t>(i)];
        // Unsafe names are rejected before naming, so they take no part in the clash numbering.
        if (IsUnsafeEntryName(entry.name)) {
            LogMessage(lvWarning,
                       "Unsafe file name not extracted from " + archivePath + ": \"" + Shown(entry.name) + "\"");
            failed = true;
            continue;
        }
        std::string clashWith;
        // For example, "a/b.dat" and then "A\B.dat" both have the key "a!b.dat". The second entry
        // is written as "A!B~2.dat", and clashWith names the first.
        const std::string fileName = naming.Next(entry.name, clashWith);
        if (!clashWith.empty())
            LogMessage(lvWarning, archivePath + " holds \"" + Shown(clashWith) + "\" and \"" + Shown(entry.name) +
                                      "\", which share one file name on disk: the second is extracted as \"" +
                                      Shown(fileName) + "\"");
        const std::string target = platform::JoinWinPath(directory, fileName);
        if (ExtractTo(i, target, buffer, listings, &window) != Outcome::Ok) {
            failed = true;
            continue;
        }
        // Decompression is attempted on each extracted file, and its result does not change the
        // outcome.
        if (decompress) DecompressFileInPlace(target);
    }
    return OkIf(!failed);
}
