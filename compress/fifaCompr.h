// RefPack, the game's compression: signature test, decoder, encoder and the
// in-place conversion of files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Stream.h"

// Decodes a RefPack stream held in memory. The result always has the size
// declared in the header; bytes the stream fails to supply stay zero (a
// WARNING is logged). Never reads or writes outside the buffers.
std::vector<uint8_t> RefPackDecode(const uint8_t* input, size_t length);

// Worst-case encoded size of length input bytes.
size_t RefPackBound(size_t length);
// Encodes input into output (at least RefPackBound(length) bytes); returns
// the number of bytes written.
size_t RefPackEncode(const uint8_t* input, size_t length, uint8_t* output);

// First two bytes are 0x10 0xFB.
bool IsCompressedFile(const std::string& name);
// Same test at the stream's position; the position is unchanged afterwards.
bool IsCompressedStream(platform::Stream& stream);

// Decode / encode a file in place (a new file beside it, renamed into place).
void DecompressFile(const std::string& name);
void CompressFile(const std::string& name);

// Decodes the RefPack stream at the input's position into output. At most
// limit bytes of compressed data are read (the archive entry's size when the
// stream is inside an archive). Without a signature only the position is
// restored and output is left alone.
void DecompressStream(platform::Stream& input, platform::Stream& output, int64_t limit);
