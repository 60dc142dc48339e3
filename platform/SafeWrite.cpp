#include "platform/SafeWrite.h"

namespace platform {

ReplacementFile::ReplacementFile(const std::string& target)
    : target_(target), newPath_(target + std::string(kNewFileSuffix)) {
    IoStatus s = IoStatus::Ok;
    file_ = File::Open(newPath_, File::Mode::CreateTruncate, &s);
    if (!file_.IsOpen()) {
        status_ = s == IoStatus::Ok ? IoStatus::Other : s;
        done_ = true;  // nothing of ours to remove
    }
}

ReplacementFile::~ReplacementFile() { Abandon(); }

IoStatus ReplacementFile::Fail(IoStatus status) {
    if (status_ == IoStatus::Ok) status_ = status == IoStatus::Ok ? IoStatus::Other : status;
    Abandon();
    return status_;
}

bool ReplacementFile::Write(const void* data, size_t size) {
    if (status_ != IoStatus::Ok || sealed_) return false;
    if (file_.Write(data, size)) return true;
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
    if (!file_.Sync()) return Fail(file_.LastStatus());
    file_.Close();
    sealed_ = true;
    return IoStatus::Ok;
}

IoStatus ReplacementFile::Commit() {
    if (done_) return status_ == IoStatus::Ok ? IoStatus::Other : status_;
    IoStatus s = Seal();
    if (s != IoStatus::Ok) return s;
    if (IsReadOnly(target_)) ClearReadOnly(target_);
    // The new version keeps the old one's permissions (read-only aside).
    if (const std::optional<uint32_t> permissions = FilePermissions(target_))
        SetFilePermissions(newPath_, *permissions);
    s = RenameReplace(newPath_, target_);
    if (s != IoStatus::Ok) return Fail(s);
    done_ = true;
    return IoStatus::Ok;
}

void ReplacementFile::Abandon() {
    if (done_) return;
    done_ = true;
    file_.Close();
    DeleteFileAt(newPath_);
}

IoStatus ReplaceFileContents(const std::string& path, std::string_view bytes) {
    ReplacementFile out(path);
    if (!out.IsOpen()) return out.Status();
    out.Write(bytes);
    return out.Commit();
}

}  // namespace platform
