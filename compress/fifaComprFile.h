// RefPack on files and streams: the signature tests and the conversions,
// built on the codec of fifaCompr.h. Unlike the codec, these log what goes
// wrong (as WARNINGs) and go on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Stream.h"

// First two bytes are 0x10 0xFB. A file that cannot be opened is reported
// with a WARNING and is not compressed.
bool IsCompressedFile(const std::string& name);
// Same test at the stream's position; the position is unchanged afterwards.
bool IsCompressedStream(platform::Stream& stream);

// Decode / encode a file in place: the converted file is written beside it
// and renamed into place, so a failure leaves the old file whole. A missing
// file, or one already in the wanted form, is left alone silently (for
// CompressFile that is a file holding a RefPack stream that decodes to its
// declared size; one that only starts with the signature is compressed). A
// damaged stream leaves the file as it is, with the WARNING
// "Decompression error: bad length ". DecompressFile returns true when it
// replaced the file by its plain bytes.
bool DecompressFile(const std::string& name);
void CompressFile(const std::string& name);
// Compresses a file that DecompressFile decoded back into the form it had,
// also when its plain bytes are a RefPack stream themselves (data that was
// compressed twice), which CompressFile takes for compressed already.
void CompressDecodedFile(const std::string& name);

// The same for data in memory: a RefPack stream that decodes whole is
// replaced by its plain bytes; anything else is left as it is, a damaged
// stream with the WARNING "Decompression error: bad length ".
void DecompressInMemory(std::vector<uint8_t>& data);

// Decodes the RefPack stream at the input's position into output (written
// at output's position, which is then moved to its start). At most limit
// bytes of compressed data are read (the archive entry's size when the
// stream is inside an archive; a negative limit reads to the end of the
// input). The input's position is restored to where the stream starts.
// Without a signature only the position is restored and output is left
// alone. A damaged stream still gives output its declared size, zeros where
// the stream failed to supply bytes, and logs the WARNING
// "Decompression error: bad length ". Returns true when a whole stream was
// decoded.
bool DecompressStream(platform::Stream& input, platform::Stream& output, int64_t limit);
