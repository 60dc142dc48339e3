#include "platform/RegText.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 where the code page has no character.
const char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t FoldUnit(char16_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<char16_t>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    return c;
}

bool EqualFold(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldUnit(a[i]) != FoldUnit(b[i])) return false;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one UTF-8 sequence at s[i] (raw bytes are accepted by Wine's loader).
void AppendUtf8Char(std::string_view s, size_t& i, std::u16string& out) {
    auto b0 = static_cast<unsigned char>(s[i]);
    uint32_t cp = b0;
    size_t extra = 0;
    if (b0 >= 0xF0 && b0 <= 0xF4) { cp = b0 & 0x07; extra = 3; }
    else if (b0 >= 0xE0) { cp = b0 & 0x0F; extra = 2; }
    else if (b0 >= 0xC2 && b0 < 0xE0) { cp = b0 & 0x1F; extra = 1; }
    if (b0 >= 0x80 && (extra == 0 || i + extra >= s.size())) {
        // Not valid UTF-8: take the byte as a code-page character.
        out += Cp1252ToUtf16(s.substr(i, 1));
        ++i;
        return;
    }
    for (size_t k = 1; k <= extra; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            out += Cp1252ToUtf16(s.substr(i, 1));
            ++i;
            return;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += extra + 1;
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

// Decodes the one character or escape at s[i] (not the terminator), adding
// its one or two code units to out. False, adding nothing, for a backslash
// that ends the text.
bool DecodeOne(std::string_view s, size_t& i, std::u16string& out) {
    char c = s[i];
    if (c != '\\') {
        if (static_cast<unsigned char>(c) < 0x80) {
            out += static_cast<char16_t>(c);
            ++i;
        } else {
            AppendUtf8Char(s, i, out);
        }
        return true;
    }
    ++i;
    if (i >= s.size()) return false;
    c = s[i++];
    switch (c) {
        case 'a': out += u'\a'; break;
        case 'b': out += u'\b'; break;
        case 'e': out += static_cast<char16_t>(27); break;
        case 'f': out += u'\f'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'v': out += u'\v'; break;
        case 'x': {
            unsigned v = 0;
            int n = 0;
            while (n < 4 && i < s.size() && HexDigit(s[i]) >= 0) {
                v = v * 16 + static_cast<unsigned>(HexDigit(s[i]));
                ++i;
                ++n;
            }
            out += static_cast<char16_t>(v);
            break;
        }
        default:
            if (c >= '0' && c <= '7') {
                unsigned v = static_cast<unsigned>(c - '0');
                int n = 1;
                while (n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') {
                    v = v * 8 + static_cast<unsigned>(s[i] - '0');
                    ++i;
                    ++n;
                }
                out += static_cast<char16_t>(v);
            } else {
                // Unknown escapes (and \\, \", \[, \]) keep the character.
                if (static_cast<unsigned char>(c) < 0x80) {
                    out += static_cast<char16_t>(c);
                } else {
                    --i;
                    AppendUtf8Char(s, i, out);
                }
            }
    }
    return true;
}

// Decodes an escaped text from s[i] up to the unescaped terminator into out
// (cleared first); i ends on the terminator (or at the end when there is none).
void UnescapeInto(std::string_view s, size_t& i, char terminator, std::u16string& out) {
    out.clear();
    while (i < s.size() && s[i] != terminator)
        if (!DecodeOne(s, i, out)) break;
}

std::u16string Unescape(std::string_view s, size_t& i, char terminator) {
    std::u16string out;
    UnescapeInto(s, i, terminator, out);
    return out;
}

std::vector<std::u16string> SplitKey(std::u16string_view path) {
    std::vector<std::u16string> parts;
    std::u16string cur;
    for (char16_t c : path) {
        if (c == u'\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// A key path as key paths compare: levels split at "\\" (a run of them is
// one; none at either end), every unit folded. Two paths are the same key
// when these are equal.
std::u16string FoldedKey(std::u16string_view path) {
    std::u16string out;
    out.reserve(path.size());
    bool separated = false;
    for (char16_t u : path) {
        if (u == u'\\') {
            separated = !out.empty();
            continue;
        }
        if (separated) out += u'\\';
        separated = false;
        out += FoldUnit(u);
    }
    return out;
}

bool SameKey(std::u16string_view a, std::u16string_view b) { return FoldedKey(a) == FoldedKey(b); }

// Whether the escaped key text from s[i] up to its unescaped "]" is the key
// whose FoldedKey is want. Compared as it is decoded, plain ASCII and "\\\\"
// without a call, so that the thousands of sections of other keys in a
// prefix's system.reg cost a few steps each and no allocation.
bool EscapedKeyIs(std::string_view s, size_t i, std::u16string_view want) {
    size_t w = 0;
    bool separated = false;
    // One unit of the key; false once it differs from want.
    auto take = [&](char16_t u) {
        if (u == u'\\') {
            separated = w > 0;
            return true;
        }
        if (separated) {
            if (w >= want.size() || want[w] != u'\\') return false;
            ++w;
            separated = false;
        }
        if (w >= want.size() || want[w] != FoldUnit(u)) return false;
        ++w;
        return true;
    };
    std::u16string decoded;  // the units of an escape or a UTF-8 sequence
    while (i < s.size() && s[i] != ']') {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80 && b != '\\') {
            ++i;
            if (!take(b)) return false;
        } else if (b == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
            i += 2;
            if (!take(u'\\')) return false;
        } else {
            decoded.clear();
            if (!DecodeOne(s, i, decoded)) break;
            for (char16_t u : decoded)
                if (!take(u)) return false;
        }
    }
    return w == want.size();
}

PlainHeader PlainHeaderOf(std::u16string_view folded) {
    PlainHeader plain;
    for (char16_t u : folded) {
        if (u == u'\\') {
            plain.text += "\\\\";
            plain.caseBits += std::string(2, '\0');
            continue;
        }
        if (u < 0x20 || u > 0x7E || u == u']' || u == u'[') return PlainHeader{};
        plain.text += static_cast<char>(u);
        plain.caseBits += u >= 'a' && u <= 'z' ? '\x20' : '\0';
    }
    return plain;
}

// True when the escaped key text from s[i] surely names another key than
// plain: the bytes agree (a letter in either case) up to a plain ASCII byte
// of the header that cannot stand where the key has its next unit. False
// when unsure (an escape, a byte above ASCII, a separator, the text's end or
// a match), for the full compare to settle. Most headers of a prefix are
// told apart this way within a word or two.
bool SurelyOtherKey(std::string_view s, size_t i, const PlainHeader& plain) {
    const std::string& text = plain.text;
    size_t j = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time; a byte b agrees with a letter c when b | 0x20 == c.
        while (i + 8 <= s.size() && j + 8 <= text.size()) {
            uint64_t h, w, m;
            std::memcpy(&h, s.data() + i, 8);
            std::memcpy(&w, text.data() + j, 8);
            std::memcpy(&m, plain.caseBits.data() + j, 8);
            const uint64_t diff = (h | m) ^ w;
            if (diff) {
                const size_t same = static_cast<size_t>(std::countr_zero(diff)) / 8;
                i += same;
                j += same;
                break;
            }
            i += 8;
            j += 8;
        }
    }
    while (i < s.size() && j < text.size() && (static_cast<char>(s[i] | plain.caseBits[j]) == text[j])) {
        ++i;
        ++j;
    }
    if (i >= s.size()) return false;
    const auto h = static_cast<unsigned char>(s[i]);
    if (h >= 0x80 || h == '\\') return false;
    // The header goes on with a plain unit, or ends, where the key has
    // another unit, a separator or its end.
    return j < text.size() || h != ']';
}

// One physical line of the file: [begin, end) without its line end;
// next is where the following line starts.
struct Line {
    size_t begin, end, next;
};

std::vector<Line> SplitLines(std::string_view file) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < file.size()) {
        size_t nl = file.find('\n', pos);
        size_t end = nl == std::string_view::npos ? file.size() : nl;
        size_t next = nl == std::string_view::npos ? file.size() : nl + 1;
        size_t contentEnd = end;
        if (contentEnd > pos && file[contentEnd - 1] == '\r') --contentEnd;
        lines.push_back({pos, contentEnd, next});
        pos = next;
    }
    return lines;
}

// The lines of the file one by one, as SplitLines gives them, without a list.
class LineCursor {
public:
    explicit LineCursor(std::string_view file, size_t from = 0) : file_(file), pos_(from) {}
    bool Next(Line& line) {
        if (pos_ >= file_.size()) return false;
        const size_t nl = file_.find('\n', pos_);
        const size_t end = nl == std::string_view::npos ? file_.size() : nl;
        line = {pos_, end, nl == std::string_view::npos ? file_.size() : nl + 1};
        if (line.end > line.begin && file_[line.end - 1] == '\r') --line.end;
        pos_ = line.next;
        return true;
    }

private:
    std::string_view file_;
    size_t pos_;
};

// Where the next line at or after pos that is a section header starts
// (blanks, then "["); npos when there is none. The same lines a walk over
// every line finds, found by looking at the brackets only.
size_t NextSectionLine(std::string_view file, size_t pos) {
    for (;;) {
        const size_t bracket = file.find('[', pos);
        if (bracket == std::string_view::npos) return bracket;
        size_t begin = bracket;
        while (begin > pos && (file[begin - 1] == ' ' || file[begin - 1] == '\t')) --begin;
        if (begin == 0 || file[begin - 1] == '\n') return begin;
        pos = bracket + 1;
    }
}

size_t SkipBlanks(std::string_view s, size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

// A parsed value line: where its name token ends and how many physical lines it spans.
struct ValueLine {
    std::u16string name;
    size_t nameTokenEnd = 0;  // index in the file just after the name token
    size_t lastLine = 0;      // index of its last physical line
    RegTextKind kind = RegTextKind::Other;
    std::u16string data;
};

// The value line's own text, without the lines that continue it; lastLine
// is left as it was.
bool ParseValueText(std::string_view file, const Line& line, ValueLine& v) {
    std::string_view s = file.substr(0, line.end);
    size_t i = SkipBlanks(s, line.begin);
    if (i >= s.size()) return false;
    if (s[i] == '@') {
        v.name.clear();
        ++i;
    } else if (s[i] == '"') {
        ++i;
        v.name = Unescape(s, i, '"');
        if (i >= s.size()) return false;
        ++i;
    } else {
        return false;
    }
    v.nameTokenEnd = i;
    i = SkipBlanks(s, i);
    if (i >= s.size() || s[i] != '=') return false;
    i = SkipBlanks(s, i + 1);
    std::string_view rest = s.substr(i);
    v.kind = RegTextKind::Other;
    size_t quote = std::string_view::npos;
    if (rest.rfind("\"", 0) == 0) {
        v.kind = RegTextKind::String;
        quote = i;
    } else if (rest.rfind("str:\"", 0) == 0) {
        v.kind = RegTextKind::String;
        quote = i + 4;
    } else if (rest.rfind("str(2):\"", 0) == 0) {
        v.kind = RegTextKind::ExpandString;
        quote = i + 7;
    }
    if (quote != std::string_view::npos) {
        size_t q = quote + 1;
        std::u16string data = Unescape(s, q, '"');
        size_t nul = data.find(u'\0');
        if (nul != std::u16string::npos) data.resize(nul);
        v.data = data;
    }
    return true;
}

// Whether the line ends with the backslash that continues hex data.
bool Continues(std::string_view file, const Line& line) {
    return line.end > line.begin && file[line.end - 1] == '\\';
}

bool ParseValueLine(std::string_view file, const std::vector<Line>& lines, size_t li, ValueLine& v) {
    if (!ParseValueText(file, lines[li], v)) return false;
    v.lastLine = li;
    if (v.kind == RegTextKind::Other) {
        // Hex data continues while a line ends with a backslash.
        size_t k = li;
        while (k + 1 < lines.size() && Continues(file, lines[k])) ++k;
        v.lastLine = k;
    }
    return true;
}

// The section header at line li, decoded; false when the line is no section.
bool ParseSection(std::string_view file, const Line& line, std::u16string& key) {
    std::string_view s = file.substr(0, line.end);
    size_t i = SkipBlanks(s, line.begin);
    if (i >= s.size() || s[i] != '[') return false;
    ++i;
    UnescapeInto(s, i, ']', key);
    return true;
}

// Whether the line is a section header; if so, key is what keyOf says of
// the escaped key text that starts at s[i].
template <class KeyOf>
bool IsSection(std::string_view file, const Line& line, size_t& key, const KeyOf& keyOf) {
    std::string_view s = file.substr(0, line.end);
    size_t i = SkipBlanks(s, line.begin);
    if (i >= s.size() || s[i] != '[') return false;
    key = keyOf(s, i + 1);
    return true;
}

std::string Hex(uint64_t v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llx", width, static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

std::u16string Cp1252ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c >= 0x80 && c < 0xA0) {
            char16_t u = kCp1252High[c - 0x80];
            out += u ? u : static_cast<char16_t>(c);
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string Utf16ToCp1252(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t u : text) {
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += static_cast<char>(u);
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k)
            if (kCp1252High[k] == u || (kCp1252High[k] == 0 && u == 0x80 + k)) mapped = static_cast<char>(0x80 + k);
        out += mapped;
    }
    return out;
}

bool RegTextHeaderOk(std::string_view file) {
    std::string_view first = file.substr(0, file.find('\n'));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    return first == "WINE REGISTRY Version 2";
}

std::string RegTextArch(std::string_view file) {
    LineCursor lines(file);
    Line line{};
    while (lines.Next(line)) {
        std::string_view s = file.substr(line.begin, line.end - line.begin);
        size_t i = SkipBlanks(s, 0);
        if (i < s.size() && s[i] == '[') break;
        if (s.substr(i).rfind("#arch=", 0) == 0) return std::string(s.substr(i + 6));
    }
    return {};
}

bool RegTextKeyExists(std::string_view file, std::u16string_view keyPath) {
    std::u16string key;
    for (const Line& line : SplitLines(file)) {
        if (!ParseSection(file, line, key)) continue;
        if (SameKey(key, keyPath)) return true;
        // A key with subkeys but no values of its own has no section.
        auto want = SplitKey(keyPath);
        auto have = SplitKey(key);
        if (have.size() > want.size()) {
            bool prefix = true;
            for (size_t i = 0; i < want.size() && prefix; ++i) prefix = EqualFold(want[i], have[i]);
            if (prefix) return true;
        }
    }
    return false;
}

RegTextValue RegTextFind(std::string_view file, std::u16string_view keyPath, std::u16string_view name) {
    return RegTextFindFirst(file, {std::u16string(keyPath)}, name);
}

RegTextValue RegTextFindFirst(std::string_view file, const std::vector<std::u16string>& keyPaths,
                              std::u16string_view name) {
    RegTextSearch search;
    const size_t lookup = search.Add(keyPaths, name);
    search.Feed(file, true);
    return search.Result(lookup);
}

size_t RegTextSearch::Add(const std::vector<std::u16string>& keyPaths, std::u16string_view name) {
    Lookup lookup;
    lookup.name = name;
    for (const std::u16string& keyPath : keyPaths) {
        std::u16string folded = FoldedKey(keyPath);
        size_t k = 0;
        while (k < keys_.size() && keys_[k].folded != folded) ++k;
        if (k == keys_.size()) {
            Key key;
            key.plain = PlainHeaderOf(folded);
            key.folded = std::move(folded);
            keys_.push_back(std::move(key));
        }
        lookup.keys.push_back(k);
    }
    lookup.found.resize(lookup.keys.size());
    lookups_.push_back(std::move(lookup));
    return lookups_.size() - 1;
}

RegTextValue RegTextSearch::Result(size_t lookup) const {
    for (const RegTextValue& result : lookups_[lookup].found)
        if (result.found) return result;
    return RegTextValue{};
}

size_t RegTextSearch::KeyOf(std::string_view s, size_t i) const {
    for (size_t k = 0; k < keys_.size(); ++k) {
        const PlainHeader& plain = keys_[k].plain;
        if (!plain.text.empty() && SurelyOtherKey(s, i, plain)) continue;
        if (EscapedKeyIs(s, i, keys_[k].folded)) return k;
    }
    return std::string_view::npos;
}

void RegTextSearch::Feed(std::string_view part, bool first) {
    // A prefix's system.reg has thousands of sections: only their header
    // lines are looked at, and only the lines of the keys' own sections are
    // walked one by one; every key is looked for in the same pass.
    if (keys_.empty()) return;
    auto keyOf = [this](std::string_view s, size_t i) { return KeyOf(s, i); };
    size_t at = 0;
    if (first) {
        const size_t headerEnd = part.find('\n');
        at = headerEnd == std::string_view::npos ? headerEnd : headerEnd + 1;
    }
    if (at != std::string_view::npos) at = NextSectionLine(part, at);
    while (at != std::string_view::npos) {
        LineCursor lines(part, at);
        Line line{};
        lines.Next(line);
        size_t key = std::string_view::npos;
        if (!IsSection(part, line, key, keyOf) || key == std::string_view::npos) {
            at = NextSectionLine(part, line.next);
            continue;
        }
        at = std::string_view::npos;
        while (lines.Next(line)) {
            size_t next = std::string_view::npos;
            if (IsSection(part, line, next, keyOf)) {
                if (next == std::string_view::npos) {
                    at = line.begin;
                    break;
                }
                key = next;
                continue;
            }
            ValueLine v;
            if (!ParseValueText(part, line, v)) continue;
            for (Lookup& lookup : lookups_) {
                if (!EqualFold(v.name, lookup.name)) continue;
                for (size_t c = 0; c < lookup.keys.size(); ++c) {
                    if (lookup.keys[c] != key) continue;
                    RegTextValue& result = lookup.found[c];
                    result.found = true;
                    result.kind = v.kind;
                    result.data = v.kind == RegTextKind::Other ? std::u16string() : v.data;
                }
            }
            if (v.kind == RegTextKind::Other)
                while (Continues(part, line) && lines.Next(line)) {
                }
        }
    }
}

size_t RegTextSearch::CutPoint(std::string_view text) {
    // The last line that starts, after blanks, with "[" and does not carry
    // on the line before it: a walk over the whole text takes it for a
    // section header whatever came before.
    size_t end = text.size();
    while (end > 0) {
        const size_t bracket = text.rfind('[', end - 1);
        if (bracket == std::string_view::npos) return 0;
        size_t begin = bracket;
        while (begin > 0 && (text[begin - 1] == ' ' || text[begin - 1] == '\t')) --begin;
        if (begin > 0 && text[begin - 1] == '\n') {
            size_t before = begin - 1;  // the line end of the line before
            if (before > 0 && text[before - 1] == '\r') --before;
            if (before == 0 || text[before - 1] != '\\') return begin;
        }
        end = bracket;
    }
    return 0;
}

std::string RegTextEscape(std::u16string_view text, bool keyName) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        switch (c) {
            case u'\\': out += "\\\\"; continue;
            case u'"':
                out += keyName ? "\"" : "\\\"";
                continue;
            case u'[': out += keyName ? "\\[" : "["; continue;
            case u']': out += keyName ? "\\]" : "]"; continue;
            case u'\a': out += "\\a"; continue;
            case u'\b': out += "\\b"; continue;
            case 27: out += "\\e"; continue;
            case u'\f': out += "\\f"; continue;
            case u'\n': out += "\\n"; continue;
            case u'\r': out += "\\r"; continue;
            case u'\t': out += "\\t"; continue;
            case u'\v': out += "\\v"; continue;
            default: break;
        }
        if (c < 32) {
            bool octalFollows = i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'7';
            char buf[8];
            std::snprintf(buf, sizeof buf, octalFollows ? "\\%03o" : "\\%o", static_cast<unsigned>(c));
            out += buf;
        } else if (c > 0x7E) {
            out += "\\x" + Hex(c, 4);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string RegTextSetString(std::string_view file, std::u16string_view keyPath,
                             std::u16string_view name, std::u16string_view value, int64_t unixTime) {
    auto lines = SplitLines(file);
    std::string eol = (!lines.empty() && lines[0].end < lines[0].next &&
                       lines[0].next - lines[0].end == 2)
                          ? "\r\n"
                          : "\n";
    std::string valueToken = "\"" + RegTextEscape(value, false) + "\"";

    bool inKey = false;
    std::u16string key;
    size_t sectionLast = std::string::npos;  // last value or '#' line of the last matching section
    size_t replaceFirst = std::string::npos, replaceLast = 0, nameEnd = 0;
    for (size_t li = 1; li < lines.size(); ++li) {
        if (ParseSection(file, lines[li], key)) {
            inKey = SameKey(key, keyPath);
            if (inKey) sectionLast = li;
            continue;
        }
        if (!inKey) continue;
        std::string_view s = file.substr(lines[li].begin, lines[li].end - lines[li].begin);
        size_t b = SkipBlanks(s, 0);
        if (b < s.size() && s[b] == '#') sectionLast = li;
        ValueLine v;
        if (!ParseValueLine(file, lines, li, v)) continue;
        if (EqualFold(v.name, name)) {
            replaceFirst = li;
            replaceLast = v.lastLine;
            nameEnd = v.nameTokenEnd;
        }
        sectionLast = v.lastLine;
        li = v.lastLine;
    }

    // A new section takes the spelling of the keys that already exist on its path.
    std::vector<std::u16string> spelled = SplitKey(keyPath);
    size_t known = 0;
    for (const Line& line : lines) {
        if (!ParseSection(file, line, key)) continue;
        auto have = SplitKey(key);
        size_t k = 0;
        while (k < have.size() && k < spelled.size() && EqualFold(have[k], spelled[k])) ++k;
        for (size_t j = known; j < k; ++j) spelled[j] = have[j];
        if (k > known) known = k;
    }
    std::u16string spelledPath;
    for (size_t j = 0; j < spelled.size(); ++j) spelledPath += (j ? u"\\" : u"") + spelled[j];

    std::string out;
    if (replaceFirst != std::string::npos) {
        // Keep the name token as written; replace from there to the value's end.
        out.append(file.substr(0, nameEnd));
        out += "=" + valueToken;
        out.append(file.substr(lines[replaceLast].end));
        return out;
    }
    std::string nameToken = name.empty() ? "@" : "\"" + RegTextEscape(name, false) + "\"";
    std::string newLine = nameToken + "=" + valueToken;
    if (sectionLast != std::string::npos) {
        size_t at = lines[sectionLast].next;
        out.append(file.substr(0, at));
        if (at == lines[sectionLast].end) out += eol;  // last line had no line end
        out += newLine + eol;
        out.append(file.substr(at));
        return out;
    }
    out.assign(file);
    if (!out.empty() && out.back() != '\n') out += eol;
    // FILETIME: 100 ns steps since 1601-01-01.
    uint64_t filetime = (static_cast<uint64_t>(unixTime) + 11644473600ull) * 10000000ull;
    out += eol + "[" + RegTextEscape(spelledPath, true) + "] " + std::to_string(unixTime) +
           eol + "#time=" + Hex(filetime, 1) + eol + newLine + eol;
    return out;
}

}  // namespace platform
