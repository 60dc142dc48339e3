// The properties the RefPack fuzz targets check, shared with the test that
// replays their seed corpora. Each check returns an empty text when the
// property holds, else what went wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compress/fifaCompr.h"
#include "tests/RefPackReference.h"

namespace refpackfuzz {

// Decoding any bytes stays inside the buffers (the sanitizers watch that),
// gives the declared size, and both entry points agree on the status and
// the bytes.
inline std::string CheckDecode(const uint8_t* data, size_t size) {
    const RefPackDecoded decoded = RefPackDecode(data, size);
    const std::vector<uint8_t>& out = decoded.bytes;
    const bool complete = decoded.Complete();
    size_t header = 0, declared = 0;
    if (!RefPackReadHeader(data, size, &header, &declared)) {
        if (!out.empty() || decoded.status != RefPackStatus::NoHeader || decoded.produced != 0)
            return "an input without a header gave output";
        return {};
    }
    if (out.size() != declared) return "output size differs from the declared size";
    // The decoder proper, into a buffer of exactly the declared size.
    std::vector<uint8_t> exact(declared);
    size_t produced = 0;
    const RefPackStatus status = RefPackDecodeInto(data, size, exact.data(), exact.size(), &produced);
    if (status != decoded.status) return "the two entry points disagree on the status";
    if (produced != decoded.produced) return "the two entry points disagree on the good bytes";
    if (produced > declared) return "produced more than the declared size";
    if (complete && produced != declared) return "a whole stream produced less than the declared size";
    if (complete && exact != out) return "the two entry points decode differently";
    for (size_t k = produced; k < declared; ++k)
        if (out[k] != 0) return "missing output is not zero";
    for (size_t k = 0; k < produced; ++k)
        if (out[k] != exact[k]) return "the good part of the output differs";
    return {};
}

// One run of the decode target. Declared sizes are kept below 256 KiB:
// larger ones run the same code and only make every run allocate and clear
// megabytes.
inline std::string FuzzDecode(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input(data, data + size);
    if (input.size() > 2) input[2] &= 0x03;
    return CheckDecode(input.data(), input.size());
}

// The bytes a roundtrip case encodes: the input itself, or, when the top two
// bits of its first byte are set, the rest of it twice with a gap between the
// two copies that puts them near one of the format's distance limits.
inline std::vector<uint8_t> RoundtripInput(const uint8_t* data, size_t size) {
    if (size == 0 || (data[0] & 0xC0) != 0xC0) return std::vector<uint8_t>(data, data + size);
    static const size_t kLimits[] = {1024, 16384, 131072, 1024};
    const size_t limit = kLimits[(data[0] >> 4) & 3];
    const size_t delta = data[0] & 0x0F;  // 0..15 around the limit
    std::vector<uint8_t> body(data + 1, data + size);
    size_t gap = limit + delta >= 8 + body.size() ? limit + delta - 8 - body.size() : 0;
    // Noise between the copies: few matches there, so that the checks spend
    // their time on the copies, not on the gap.
    std::vector<uint8_t> out = body;
    uint32_t x = 0x9E3779B9u ^ data[0];
    for (size_t k = 0; k < gap; ++k) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out.push_back(static_cast<uint8_t>(x >> 24));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// One run of the roundtrip target: encoding gives exactly the defining
// greedy parse within the worst-case size, and decoding it gives the input
// back, whole.
//
// The parse is compared byte for byte on every input, the largest too,
// rather than only up to some size with decoding alone checked above it:
// only inputs longer than the 131,072-byte window (the gap cases near that
// limit) make the encoder's position ring wrap and its candidates drop out
// of the window, and a wrong choice of match there still decodes to the
// input. The reference costs less than a tenth of such a run; nearly all of
// the rest is the encoder under test, with its sanitizers, on tables of
// megabytes that each run allocates afresh.
inline std::string FuzzRoundtrip(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input = RoundtripInput(data, size);
    if (input.size() >= RefPackInputLimit) return {};
    std::vector<uint8_t> packed(RefPackBound(input.size()));
    packed.resize(RefPackEncode(input.data(), input.size(), packed.data()));
    if (packed.size() > RefPackBound(input.size())) return "encoded size exceeds the bound";
    if (packed != refpackref::Encode(input.data(), input.size())) return "encoding differs from the greedy parse";
    const RefPackDecoded back = RefPackDecode(packed.data(), packed.size());
    if (!back.Complete()) return "the encoded stream does not decode whole";
    if (back.bytes != input) return "decoding does not give the input back";
    return {};
}

}  // namespace refpackfuzz
