#include "platform/Transaction.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/Bytes.h"
#include "platform/Text.h"
#include "platform/WinPath.h"

namespace platform {

namespace {

constexpr const char* kRunFile = "run";
constexpr const char* kJournalFile = "journal";
constexpr const char* kNewPrefix = "new-";
constexpr const char* kOldPrefix = "old-";
constexpr std::string_view kJournalMagic = "KARVEX JOURNAL 1\n";
constexpr std::string_view kOldMagic = "KARVEX OLD BYTES 1\n";
constexpr size_t kChunk = 1 << 20;

// CRC-32 (the zlib polynomial), continued from crc.
uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void AppendLE64(std::string& out, uint64_t v) {
    AppendLE32(out, static_cast<uint32_t>(v));
    AppendLE32(out, static_cast<uint32_t>(v >> 32));
}
void AppendText(std::string& out, std::string_view text) {
    AppendLE32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

// Reads what a whole file holds; empty when it cannot be read.
std::optional<std::string> ReadWhole(const std::string& path) {
    File f = File::Open(path, File::Mode::Read);
    if (!f.IsOpen()) return std::nullopt;
    const int64_t length = f.Length();
    if (length < 0 || length > (int64_t{1} << 30)) return std::nullopt;
    std::string bytes(static_cast<size_t>(length), '\0');
    if (!bytes.empty() && !f.ReadExact(bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}

// A reader over bytes that fails, rather than reads past the end.
class TReader {
public:
    explicit TReader(std::string_view bytes) : bytes_(bytes) {}
    bool U32(uint32_t& v) {
        if (bytes_.size() - pos_ < 4) return false;
        v = ReadLE32(bytes_.data() + pos_);
        pos_ += 4;
        return true;
    }
    bool U64(uint64_t& v) {
        uint32_t lo = 0, hi = 0;
        if (!U32(lo) || !U32(hi)) return false;
        v = uint64_t{hi} << 32 | lo;
        return true;
    }
    bool Text(std::string& text) {
        uint32_t n = 0;
        if (!U32(n) || bytes_.size() - pos_ < n) return false;
        text.assign(bytes_.substr(pos_, n));
        pos_ += n;
        return true;
    }
    size_t Position() const { return pos_; }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

// A name that stays inside the folder it is joined to.
bool IsPlainName(const std::string& name) {
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return false;
    return name.find_first_not_of('.') != std::string::npos;
}

struct TRename {
    std::string staged;  // name in the work folder
    std::string target;  // name in the folder
};

// The journal's records, when the journal is whole.
std::optional<std::vector<TRename>> ReadJournal(const std::string& path, std::string* who) {
    const std::optional<std::string> bytes = ReadWhole(path);
    if (!bytes || bytes->size() < kJournalMagic.size() + 8 || bytes->compare(0, kJournalMagic.size(), kJournalMagic) != 0)
        return std::nullopt;
    const size_t body = bytes->size() - 4;
    if (Crc32(0, bytes->data(), body) != ReadLE32(bytes->data() + body)) return std::nullopt;
    TReader records(std::string_view(*bytes).substr(kJournalMagic.size(), body - kJournalMagic.size()));
    uint32_t count = 0;
    std::string run;
    if (!records.Text(run) || !records.U32(count)) return std::nullopt;
    if (who) *who = run;
    std::vector<TRename> renames;
    for (uint32_t i = 0; i < count; ++i) {
        TRename r;
        if (!records.Text(r.staged) || !records.Text(r.target)) return std::nullopt;
        if (!IsPlainName(r.staged) || !IsPlainName(r.target)) return std::nullopt;
        renames.push_back(std::move(r));
    }
    return renames;
}

// The old bytes of the in-place writes to one file, range by range.
struct TOldBytes {
    std::string target;       // name in the folder
    uint64_t fileLength = 0;  // the target's length before the writes
    std::vector<std::pair<uint64_t, std::string>> ranges;  // offset, the bytes there
};

// Reads an old-bytes record and checks its checksum; false for a record
// that was not written whole (its writes never began).
bool ReadOldBytes(const std::string& path, TOldBytes& record) {
    const std::optional<std::string> all = ReadWhole(path);
    if (!all || all->size() < kOldMagic.size() + 4 || all->compare(0, kOldMagic.size(), kOldMagic) != 0) return false;
    const size_t body = all->size() - 4;
    if (Crc32(0, all->data(), body) != ReadLE32(all->data() + body)) return false;
    TReader in(std::string_view(*all).substr(kOldMagic.size(), body - kOldMagic.size()));
    uint32_t count = 0;
    if (!in.Text(record.target) || !in.U64(record.fileLength) || !in.U32(count) || !IsPlainName(record.target))
        return false;
    std::vector<std::pair<uint64_t, uint64_t>> places;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t offset = 0, length = 0;
        if (!in.U64(offset) || !in.U64(length)) return false;
        places.emplace_back(offset, length);
    }
    size_t at = kOldMagic.size() + in.Position();
    for (const auto& [offset, length] : places) {
        if (length > body - at) return false;
        record.ranges.emplace_back(offset, all->substr(at, static_cast<size_t>(length)));
        at += static_cast<size_t>(length);
    }
    return at == body;
}

bool StartsWith(const std::string& name, std::string_view prefix) {
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

// The number n of a work file "<prefix><n>" (the files of a run are numbered
// in the order they were made); -1 for another name.
int64_t NumberOf(const std::string& name, std::string_view prefix) {
    if (!StartsWith(name, prefix) || name.size() - prefix.size() > 9) return -1;
    int64_t n = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// Writes old bytes back into the folder's files; false with detail when one could not be.
// The latest record goes first: where two in-place writes changed the same
// bytes, the earlier record holds the bytes from before the run, and they
// are the ones left.
bool WriteBackOldBytes(const std::string& dir, const std::string& work, std::string* detail) {
    std::vector<std::pair<int64_t, std::string>> records;
    for (const FoundFile& f : FindFiles(JoinWinPath(work, "*")))
        if (!f.isDirectory && StartsWith(f.name, kOldPrefix)) records.push_back({NumberOf(f.name, kOldPrefix), f.name});
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    bool ok = true;
    for (const auto& [number, name] : records) {
        TOldBytes record;
        if (!ReadOldBytes(JoinWinPath(work, name), record)) continue;  // its writes never began
        const std::string target = JoinWinPath(dir, record.target);
        IoStatus s = IoStatus::Ok;
        File out = File::Open(target, File::Mode::ReadWrite, &s);
        bool written = out.IsOpen();
        for (const auto& [offset, bytes] : record.ranges)
            written = written && out.Seek(static_cast<int64_t>(offset)) && out.Write(bytes.data(), bytes.size());
        if (written && static_cast<uint64_t>(out.Length()) != record.fileLength)
            written = out.Seek(static_cast<int64_t>(record.fileLength)) && out.SetEnd();
        written = written && out.Sync();
        if (!written) {
            ok = false;
            if (detail && detail->empty())
                *detail = "cannot write back the old bytes of " + target + " (" +
                          IoStatusText(out.IsOpen() ? out.LastStatus() : s) + ")";
        }
    }
    return ok;
}

// Removes the files of the work folder in the order that keeps every state
// in between meaningful: staged and old-bytes files, then the run file,
// then the journal; the folder itself when it is left empty.
void Clear(const std::string& work) {
    for (const FoundFile& f : FindFiles(JoinWinPath(work, "*"))) {
        if (f.isDirectory) continue;
        if (StartsWith(f.name, kNewPrefix) || StartsWith(f.name, kOldPrefix)) DeleteFileAt(JoinWinPath(work, f.name));
    }
    SyncFolder(work);
    DeleteFileAt(JoinWinPath(work, kRunFile));
    SyncFolder(work);
    DeleteFileAt(JoinWinPath(work, kJournalFile));
    SyncFolder(work);
    if (RemoveEmptyDirectory(work) == IoStatus::Ok) SyncFolder(ExtractFileDir(work));
}

// Carries out a whole journal: every rename whose staged file is still there.
IoStatus RollForward(const std::string& dir, const std::string& work, const std::vector<TRename>& renames) {
    IoStatus result = IoStatus::Ok;
    for (const TRename& r : renames) {
        const std::string staged = JoinWinPath(work, r.staged);
        if (!FileExists(staged)) continue;  // renamed already
        const std::string target = JoinWinPath(dir, r.target);
        if (IsReadOnly(target)) ClearReadOnly(target);
        const IoStatus s = RenameReplace(staged, target);
        if (s != IoStatus::Ok && result == IoStatus::Ok) result = s;
    }
    SyncFolder(dir);
    return result;
}

// Whether the work folder holds anything of a run: its description, a
// journal, staged files or old bytes.
bool HoldsRunWork(const std::string& work) {
    for (const FoundFile& f : FindFiles(JoinWinPath(work, "*")))
        if (!f.isDirectory && (f.name == kRunFile || f.name == kJournalFile || StartsWith(f.name, kOldPrefix) ||
                               StartsWith(f.name, kNewPrefix)))
            return true;
    return false;
}

std::string WorkFolderOf(const std::string& dir) { return JoinWinPath(dir, kWorkFolderName); }

std::string RunText(const std::string& work) {
    std::optional<std::string> text = ReadWhole(JoinWinPath(work, kRunFile));
    return text ? *text : std::string();
}

}  // namespace

// ---- One folder of a transaction

struct Transaction::TFolder {
    std::string dir;
    std::string work;
    std::vector<TRename> staged;  // in the order staged; one per target
    int next = 1;
    bool wroteInPlace = false;
    bool committed = false;
};

Transaction::Transaction(std::string who) : who_(std::move(who)) {}

Transaction::~Transaction() {
    if (!finished_) Rollback();
}

Transaction::TFolder* Transaction::FolderFor(const std::string& target, IoStatus* status) {
    std::string dir = ExtractFileDir(target);
    if (dir.empty()) dir = ".";
    for (const std::unique_ptr<TFolder>& f : folders_)
        if (f->dir == dir || SameFile(f->dir, dir)) return f.get();
    auto folder = std::make_unique<TFolder>();
    folder->dir = dir;
    folder->work = WorkFolderOf(dir);
    IoStatus s = CreateDirectoryLevel(folder->work);
    if (s == IoStatus::Exists && DirectoryExists(folder->work)) s = IoStatus::Ok;
    if (s == IoStatus::Ok) {
        // What the run is, first: a run cut short is named by it.
        const std::string runPath = JoinWinPath(folder->work, kRunFile);
        DeleteFileAt(runPath);
        File run = File::Open(runPath, File::Mode::CreateNew, &s);
        if (run.IsOpen() && (!run.Write(who_) || !run.Sync())) s = run.LastStatus() == IoStatus::Ok ? IoStatus::Other : run.LastStatus();
        run.Close();
        if (s == IoStatus::Ok) s = SyncFolder(folder->work);
        if (s == IoStatus::Ok) s = SyncFolder(dir);
    }
    if (s != IoStatus::Ok) {
        if (status) *status = s;
        failed_ = true;
        return nullptr;
    }
    folders_.push_back(std::move(folder));
    return folders_.back().get();
}

File Transaction::CreateStaged(const std::string& target, std::string* path, IoStatus* status) {
    IoStatus s = IoStatus::Ok;
    TFolder* folder = FolderFor(target, &s);
    if (!folder) {
        if (status) *status = s;
        return File();
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string candidate = JoinWinPath(folder->work, kNewPrefix + std::to_string(folder->next++));
        File f = File::Open(candidate, File::Mode::CreateNew, &s);
        if (f.IsOpen()) {
            if (path) *path = candidate;
            return f;
        }
        if (s != IoStatus::Exists) break;
    }
    if (status) *status = s == IoStatus::Ok ? IoStatus::Other : s;
    return File();
}

IoStatus Transaction::Stage(const std::string& staged, const std::string& target) {
    IoStatus s = IoStatus::Ok;
    TFolder* folder = FolderFor(target, &s);
    if (!folder) return s;
    // A folder at the target's name could not be replaced at the commit.
    if (DirectoryExists(target)) return IoStatus::AccessDenied;
    const std::string name = ExtractFileName(target);
    const std::string key = LowerAZ(name);
    for (auto it = folder->staged.begin(); it != folder->staged.end(); ++it) {
        if (LowerAZ(it->target) != key) continue;
        if (JoinWinPath(folder->work, it->staged) != staged) DeleteFileAt(JoinWinPath(folder->work, it->staged));
        folder->staged.erase(it);
        break;
    }
    // The new version keeps the old one's permissions, read-only aside.
    if (const std::optional<uint32_t> permissions = FilePermissions(target)) {
        SetFilePermissions(staged, *permissions);
        if (IsReadOnly(staged)) ClearReadOnly(staged);
    }
    folder->staged.push_back({ExtractFileName(staged), name});
    return IoStatus::Ok;
}

std::string Transaction::StagedVersion(const std::string& target) const {
    std::string dir = ExtractFileDir(target);
    if (dir.empty()) dir = ".";
    const std::string key = LowerAZ(ExtractFileName(target));
    for (const std::unique_ptr<TFolder>& f : folders_) {
        if (f->dir != dir && !SameFile(f->dir, dir)) continue;
        for (const TRename& r : f->staged)
            if (LowerAZ(r.target) == key) return JoinWinPath(f->work, r.staged);
    }
    return std::string();
}

IoStatus Transaction::KeepOldBytes(File& file, const std::string& target, int64_t offset, int64_t length) {
    return KeepOldBytes(file, target, {{offset, length}});
}

IoStatus Transaction::KeepOldBytes(File& file, const std::string& target,
                                   const std::vector<std::pair<int64_t, int64_t>>& ranges) {
    IoStatus s = IoStatus::Ok;
    TFolder* folder = FolderFor(target, &s);
    if (!folder) return s;
    const int64_t fileLength = file.Length();
    for (const auto& [offset, length] : ranges) {
        if (offset < 0 || length < 0 || fileLength < 0 || offset > fileLength || length > fileLength - offset) {
            failed_ = true;
            return IoStatus::Other;
        }
    }
    std::string path;
    File out;
    for (int attempt = 0; attempt < 1000 && !out.IsOpen(); ++attempt) {
        path = JoinWinPath(folder->work, kOldPrefix + std::to_string(folder->next++));
        out = File::Open(path, File::Mode::CreateNew, &s);
        if (!out.IsOpen() && s != IoStatus::Exists) break;
    }
    auto fail = [&](IoStatus why) {
        out.Close();
        if (!path.empty()) DeleteFileAt(path);
        failed_ = true;
        return why == IoStatus::Ok ? IoStatus::Other : why;
    };
    if (!out.IsOpen()) return fail(s);

    std::string head(kOldMagic);
    AppendText(head, ExtractFileName(target));
    AppendLE64(head, static_cast<uint64_t>(fileLength));
    AppendLE32(head, static_cast<uint32_t>(ranges.size()));
    for (const auto& [offset, length] : ranges) {
        AppendLE64(head, static_cast<uint64_t>(offset));
        AppendLE64(head, static_cast<uint64_t>(length));
    }
    uint32_t crc = Crc32(0, head.data(), head.size());
    if (!out.Write(head)) return fail(out.LastStatus());
    std::vector<uint8_t> buffer;
    for (const auto& [offset, length] : ranges) {
        buffer.resize(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(length, 1), kChunk)));
        if (!file.Seek(offset)) return fail(file.LastStatus());
        for (int64_t left = length; left > 0;) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
            if (!file.ReadExact(buffer.data(), want)) return fail(file.LastStatus());
            crc = Crc32(crc, buffer.data(), want);
            if (!out.Write(buffer.data(), want)) return fail(out.LastStatus());
            left -= static_cast<int64_t>(want);
        }
    }
    std::string tail;
    AppendLE32(tail, crc);
    if (!out.Write(tail) || !out.Sync()) return fail(out.LastStatus());
    out.Close();
    // The record must be on the disk, under its name, before the bytes it keeps change.
    s = SyncFolder(folder->work);
    if (s != IoStatus::Ok) return fail(s);
    folder->wroteInPlace = true;
    return IoStatus::Ok;
}

IoStatus Transaction::CommitFolder(TFolder& folder) {
    // No target may be held by another program: a rename over it would fail
    // after the commit point.
    for (const TRename& r : folder.staged) {
        const std::string target = JoinWinPath(folder.dir, r.target);
        if (DirectoryExists(target)) return IoStatus::AccessDenied;
        if (!FileExists(target)) continue;
        IoStatus s = IoStatus::Ok;
        File probe = File::Open(target, File::Mode::ReadWrite, &s);
        if (!probe.IsOpen() && s != IoStatus::AccessDenied) return s;
    }
    IoStatus s = SyncFolder(folder.work);
    if (s != IoStatus::Ok) return s;

    std::string journal(kJournalMagic);
    AppendText(journal, who_);
    AppendLE32(journal, static_cast<uint32_t>(folder.staged.size()));
    for (const TRename& r : folder.staged) {
        AppendText(journal, r.staged);
        AppendText(journal, r.target);
    }
    AppendLE32(journal, Crc32(0, journal.data(), journal.size()));
    const std::string journalPath = JoinWinPath(folder.work, kJournalFile);
    DeleteFileAt(journalPath);
    File out = File::Open(journalPath, File::Mode::CreateNew, &s);
    if (!out.IsOpen()) return s == IoStatus::Ok ? IoStatus::Other : s;
    if (!out.Write(journal) || !out.Sync()) {
        s = out.LastStatus() == IoStatus::Ok ? IoStatus::Other : out.LastStatus();
        out.Close();
        DeleteFileAt(journalPath);
        return s;
    }
    out.Close();
    s = SyncFolder(folder.work);
    if (s != IoStatus::Ok) {
        DeleteFileAt(journalPath);
        SyncFolder(folder.work);
        return s;
    }
    // The commit point is behind us: from here the change is carried out,
    // by this run or, if it is cut short, by the next one.
    folder.committed = true;
    s = RollForward(folder.dir, folder.work, folder.staged);
    if (s != IoStatus::Ok) return s;
    Clear(folder.work);
    return IoStatus::Ok;
}

IoStatus Transaction::Commit() {
    if (finished_) return IoStatus::Other;
    if (failed_) {
        Rollback();
        return IoStatus::Other;
    }
    IoStatus result = IoStatus::Ok;
    for (const std::unique_ptr<TFolder>& f : folders_) {
        result = CommitFolder(*f);
        if (result != IoStatus::Ok) break;
    }
    if (result != IoStatus::Ok) {
        Rollback();  // the folders not committed yet
        return result;
    }
    finished_ = true;
    return IoStatus::Ok;
}

void Transaction::Rollback() {
    finished_ = true;
    for (const std::unique_ptr<TFolder>& f : folders_) {
        if (f->committed) continue;  // carried out, or left for the next run to finish
        DeleteFileAt(JoinWinPath(f->work, kJournalFile));
        SyncFolder(f->work);
        if (f->wroteInPlace && !WriteBackOldBytes(f->dir, f->work, nullptr)) continue;  // the next run tries again
        Clear(f->work);
    }
}

bool Transaction::Unfinished() const {
    for (const std::unique_ptr<TFolder>& f : folders_)
        if (f->committed && DirectoryExists(f->work) && FileExists(JoinWinPath(f->work, kJournalFile))) return true;
    return false;
}

// ---- Recovery

TRecovery Recover(const std::string& folder) {
    TRecovery result;
    const std::string work = WorkFolderOf(folder);
    if (!DirectoryExists(work)) return result;
    const std::string journalPath = JoinWinPath(work, kJournalFile);
    const bool hasRun = FileExists(JoinWinPath(work, kRunFile));
    result.run = RunText(work);
    if (std::optional<std::vector<TRename>> renames = ReadJournal(journalPath, &result.run)) {
        const IoStatus s = RollForward(folder, work, *renames);
        if (s != IoStatus::Ok) {
            result.kind = TRecovery::Kind::Failed;
            result.detail = std::string("cannot put its new files in place (") + IoStatusText(s) + ")";
            return result;
        }
        Clear(work);
        result.kind = TRecovery::Kind::Completed;
        return result;
    }
    if (!hasRun && !HoldsRunWork(work)) {
        RemoveEmptyDirectory(work);
        return result;
    }
    // Not committed: a torn journal goes first, then the old bytes go back.
    DeleteFileAt(journalPath);
    SyncFolder(work);
    std::string detail;
    if (!WriteBackOldBytes(folder, work, &detail)) {
        result.kind = TRecovery::Kind::Failed;
        result.detail = detail;
        return result;
    }
    Clear(work);
    result.kind = TRecovery::Kind::Undone;
    return result;
}

bool HasUnfinishedRun(const std::string& folder, std::string* run) {
    const std::string work = WorkFolderOf(folder);
    if (!DirectoryExists(work)) return false;
    const bool any = HoldsRunWork(work);
    if (any && run) {
        *run = RunText(work);
        if (run->empty()) (void)ReadJournal(JoinWinPath(work, kJournalFile), run);
    }
    return any;
}

}  // namespace platform
