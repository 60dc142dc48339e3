/*
 * Reads, extracts, patches and rebuilds BIG archives through one open file. Open unpacks a packed
 * archive and ReadDirectory checks each count, offset and size against the file's length before
 * trusting the entries. Only after that, or after CreateEmpty, does directoryValid_ let ExtractTo,
 * ReplaceFile, WriteDirectory and BuildFromList touch data. ExtractAll with a list names each
 * entry through TFolderNaming and writes ~list. BuildFromList parses that list back into entry
 * names, lays the data out in 256-byte steps, writes the new archive beside the old one and
 * renames it over it. TfifaBIG's bool results are true on failure, and its int32_t statuses are 0
 * or bigOpenOk on success.
 */
#include "big/fifaBIGclass.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "big/fifaint.h"
#include "compress/fifaComprFile.h"
#include "front/Karvexlog.h"
#include "platform/Console.h"
#include "platform/Text.h"
#include "platform/WinPath.h"

// ReadBE's swap and the plain copies in ReadLE and PutLE assume a host that stores integers
// little-endian; any other host stops the build here.
static_assert(std::endian::native == std::endian::little, "SwapBytes converts from a little-endian host");

using platform::File;
using platform::IoStatus;

namespace {

// The largest archive length a rebuild accepts is 2^31-1 bytes, because offsets, sizes and lengths
// are written through int32_t.
constexpr int64_t kMaxArchive = std::numeric_limits<int32_t>::max();
// The copy buffer is 1 MiB at most, used by extraction, replacement and rebuild.
constexpr size_t kCopyBuffer = size_t(1) << 20;
// A rebuilt archive starts its data, and each file in it, at a multiple of this.
constexpr int64_t kAlign = 256;
// Flat names longer than this never stay plain in an unpacked folder; they get a numbered name
// instead.
constexpr size_t kLongestPlainName = 200;

// ---- The RefPack unit, as archives use it: the only calls into it.

bool ArchiveFileIsCompressed(const std::string& path) { return IsCompressedFile(path); }
// Open uses these to unpack the archive at archivePath, and Destroy uses them to pack it again.
void DecompressFileInPlace(const std::string& path) { DecompressFile(path); }
void CompressFileInPlace(const std::string& path) { CompressFile(path); }

// ---- Integers in file order

int32_t ReadBE(const uint8_t* p) {
    // The copy through memcpy lets p point anywhere in a byte buffer. Directory fields are
    // big-endian, so the bytes 00 00 01 00 read as 256.
    uint32_t v;
    std::memcpy(&v, p, 4);
    SwapBytes(v);
    return static_cast<int32_t>(v);
}

// Only the archive-length field of the header is little-endian.
int32_t ReadLE(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}

// Appends the value as four big-endian bytes; the directory writers build the whole header and
// directory in one string this way.
void PutBE(std::string& out, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    SwapBytes(v);
    out.append(reinterpret_cast<const char*>(&v), 4);
}

void PutLE(std::string& out, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    out.append(reinterpret_cast<const char*>(&v), 4);
}

// Examples: 300 gives (300+255)/256*256 = 512, 256 stays 256, and 0 stays 0.
int64_t RoundUp256(int64_t v) { return (v + kAlign - 1) / kAlign * kAlign; }

// An entry name as messages show it: escaped, and cut when very long.
std::string Shown(const std::string& entryName) {
    // The name is cut to 200 bytes before escaping, so warnings stay short; "..." marks the cut.
    std::string shown = EscapeEntryName(entryName.substr(0, 200));
    return entryName.size() > 200 ? shown + "..." : shown;
}

// Builds the " (reason)" suffix that warnings append after a path.
std::string Status(IoStatus s) { return std::string(" (") + platform::IoStatusText(s) + ")"; }

// Reads a file from a position onwards through a buffer.
class TByteReader {
public:
    // The constructor seeks only once. After that every read goes through buffer_, so the file's
    // position runs ahead of what was consumed, and the file must not be moved by other code while
    // the reader is in use.
    TByteReader(File& file, int64_t position) : file_(file) { file_.Seek(position); }

    // Returns false when the file ends before count bytes are copied; the bytes copied so far stay
    // in out.
    bool Read(uint8_t* out, size_t count) {
        while (count > 0) {
            if (pos_ == len_ && !Fill()) return false;
            size_t n = std::min(count, len_ - pos_);
            std::memcpy(out, buffer_.data() + pos_, n);
            pos_ += n;
            out += n;
            count -= n;
        }
        return true;
    }

    // Appends bytes up to the next zero byte, which is consumed; false at the end of the file.
    bool ReadName(std::string& out) {
        // A name may span several buffer fills: the part before each refill is appended and the
        // search goes on. At the end of the file, out keeps the unfinished part.
        for (;;) {
            if (pos_ == len_ && !Fill()) return false;
            const uint8_t* start = buffer_.data() + pos_;
            const void* zero = std::memchr(start, 0, len_ - pos_);
            if (zero) {
                size_t n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start);
                out.append(reinterpret_cast<const char*>(start), n);
                // The +1 consumes the zero byte itself.
                pos_ += n + 1;
                return true;
            }
            out.append(reinterpret_cast<const char*>(start), len_ - pos_);
            pos_ = len_;
        }
    }

private:
    // The 64 KiB buffer is allocated on the first fill only, so a directory with no entries reads
    // nothing. Returns false when Read gives no bytes.
    bool Fill() {
        if (buffer_.empty()) buffer_.resize(64 * 1024);
        len_ = file_.Read(buffer_.data(), buffer_.size());
        pos_ = 0;
        return len_ > 0;
    }

    File& file_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0;
    size_t len_ = 0;
};

// Copies count bytes from the current position of in to the current
// position of out. On failure, says which side failed.
bool CopyBytes(File& in, File& out, int64_t count, std::vector<uint8_t>& buffer, bool& readFailed) {
    // The caller owns the buffer, which only grows, up to 1 MiB, so ExtractAll reuses one
    // allocation for every entry. A count of 0 copies nothing and succeeds.
    const size_t need = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(kCopyBuffer)));
    if (buffer.size() < need) buffer.resize(need);
    while (count > 0) {
        size_t want = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(buffer.size())));
        size_t got = in.Read(buffer.data(), want);
        // A source that yields nothing before count bytes are copied is reported as a read
        // failure.
        if (got == 0) {
            readFailed = true;
            return false;
        }
        if (!out.Write(buffer.data(), got)) {
            readFailed = false;
            return false;
        }
        count -= static_cast<int64_t>(got);
    }
    return true;
}

// Creates or empties a file for writing; a read-only file is made writable first.
File CreateForWriting(const std::string& path, IoStatus* status = nullptr) {
    // Retries once, and only when the open was refused, the file is read-only and the flag could
    // be cleared; status then reports the second attempt.
    IoStatus s = IoStatus::Ok;
    File f = File::Open(path, File::Mode::CreateTruncate, &s);
    if (!f.IsOpen() && s == IoStatus::AccessDenied && platform::IsReadOnly(path) &&
        platform::ClearReadOnly(path) == IoStatus::Ok)
        f = File::Open(path, File::Mode::CreateTruncate, &s);
    if (status) *status = s;
    return f;
}

// The new file of a rebuild. With a limit, it cannot grow past that many
// bytes, as on a full disk (fault injection for tests).
class TNewFile {
public:
    // A negative limit means the file may grow without limit.
    TNewFile(File& file, int64_t limit) : file_(file), limit_(limit) {}

    bool Write(const void* data, size_t size) {
        // Example: with limit 1000, position 900 and a 300-byte write, 100 bytes reach the file,
        // NoSpace is recorded and position_ stays 900.
        if (limit_ >= 0 && position_ + static_cast<int64_t>(size) > limit_) {
            size_t part = static_cast<size_t>(std::max<int64_t>(0, limit_ - position_));
            if (part) file_.Write(data, part);
            failure_ = IoStatus::NoSpace;
            return false;
        }
        if (!file_.Write(data, size)) {
            failure_ = file_.LastStatus();
            return false;
        }
        position_ += static_cast<int64_t>(size);
        return true;
    }
    bool Write(const std::string& s) { return Write(s.data(), s.size()); }
    bool Seek(int64_t position) {
        position_ = position;
        if (file_.Seek(position)) return true;
        failure_ = file_.LastStatus();
        return false;
    }
    IoStatus Failure() const { return failure_; }

private:
    File& file_;
    int64_t limit_;
    int64_t position_ = 0;
    // Stays Other until a write or a seek fails.
    IoStatus failure_ = IoStatus::Other;
};

// Device names match whatever follows the first dot, after trailing spaces are dropped and without
// regard to case: "com1.txt" and "nul  " both match.
bool IsDeviceName(const std::string& flat) {
    std::string base = flat.substr(0, flat.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    base = platform::UpperAZ(base);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
           base[3] <= '9';
}

// A flat name that is kept as it is in an unpacked folder.
bool IsPlainFolderName(const std::string& entryName, const std::string& flat) {
    // Names that start with "~" are left to the numbered names and to ~list, so a plain name can
    // never clash with them.
    if (flat.empty() || flat.size() > kLongestPlainName) return false;
    if (flat[0] == '~' || flat[0] == ' ') return false;
    if (flat.back() == '.' || flat.back() == ' ') return false;
    // In flat names "!" already stands for "/", and ParseListLine turns every "!" back into "/",
    // so an entry holding "!" would not come back unchanged.
    if (entryName.find('!') != std::string::npos) return false;
    for (unsigned char c : flat) {
        // Control bytes, bytes outside ASCII and the characters listed below all force a numbered
        // name.
        if (c < 0x20 || c >= 0x7F) return false;
        if (std::strchr("\\:*?\"<>|", c)) return false;
    }
    return !IsDeviceName(flat);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reverses EscapeEntryName and accepts hex digits in either case. A "%" without two hex digits
// after it makes the whole text invalid, and ParseListLine then reads the line as a plain name.
bool UnescapeEntryName(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the "%": for "a%4", i is 1 and the size is 3, so the check
        // fails.
        if (i + 2 >= text.size()) return false;
        int hi = HexDigit(text[i + 1]);
        int lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// CR, LF and CRLF each end a line. Empty lines inside the text are kept and BuildFromList skips
// them; a last line without an ending is kept only when it is not empty.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current += c;
        }
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
}

}  // namespace

// ---- Names of entries as file names

std::string FlatName(const std::string& entryName) {
    // Each "/" becomes "!", so every level of an entry name ends up in a single file name in one
    // folder.
    std::string flat = entryName;
    std::replace(flat.begin(), flat.end(), '/', '!');
    return flat;
}

// An entry name is unsafe as a file name when it is empty, holds a backslash or a colon, has a
// ".." level, is made only of dots and spaces, or is a device name.
bool IsUnsafeEntryName(const std::string& entryName) {
    if (entryName.empty()) return true;
    if (entryName.find_first_of("\\:") != std::string::npos) return true;
    size_t start = 0;
    for (;;) {
        size_t slash = entryName.find('/', start);
        std::string part = entryName.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") return true;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string flat = FlatName(entryName);
    if (flat.find_first_not_of(". ") == std::string::npos) return true;
    return IsDeviceName(flat);
}

// Bytes outside printable ASCII, and "%" itself, become "%" plus two upper-case hex digits, so
// "a%b" gives "a%25b".
std::string EscapeEntryName(const std::string& entryName) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : entryName) {
        if (c < 0x20 || c >= 0x7F || c == '%') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The flat name is kept when it is plain and no earlier entry used it, ignoring case, because
// used_ holds lower-cased keys; so "A.dat" after "a.dat" is numbered. Otherwise the file is "~"
// plus the entry's number, and the list line carries the escaped name after a colon, as in
// "~12:sub/na:me".
TFolderItem TFolderNaming::Next(const std::string& entryName, int32_t number, std::string& listLine) {
    std::string flat = FlatName(entryName);
    std::string key = platform::LowerAZ(flat);
    if (IsPlainFolderName(entryName, flat) && used_.insert(key).second) {
        listLine = flat;
        return {flat, entryName};
    }
    std::string fileName = "~" + std::to_string(number);
    used_.insert(fileName);
    listLine = fileName + ":" + EscapeEntryName(entryName);
    return {fileName, entryName};
}

// A line counts as numbered only when it is "~", at least one digit, ":" and a valid escaped name,
// so "~3:a%25b" gives file "~3" and entry "a%b". Any other line is a flat file name whose "!" turn
// back into "/".
TFolderItem ParseListLine(const std::string& line) {
    if (line.size() >= 3 && line[0] == '~') {
        size_t colon = line.find(':');
        if (colon != std::string::npos && colon >= 2 &&
            std::all_of(line.begin() + 1, line.begin() + static_cast<std::ptrdiff_t>(colon),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            std::string name;
            if (UnescapeEntryName(line.substr(colon + 1), name)) return {line.substr(0, colon), name};
        }
    }
    std::string name = line;
    std::replace(name.begin(), name.end(), '!', '/');
    return {line, name};
}

// A file that cannot be opened counts as 0 bytes, like an empty one, after a line is written to
// the console.
int64_t FileSizeOf(const std::string& path) {
    File f = File::Open(path, File::Mode::Read);
    if (!f.IsOpen()) {
        platform::ConsoleWriteLine("shit");
        return 0;
    }
    return f.Length();
}

// ---- TfifaBIG

void TfifaBIG::Create(const std::string& path) {
    // Only resets memory; nothing on disk is touched, and writes are refused until Open or
    // CreateEmpty makes the directory valid.
    archivePath = path;
    padding.fill(0);
    files.clear();
    fileCount = 0;
    directoryValid_ = false;
}

void TfifaBIG::Close() {
    stream.Close();
    directoryValid_ = false;
}

// Packs the file again only when this object's Open unpacked it. The flag is cleared first, so a
// second Destroy does not pack it twice.
void TfifaBIG::Destroy() {
    files.clear();
    fileCount = 0;
    Close();
    if (wasCompressed) {
        wasCompressed = false;
        CompressFileInPlace(archivePath);
    }
}

// Clears the read-only flag and unpacks a packed archive on disk before opening it for reading and
// writing. wasCompressed is only ever set here, never cleared.
int32_t TfifaBIG::Open() {
    Close();
    files.clear();
    fileCount = 0;
    platform::ClearReadOnly(archivePath);
    if (ArchiveFileIsCompressed(archivePath)) {
        wasCompressed = true;
        DecompressFileInPlace(archivePath);
    }
    stream = File::Open(archivePath, File::Mode::ReadWrite);
    if (!stream.IsOpen()) {
        LogMessage(lvWarning, "Cannot open file " + archivePath);
        return bigOpenFailed;
    }
    return ReadDirectory();
}

int32_t TfifaBIG::ReadDirectory() {
    const int64_t length = stream.Length();
    uint8_t head[16];
    stream.Seek(0);
    size_t got = stream.Read(head, sizeof head);
    // Fewer than 4 bytes or another magic returns NotBig without a warning.
    if (got < 4 || (std::memcmp(head, "BIGF", 4) != 0 && std::memcmp(head, "BIG4", 4) != 0)) return bigOpenNotBig;
    std::memcpy(magic.data(), head, 4);

    // Every damaged case drops the entries read so far, frees their memory and leaves
    // directoryValid_ false.
    auto damaged = [&](const std::string& reason) {
        files.clear();
        files.shrink_to_fit();
        fileCount = 0;
        LogMessage(lvWarning, "Damaged BIG file " + archivePath + ": " + reason);
        return bigOpenDamaged;
    };
    if (got < sizeof head) return damaged("the header is cut short");
    archiveSize = ReadLE(head + 4);
    const int32_t count = ReadBE(head + 8);
    headerSize = ReadBE(head + 12);
    // Every entry takes at least 9 bytes (offset, size, the zero byte of its name).
    if (count < 0 || count > (length - 16) / 9)
        return damaged("the file count " + std::to_string(count) + " does not fit the file");

    // Example for the count check above: a 1000-byte file allows at most (1000-16)/9 = 109
    // entries. The directory starts right after the 16-byte header.
    TByteReader reader(stream, 16);
    // The reservation is capped at 65536 entries, so a large count on a large file is not
    // allocated before its entries are read.
    files.reserve(static_cast<size_t>(std::min(count, 1 << 16)));
    for (int32_t i = 0; i < count; ++i) {
        uint8_t record[8];
        TBigEntry entry;
        if (!reader.Read(record, sizeof record) || !reader.ReadName(entry.name))
            return damaged("the directory runs past the end of the file");
        entry.offset = ReadBE(record);
        entry.size = ReadBE(record + 4);
        if (entry.offset < 0 || entry.size < 0)
            return damaged("entry " + std::to_string(i) + " (" + Shown(entry.name) +
                           ") has a negative offset or size");
        // Entries without data (offset or size 0) skip the range check. For the rest, offset 900
        // with size 200 in a 1000-byte file fails.
        if (entry.offset != 0 && entry.size != 0 && int64_t(entry.offset) + entry.size > length)
            return damaged("the data of entry " + std::to_string(i) + " (" + Shown(entry.name) +
                           ") lies past the end of the file");
        files.push_back(std::move(entry));
    }
    // Example: two entries named "a" and "bc" give 16 + 10 + 11 = 37.
    directoryEnd_ = 16;
    for (const TBigEntry& e : files) directoryEnd_ += 9 + static_cast<int64_t>(e.name.size());
    // fileCount and directoryValid_ are set only after every entry has passed.
    fileCount = count;
    directoryValid_ = true;
    return bigOpenOk;
}

// A linear, case-sensitive search; among duplicate names the first one wins.
int32_t TfifaBIG::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

bool TfifaBIG::SeekToFile(int32_t index) {
    // True means failure; an index out of range or an archive that is not open fails without a
    // message.
    if (!directoryValid_ || index < 0 || index >= fileCount) return true;
    return !stream.Seek(files[static_cast<size_t>(index)].offset);
}

bool TfifaBIG::ExtractFile(int32_t index, const std::string& target) {
    std::vector<uint8_t> buffer;
    return ExtractTo(index, target, buffer);
}

// True means failure. The target is created before the entry's data is checked, so an entry
// without data leaves an empty file and counts as success.
bool TfifaBIG::ExtractTo(int32_t index, const std::string& target, std::vector<uint8_t>& buffer) {
    if (!directoryValid_ || index < 0 || index >= fileCount) {
        LogMessage(lvWarning, "No file number " + std::to_string(index) + " in " + archivePath);
        return true;
    }
    const TBigEntry& entry = files[static_cast<size_t>(index)];
    File out = CreateForWriting(target);
    if (!out.IsOpen()) {
        LogMessage(lvWarning, "Cannot create file " + target);
        return true;
    }
    if (entry.offset == 0 || entry.size == 0) return false;
    bool readFailed = false;
    if (!stream.Seek(entry.offset) || !CopyBytes(stream, out, entry.size, buffer, readFailed)) {
        // The status comes from whichever side failed, and a partly written target is deleted.
        IoStatus why = readFailed ? stream.LastStatus() : out.LastStatus();
        out.Close();
        platform::DeleteFileAt(target);
        LogMessage(lvWarning, (readFailed ? "Cannot read file " + archivePath : "Cannot write file " + target) +
                                  Status(why));
        return true;
    }
    return false;
}

// With writeList, names come from TFolderNaming, unsafe ones included, since those get numbered
// names. Without it, unsafe names are skipped with a warning and the others use flat names.
bool TfifaBIG::ExtractAll(const std::string& directory, bool writeList, bool decompress) {
    std::string list;
    TFolderNaming naming;
    std::vector<uint8_t> buffer;
    bool failed = false;
    for (int32_t i = 0; i < fileCount; ++i) {
        const TBigEntry& entry = files[static_cast<size_t>(i)];
        std::string fileName;
        bool hasData = entry.offset != 0 && entry.size != 0;
        if (writeList) {
            std::string line;
            fileName = naming.Next(entry.name, i, line).fileName;
            // Only entries with data are listed, so a rebuild from this folder leaves out entries
            // without data.
            if (hasData) list += line + "\r\n";
        } else {
            if (IsUnsafeEntryName(entry.name)) {
                LogMessage(lvWarning, "Unsafe file name not extracted from " + archivePath + ": \"" +
                                          Shown(entry.name) + "\"");
                continue;
            }
            fileName = FlatName(entry.name);
        }
        std::string target = platform::JoinWinPath(directory, fileName);
        // A failed entry does not stop the others; failed only records it.
        if (ExtractTo(i, target, buffer)) {
            failed = true;
            continue;
        }
        // The extracted copy is decompressed after its bytes are written; the archive itself is
        // not changed.
        if (decompress) DecompressFileInPlace(target);
    }
    if (!writeList) return failed;

    std::string listPath = platform::JoinWinPath(directory, "~list");
    // After any failure an older ~list is removed as well, so the folder cannot be rebuilt from a
    // list that does not match its files.
    if (failed) {
        if (platform::FileExists(listPath)) platform::DeleteFileAt(listPath);
        LogMessage(lvWarning, "Unpacking " + archivePath + " into " + directory +
                                  " is incomplete: no ~list written, the archive will not be rebuilt");
        return true;
    }
    File out = CreateForWriting(listPath);
    if (!out.IsOpen() || !out.Write(list)) {
        out.Close();
        platform::DeleteFileAt(listPath);
        LogMessage(lvWarning, "Cannot create file " + listPath);
        return true;
    }
    return false;
}

// Builds the header and directory from the fields and entries in memory and writes them at offset
// 0. Returns 0 on success; returns 1 when the archive is not open, when the directory would reach
// into data, or when the write fails.
int32_t TfifaBIG::WriteDirectory() {
    if (!directoryValid_ || !stream.IsOpen()) return 1;
    std::string dir(magic.data(), 4);
    PutLE(dir, archiveSize);
    PutBE(dir, fileCount);
    PutBE(dir, headerSize);
    // Example: with directoryEnd_ at 37 and the first data at 256, a directory of up to 256 bytes
    // fits; with no data at all, any size fits.
    int64_t firstData = std::numeric_limits<int64_t>::max();
    for (const TBigEntry& e : files) {
        PutBE(dir, e.offset);
        PutBE(dir, e.size);
        dir += e.name;
        dir += '\0';
        if (e.offset != 0 && e.size != 0) firstData = std::min<int64_t>(firstData, e.offset);
    }
    // A directory that grew would run into the data of the first file.
    if (static_cast<int64_t>(dir.size()) > std::max(directoryEnd_, firstData)) {
        LogMessage(lvWarning, "Cannot write the directory of " + archivePath + ": it would overwrite file data");
        return 1;
    }
    if (!stream.Seek(0) || !stream.Write(dir)) {
        LogMessage(lvWarning, "Cannot write file " + archivePath + Status(stream.LastStatus()));
        return 1;
    }
    // The size just written becomes the floor of the limit for the next write.
    directoryEnd_ = static_cast<int64_t>(dir.size());
    return 0;
}

// Truncates the file and marks an empty "BIGF" directory valid in memory; the file stays zero
// bytes long until WriteDirectory writes the header.
int32_t TfifaBIG::CreateEmpty() {
    Close();
    files.clear();
    fileCount = 0;
    stream = CreateForWriting(archivePath);
    if (!stream.IsOpen()) {
        LogMessage(lvWarning, "Cannot create file " + archivePath);
        return 1;
    }
    magic = {{'B', 'I', 'G', 'F'}};
    archiveSize = 0;
    headerSize = 0;
    directoryEnd_ = 16;
    directoryValid_ = true;
    return 0;
}

// Always returns true, so each rebuild step can return it as its failure.
bool TfifaBIG::RebuildFailed(const std::string& reason) {
    LogMessage(lvWarning, "Cannot rebuild " + archivePath + ": " + reason + "; the archive is left as it was");
    return true;
}

// Reads ~list from the folder of path, plans sizes and offsets, writes archivePath + "~new",
// renames it over the archive and reopens it. Any failure before the rename leaves the old archive
// untouched and still open.
bool TfifaBIG::BuildFromList(const std::string& path) {
    if (!directoryValid_) return RebuildFailed("it is not open as a BIG archive");
    const std::string folder = platform::ExtractFileDir(platform::MakeAbsolute(path));

    // The list, and the listed files that exist, with their sizes.
    const std::string listPath = platform::JoinWinPath(folder, "~list");
    std::string listText;
    {
        IoStatus s = IoStatus::Ok;
        File list = File::Open(listPath, File::Mode::Read, &s);
        if (!list.IsOpen()) return RebuildFailed("cannot open " + listPath + Status(s));
        listText.resize(static_cast<size_t>(std::max<int64_t>(0, list.Length())));
        // The list is read whole, and the resize to Read's result covers a short read.
        listText.resize(list.Read(listText.data(), listText.size()));
    }
    struct TPlanned {
        std::string path;
        std::string name;
        int64_t size = 0;
        int64_t offset = 0;
    };
    // A listed name that is not a file in the folder is left out; a file
    // that is there but cannot be read stops the rebuild.
    std::vector<TPlanned> plan;
    int64_t header = 16;
    for (const std::string& line : SplitLines(listText)) {
        TFolderItem item = ParseListLine(line);
        // Empty lines give an empty file name and are skipped.
        if (item.fileName.empty()) continue;
        std::string file = platform::JoinWinPath(folder, item.fileName);
        IoStatus s = IoStatus::Ok;
        File f = File::Open(file, File::Mode::Read, &s);
        if (!f.IsOpen()) {
            // A listed file that no longer exists is dropped from the archive instead of stopping
            // the rebuild.
            if (!platform::FileExists(file)) continue;
            return RebuildFailed("cannot read " + file + Status(s));
        }
        // Each entry takes 9 bytes: its offset, its size and the zero byte after its name.
        header += 9 + static_cast<int64_t>(item.entryName.size());
        plan.push_back({file, item.entryName, f.Length(), 0});
    }
    const int64_t dataStart = RoundUp256(header);
    int64_t next = dataStart;
    int64_t total = dataStart;
    // Example: a header of 37 gives dataStart 256. A first file of 300 bytes sits at 256, so total
    // is 556 and next is 768.
    for (TPlanned& p : plan) {
        p.offset = next;
        total = p.offset + p.size;
        next = p.offset + RoundUp256(p.size);
        // total is the end of the last file's data, since the last file is not padded. Checking at
        // every step keeps the int32_t fields written below in range.
        if (total > kMaxArchive) return RebuildFailed("the archive would be larger than 2 GiB");
    }
    if (header > kMaxArchive) return RebuildFailed("the archive would be larger than 2 GiB");

    // The new archive, beside the old one.
    const std::string newPath = archivePath + "~new";
    IoStatus createStatus = IoStatus::Ok;
    File out = CreateForWriting(newPath, &createStatus);
    if (!out.IsOpen()) return RebuildFailed("cannot create " + newPath + Status(createStatus));
    TNewFile writer(out, writeLimit);
    // The partial new file is deleted before the failure is reported.
    auto abandon = [&](const std::string& reason) {
        out.Close();
        platform::DeleteFileAt(newPath);
        return RebuildFailed(reason);
    };
    auto writeFailed = [&]() { return abandon("cannot write " + newPath + Status(writer.Failure())); };

    std::string dir = "BIGF";
    // The length field is written as 0 here and set to total at offset 4 only after all data has
    // been copied.
    PutLE(dir, 0);
    PutBE(dir, static_cast<int32_t>(plan.size()));
    PutBE(dir, static_cast<int32_t>(header));
    for (const TPlanned& p : plan) {
        PutBE(dir, static_cast<int32_t>(p.offset));
        PutBE(dir, static_cast<int32_t>(p.size));
        dir += p.name;
        dir += '\0';
    }
    // The gap from header to dataStart is under 256 bytes, so the 3000 zero bytes of padding cover
    // it.
    if (!writer.Write(dir) || !writer.Write(padding.data(), static_cast<size_t>(dataStart - header)))
        return writeFailed();

    std::vector<uint8_t> buffer(kCopyBuffer);
    for (size_t k = 0; k < plan.size(); ++k) {
        const TPlanned& p = plan[k];
        IoStatus s = IoStatus::Ok;
        File in = File::Open(p.path, File::Mode::Read, &s);
        if (!in.IsOpen()) return abandon("cannot read " + p.path + Status(s));
        // Sizes were taken while planning; a file that shrank or grew since then would break the
        // planned offsets, so either case stops the rebuild.
        int64_t left = p.size;
        while (left > 0) {
            size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
            size_t got = in.Read(buffer.data(), want);
            if (got == 0) return abandon(p.path + " became shorter while it was copied");
            if (!writer.Write(buffer.data(), got)) return writeFailed();
            left -= static_cast<int64_t>(got);
        }
        uint8_t extra;
        if (in.Read(&extra, 1) != 0) return abandon(p.path + " became longer while it was copied");
        // Every file but the last is padded to the next multiple of 256, so the archive ends at
        // total.
        if (k + 1 < plan.size() && p.size % kAlign != 0 &&
            !writer.Write(padding.data(), static_cast<size_t>(kAlign - p.size % kAlign)))
            return writeFailed();
    }
    std::string length;
    PutLE(length, static_cast<int32_t>(total));
    if (!writer.Seek(4) || !writer.Write(length)) return writeFailed();
    // A failed sync abandons the new file, just as a failed write does.
    if (!out.Sync()) return abandon("cannot write " + newPath + Status(out.LastStatus()));
    out.Close();

    // Put it in place of the old one, then read it back.
    const bool compressed = wasCompressed;
    Close();
    IoStatus renamed = platform::RenameReplace(newPath, archivePath);
    // If the rename fails, the new file is deleted and the old archive is opened again.
    if (renamed != IoStatus::Ok) {
        platform::DeleteFileAt(newPath);
        Open();
        wasCompressed = compressed;
        return RebuildFailed("cannot replace it by " + newPath + Status(renamed));
    }
    int32_t reopened = Open();
    wasCompressed = compressed;
    // True when the rebuilt archive does not reopen as a valid BIG archive.
    return reopened != bigOpenOk;
}

// Overwrites the stored bytes in place, keeping every offset and size, so a 1024-byte entry needs
// a source of exactly 1024 bytes. Returns 0 on success and 1 on failure.
int32_t TfifaBIG::ReplaceFile(int32_t index, const std::string& source) {
    if (!directoryValid_ || index < 0 || index >= fileCount) {
        LogMessage(lvWarning, "No file number " + std::to_string(index) + " in " + archivePath);
        return 1;
    }
    const TBigEntry& entry = files[static_cast<size_t>(index)];
    IoStatus s = IoStatus::Ok;
    File in = File::Open(source, File::Mode::Read, &s);
    if (!in.IsOpen()) {
        LogMessage(lvWarning, "Cannot open file " + source);
        return 1;
    }
    const std::string what = "Cannot replace " + Shown(entry.name) + " in " + archivePath + ": ";
    // An entry with offset 0 has no place for data, whatever its size.
    if (entry.offset == 0) {
        LogMessage(lvWarning, what + "the stored file holds no data");
        return 1;
    }
    int64_t length = in.Length();
    if (length != entry.size) {
        LogMessage(lvWarning, what + source + " has " + std::to_string(length) + " bytes, the stored file " +
                                  std::to_string(entry.size));
        return 1;
    }
    std::vector<uint8_t> buffer;
    bool readFailed = false;
    if (!stream.Seek(entry.offset) || !CopyBytes(in, stream, entry.size, buffer, readFailed)) {
        LogMessage(lvWarning, what + (readFailed ? "cannot read " + source + Status(in.LastStatus())
                                                 : "cannot write" + Status(stream.LastStatus())));
        return 1;
    }
    // archiveSize is refreshed from the file's length, capped at 2^31-1, before the header is
    // written again.
    archiveSize = static_cast<int32_t>(std::min<int64_t>(stream.Length(), kMaxArchive));
    return WriteDirectory();
}
