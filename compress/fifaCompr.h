// RefPack, the game's compression: signature test, decoder, encoder and the
// in-place conversion of files.
//
// Stream layout: a 5-byte header (0x10 0xFB, then the decoded size as a
// 24-bit big-endian number; 8 bytes when bit 0 of the first byte is set),
// then byte-aligned commands: literal copies and back-references into the
// output, ended by a stop byte 0xFC-0xFF that carries 0-3 last literals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Stream.h"

// The largest size the 24-bit size field holds; inputs of RefPackInputLimit
// bytes or more cannot be compressed.
constexpr size_t RefPackMaxDecoded = 0xFFFFFF;
constexpr size_t RefPackInputLimit = RefPackMaxDecoded + 1;
// The longest compressed stream that can decode to RefPackMaxDecoded bytes:
// no command consumes more than 5/4 of what it produces. Bytes after that
// can only follow the stop byte, where the decoder never looks.
constexpr size_t RefPackMaxStream = 8 + RefPackMaxDecoded / 4 * 5 + 8;

// The header of a stream: its length (5 or 8, which may be more than the
// input holds) and the decoded size. False when the input is too short to
// hold the size.
bool RefPackReadHeader(const uint8_t* input, size_t length, size_t* headerLength, size_t* decodedSize);

// Decodes a RefPack stream held in memory. The result always has the size
// declared in the header (empty when the input is too short to hold one);
// bytes the stream fails to supply stay zero and the WARNING
// "Decompression error: bad length " is logged. Never reads or writes outside
// its buffers, whatever the input. complete (optional) tells whether the
// stream was whole: well formed and exactly the declared size.
std::vector<uint8_t> RefPackDecode(const uint8_t* input, size_t length, bool* complete = nullptr);

// The decoder proper, without allocation or logging: decodes the stream
// (header included) into output, which holds capacity bytes (the declared
// size). Returns true when the stream was well formed and produced exactly
// capacity bytes; *produced is the count of good bytes at the start of
// output; the bytes after them hold nothing of use.
bool RefPackDecodeInto(const uint8_t* input, size_t length, uint8_t* output, size_t capacity, size_t* produced);

// Worst-case encoded size of length input bytes: the header, one byte per
// 112 literals, the last literal run and the stop byte.
size_t RefPackBound(size_t length);
// Encodes input (shorter than RefPackInputLimit bytes) into output (at least
// RefPackBound(length) bytes); returns the number of bytes written. The
// stream is the greedy parse: at every position not inside the last match,
// the longest match among the 60 latest positions that start with the same
// two bytes within 131,072 bytes (the nearest on equal length).
size_t RefPackEncode(const uint8_t* input, size_t length, uint8_t* output);

// First two bytes are 0x10 0xFB. A file that cannot be opened is reported
// with a WARNING and is not compressed.
bool IsCompressedFile(const std::string& name);
// Same test at the stream's position; the position is unchanged afterwards.
bool IsCompressedStream(platform::Stream& stream);

// Decode / encode a file in place: the converted file is written beside it
// and renamed into place, so a failure leaves the old file whole. A missing
// file, or one already in the wanted form, is left alone silently.
void DecompressFile(const std::string& name);
void CompressFile(const std::string& name);

// Decodes the RefPack stream at the input's position into output (written
// at output's position, which is then moved to its start). At most limit
// bytes of compressed data are read (the archive entry's size when the
// stream is inside an archive; a negative limit reads to the end of the
// input). The input's position is restored to where the stream starts.
// Without a signature only the position is restored and output is left
// alone. Returns true when a whole stream was decoded.
bool DecompressStream(platform::Stream& input, platform::Stream& output, int64_t limit);
