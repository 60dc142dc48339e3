#include "platform/SafeWrite.h"

#include "platform/RunLock.h"
#include "platform/Transaction.h"
#include "platform/WinPath.h"

namespace platform {

namespace {

// "<target>~new", then "<target>~new2", "~new3" ...: the first name that
// does not exist is taken, so that a file of the user's is never touched.
constexpr int kMaxNewNames = 100;
// How much a new file grows between two requests to write it out.
constexpr int64_t kWritebackStep = int64_t{2} << 20;
std::string NewName(const std::string& target, int attempt) {
    std::string name = target + std::string(kNewFileSuffix);
    if (attempt > 1) name += std::to_string(attempt);
    return name;
}

// Whether name is "<stem>~new" or "<stem>~new<n>" (n from 2).
bool IsNewName(std::string_view name) {
    size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
    const std::string_view base = name.substr(0, end);
    if (base.size() <= kNewFileSuffix.size() || base.substr(base.size() - kNewFileSuffix.size()) != kNewFileSuffix)
        return false;
    return end == name.size() || name[end] != '0';
}

// Removes the work files of ended runs among the files that mask matches.
// A Windows mark ("<work file>.owner-...") stands for its work file, which
// may be gone already.
void RemoveLeftovers(const std::string& mask) {
    const std::string folder = ExtractFileDir(mask);
    for (const FoundFile& found : FindFiles(mask)) {
        std::string_view name = found.name;
        const size_t mark = name.rfind(kWorkFileMarkTag);
        if (!IsNewName(name) && mark != std::string_view::npos) name = name.substr(0, mark);
        if (found.isDirectory || !IsNewName(name)) continue;
        const std::string path = folder.empty() ? std::string(name) : folder + "/" + std::string(name);
        RemoveLeftoverWorkFile(path);
    }
}

// The same beside one target: its new names are taken first free first, so
// the names from "~new" on that exist are the only ones to look at.
void RemoveLeftoversOf(const std::string& target) {
    for (int attempt = 1; attempt <= kMaxNewNames; ++attempt) {
        const std::string path = NewName(target, attempt);
        // One look-up tells whether anything (file or folder) has the name.
        if (!FileIdOf(path)) break;
        RemoveLeftoverWorkFile(path);
    }
}

}  // namespace

void RemoveLeftoverWorkFiles(const std::string& folder) { RemoveLeftovers(folder + "/*" + std::string(kNewFileSuffix) + "*"); }

ReplacementFile::ReplacementFile(const std::string& target, Transaction* transaction)
    : target_(target), newPath_(NewName(target, 1)), transaction_(transaction) {
    // A pipe or a device at the target is never replaced by a file.
    if (IsSpecialFile(target_)) {
        status_ = IoStatus::NotRegularFile;
        done_ = true;
        if (transaction_) transaction_->MarkFailed();
        return;
    }
    if (transaction_) {
        IoStatus s = IoStatus::Ok;
        file_ = transaction_->CreateStaged(target_, &newPath_, &s);
        named_ = file_.IsOpen();
        if (!named_) {
            status_ = s == IoStatus::Ok ? IoStatus::Other : s;
            done_ = true;
            transaction_->MarkFailed();
        }
        return;
    }
    // New versions of this target that killed runs left behind go first.
    RemoveLeftoversOf(target_);
    // Where the host has unnamed files the new version gets its name only
    // once it is complete, just before its rename. It is marked as a work
    // file of this process where the file system allows it, so that what a
    // run killed in between leaves can be told from the user's files.
    IoStatus s = IoStatus::Ok;
    file_ = File::CreateUnnamed(target_, &s);
    if (file_.IsOpen()) {
        file_.MarkAsWorkFile(ProcessId());
        return;
    }
    if (s != IoStatus::NoSpace) {
        for (int attempt = 1; attempt <= kMaxNewNames; ++attempt) {
            newPath_ = NewName(target_, attempt);
            file_ = File::Open(newPath_, File::Mode::CreateNew, &s);
            if (file_.IsOpen()) {
                named_ = true;
                file_.MarkAsWorkFile(ProcessId());
                return;
            }
            if (s != IoStatus::Exists) break;
        }
    }
    status_ = s == IoStatus::Ok ? IoStatus::Other : s;
    done_ = true;  // nothing of ours to remove
}

ReplacementFile::~ReplacementFile() { Abandon(); }

IoStatus ReplacementFile::Fail(IoStatus status) {
    // Part of a run's change failed: the run's change is not made at all.
    if (transaction_) transaction_->MarkFailed();
    if (status_ == IoStatus::Ok) status_ = status == IoStatus::Ok ? IoStatus::Other : status;
    Abandon();
    return status_;
}

bool ReplacementFile::Write(const void* data, size_t size) {
    if (status_ != IoStatus::Ok || sealed_) return false;
    if (file_.Write(data, size)) {
        // A large new file is written out while it is still being made: its
        // sync at the end then waits for little more than the last part.
        unsent_ += static_cast<int64_t>(size);
        if (unsent_ >= kWritebackStep) {
            file_.StartWriteback();
            unsent_ = 0;
        }
        return true;
    }
    status_ = file_.LastStatus() == IoStatus::Ok ? IoStatus::Other : file_.LastStatus();
    return false;
}

bool ReplacementFile::Seek(int64_t position) {
    if (status_ != IoStatus::Ok || sealed_) return false;
    if (file_.Seek(position)) return true;
    status_ = IoStatus::Other;
    return false;
}

IoStatus ReplacementFile::Seal() {
    if (status_ != IoStatus::Ok) return Fail(status_);
    if (sealed_) return IoStatus::Ok;
    // A transaction syncs its staged files together at its commit: the new
    // file is only handed to the system for writing now.
    if (transaction_)
        file_.StartWriteback();
    else if (!file_.Sync())
        return Fail(file_.LastStatus());
    if (!named_) {
        IoStatus linked = IoStatus::Exists;
        for (int attempt = 1; attempt <= kMaxNewNames && linked == IoStatus::Exists; ++attempt) {
            newPath_ = NewName(target_, attempt);
            linked = file_.LinkAs(newPath_);
        }
        if (linked != IoStatus::Ok) return Fail(linked);
        named_ = true;
    }
    file_.Close();
    sealed_ = true;
    return IoStatus::Ok;
}

IoStatus ReplacementFile::Commit() {
    if (done_) return status_ == IoStatus::Ok ? IoStatus::Other : status_;
    IoStatus s = Seal();
    if (s != IoStatus::Ok) return s;
    if (transaction_) {
        s = transaction_->StageUnsynced(newPath_, target_);
        if (s != IoStatus::Ok) return Fail(s);
        done_ = true;
        return IoStatus::Ok;
    }
    if (IsReadOnly(target_)) ClearReadOnly(target_);
    // The new version keeps the old one's permissions (read-only aside).
    const std::optional<uint32_t> permissions = FilePermissions(target_);
    // The mark goes just before the rename: a finished file never carries it
    // under its final name, so no later run takes it for a leftover. A run
    // killed in between leaves at worst an unmarked "~new" file, so nothing
    // else is done between the two; the permissions, which may forbid
    // changing the mark, follow the rename.
    s = ClearWorkFileMark(newPath_);
    if (s != IoStatus::Ok) return Fail(s);
    s = RenameReplace(newPath_, target_);
    if (s != IoStatus::Ok) return Fail(s);
    if (permissions) SetFilePermissions(target_, *permissions);
    done_ = true;
    return IoStatus::Ok;
}

void ReplacementFile::Abandon() {
    if (done_) return;
    done_ = true;
    // A new version that is not staged leaves the run's change incomplete.
    if (transaction_) transaction_->MarkFailed();
    file_.Close();
    // A Windows mark lies beside the file: it goes once the file is gone.
    if (named_ && DeleteFileAt(newPath_) == IoStatus::Ok) ClearWorkFileMark(newPath_);
}

IoStatus ReplaceFileContents(const std::string& path, std::string_view bytes, Transaction* transaction) {
    ReplacementFile out(path, transaction);
    if (!out.IsOpen()) return out.Status();
    out.Write(bytes);
    return out.Commit();
}

}  // namespace platform
