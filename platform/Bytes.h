// Integers as the game's files store them: 32-bit words little-endian
// (fifa.fat, FSH images, the length field of a BIG header) or big-endian
// (the rest of a BIG header and directory, .bh files), and the 24-bit
// big-endian size of a RefPack header. Built from single bytes, so the
// result is the same on every host; no operating-system dependency.
//
// ReverseBytes32 is the one byte swap: the big-endian helpers are the
// little-endian ones with the four bytes reversed, and SwapBytes
// (big/fifaint.h) is this swap applied in place. On the little-endian hosts
// the program is built for, a word copied from a file in host order and
// swapped gives the value ReadBE32 reads from the same bytes.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Byte 0 with byte 3, byte 1 with byte 2.
constexpr uint32_t ReverseBytes32(uint32_t v) {
    return (v << 24) | ((v & 0x0000FF00u) << 8) | ((v >> 8) & 0x0000FF00u) | (v >> 24);
}

// The word in the four bytes at p.
constexpr uint32_t ReadLE32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
constexpr uint32_t ReadBE32(const uint8_t* p) { return ReverseBytes32(ReadLE32(p)); }
// The size in the three bytes at p, most significant first.
constexpr uint32_t ReadBE24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }

inline uint32_t ReadLE32(const char* p) { return ReadLE32(reinterpret_cast<const uint8_t*>(p)); }
inline uint32_t ReadBE32(const char* p) { return ReadBE32(reinterpret_cast<const uint8_t*>(p)); }

// Writes the word into the four bytes at p.
constexpr void StoreLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Appends the word's four bytes to out.
inline void AppendLE32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}
inline void AppendBE32(std::string& out, uint32_t v) { AppendLE32(out, ReverseBytes32(v)); }
// Appends the low 24 bits of v, most significant byte first.
inline void AppendBE24(std::string& out, uint32_t v) {
    for (int i = 2; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
}

}  // namespace platform
