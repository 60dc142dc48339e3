// Rewriting a file safely: the new version is written beside the old one,
// synced, and renamed over it only when complete. Every writer of the
// program that replaces an existing file goes through this, so a failure
// (a full disk, a failed sync or rename, a crash) leaves the old file as it
// was, and no new file is left behind by a failure the program sees.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace platform {

class Transaction;

// The suffix of the new version of a file while it is written.
inline constexpr std::string_view kNewFileSuffix = "~new";

// The new version of one file, open for writing until Commit.
class ReplacementFile {
public:
    // Creates the new file (not when a pipe or a device stands at target:
    // Status() NotRegularFile): unnamed until Seal where the host allows it,
    // else under the first of "<target>~new", "<target>~new2", ... that does
    // not exist (never through a link, never over an existing file).
    // IsOpen() tells whether that worked; Status() says why not.
    // With a transaction, the new file is made in its work folder instead,
    // and Commit only stages it there: the transaction's own commit puts it
    // in place, together with everything else the run changed.
    explicit ReplacementFile(const std::string& target, Transaction* transaction = nullptr);
    // Removes the new file unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool IsOpen() const { return file_.IsOpen(); }
    const std::string& Target() const { return target_; }
    // Where the new file is (or will be, before Seal on hosts with unnamed files).
    const std::string& NewPath() const { return newPath_; }
    // The first failure so far (Ok while everything worked).
    IoStatus Status() const { return status_; }

    // Writes at the current position of the new file; false (and Status()
    // set) on failure.
    bool Write(const void* data, size_t size);
    bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    bool Seek(int64_t position);
    // The new file itself, for a writer that needs more than the above.
    File& Output() { return file_; }

    // Syncs and closes the new file (also done by Commit). A caller that must
    // check something between the data being safe on disk and the rename
    // calls this first. With a transaction the sync is left to the
    // transaction's commit, which makes every staged file durable before its
    // commit point.
    IoStatus Seal();
    // Seals, clears a read-only attribute of the target, gives the new file
    // the target's permissions and renames it over the target (with a
    // transaction: stages it). On any failure the new file is removed and
    // the target stays as it was.
    IoStatus Commit();
    // Removes the new file; the target stays as it was.
    void Abandon();

private:
    IoStatus Fail(IoStatus status);

    std::string target_;
    std::string newPath_;
    Transaction* transaction_ = nullptr;
    File file_;
    IoStatus status_ = IoStatus::Ok;
    bool sealed_ = false;
    bool done_ = false;
    bool named_ = false;  // newPath_ exists on disk and is ours
    int64_t unsent_ = 0;  // bytes written since the system was last asked to write them out
};

// Removes from folder the new versions ("<name>~new", "<name>~new2" ...)
// that runs which have since ended left behind, killed before they could
// rename or remove them. Only files that carry the mark such a run gives
// them are removed (see IsLeftoverWorkFile); a ReplacementFile does the same
// beside its own target.
void RemoveLeftoverWorkFiles(const std::string& folder);

// Replaces the content of path by bytes through a ReplacementFile (the file
// is created when it does not exist). Ok, or why it failed.
IoStatus ReplaceFileContents(const std::string& path, std::string_view bytes, Transaction* transaction = nullptr);

}  // namespace platform
