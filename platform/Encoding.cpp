/*
 * Converts text between Windows-1252, UTF-8 and UTF-16 and lowercases names. Each conversion goes
 * through code points: Cp1252CodePoint and Cp1252Byte map a single byte each way, NextUtf8 decodes
 * one UTF-8 sequence and AppendUtf8 encodes one. The converters that return optional give no value
 * as soon as a sequence is malformed or a code point has no Windows-1252 byte, never a partial
 * result.
 */
#include "platform/Encoding.h"

#include <cstdint>

namespace platform {

namespace {

// Code points of the bytes 0x80-0x9F of Windows-1252; 0xA0-0xFF are the same number.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

uint32_t Cp1252CodePoint(unsigned char c) {
    // Only 0x80-0x9F need the table; every other byte equals its code point.
    if (c >= 0x80 && c < 0xA0) return kCp1252High[c - 0x80];
    return c;
}

std::optional<unsigned char> Cp1252Byte(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    // A linear search of the 32 entries; a code point not found there has no Windows-1252 byte.
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == cp) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

// Shortest form by size, for example 0xE9 becomes 0xC3 0xA9: 0xC0 | (0xE9 >> 6) and 0x80 | (0xE9 &
// 0x3F).
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The code point that starts at text[i], moving i past it; no value (i
// unchanged) when the bytes there are not well-formed UTF-8.
std::optional<uint32_t> NextUtf8(std::string_view text, size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    size_t n = 0;
    uint32_t cp = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    for (size_t k = 1; k <= n; ++k) {
        // A sequence cut off by the end of the text is rejected rather than read past it.
        if (i + k >= text.size()) return std::nullopt;
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum rejects overlong forms (0xC0 0x80 decodes to 0, below 0x80); surrogate values
    // and anything past 0x10FFFF are rejected too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    i += n + 1;
    return cp;
}

// The lowercase partner of a capital letter of Windows-1252, as code points.
uint32_t LowerCodePoint(uint32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
    // 0xD7 lies inside the capital range but has no lowercase partner, so it is left as it is.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
    switch (cp) {
        case 0x0160: return 0x0161;  // Š
        case 0x0152: return 0x0153;  // Œ
        case 0x017D: return 0x017E;  // Ž
        case 0x0178: return 0x00FF;  // Ÿ
        default: return cp;
    }
}

}  // namespace

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();)
        if (!NextUtf8(text, i)) return false;
    return true;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    // A quarter of extra room, since each byte at or above 0x80 grows to two or three UTF-8 bytes.
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) AppendUtf8(out, Cp1252CodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> Utf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const std::optional<uint32_t> cp = NextUtf8(text, i);
        if (!cp) return std::nullopt;
        const std::optional<unsigned char> b = Cp1252Byte(*cp);
        if (!b) return std::nullopt;
        out += static_cast<char>(*b);
    }
    return out;
}

std::optional<std::string> Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    auto unit = [&](size_t i) -> uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (uint32_t{a} << 8 | b) : (uint32_t{b} << 8 | a);
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t cp = unit(i);
        // A low surrogate with no high one before it is malformed.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 3 >= bytes.size()) return std::nullopt;
            const uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // A high and low pair joins into one code point: 0xD83D 0xDE00 gives 0x10000 + (0x3D
            // << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string LowerName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // ASCII or malformed UTF-8 is read byte by byte as Windows-1252; only valid UTF-8 with
    // non-ASCII bytes is lowercased as UTF-8, which makes the dereference below hold.
    if (!IsAscii(text) && IsValidUtf8(text)) {
        for (size_t i = 0; i < text.size();) AppendUtf8(out, LowerCodePoint(*NextUtf8(text, i)));
        return out;
    }
    for (char c : text) {
        const uint32_t lower = LowerCodePoint(Cp1252CodePoint(static_cast<unsigned char>(c)));
        // Each lowercase result is itself a Windows-1252 code point, so Cp1252Byte always finds a
        // byte here.
        out += static_cast<char>(*Cp1252Byte(lower));
    }
    return out;
}

}  // namespace platform
