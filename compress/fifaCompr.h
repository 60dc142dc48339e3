// RefPack, the game's compression: the codec on buffers in memory. It
// neither logs nor touches files or streams: what it finds it reports in its
// results. The conversions of files and streams are in fifaComprFile.h.
//
// Stream layout: a 5-byte header (0x10 0xFB, then the decoded size as a
// 24-bit big-endian number; 8 bytes when bit 0 of the first byte is set),
// then byte-aligned commands: literal copies and back-references into the
// output, ended by a stop byte 0xFC-0xFF that carries 0-3 last literals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The largest size the 24-bit size field holds; inputs of RefPackInputLimit
// bytes or more cannot be compressed.
constexpr size_t RefPackMaxDecoded = 0xFFFFFF;
constexpr size_t RefPackInputLimit = RefPackMaxDecoded + 1;
// The longest compressed stream that can decode to RefPackMaxDecoded bytes:
// no command consumes more than 5/4 of what it produces. Bytes after that
// can only follow the stop byte, where the decoder never looks.
constexpr size_t RefPackMaxStream = 8 + RefPackMaxDecoded / 4 * 5 + 8;

// True when the first two bytes are 0x10 0xFB, the mark that files and
// archive entries stored with RefPack start with.
bool RefPackHasSignature(const uint8_t* bytes, size_t length);

// The header of a stream: its length (5 or 8, which may be more than the
// input holds) and the decoded size. False when the input is too short to
// hold the size.
bool RefPackReadHeader(const uint8_t* input, size_t length, size_t* headerLength, size_t* decodedSize);

// What decoding found; every status but Ok names the first fault met.
enum class [[nodiscard]] RefPackStatus {
    Ok,           // well formed, and exactly the declared size decoded
    NoHeader,     // the input is shorter than the stream's header
    Truncated,    // the input ends inside a command or its literals
    Short,        // the stream ends (stop byte, or the end of the input
                  // between commands) before the declared size
    Overrun,      // a command would write past the declared size
    BadDistance,  // a back-reference reaches before the start of the output
};

// The decoder proper, without allocation: decodes the stream (header
// included) into output, which holds capacity bytes (the declared size).
// Ok when the stream was well formed and produced exactly capacity bytes;
// *produced is the count of good bytes at the start of output; the bytes
// after them hold nothing of use. Never reads or writes outside its
// buffers, whatever the input.
RefPackStatus RefPackDecodeInto(const uint8_t* input, size_t length, uint8_t* output, size_t capacity,
                                size_t* produced);
// The same, for a caller that takes the output while it is made: each time
// about step more bytes at the start of output are final (decoding does not
// change them again), decoded(n) is called with n, the count of them. They
// are the stream's bytes only if it decodes whole (the status says).
RefPackStatus RefPackDecodeInto(const uint8_t* input, size_t length, uint8_t* output, size_t capacity,
                                size_t* produced, size_t step, const std::function<void(size_t)>& decoded);

struct [[nodiscard]] RefPackDecoded {
    // Always the size declared in the header (empty when the input is too
    // short to hold one); bytes the stream failed to supply are zero.
    std::vector<uint8_t> bytes;
    RefPackStatus status = RefPackStatus::NoHeader;
    size_t produced = 0;  // good bytes at the start of bytes
    // The stream was whole: well formed and exactly the declared size.
    bool Complete() const { return status == RefPackStatus::Ok; }
};

// Decodes a RefPack stream held in memory into a new buffer of the declared
// size. Never reads or writes outside its buffers, whatever the input.
RefPackDecoded RefPackDecode(const uint8_t* input, size_t length);

// Worst-case encoded size of length input bytes: the header, one byte per
// 112 literals, the last literal run and the stop byte.
size_t RefPackBound(size_t length);
// Encodes input (shorter than RefPackInputLimit bytes) into output (at least
// RefPackBound(length) bytes); returns the number of bytes written. The
// stream is the greedy parse: at every position not inside the last match,
// the longest match among the 60 latest positions that start with the same
// two bytes within 131,072 bytes (the nearest on equal length).
size_t RefPackEncode(const uint8_t* input, size_t length, uint8_t* output);

// The same encoder for many inputs in a row: it keeps its match-finder
// tables from one call to the next (growing them for a larger input), so
// that a small input pays neither for their allocation nor for clearing more
// of them than it uses. Encode gives exactly the stream RefPackEncode gives.
class RefPackEncoderContext {
public:
    RefPackEncoderContext();
    ~RefPackEncoderContext();
    RefPackEncoderContext(const RefPackEncoderContext&) = delete;
    RefPackEncoderContext& operator=(const RefPackEncoderContext&) = delete;

    // As RefPackEncode.
    size_t Encode(const uint8_t* input, size_t length, uint8_t* output);

private:
    std::unique_ptr<std::byte[]> tables_;
    size_t capacity_ = 0;  // bytes in tables_
};
