// FSH image files ("SHPI"): finds the hash record of every image, reads the
// hashes and writes a new hash into every record. The data may be plain or
// RefPack-compressed, in a file of its own or inside a larger stream.
//
// Layout read here (32-bit integers, least significant byte first):
//   0 "SHPI", 4 total size, 8 image count n, 12 directory id,
//   16 + 8k tag of image k, 20 + 8k offset of image k's first block.
// Every block starts with a word W: W & 0xFF is its type, W >> 8 the distance
// to the next block of the same image (0 for the last one). The hash record
// of an image lies where a walk of five block headers from its first block
// ends; it is a 32-bit length N followed by N - 1 bytes of text whose last
// comma-separated item is the hash. A last block whose word is exactly 0x70
// (a name block) holds the record itself: the walk stays on it, its word
// serves as N (112) and the text is the 111 bytes after it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Stream.h"

struct FSHHeader {
    char magic[4] = {0, 0, 0, 0};
    uint32_t size = 0;
    uint32_t count = 0;
    char directoryId[4] = {0, 0, 0, 0};
};

struct FSHEntry {
    char tag[4] = {0, 0, 0, 0};
    uint32_t offset = 0;
};
using FSHEntryArray = std::vector<FSHEntry>;

// Where the walk of one image ended.
struct FSHRecordPos {
    int64_t position = -1;  // the record's length word; -1: the image has no usable record
    bool nameBlock = false;  // the record is a 0x70 name block (its word is the block header)
};

// Splits record text into its items: the text ends at its first zero byte;
// commas, CR and LF separate items; empty items are dropped; an item that
// starts with a single or double quote runs to the matching quote (commas
// inside it do not split) and keeps its quotes.
std::vector<std::string> SplitFshRecord(const std::string& text);

// The new bytes of one image's hash record when hash is written into it:
// its items (oldText, whose length word was length) with the last one
// replaced by hash, joined by commas, every blank removed. The bytes go at
// the record's position plus offset: a length word and the text, or, in a
// name block, the text alone (its word is kept), ended by a zero byte when
// shorter than before.
struct FSHRecordEdit {
    enum class Result : uint8_t {
        Rewrite,     // write bytes
        NoItems,     // the record holds no item: left as it is
        TooLong,     // the new text does not fit the record
        NoReadBack,  // the record would not read back with the hash as its last item
    };
    Result result = Result::NoItems;
    std::string text;  // the new text (NoItems: empty)
    int64_t offset = 0;
    std::vector<uint8_t> bytes;
};
FSHRecordEdit EditFshRecord(const std::string& oldText, uint32_t length, bool nameBlock, const std::string& hash);

// An object starts with nothing loaded; each load replaces what an earlier
// one read.
class TfifaSHPI {
public:
    TfifaSHPI() = default;
    TfifaSHPI(const TfifaSHPI&) = delete;
    TfifaSHPI& operator=(const TfifaSHPI&) = delete;

    FSHHeader header;
    FSHEntryArray directory;
    std::vector<std::string> hashes;     // one per image whose record holds an item, in image order
    int64_t startPosition = 0;           // where the FSH data began in the caller's stream
    std::vector<FSHRecordPos> hashPositions;  // one per image, in the stream that was read

    // Reads the FSH data at the stream's current position. limit bounds the
    // data (an archive entry's size); negative means up to the stream's end.
    // The stream's position is the same afterwards. Compressed data is
    // decoded into memory first; such an object cannot be written.
    void LoadFromStream(platform::Stream& stream, int64_t limit = -1);
    // Opens the file for reading and writing (a file that cannot be opened
    // so is reported and loads nothing), reads it whole and loads it.
    void LoadFromFile(const std::string& fileName);
    // Writes text as the hash of every image record of the loaded data: into
    // the caller's stream, or, after LoadFromFile, as a new version of the
    // file put in place of the old one (the old file stays whole when that
    // fails). Nothing is written when a record would not hold its new text
    // or would not read back with the hash (without blanks) as its last
    // item, nor after compressed data was loaded.
    void SetHash(const std::string& text);

    bool Loaded() const;

private:
    void Reset();
    void LoadData(platform::Stream& stream, int64_t limit);
    void Warn(const std::string& text) const;
    bool ReadAt(int64_t position, void* buffer, size_t size);
    // A hash record: its length word N and its N - 1 bytes of text.
    struct RecordText {
        uint32_t length = 0;
        std::string text;
    };
    std::optional<RecordText> ReadRecordText(const FSHRecordPos& pos);
    // The bytes SetHash writes at a position of the source stream.
    struct RecordWrite {
        int64_t position;
        std::vector<uint8_t> bytes;
    };
    // Reads every image's record and works out its new bytes; false, with a
    // WARNING, when a record cannot be read or would not take the hash.
    bool PlanRecordWrites(const std::string& text, std::vector<RecordWrite>& writes);
    // Writes the records into the source stream, and a loaded file back.
    void WriteRecords(const std::vector<RecordWrite>& writes);

    platform::Stream* source_ = nullptr;  // the stream read from; null when it was a decoded copy
    int64_t dataStart_ = 0;               // the FSH data's bounds in source_
    int64_t dataEnd_ = 0;
    bool fromDecoded_ = false;
    std::unique_ptr<platform::MemoryStream> fileData_;  // the file LoadFromFile read
    std::string fileName_;
};
