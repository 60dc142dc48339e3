// BIG archives: one file with a 16-byte header, a directory of entries
// (offset, size, name) and the files' data.
//
// Header at offset 0: magic "BIGF" (or "BIG4", read and kept, also by a
// rebuild), the archive's length (little-endian), the number of entries and
// the size of header plus directory (both big-endian). Each directory entry:
// offset and size (big-endian, unsigned 32-bit), then the name and one zero
// byte; "/" separates levels inside a name. An offset of 0 means the entry
// holds no data. The archives written here start the data at the first
// multiple of 256 after the directory and every file at a multiple of 256,
// gaps filled with zero bytes; a rebuild keeps every entry, those of size 0
// too, and ends before 4 GiB.
//
// Damaged archives: Open checks every count, name and data range against
// the file's length before it trusts it. An archive that fails a check is
// reported with a WARNING, keeps an empty directory and returns
// TBigOpen::Damaged; nothing is ever written through such an object.
//
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Outcome.h"

namespace platform {
class Progress;
class ReplacementFile;
class Transaction;
struct TSharedSpan;
}
class TArchiveWindow;

// One directory entry. Offsets and sizes are unsigned 32-bit numbers, so an
// archive may be up to 4 GiB long.
struct TBigEntry {
    std::string name;
    uint32_t offset = 0;  // 0: the entry holds no data
    uint32_t size = 0;
};
using TFileList = std::vector<TBigEntry>;

// One entry of an archive built by TfifaBIG::BuildFrom: its name and where
// its data comes from, a stored entry of the archive being rebuilt or a file.
struct TBuildItem {
    std::string name;
    int32_t entry = -1;  // the stored entry's number; -1: the file at path
    std::string path;
    int64_t size = -1;  // the file's length when the caller knows it; -1: found out here
};

// How TfifaBIG::Open opens the archive.
enum class TBigAccess : uint8_t {
    ReadWrite,  // unshared; read-only cleared, a packed archive decoded in place
    Read,       // shared with other readers; nothing on disk is changed, a
                // packed archive is decoded into a temporary file
};

// Results of TfifaBIG::Open.
enum class [[nodiscard]] TBigOpen : uint8_t {
    Ok,
    Failed,   // the file could not be opened
    NotBig,   // the file does not start with "BIGF" or "BIG4"
    Damaged,  // a BIG archive whose header or directory does not fit the file
};

// One archive file. Constructing it stores the path and opens nothing;
// destroying it closes the file, and an archive that Open found stored
// compressed is compressed again.
class TfifaBIG {
public:
    std::string archivePath;
    std::array<char, 4> magic{{'B', 'I', 'G', 'F'}};
    uint32_t archiveSize = 0;  // host order
    uint32_t headerSize = 0;
    platform::File stream;  // the archive file while open (see TBigAccess)
    std::array<uint8_t, 3000> padding{};
    TFileList files;
    std::string alias;           // mount id of a stand-alone archive
    bool wasCompressed = false;  // compressed again when the object is destroyed
    // The run's change this archive is part of, or none. With one, nothing
    // on disk is changed where it lies but the bytes of an in-place
    // replace, whose old bytes the transaction keeps first: a rebuilt or
    // new archive is staged in the transaction and read from there, and
    // a packed archive is decoded into a temporary file and staged packed
    // again when it changed.
    platform::Transaction* transaction = nullptr;

    explicit TfifaBIG(std::string path) : archivePath(std::move(path)) {}
    ~TfifaBIG();
    TfifaBIG(const TfifaBIG&) = delete;
    TfifaBIG& operator=(const TfifaBIG&) = delete;

    // The number of directory entries.
    int32_t FileCount() const { return static_cast<int32_t>(files.size()); }

    TBigOpen Open(TBigAccess access = TBigAccess::ReadWrite);
    // True after Open for reading: every write then fails.
    bool ReadOnly() const { return readOnly_; }
    // True while the directory describes the file: after Open returned
    // Ok, after CreateEmpty and after a rebuild. Only then is anything
    // written to the archive.
    bool IsOpen() const { return directoryValid_; }
    // True once the archive was written in place, rebuilt or created in this object's life.
    bool Changed() const { return changed_; }

    // Index of the first entry of exactly that name, or -1.
    int32_t IndexOf(const std::string& name) const;
    // Positions stream at the entry's data. Fails for an index out of range
    // or an archive that is not open.
    Outcome SeekToFile(int32_t index);
    // Copies the entry's data into target (created or replaced; the path is
    // used as given).
    Outcome ExtractFile(int32_t index, const std::string& target);
    // Reads the entry's data into data (empty for an entry without data).
    // Fails, with a WARNING, for an index out of range or a read that fails.
    Outcome ReadEntry(int32_t index, std::vector<uint8_t>& data);
    // Extracts every entry into directory (depacking): each entry goes to
    // its flat name (FlatName: "/" and "\" written as "!", what a Windows
    // file name cannot hold as "_"; an entry whose file name an earlier one
    // got goes, with a WARNING naming both, to the numbered name
    // TDepackNaming gives) and entries whose names are unsafe as file names
    // are refused with a WARNING. Entries of size 0 or without data give
    // empty files.
    // Failed when an entry could not be extracted or was refused. Each entry
    // is a step of progress, when given; else the archive shows a progress
    // line of its own. The folder's listing is kept in listings, when given
    // (an extraction of several archives into one folder); else in listings
    // of the call's own.
    Outcome ExtractAll(const std::string& directory, bool decompress, platform::Progress* progress = nullptr,
                       platform::FolderListings* listings = nullptr);
    // Writes the working header and the directory at the start of the file.
    // Fails when the archive is not open or the write failed.
    Outcome WriteDirectory();

    // Creates (or empties) the archive file with an empty directory. Fails
    // when the file cannot be created.
    Outcome CreateEmpty();
    // Rebuilds the archive with these entries, in this order, taking stored
    // data straight from the archive and the rest from the files named. The
    // new archive is written beside the old one and put in its place only
    // when complete. On any failure the old archive is left as it was and
    // the object still describes it. Shows a progress line while the
    // entries are written.
    Outcome BuildFrom(const std::vector<TBuildItem>& items);
    // Overwrites the data of entry index with the contents of source, which
    // must have exactly the entry's size.
    Outcome ReplaceFile(int32_t index, const std::string& source);
    // In a transaction, before entries are replaced in place: has it keep
    // their old bytes, and the header's and directory's, in one record
    // (ReplaceFile keeps what was not kept so). False when it could not.
    bool KeepForInPlace(const std::vector<int32_t>& entries);

private:
    TBigOpen ReadDirectory();
    // With window, an entry up to kWindowedEntry long is read through it.
    Outcome ExtractTo(int32_t index, const std::string& target, std::vector<uint8_t>& buffer,
                      platform::FolderListings* listings = nullptr, TArchiveWindow* window = nullptr);
    Outcome RebuildFailed(const std::string& reason);
    // The last step of a rebuild: closes the archive, puts the sealed new
    // one in its place (with shared, the stored spans it took over from the
    // old file, told to the transaction) and opens it. On failure the old
    // archive is opened again.
    Outcome PutInPlace(platform::ReplacementFile& out, std::vector<platform::TSharedSpan>* shared);
    void Close();
    // The file that holds the archive's current version: a staged one of
    // the transaction, or archivePath.
    std::string CurrentPath() const;
    // In a transaction, on destruction: a changed packed archive is staged packed.
    void StagePacked();

    std::string pendingStage_;  // a new archive made in the transaction, staged on Close
    bool packed_ = false;       // a packed archive decoded into a temporary file (transaction)
    bool changed_ = false;      // written in place or rebuilt in this run
    bool headKept_ = false;     // the old header and directory are kept by the transaction
    std::vector<bool> kept_;    // per entry: its old bytes are kept by the transaction

    bool directoryValid_ = false;
    bool readOnly_ = false;
    int64_t directoryEnd_ = 16;  // header and directory as last read or written
};

// The size in bytes of the named file; 0 (and "shit" on the console) when it
// cannot be opened.
int64_t FileSizeOf(const std::string& path);
