// Writing BIG archives: the directory, new empty archives, the rebuild
// from an unpacked folder, and the in-place replace of one file.
#include <algorithm>
#include <limits>

#include "big/fifaBIGclass.h"
#include "big/fifaBIGio.h"
#include "big/fifaBIGnaming.h"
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

Outcome TfifaBIG::BuildFromList(const std::string& path) {
    if (!directoryValid_) return RebuildFailed("it is not open as a BIG archive");
    if (readOnly_) return RebuildFailed("it is open for reading only");
    const std::string folder = platform::ExtractFileDir(platform::MakeAbsolute(path));

    const std::string listPath = platform::JoinWinPath(folder, "~list");
    std::string listText;
    {
        IoStatus s = IoStatus::Ok;
        File list = File::Open(listPath, File::Mode::Read, &s);
        if (!list.IsOpen()) return RebuildFailed("cannot open " + listPath + Status(s));
        listText.resize(static_cast<size_t>(std::max<int64_t>(0, list.Length())));
        listText.resize(list.Read(listText.data(), listText.size()));
    }
    // A listed name that is not a file in the folder is left out; a file
    // that is there but cannot be read stops the rebuild.
    std::vector<TBuildItem> items;
    for (const std::string& line : platform::SplitLines(listText)) {
        TFolderItem item = ParseListLine(line);
        if (item.fileName.empty()) continue;
        std::string file = platform::JoinWinPath(folder, item.fileName);
        if (!platform::FileExists(file)) continue;
        items.push_back({std::move(item.entryName), -1, std::move(file)});
    }
    return BuildFrom(items);
}

Outcome TfifaBIG::BuildFrom(const std::vector<TBuildItem>& items) {
    if (!directoryValid_) return RebuildFailed("it is not open as a BIG archive");
    if (readOnly_) return RebuildFailed("it is open for reading only");
    struct TPlanned {
        const TBuildItem* item;
        int64_t size = 0;
        int64_t offset = 0;
    };
    std::vector<TPlanned> plan;
    plan.reserve(items.size());
    int64_t header = 16;
    int64_t largestFile = 0;  // the copy buffer need not be larger
    for (const TBuildItem& item : items) {
        int64_t size = 0;
        if (item.entry >= 0) {
            if (item.entry >= FileCount()) return RebuildFailed("no stored file number " + std::to_string(item.entry));
            const TBigEntry& e = files[static_cast<size_t>(item.entry)];
            size = e.offset != 0 ? e.size : 0;
        } else if (item.size >= 0) {
            size = item.size;  // checked against the file when it is copied
        } else {
            IoStatus s = IoStatus::Ok;
            File f = File::Open(item.path, File::Mode::Read, &s);
            if (!f.IsOpen()) return RebuildFailed("cannot read " + item.path + Status(s));
            size = f.Length();
        }
        if (item.entry < 0) largestFile = std::max(largestFile, size);
        header += 9 + static_cast<int64_t>(item.name.size());
        plan.push_back({&item, size, 0});
    }
    const int64_t dataStart = RoundUp256(header);
    int64_t next = dataStart;
    int64_t total = dataStart;
    for (TPlanned& p : plan) {
        p.offset = next;
        total = p.offset + p.size;
        next = p.offset + RoundUp256(p.size);
        if (total > kMaxArchive) return RebuildFailed("the archive would be larger than 4 GiB");
    }
    if (header > kMaxArchive) return RebuildFailed("the archive would be larger than 4 GiB");

    // The bytes the new archive takes over from the file on the disk, for
    // the run's undo: stored files copied as they are.
    const bool fromDisk = transaction && !packed_ && !wasCompressed && CurrentPath() == archivePath;
    std::vector<platform::TSharedSpan> shared;
    if (fromDisk) {
        for (const TPlanned& p : plan)
            if (p.item->entry >= 0 && p.size > 0)
                shared.push_back({static_cast<uint64_t>(files[static_cast<size_t>(p.item->entry)].offset),
                                  static_cast<uint64_t>(p.offset), static_cast<uint64_t>(p.size)});
    }

    // The new archive, beside the old one (or staged in the transaction).
    platform::ReplacementFile out(archivePath, transaction);
    if (!out.IsOpen()) return RebuildFailed("cannot create " + out.NewPath() + Status(out.Status()));
    auto abandon = [&](const std::string& reason) {
        out.Abandon();
        return RebuildFailed(reason);
    };
    auto writeFailed = [&]() { return abandon("cannot write " + out.NewPath() + Status(out.Status())); };

    // Written through one buffer, and the stored data read through one
    // window over the old archive: a few large reads and writes, however
    // many small files the archive holds.
    std::vector<uint8_t> pending;
    pending.reserve(kCopyBuffer + kAlign);
    auto put = [&](const void* data, size_t size) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        pending.insert(pending.end(), bytes, bytes + size);
        if (pending.size() < kCopyBuffer) return true;
        const bool ok = out.Write(pending.data(), pending.size());
        pending.clear();
        return ok;
    };
    std::vector<uint8_t> window;
    int64_t windowStart = 0;
    auto stored = [&](int64_t offset, int64_t size) -> const uint8_t* {
        if (offset < windowStart || offset + size > windowStart + static_cast<int64_t>(window.size())) {
            const int64_t length = std::max<int64_t>(size, static_cast<int64_t>(kCopyBuffer));
            window.resize(static_cast<size_t>(std::min(length, std::max<int64_t>(stream.Length() - offset, size))));
            windowStart = offset;
            if (!stream.Seek(offset)) return nullptr;
            window.resize(stream.Read(window.data(), window.size()));
            if (static_cast<int64_t>(window.size()) < size) return nullptr;
        }
        return window.data() + (offset - windowStart);
    };

    // The archive keeps its own signature ("BIG4" stays "BIG4").
    std::string dir(magic.data(), magic.size());
    platform::AppendLE32(dir, static_cast<uint32_t>(total));
    platform::AppendBE32(dir, static_cast<uint32_t>(plan.size()));
    platform::AppendBE32(dir, static_cast<uint32_t>(header));
    for (const TPlanned& p : plan) {
        platform::AppendBE32(dir, static_cast<uint32_t>(p.offset));
        platform::AppendBE32(dir, static_cast<uint32_t>(p.size));
        dir += p.item->name;
        dir += '\0';
    }
    if (!put(dir.data(), dir.size()) || !put(padding.data(), static_cast<size_t>(dataStart - header)))
        return writeFailed();

    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(largestFile, static_cast<int64_t>(kCopyBuffer))));
    platform::Progress progress("Rebuilding " + platform::ExtractFileName(archivePath),
                                static_cast<int64_t>(plan.size()), LogConsole());
    for (size_t k = 0; k < plan.size(); ++k) {
        progress.Step();
        const TPlanned& p = plan[k];
        if (p.item->entry >= 0) {
            const TBigEntry& e = files[static_cast<size_t>(p.item->entry)];
            if (p.size > 0) {
                const uint8_t* data = stored(e.offset, p.size);
                if (!data) return abandon("cannot read " + Shown(e.name) + Status(stream.LastStatus()));
                if (!put(data, static_cast<size_t>(p.size))) return writeFailed();
            }
        } else {
            const std::string& path = p.item->path;
            IoStatus s = IoStatus::Ok;
            File in = File::Open(path, File::Mode::Read, &s);
            if (!in.IsOpen()) return abandon("cannot read " + path + Status(s));
            int64_t left = p.size;
            while (left > 0) {
                size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
                size_t got = in.Read(buffer.data(), want);
                if (got == 0) return abandon(path + " became shorter while it was copied");
                if (!put(buffer.data(), got)) return writeFailed();
                left -= static_cast<int64_t>(got);
            }
            uint8_t extra;
            if (in.Read(&extra, 1) != 0) return abandon(path + " became longer while it was copied");
        }
        if (k + 1 < plan.size() && p.size % kAlign != 0 &&
            !put(padding.data(), static_cast<size_t>(kAlign - p.size % kAlign)))
            return writeFailed();
    }
    progress.Erase();
    if (!pending.empty() && !out.Write(pending.data(), pending.size())) return writeFailed();
    if (out.Seal() != IoStatus::Ok) return RebuildFailed("cannot write " + out.NewPath() + Status(out.Status()));

    // Put it in place of the old one, then read it back.
    const bool compressed = wasCompressed;
    Close();
    IoStatus renamed = out.Commit();
    if (renamed != IoStatus::Ok) {
        Open();
        wasCompressed = compressed;
        return RebuildFailed("cannot replace it by " + out.NewPath() + Status(renamed));
    }
    if (fromDisk) transaction->NoteSharedSpans(archivePath, std::move(shared));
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
