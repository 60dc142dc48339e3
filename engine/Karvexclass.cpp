#include "engine/Karvexclass.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <unordered_set>

#include "big/fifaBIGnaming.h"
#include "big/fifaBIGwindow.h"
#include "engine/KarvexFatReuse.h"
#include "log/Karvexlog.h"
#include "index/fifaBH.h"
#include "index/fifaFATrebuild.h"
#include "platform/Console.h"
#include "platform/FolderListings.h"
#include "platform/Files.h"
#include "platform/Transaction.h"
#include "platform/Stream.h"
#include "platform/Text.h"

namespace {

// Archive numbers are one byte in every index entry.
constexpr size_t kHighestIndexedArchive = 255;

// A name that stays inside the folder it is joined to.
bool IsPlainFileName(const std::string& name) {
    if (name.find_first_of("\\/:") != std::string::npos) return false;
    return name.find_first_not_of('.') != std::string::npos;
}

std::string TwoDigits(size_t k) {
    std::string s = std::to_string(k);
    return s.size() < 2 ? "0" + s : s;
}

// The archive's file as a stream for reading the first bytes of many stored
// files: a read that misses the buffer fetches, in one call, the bytes from
// there up to the heads of the stored files that follow close by, within a
// block, so that an archive of many small files costs a few reads instead of
// two per file, while the heads of larger files are read alone rather than
// with every byte between them.
class THeadReader : public platform::Stream {
public:
    static constexpr int64_t kBlock = 64 * 1024;
    static constexpr int64_t kHead = 5;  // RefPack signature and size
    // A head this far behind the bytes a read takes is read with them: fewer
    // bytes cost less to copy than another call.
    static constexpr int64_t kNearby = 4 * 1024;

    explicit THeadReader(TfifaBIG& archive) : window_(archive.stream) {
        for (const TBigEntry& e : archive.files)
            if (e.offset > 0 && e.size > 0) heads_.push_back(e.offset);
        std::sort(heads_.begin(), heads_.end());
    }

    size_t Read(void* buffer, size_t size) override {
        const int64_t wanted = static_cast<int64_t>(size);
        const int64_t reach = window_.Holds(position_, wanted) ? 0 : Reach(wanted);
        const std::span<const uint8_t> bytes = window_.Bytes(position_, wanted, reach);
        const size_t n = std::min(bytes.size(), size);
        if (n > 0) std::memcpy(buffer, bytes.data(), n);
        position_ += static_cast<int64_t>(n);
        return n;
    }
    bool Write(const void*, size_t) override { return false; }
    bool Seek(int64_t position) override {
        if (position < 0) return false;
        position_ = position;
        return true;
    }
    int64_t Position() const override { return position_; }
    int64_t Size() const override { return window_.Length(); }

private:
    // How many bytes a read of wanted bytes fetches: up to the heads of the
    // stored files that follow close by, within a block.
    int64_t Reach(int64_t wanted) const {
        int64_t end = position_ + std::max(wanted, kHead);
        for (auto it = std::upper_bound(heads_.begin(), heads_.end(), position_); it != heads_.end(); ++it) {
            if (*it + kHead - position_ > kBlock || *it > end + kNearby) break;
            end = std::max(end, *it + kHead);
        }
        return end - position_;
    }

    TArchiveWindow window_;
    std::vector<int64_t> heads_;  // data offsets of the stored files, ascending
    int64_t position_ = 0;
};

// The index entry of file j, read through reader.
TFatEntry EntryOf(THeadReader& reader, const TfifaBIG& archive, size_t j, const std::string& gameType) {
    const TBigEntry& entry = archive.files[j];
    return MakeFatEntry(reader, entry.name, entry.offset, entry.size, static_cast<uint32_t>(j), gameType);
}

}  // namespace

// ---- Index values of one stored file

TFatEntry MakeFatEntry(TfifaBIG& archive, int32_t j, const std::string& gameType) {
    if (j < 0 || static_cast<size_t>(j) >= archive.files.size()) return TFatEntry{};
    const TBigEntry& entry = archive.files[static_cast<size_t>(j)];
    platform::FileStream data(archive.stream);
    return MakeFatEntry(data, entry.name, entry.offset, entry.size, static_cast<uint32_t>(j), gameType);
}

TFatEntry ReadFatInfo(TfifaBIG& archive, int32_t j) {
    // No game type has fixed values for the empty word.
    return MakeFatEntry(archive, j, std::string());
}

Outcome WriteBhFile(const TfifaBIG& archive, const std::string& path, platform::Transaction* transaction) {
    return WriteBhFile(BhRecordsOf(archive.files), path, transaction);
}

// ---- TKVX

std::string TKVX::StageText(const std::string& text) const { return stage + ": " + text; }

TfifaBIG* TKVX::OpenSlot(size_t k) const {
    if (k >= fsBigs.size() || !fsBigs[k] || !fsBigs[k]->IsOpen()) return nullptr;
    return fsBigs[k].get();
}

bool TKVX::Unchanged(size_t k) const {
    const TfifaBIG* archive = OpenSlot(k);
    if (!reuseOldIndex_ || !archive || archive->Changed() || archive->wasCompressed) return false;
    return k < mountStamps_.size() && mountStamps_[k] && platform::StampOf(archive->archivePath) == mountStamps_[k];
}

bool TKVX::UnreadSlot(size_t k) const {
    if (k >= fsBigs.size() || OpenSlot(k)) return false;
    const std::string& name = fat->bigNames[k];
    return !name.empty() && platform::FileExists(fsDir + "\\" + name, &gameListing_);
}

std::vector<const TfifaBIG*> TKVX::OpenArchives() const {
    std::vector<const TfifaBIG*> out;
    for (const auto& big : fsBigs)
        if (big) out.push_back(big.get());
    for (const auto& big : bigs)
        if (big) out.push_back(big.get());
    return out;
}

TKVX::TKVX(const std::string& dir, TBigAccess access, platform::Transaction* txn) : transaction(txn) {
    stage = "Mounting FS";
    const std::string fatPath = dir + "\\fifa.fat";
    // An index made in this run (a new file system) is read where it was staged.
    const std::string staged = txn && !dir.empty() ? txn->StagedVersion(fatPath) : std::string();
    if (dir.empty() || (staged.empty() && !platform::FileExists(fatPath))) {
        fsMounted = false;
        LogMessage(lvNote, StageText("No file system found"));
        return;
    }
    fsDir = dir;
    fat = std::make_unique<TfifaFAT>();
    const std::string fatal = fat->Read(staged.empty() ? fatPath : staged);
    if (!fatal.empty()) throw TRunStop::Fatal(fatal);
    if (!fat->fileName.empty()) fat->fileName = fatPath;  // written back where it belongs

    // An index that could not be read has no names, hence no slots.
    const size_t count = fat->bigNames.size();
    fsBigs.resize(count);
    fsTasks.assign(count, TTaskArray());
    fsUnpack.assign(count, false);
    mountStamps_.assign(count, std::nullopt);
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = fat->bigNames[i];
        const std::string path = fsDir + "\\" + name;
        if (name.empty() || !platform::FileExists(path, &gameListing_)) continue;
        if (!IsPlainFileName(name)) {
            // Opening an archive may clear its read-only attribute and rewrite it.
            LogMessage(lvWarning, StageText("Not opened: " + path + ": the archive name is not a plain file name"));
            continue;
        }
        fsBigs[i] = std::make_unique<TfifaBIG>(path);
        fsBigs[i]->transaction = transaction;
        LogMessage(lvNote, StageText("Opening " + path));
        (void)fsBigs[i]->Open(access);  // an archive that cannot be read keeps an empty directory
        if (fsBigs[i]->IsOpen()) mountStamps_[i] = platform::StampOf(path);
    }
    fsMounted = true;
}

void TKVX::MountBigs(const TBigMountArray& mounts) {
    stage = "Mounting BIGs";
    if (mounts.empty()) return;
    bigs.clear();
    bigs.resize(mounts.size());
    bigTasks.assign(mounts.size(), TTaskArray());
    bigUnpack.assign(mounts.size(), false);
    for (size_t i = 0; i < mounts.size(); ++i) {
        const TBigMount& mount = mounts[i];
        // Two objects over one file would each write their own version of it.
        if (!mount.create) {
            for (const TfifaBIG* other : OpenArchives())
                if (platform::SameFile(other->archivePath, mount.path)) {
                    LogMessage(lvWarning, StageText(mount.path + " is already open as " + other->archivePath));
                    throw TRunStop::Fatal(StageText("Error opening " + mount.path));
                }
        }
        bigs[i] = std::make_unique<TfifaBIG>(mount.path);
        TfifaBIG& archive = *bigs[i];
        archive.transaction = transaction;
        if (!mount.create) {
            LogMessage(lvNote, StageText("Opening " + mount.path));
            if (archive.Open() != TBigOpen::Ok) throw TRunStop::Fatal(StageText("Error opening " + mount.path));
        } else {
            LogMessage(lvNote, StageText("Creating " + mount.path));
            // The empty directory is written at once: an archive that no task fills is still one.
            if (archive.CreateEmpty() != Outcome::Ok || archive.WriteDirectory() != Outcome::Ok)
                throw TRunStop::Fatal(StageText("Error opening " + mount.path));
        }
        archive.alias = mount.id;
    }
}

TKVX::~TKVX() {
    // Releasing an archive closes it and compresses again one that was stored compressed.
    fat.reset();
    fsBigs.clear();
    bigs.clear();
}

Outcome TKVX::RebuildFat() {
    if (!fsMounted) return Outcome::Ok;
    stage = "Creating new FAT";
    LogMessage(lvNote, StageText("We use " + gameType + " FAT"));
    // What the old index says of archives that exist but could not be read
    // is kept: dropping it would hide their files from the game.
    const TFatEntryAr old = std::move(fat->entries);
    const std::vector<std::vector<uint32_t>> oldPlaces = EntriesByArchive(reuseOldIndex_ ? old : TFatEntryAr(), fsBigs.size());
    bool whole = true;
    fat->ClearEntries();
    fat->entries.reserve(old.size());
    LogMessage(lvNote, StageText("Rewriting fifa.fat..."));
    for (size_t k = 0; k < fsBigs.size(); ++k) {
        TfifaBIG* archive = OpenSlot(k);
        if (!archive) {
            if (!UnreadSlot(k)) continue;
            size_t kept = 0;
            for (const TFatEntry& e : old)
                if (e.bigIndex == k) {
                    fat->AddEntry(e.bigIndex, e);
                    ++kept;
                }
            LogMessage(lvWarning, StageText(fsDir + "\\" + EscapeEntryName(fat->bigNames[k]) +
                                            " could not be read: its " + std::to_string(kept) +
                                            " entries in fifa.fat are kept as they were"));
            whole = false;
            continue;
        }
        if (k > kHighestIndexedArchive) {
            if (!archive->files.empty())
                LogMessage(lvWarning, StageText(archive->archivePath + " is archive number " + std::to_string(k) +
                                                ", but fifa.fat records archive numbers up to 255 only: its " +
                                                std::to_string(archive->files.size()) + " files get no entries"));
            continue;
        }
        std::optional<THeadReader> reader;
        auto readHead = [&](size_t j) {
            if (!reader) reader.emplace(*archive);
            return EntryOf(*reader, *archive, j, gameType);
        };
        TFatEntryAr reused;
        if (Unchanged(k) &&
            ReuseFatEntries(old, oldPlaces[k], archive->files, static_cast<uint8_t>(k), readHead, reused)) {
            for (const TFatEntry& e : reused) fat->AddEntry(e.bigIndex, e);
            continue;
        }
        for (size_t j = 0; j < archive->files.size(); ++j) fat->AddEntry(static_cast<uint8_t>(k), readHead(j));
    }
    // Save reports a write that failed; an index that was never read is not written.
    if (fat->Save(transaction) != Outcome::Ok) {
        if (fat->fileName.empty())
            LogMessage(lvWarning, StageText(fsDir + "\\fifa.fat could not be read, so it is not rewritten"));
        whole = false;
    }
    return OkIf(whole);
}

Outcome TKVX::CreateBhFiles() {
    if (!fsMounted) return Outcome::Ok;
    bool whole = true;
    stage = "Creating new BH files";
    // A .bh name must never be the name of an archive of the index.
    std::unordered_set<std::string> archiveNames;
    for (const std::string& name : fat->bigNames) archiveNames.insert(platform::LowerAZ(name));

    for (size_t k = 0; k < fsBigs.size(); ++k) {
        TfifaBIG* archive = OpenSlot(k);
        if (!archive) {
            if (UnreadSlot(k)) {
                LogMessage(lvWarning, StageText("No .bh file written for " + fsDir + "\\" +
                                                EscapeEntryName(fat->bigNames[k]) + ": it could not be read"));
                whole = false;
            }
            continue;
        }
        const std::string& bigName = fat->bigNames[k];
        const std::string bhName = BhFileName(bigName);
        std::string refusal;
        if (bigName.find(".big") == std::string::npos)
            refusal = "its name holds no \".big\" to turn into \".bh\"";
        else if (bhName.empty())
            refusal = "its name is not a plain file name";
        else if (archiveNames.count(platform::LowerAZ(bhName)))
            refusal = bhName + " is the name of an archive";
        if (!refusal.empty()) {
            LogMessage(lvWarning, StageText("No .bh file written for " + archive->archivePath + ": " + refusal));
            continue;
        }
        const std::string path = fsDir + "\\" + bhName;
        if (WriteBhFile(*archive, path, transaction) != Outcome::Ok) {
            whole = false;  // reported; the next archive is still done
            continue;
        }
        LogMessage(lvNote, StageText(path + " generated"));
    }
    return OkIf(whole);
}

std::optional<std::string> TKVX::OwnFileReason(const std::string& path) {
    if (path.empty()) return std::nullopt;
    const std::optional<platform::FileId> id = platform::FileIdOf(path, &outputListings);
    if (!id) return std::nullopt;
    if (!ownFilesKnown_) {
        // Looked up once, not once per export: a game has up to 99 archives and their .bh files.
        ownFiles_.clear();
        auto add = [&](const std::string& file, std::string reason) {
            if (const std::optional<platform::FileId> own = platform::FileIdOf(file))
                ownFiles_.emplace_back(*own, std::move(reason));
        };
        if (fsMounted) {
            add(fsDir + "\\fifa.fat", "it is fifa.fat of the game in " + fsDir);
            for (size_t k = 0; k < fsBigs.size() && fat && k < fat->bigNames.size(); ++k) {
                const std::string& bigName = fat->bigNames[k];
                add(fsDir + "\\" + bigName, "it is " + bigName + " of the game in " + fsDir);
                const std::string bhName = BhFileName(bigName);
                if (!bhName.empty()) add(fsDir + "\\" + bhName, "it is " + bhName + " of the game in " + fsDir);
            }
        }
        for (const auto& archive : bigs)
            if (archive) add(archive->archivePath, "it is the archive " + archive->archivePath + " this run works on");
        ownFilesKnown_ = true;
    }
    for (const auto& [own, reason] : ownFiles_)
        if (own == *id) return reason;
    return std::nullopt;
}

std::vector<std::string> TKVX::GetFileList(bool all, const std::string& fixedValuesOf) {
    std::vector<std::string> list;
    if (all) {
        size_t total = 0;
        for (size_t k = 0; k < fsBigs.size(); ++k)
            if (TfifaBIG* archive = OpenSlot(k)) total += archive->files.size();
        list.reserve(total);
    }
    for (size_t k = 0; k < fsBigs.size(); ++k) {
        TfifaBIG* archive = OpenSlot(k);
        if (!archive) continue;
        THeadReader reader(*archive);
        for (size_t j = 0; j < archive->files.size(); ++j) {
            const std::string& name = archive->files[j].name;
            bool listed = all;
            if (!listed) {
                // The stored data's own values (no fixed values for the empty
                // game type word), or those a rebuild would record.
                const TFatEntry stored = EntryOf(reader, *archive, j, fixedValuesOf);
                const int32_t at = fat->FindEntry(name);
                int64_t indexSize = -1;
                int indexState = -1;  // no entry
                if (at >= 0) {
                    const TFatEntry& entry = fat->entries[static_cast<size_t>(at)];
                    indexSize = entry.size;
                    indexState = entry.compressed == 1 ? 1 : 0;
                }
                const int storedState = stored.compressed == 1 ? 1 : 0;
                listed = static_cast<int64_t>(stored.size) != indexSize || storedState != indexState;
            }
            if (!listed) continue;
            std::string line;
            line.reserve(name.size() + 8);
            line += TwoDigits(k);
            line += "  ";
            line += name;
            line += ' ';
            list.push_back(std::move(line));
        }
    }
    return list;
}

Outcome TKVX::DecompileFs(const std::string& directory, bool decode) {
    stage = "Decompiling FS";
    // One progress line over the files of every archive.
    int64_t total = 0;
    for (size_t k = 0; k < fsBigs.size(); ++k)
        if (TfifaBIG* archive = OpenSlot(k)) total += archive->FileCount();
    platform::Progress progress("Extracting the file system", total, LogConsole());
    // Every archive's files go to one folder: its listing is read once.
    platform::FolderListings listings;
    bool whole = true;
    for (size_t k = 0; k < fsBigs.size(); ++k) {
        TfifaBIG* archive = OpenSlot(k);
        if (!archive) {
            // An archive that exists but could not be read was reported when it was opened.
            if (UnreadSlot(k)) whole = false;
            continue;
        }
        LogMessage(lvNote, StageText("extracting " + archive->archivePath));
        if (archive->ExtractAll(directory, decode, &progress, &listings) != Outcome::Ok) whole = false;
    }
    return OkIf(whole);
}
