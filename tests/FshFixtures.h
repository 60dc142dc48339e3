// Small FSH images built byte by byte for the hash tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "BigFixtures.h"
#include "platform/Bytes.h"

namespace fshfixture {

using bigfixture::LE32;

// A record: the length N and N - 1 bytes of text (text, then zero bytes).
inline std::string Record(const std::string& text, uint32_t room) {
    std::string r = LE32(room + 1) + text;
    r.resize(4 + room, '\0');
    return r;
}

// An image whose walk of five block headers ends on the record: five
// 8-byte blocks, each pointing to the next; the last one points at the record.
inline std::string ChainedImage(const std::string& record) {
    std::string img;
    const uint8_t types[5] = {0x7D, 0x22, 0x7C, 0x69, 0x6F};
    for (uint8_t t : types) img += LE32((8u << 8) | t) + std::string("\x01\x02\x03\x04", 4);
    return img + record;
}

// An image of one pixel block followed by a last 0x70 name block holding the text.
inline std::string NameBlockImage(const std::string& text) {
    std::string img = LE32((16u << 8) | 0x7D) + std::string(12, '\x55');
    std::string name = text;
    name.resize(111, '\0');
    return img + LE32(0x70) + name;
}

// An FSH with the given images laid out one after another.
inline std::string Fsh(const std::vector<std::string>& images) {
    const uint32_t n = static_cast<uint32_t>(images.size());
    uint32_t offset = 16 + 8 * n;
    std::string dir, body;
    for (uint32_t k = 0; k < n; ++k) {
        dir += "im" + std::to_string(k % 10) + "x" + LE32(offset + static_cast<uint32_t>(body.size()));
        body += images[k];
    }
    std::string fsh = "SHPI" + LE32(0) + LE32(n) + "GIMX" + dir + body;
    uint32_t size = static_cast<uint32_t>(fsh.size());
    fsh.replace(4, 4, LE32(size));
    return fsh;
}

// RefPack data made of literal runs only, which any decoder must accept.
inline std::string LiteralRefPack(const std::string& data) {
    std::string out = "\x10\xFB";
    platform::AppendBE24(out, static_cast<uint32_t>(data.size()));
    size_t i = 0;
    while (data.size() - i >= 4) {
        size_t run = std::min<size_t>(112, (data.size() - i) / 4 * 4);
        out += static_cast<char>(0xE0 + run / 4 - 1);
        out.append(data, i, run);
        i += run;
    }
    out += static_cast<char>(0xFC + (data.size() - i));
    out.append(data, i, std::string::npos);
    return out;
}

}  // namespace fshfixture
