#include "platform/Transaction.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/Bytes.h"
#include "platform/JournalRecords.h"
#include "platform/Text.h"
#include "platform/Undo.h"
#include "platform/WinPath.h"

namespace platform {

namespace {

constexpr const char* kRunFile = "run";
constexpr const char* kJournalFile = "journal";
constexpr const char* kNewPrefix = "new-";
constexpr const char* kOldPrefix = "old-";
constexpr std::string_view kJournalMagic = "KARVEX JOURNAL 1\n";
constexpr size_t kChunk = 1 << 20;

struct TRename {
    std::string staged;  // name in the work folder; empty: the target is removed
    std::string target;  // name in the folder, or "karvex-undo\\state"
    bool unsynced = false;  // the staged file's data is synced at the commit
};

// The one target of a journal outside the folder itself.
std::string UndoStateTarget() { return std::string(kUndoFolderName) + "\\" + kUndoStateName; }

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
        if (!(r.staged.empty() || IsPlainName(r.staged)) || !(IsPlainName(r.target) || r.target == UndoStateTarget()))
            return std::nullopt;
        renames.push_back(std::move(r));
    }
    return renames;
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
    std::vector<std::pair<std::string, FileStamp>> before;  // each file's stamp before the run's first write
    for (const auto& [number, name] : records) {
        TOldBytes record;
        if (!ReadOldBytes(JoinWinPath(work, name), record)) continue;  // its writes never began
        if (record.before) {
            auto known = std::find_if(before.begin(), before.end(), [&](const auto& b) { return b.first == record.target; });
            if (known == before.end()) before.emplace_back(record.target, *record.before);
            else known->second = *record.before;  // an earlier record: nearer the start of the run
        }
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
    // The files hold their old bytes again, under a new stamp.
    if (ok)
        for (const auto& [name, stamp] : before) RefreshUndoStamp(dir, name, stamp, StampOf(JoinWinPath(dir, name)));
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
    bool history = false;
    for (const TRename& r : renames) {
        history = history || r.target == UndoStateTarget();
        if (r.staged.empty()) {
            // A removal: done once the file is gone.
            const std::string target = JoinWinPath(dir, r.target);
            if (!FileExists(target)) continue;
            if (IsReadOnly(target)) ClearReadOnly(target);
            const IoStatus s = DeleteFileAt(target);
            if (s != IoStatus::Ok && result == IoStatus::Ok) result = s;
            continue;
        }
        const std::string staged = JoinWinPath(work, r.staged);
        if (!FileExists(staged)) continue;  // renamed already
        const std::string target = JoinWinPath(dir, r.target);
        if (IsReadOnly(target)) ClearReadOnly(target);
        const IoStatus s = RenameReplace(staged, target);
        if (s != IoStatus::Ok && result == IoStatus::Ok) result = s;
    }
    SyncFolder(dir);
    if (history) SyncFolder(JoinWinPath(dir, kUndoFolderName));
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
    std::vector<std::pair<std::string, std::vector<TSharedSpan>>> spans;  // by target name, lowercased
    int next = 1;
    bool wroteInPlace = false;
    bool committed = false;
    bool keepUndo = false;
    TUndoRecord undo;  // what was written of the undo data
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
    return StageAs(staged, target, true);
}

IoStatus Transaction::StageUnsynced(const std::string& staged, const std::string& target) {
    return StageAs(staged, target, false);
}

bool Transaction::SyncedAtCommit(const std::string& target) const {
    size_t at = 0;
    const TFolder* folder = FolderStaging(target, &at);
    return folder && folder->staged[at].unsynced;
}

const Transaction::TFolder* Transaction::FolderStaging(const std::string& target, size_t* at) const {
    std::string dir = ExtractFileDir(target);
    if (dir.empty()) dir = ".";
    const std::string key = LowerAZ(ExtractFileName(target));
    for (const std::unique_ptr<TFolder>& f : folders_) {
        if (f->dir != dir && !SameFile(f->dir, dir)) continue;
        for (size_t k = 0; k < f->staged.size(); ++k)
            if (LowerAZ(f->staged[k].target) == key) {
                *at = k;
                return f.get();
            }
    }
    return nullptr;
}

IoStatus Transaction::StageAs(const std::string& staged, const std::string& target, bool synced) {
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
    folder->spans.erase(std::remove_if(folder->spans.begin(), folder->spans.end(),
                                       [&](const auto& entry) { return entry.first == key; }),
                        folder->spans.end());
    // The new version keeps the old one's permissions, read-only aside.
    if (const std::optional<uint32_t> permissions = FilePermissions(target)) {
        SetFilePermissions(staged, *permissions);
        if (IsReadOnly(staged)) ClearReadOnly(staged);
    }
    folder->staged.push_back({ExtractFileName(staged), name, !synced});
    return IoStatus::Ok;
}

void Transaction::NoteSharedSpans(const std::string& target, std::vector<TSharedSpan> spans) {
    IoStatus s = IoStatus::Ok;
    TFolder* folder = FolderFor(target, &s);
    if (!folder) return;
    folder->spans.emplace_back(LowerAZ(ExtractFileName(target)), std::move(spans));
}

IoStatus Transaction::StageDeletion(const std::string& target) {
    IoStatus s = IoStatus::Ok;
    TFolder* folder = FolderFor(target, &s);
    if (!folder) return s;
    const std::string name = ExtractFileName(target);
    const std::string key = LowerAZ(name);
    for (auto it = folder->staged.begin(); it != folder->staged.end(); ++it) {
        if (LowerAZ(it->target) != key) continue;
        if (!it->staged.empty()) DeleteFileAt(JoinWinPath(folder->work, it->staged));
        folder->staged.erase(it);
        break;
    }
    folder->staged.push_back({std::string(), name});
    return IoStatus::Ok;
}

void Transaction::KeepUndo(const std::string& dir, bool atOnce) {
    undoDir_ = dir;
    undoAtOnce_ = atOnce;
}

IoStatus Transaction::StageUndoState(const std::string& dir, std::string_view bytes) {
    IoStatus s = IoStatus::Ok;
    TFolder* folder = FolderFor(JoinWinPath(dir, kUndoStateName), &s);
    if (!folder) return s;
    std::string path;
    File out = CreateStaged(JoinWinPath(dir, kUndoStateName), &path, &s);
    if (!out.IsOpen()) return s == IoStatus::Ok ? IoStatus::Other : s;
    if (!out.Write(bytes.data(), bytes.size()) || !out.Sync()) {
        s = out.LastStatus() == IoStatus::Ok ? IoStatus::Other : out.LastStatus();
        out.Close();
        DeleteFileAt(path);
        return s;
    }
    out.Close();
    const std::string target = UndoStateTarget();
    for (auto it = folder->staged.begin(); it != folder->staged.end(); ++it) {
        if (it->target != target) continue;
        DeleteFileAt(JoinWinPath(folder->work, it->staged));
        folder->staged.erase(it);
        break;
    }
    folder->staged.push_back({ExtractFileName(path), target});
    return IoStatus::Ok;
}

void Transaction::KeepUndoOf(TFolder& folder) {
    TUndoChange change;
    change.dir = folder.dir;
    change.work = folder.work;
    change.who = who_;
    change.atOnce = undoAtOnce_;
    for (const TRename& r : folder.staged) {
        TUndoChange::TReplaced replaced;
        replaced.name = r.target;
        if (!r.staged.empty()) replaced.staged = JoinWinPath(folder.work, r.staged);
        for (const auto& [key, spans] : folder.spans)
            if (key == LowerAZ(r.target)) replaced.spans = &spans;
        change.replaced.push_back(std::move(replaced));
    }
    if (folder.wroteInPlace) {
        std::vector<std::pair<int64_t, std::string>> records;
        for (const FoundFile& f : FindFiles(JoinWinPath(folder.work, "*")))
            if (!f.isDirectory && StartsWith(f.name, kOldPrefix))
                records.push_back({NumberOf(f.name, kOldPrefix), JoinWinPath(folder.work, f.name)});
        std::sort(records.begin(), records.end());
        for (const auto& [number, path] : records) change.oldRecords.push_back(path);
    }
    folder.undo = RecordUndo(change);
    if (!folder.undo.problem.empty()) {
        undoProblem_ = folder.undo.problem;
        return;
    }
    if (folder.undo.state.empty()) return;  // nothing to take back, nothing to learn
    const IoStatus s = StageUndoState(folder.dir, folder.undo.state);
    if (s != IoStatus::Ok) {
        undoProblem_ = std::string("its new state could not be staged (") + IoStatusText(s) + ")";
        DiscardUndoRecord(folder.dir, folder.undo);
        folder.undo = TUndoRecord();
    }
}

std::string Transaction::StagedVersion(const std::string& target) const {
    size_t at = 0;
    const TFolder* folder = FolderStaging(target, &at);
    return folder ? JoinWinPath(folder->work, folder->staged[at].staged) : std::string();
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

    // The stamp the file has before this run's writes: a write-back gives
    // it back its bytes, and the undo history learns its new stamp.
    const std::optional<FileStamp> before = StampOf(target);
    std::string head(kOldMagicStamped);
    AppendText(head, ExtractFileName(target));
    AppendLE64(head, static_cast<uint64_t>(fileLength));
    AppendStamp(head, before.value_or(FileStamp()));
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
    // The staged files whose sync was left to the commit: the system has
    // been writing them out since each was made, so these syncs wait for
    // little more than the last of them.
    for (TRename& r : folder.staged) {
        if (!r.unsynced) continue;
        IoStatus s = IoStatus::Ok;
        File staged = File::Open(JoinWinPath(folder.work, r.staged), File::Mode::ReadWrite, &s);
        if (!staged.IsOpen()) return s == IoStatus::Ok ? IoStatus::Other : s;
        if (!staged.Sync()) return staged.LastStatus() == IoStatus::Ok ? IoStatus::Other : staged.LastStatus();
        r.unsynced = false;
    }
    if (folder.keepUndo && (!folder.staged.empty() || folder.wroteInPlace)) KeepUndoOf(folder);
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
    // What the history no longer lists goes now (or with the next record).
    FinishUndoRecord(folder.dir, folder.undo);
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
        f->keepUndo = !undoDir_.empty() && (f->dir == undoDir_ || SameFile(f->dir, undoDir_));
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
        DiscardUndoRecord(f->dir, f->undo);
        f->undo = TUndoRecord();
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
