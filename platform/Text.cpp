/*
 * Byte-level text helpers: case changes and comparison that touch only A-Z, trimming of bytes
 * 0..32, a wildcard mask matcher, a 32-bit integer parser, line splitting and "%XX" escaping.
 * Bytes outside A-Z, UTF-8 included, pass through every case fold unchanged. MatchMask first
 * checks every bracketed set with MaskWellFormed, and its matching loop relies on that check when
 * it ignores MatchSet's result. The unlimited SplitLines runs the limited one with the largest
 * size_t as its limit.
 */
#include "platform/Text.h"

#include <limits>

namespace platform {

std::string LowerAZ(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string UpperAZ(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string_view TrimView(std::string_view text) {
    // Bytes are compared as unsigned, so bytes 0x80 and above, which are negative as signed char,
    // are never taken for blanks; "  ab\t" gives "ab".
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
    return text.substr(b, e - b);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

std::string TrimmedField(const std::vector<std::string>& fields, size_t index) {
    // An index past the end gives an empty string rather than an error.
    return index < fields.size() ? Trim(fields[index]) : std::string();
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

namespace {
// Returns unsigned char so that MatchSet compares bounds in 0..255 order.
unsigned char FoldAZ(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// One bracketed set starting at mask[pos] == '['. On success sets `end` to the
// index after ']' and `hit` to whether c is selected by the set.
bool MatchSet(std::string_view mask, size_t pos, unsigned char c, size_t& end, bool& hit) {
    // A range needs a third byte that is not ']', so "[a-]" holds 'a' and '-' singly. A ']' right
    // after "[" or "[!" closes an empty set. A range with hi below lo selects nothing but still
    // counts as a member.
    size_t i = pos + 1;
    bool negate = false;
    if (i < mask.size() && mask[i] == '!') {
        negate = true;
        ++i;
    }
    bool any = false;
    bool in = false;
    while (i < mask.size() && mask[i] != ']') {
        unsigned char lo = FoldAZ(mask[i]);
        unsigned char hi = lo;
        if (i + 2 < mask.size() && mask[i + 1] == '-' && mask[i + 2] != ']') {
            hi = FoldAZ(mask[i + 2]);
            i += 3;
        } else {
            i += 1;
        }
        any = true;
        if (c >= lo && c <= hi) in = true;
    }
    if (i >= mask.size() || !any) return false;  // unclosed or empty set
    end = i + 1;
    hit = negate ? !in : in;
    return true;
}

// Checks that every set in the mask is well formed.
bool MaskWellFormed(std::string_view mask) {
    for (size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] != '[') continue;
        size_t end = 0;
        bool hit = false;
        // The byte 'a' only drives the walk and its hit is ignored. Setting i to end - 1 resumes
        // after ']', so a '[' inside a set, as in "[[]", is a member and not a new set.
        if (!MatchSet(mask, i, 'a', end, hit)) return false;
        i = end - 1;
    }
    return true;
}
}  // namespace

MaskResult MatchMask(std::string_view mask, std::string_view name) {
    if (!MaskWellFormed(mask)) return MaskResult::Malformed;
    // Iterative matcher with one backtrack point for the last '*'.
    size_t m = 0, n = 0;
    // npos means no '*' seen yet, so a mismatch fails at once.
    size_t starM = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size()) {
            char mc = mask[m];
            if (mc == '*') {
                starM = m++;
                starN = n;
                continue;
            }
            if (mc == '?') {
                ++m;
                ++n;
                continue;
            }
            if (mc == '[') {
                size_t end = 0;
                bool hit = false;
                // The return value is ignored because MaskWellFormed has already accepted every
                // set.
                MatchSet(mask, m, FoldAZ(name[n]), end, hit);
                if (hit) {
                    m = end;
                    ++n;
                    continue;
                }
            } else if (FoldAZ(mc) == FoldAZ(name[n])) {
                ++m;
                ++n;
                continue;
            }
        }
        // On a mismatch, or when the mask ends before the name does, the match restarts just after
        // the last '*' with one more name byte swallowed. For "*.txt" against "a.txt", '.' fails
        // on 'a', then m=1 and n=1 match the rest.
        if (starM == std::string_view::npos) return MaskResult::NoMatch;
        m = starM + 1;
        n = ++starN;
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // Trailing stars match nothing, so "abc*" matches "abc".
    return m == mask.size() ? MaskResult::Match : MaskResult::NoMatch;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with no digits after it gives no value.
    if (i >= text.size()) return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Checking after each digit keeps value below 0xFFFFFFFF*16+16, so the uint64_t never
        // overflows.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    if (hex) {
        auto pattern = static_cast<uint32_t>(value);
        // Hex negation wraps in 32 bits: "-$1" becomes 0xFFFFFFFF, which is -1.
        if (negative) pattern = 0u - pattern;
        return static_cast<int32_t>(pattern);
    }
    if (negative) {
        // 2147483648 is allowed only here, and it is negated in 64 bits to give INT32_MIN.
        if (value > 2147483648ull) return std::nullopt;
        return static_cast<int32_t>(-static_cast<int64_t>(value));
    }
    if (value > 2147483647ull) return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<std::vector<std::string>> SplitLines(std::string_view text, size_t maxLines) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        // The check runs before each new line. With maxLines 2, "a\nb\nc" gives no value, while
        // "a\n" gives one line, since a final line end starts no empty line.
        if (lines.size() >= maxLines) return std::nullopt;
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        // CR LF is taken as one line end, and a lone CR or LF as one each: "a\r\n\nb" gives "a",
        // "", "b".
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

std::vector<std::string> SplitLines(std::string_view text) {
    // The line count can never reach the largest size_t, so the optional always holds a value.
    return *SplitLines(text, std::numeric_limits<size_t>::max());
}

std::string EscapeBytes(std::string_view text, bool (*escaped)(unsigned char)) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (escaped(c)) {
            out += '%';
            // The high nibble is written first: 0x0A gives "%0A".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string EscapeControl(std::string_view text) {
    return EscapeBytes(text, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

}  // namespace platform
