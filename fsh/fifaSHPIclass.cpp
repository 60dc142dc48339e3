/*
 * Reads FSH image data and rewrites each image's hash record in place. LoadData picks between a
 * decoded in-memory copy and the caller's stream, and bounds every read to the data through
 * ReadAt. It then reads the header and directory and walks each image's blocks to find its record,
 * keeping the record's position and its last item. SetHash reuses those positions:
 * PlanRecordWrites rereads every record and builds its new bytes with EditFshRecord. Only when
 * every image takes the hash does WriteRecords write them, then replace the file on disk when the
 * data came from LoadFromFile.
 */
#include "fsh/fifaSHPIclass.h"

#include <algorithm>
#include <cstring>

#include "log/Karvexlog.h"
#include "platform/Bytes.h"
#include "platform/SafeWrite.h"
#include "compress/fifaComprFile.h"

namespace {

constexpr int64_t kHeaderSize = 16;
constexpr int64_t kEntrySize = 8;
constexpr int kWalkSteps = 5;
constexpr uint32_t kNameBlockWord = 0x70;

bool ReadFrom(platform::Stream& stream, int64_t position, void* buffer, size_t size) {
    // A seek and a full read are both required; a short read counts as failure.
    return stream.Seek(position) && stream.Read(buffer, size) == size;
}

std::string ImageText(size_t k, size_t n) {
    return "image " + std::to_string(k + 1) + " of " + std::to_string(n);
}

// "image 2 of 5" or "images 1, 3, 4 of 5", at most ten numbers listed.
std::string ImagesText(const std::vector<size_t>& list, size_t n) {
    // Numbers are shown from 1, and a single image uses the singular: list {1} with n 5 gives
    // "image 2 of 5". Twelve listed images show only the first ten, then ", ...".
    if (list.size() == 1) return ImageText(list[0], n);
    std::string text = "images ";
    for (size_t i = 0; i < list.size() && i < 10; ++i) text += (i ? ", " : "") + std::to_string(list[i] + 1);
    if (list.size() > 10) text += ", ...";
    return text + " of " + std::to_string(n);
}

// Hash records are text: printable ASCII, tabs and line breaks. Anything
// else where a record should be means the walk ended inside image data.
bool IsRecordText(const std::string& text) {
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Only the text up to the first zero byte is checked, as in SplitFshRecord, so padding
        // after it is accepted.
        if (c == 0) break;
        if ((c < 0x20 || c > 0x7E) && c != '\t' && c != '\r' && c != '\n') return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> SplitFshRecord(const std::string& text) {
    std::vector<std::string> items;
    size_t end = text.find('\0');
    if (end == std::string::npos) end = text.size();
    std::string item;
    size_t i = 0;
    while (i < end) {
        char c = text[i];
        // A quote opens a quoted item only at an item's start; inside ab"c it is an ordinary
        // character.
        if (item.empty() && (c == '"' || c == '\'')) {
            // A quoted item: separators inside the quotes belong to it.
            size_t close = text.find(c, i + 1);
            // An unclosed quote, or one closed only after the zero byte, runs to the end of the
            // text. For example, "'a,b" has no closing quote, so close becomes 3 and the whole
            // text is one item.
            if (close == std::string::npos || close >= end) close = end - 1;
            item.append(text, i, close - i + 1);
            i = close + 1;
            continue;
        }
        // Adjacent separators would give empty items, which are dropped: "a,,b\r\n" gives a and b.
        if (c == ',' || c == '\r' || c == '\n') {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
        ++i;
    }
    if (!item.empty()) items.push_back(item);
    return items;
}

void TfifaSHPI::Reset() {
    header = FSHHeader{};
    directory.clear();
    hashes.clear();
    hashPositions.clear();
    startPosition = 0;
    source_ = nullptr;
    dataStart_ = 0;
    dataEnd_ = 0;
    fromDecoded_ = false;
}

bool TfifaSHPI::Loaded() const { return std::memcmp(header.magic, "SHPI", 4) == 0; }

void TfifaSHPI::Warn(const std::string& text) const {
    std::string what = fileName_.empty() ? std::string("FSH data") : "FSH file " + fileName_;
    LogMessage(lvWarning, what + ": " + text);
}

bool TfifaSHPI::ReadAt(int64_t position, void* buffer, size_t size) {
    // position may equal dataEnd_ only for a zero-size read. The size test is written as a
    // subtraction so that position plus size is never formed.
    if (source_ == nullptr || position < dataStart_ || position > dataEnd_ ||
        static_cast<int64_t>(size) > dataEnd_ - position)
        return false;
    return ReadFrom(*source_, position, buffer, size);
}

// Reads the record at pos: its length and its N - 1 bytes of text, all
// within the data. No value when the record does not lie within the data.
std::optional<TfifaSHPI::RecordText> TfifaSHPI::ReadRecordText(const FSHRecordPos& pos) {
    uint8_t word[4];
    if (!ReadAt(pos.position, word, 4)) return std::nullopt;
    RecordText record;
    record.length = platform::ReadLE32(word);
    const uint32_t n = record.length;
    // A zero length has no text bytes; it reads as an empty record, and the n - 1 below is taken
    // only for n of at least 1.
    if (n == 0) return record;
    int64_t textStart = pos.position + 4;
    // The length is checked against the remaining data before the buffer is sized, so a bad length
    // word cannot demand more than the data holds.
    if (static_cast<int64_t>(n - 1) > dataEnd_ - textStart) return std::nullopt;
    record.text.resize(n - 1);
    if (n > 1 && !ReadAt(textStart, record.text.data(), n - 1)) return std::nullopt;
    return record;
}

void TfifaSHPI::LoadFromStream(platform::Stream& stream, int64_t limit) {
    fileData_.reset();
    fileName_.clear();
    LoadData(stream, limit);
}

void TfifaSHPI::LoadData(platform::Stream& stream, int64_t limit) {
    Reset();
    // startPosition is taken before anything moves the stream, and every exit seeks back to it.
    startPosition = stream.Position();
    int64_t available = stream.Size() - startPosition;
    if (available < 0) available = 0;
    // A negative limit, or one past the stream's end, is cut to what the stream holds: limit 500
    // with 300 bytes left reads 300.
    if (limit < 0 || limit > available) limit = available;

    platform::MemoryStream decoded;
    // Compressed data is decoded into a local stream. Reads then use offsets from 0 in that copy,
    // which does not outlive this call.
    if (limit >= 2 && IsCompressedStream(stream)) {
        DecompressStream(stream, decoded, limit);
        stream.Seek(startPosition);
        source_ = &decoded;
        fromDecoded_ = true;
        dataStart_ = 0;
        dataEnd_ = decoded.Size();
    } else {
        source_ = &stream;
        dataStart_ = startPosition;
        dataEnd_ = startPosition + limit;
    }

    uint8_t head[kHeaderSize];
    // Data too short for the 16-byte header, or without the magic, leaves the object empty (Loaded
    // is false) and the stream where it began.
    if (!ReadAt(dataStart_, head, sizeof head) || std::memcmp(head, "SHPI", 4) != 0) {
        stream.Seek(startPosition);
        Reset();
        startPosition = stream.Position();
        return;
    }
    std::memcpy(header.magic, head, 4);
    header.size = platform::ReadLE32(head + 4);
    header.count = platform::ReadLE32(head + 8);
    std::memcpy(header.directoryId, head + 12, 4);

    const int64_t dirStart = dataStart_ + kHeaderSize;
    // Dividing the room left, rather than multiplying the count, avoids overflow: with 100 bytes
    // after the header, more than 12 entries are refused.
    if (static_cast<int64_t>(header.count) > (dataEnd_ - dirStart) / kEntrySize) {
        Warn("the directory of " + std::to_string(header.count) + " images runs past the end of the data");
    } else {
        std::vector<uint8_t> dir(static_cast<size_t>(header.count * kEntrySize));
        // On either failure directory stays empty, so no image is walked and hashes stays empty.
        if (!dir.empty() && !ReadAt(dirStart, dir.data(), dir.size())) {
            Warn("cannot read the directory");
        } else {
            directory.resize(header.count);
            for (size_t k = 0; k < directory.size(); ++k) {
                std::memcpy(directory[k].tag, &dir[k * kEntrySize], 4);
                directory[k].offset = platform::ReadLE32(&dir[k * kEntrySize + 4]);
            }
        }
    }

    const size_t n = directory.size();
    hashPositions.assign(n, FSHRecordPos{});
    std::vector<size_t> missing;
    for (size_t k = 0; k < n; ++k) {
        // Offsets count from the start of the FSH data, that is, from 0 in a decoded copy.
        int64_t pos = dataStart_ + directory[k].offset;
        bool nameBlock = false;
        bool inside = true;
        for (int step = 0; step < kWalkSteps && inside; ++step) {
            uint8_t word[4];
            inside = ReadAt(pos, word, 4);
            if (!inside) break;
            uint32_t w = platform::ReadLE32(word);
            nameBlock = false;
            // Each step applies one rule to the word under pos. A nonzero distance jumps to the
            // next block; exactly 0x70 stays put; any other word steps past its 4 bytes. nameBlock
            // is reset every step, so it holds only when the last word read was 0x70.
            if ((w >> 8) > 0) {
                pos += w >> 8;
            } else if (w == kNameBlockWord) {
                nameBlock = true;  // stays on the block's start
            } else {
                pos += 4;
            }
        }
        FSHRecordPos record{pos, nameBlock};
        // A walk that left the data, or ended on bytes that are not record text, marks the image
        // missing. Its hashPositions entry keeps position -1, so SetHash skips it.
        const std::optional<RecordText> read = inside ? ReadRecordText(record) : std::nullopt;
        if (!read || !IsRecordText(read->text)) {
            missing.push_back(k);
            continue;
        }
        hashPositions[k] = record;
        std::vector<std::string> items = SplitFshRecord(read->text);
        // A record without items keeps its position but adds nothing to hashes, so hashes can be
        // shorter than directory.
        if (!items.empty()) hashes.push_back(items.back());
    }
    if (!missing.empty()) Warn("no hash record found for " + ImagesText(missing, n));

    stream.Seek(startPosition);
    // fromDecoded_ stays true, which makes SetHash refuse to write this data.
    if (fromDecoded_) source_ = nullptr;  // the decoded copy ends here
}

void TfifaSHPI::LoadFromFile(const std::string& fileName) {
    Reset();
    fileData_.reset();
    fileName_.clear();
    platform::File file = platform::File::Open(fileName, platform::File::Mode::ReadWrite);
    std::vector<uint8_t> bytes;
    if (file.IsOpen()) {
        // The file is read whole into memory; bytes is shrunk to what Read returned, and a bad
        // status afterwards discards it with a WARNING.
        bytes.resize(static_cast<size_t>(std::max<int64_t>(0, file.Length())));
        bytes.resize(file.Read(bytes.data(), bytes.size()));
    }
    if (!file.IsOpen() || file.LastStatus() != platform::IoStatus::Ok) {
        LogMessage(lvWarning, "Cannot open file " + fileName);
        return;
    }
    fileData_ = std::make_unique<platform::MemoryStream>(std::move(bytes));
    fileName_ = fileName;
    // LoadData reads from the owned copy, so source_ points at fileData_ and WriteRecords can
    // later save it back.
    LoadData(*fileData_, -1);
}

FSHRecordEdit EditFshRecord(const std::string& oldText, uint32_t length, bool nameBlock, const std::string& hash) {
    FSHRecordEdit edit;
    std::vector<std::string> items = SplitFshRecord(oldText);
    // A record with no items gives NoItems, which PlanRecordWrites skips without writing.
    if (items.empty()) return edit;
    items.back() = hash;
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) joined += ',';
        joined += items[i];
    }
    // Blanks are removed from every item, the old ones too: items "a b" and "x" with hash "h 1"
    // give "ab,h1".
    for (char c : joined)
        if (c != ' ') edit.text += c;
    const std::string& result = edit.text;
    // The record's text room is length - 1 bytes: a length word of 112 leaves room for 111.
    if (result.size() > length - 1u) {
        edit.result = FSHRecordEdit::Result::TooLong;
        return edit;
    }
    // The record must read back with the hash as its last item: a hash
    // with separators or bytes that are no record text would not, nor
    // would an earlier item whose quote the removed blanks turn into
    // the start of a quoted item that swallows the rest.
    std::string bare;
    for (char c : hash)
        if (c != ' ') bare += c;
    const std::vector<std::string> back = SplitFshRecord(result);
    if (!IsRecordText(result) || back.empty() || back.back() != bare) {
        edit.result = FSHRecordEdit::Result::NoReadBack;
        return edit;
    }
    edit.result = FSHRecordEdit::Result::Rewrite;
    if (nameBlock) {
        // The word is the block's header: keep it, and end the shorter
        // text with a zero byte so that it reads back as written.
        edit.offset = 4;
        edit.bytes.assign(result.begin(), result.end());
        if (result.size() < length - 1u) edit.bytes.push_back(0);
    } else {
        edit.offset = 0;
        edit.bytes.resize(4);
        // A plain record gets a new length word of text size plus 1, so "ab,h1" is written with
        // length 6.
        platform::StoreLE32(edit.bytes.data(), static_cast<uint32_t>(result.size() + 1));
        edit.bytes.insert(edit.bytes.end(), result.begin(), result.end());
    }
    return edit;
}

void TfifaSHPI::SetHash(const std::string& text) {
    // Nothing is written when no SHPI data is loaded, when it came from a decoded copy, or when no
    // source stream is set.
    if (!Loaded() || fromDecoded_ || source_ == nullptr) return;
    // Whatever happens below, the stream is left where the FSH data starts.
    struct TRestore {
        platform::Stream& stream;
        int64_t position;
        ~TRestore() { stream.Seek(position); }
    } restore{*source_, startPosition};

    std::vector<RecordWrite> writes;
    // Every record is planned before any is written, so one record that refuses the hash leaves
    // all of them unchanged.
    if (!PlanRecordWrites(text, writes)) return;
    WriteRecords(writes);
}

bool TfifaSHPI::PlanRecordWrites(const std::string& text, std::vector<RecordWrite>& writes) {
    const size_t n = hashPositions.size();
    for (size_t k = 0; k < n; ++k) {
        const FSHRecordPos& pos = hashPositions[k];
        // Images without a record found at load time are skipped.
        if (pos.position < 0) continue;
        // Each record is read again here, and its current length word sets the room for the new
        // text.
        const std::optional<RecordText> old = ReadRecordText(pos);
        if (!old || !IsRecordText(old->text)) {
            Warn("cannot read the hash record of " + ImageText(k, n) + "; nothing written");
            return false;
        }
        const uint32_t length = old->length;
        FSHRecordEdit edit = EditFshRecord(old->text, length, pos.nameBlock, text);
        switch (edit.result) {
            case FSHRecordEdit::Result::NoItems: continue;
            case FSHRecordEdit::Result::TooLong:
                Warn("the hash " + text + " does not fit the record of " + ImageText(k, n) + " (" +
                     std::to_string(edit.text.size()) + " characters, room for " + std::to_string(length - 1u) +
                     "); nothing written");
                return false;
            case FSHRecordEdit::Result::NoReadBack:
                Warn("the hash " + text + " would not read back from the record of " + ImageText(k, n) +
                     "; nothing written");
                return false;
            case FSHRecordEdit::Result::Rewrite: break;
        }
        // The edit's offset is 4 for a name block, which keeps the block's header word, and 0
        // otherwise.
        writes.push_back({pos.position + edit.offset, std::move(edit.bytes)});
    }
    return true;
}

void TfifaSHPI::WriteRecords(const std::vector<RecordWrite>& writes) {
    for (const RecordWrite& w : writes) {
        // A failed seek or write stops at that record; records written before it stay written in
        // the stream.
        if (!source_->Seek(w.position) || !source_->Write(w.bytes.data(), w.bytes.size())) {
            Warn("cannot write the hash record");
            break;
        }
    }
    source_->Seek(startPosition);
    // Only after LoadFromFile is the edited in-memory copy also saved, replacing the file's whole
    // contents; a caller's stream is left to the caller.
    if (fileData_ && source_ == fileData_.get() && !writes.empty()) {
        const std::vector<uint8_t>& bytes = fileData_->Bytes();
        const platform::IoStatus written = platform::ReplaceFileContents(
            fileName_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (written != platform::IoStatus::Ok)
            Warn(std::string("cannot write the hash record (") + platform::IoStatusText(written) + ")");
    }
}
