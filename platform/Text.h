// Pure text helpers shared by every unit: no operating-system dependency.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Letters A-Z become a-z; every other byte stays as it is.
std::string LowerAZ(std::string_view text);
// The text with every byte that escaped picks written as "%XX" (two
// upper-case hex digits).
std::string EscapeBytes(std::string_view text, bool (*escaped)(unsigned char));
// The text with every control byte (0x00-0x1F, 0x7F) written as "%XX", so
// that it stays on one line wherever it is shown.
std::string EscapeControl(std::string_view text);
// Letters a-z become A-Z; every other byte stays as it is.
std::string UpperAZ(std::string_view text);
// Bytes 0..32 removed at both ends: a view into text, and a copy.
std::string_view TrimView(std::string_view text);
std::string Trim(std::string_view text);
// Field index of a text cut into fields, trimmed; empty when there are not
// that many fields.
std::string TrimmedField(const std::vector<std::string>& fields, size_t index);
// The lines of a text: a line ends at CR, LF or CR LF; the last line needs
// no line end. Empty lines are kept.
std::vector<std::string> SplitLines(std::string_view text);
// The same, when the text has at most maxLines lines; no value (and no more
// than maxLines lines made) when it has more.
std::optional<std::vector<std::string>> SplitLines(std::string_view text, size_t maxLines);
// Equal when they differ only in the case of A-Z.
bool EqualsNoCase(std::string_view a, std::string_view b);

enum class [[nodiscard]] MaskResult { NoMatch, Match, Malformed };

// Whole-name wildcard match: "*" any run (also "/" and nothing), "?" one byte,
// "[a-c]" / "[!a-c]" one byte of / not of the set; A-Z match without regard
// to case. An unclosed or empty set is Malformed.
MaskResult MatchMask(std::string_view mask, std::string_view name);

// A 32-bit signed integer: optional leading blanks, an optional sign, then
// decimal digits, or hexadecimal digits after "$" or "0x"; nothing after the
// digits. Decimal must fit the signed range; hexadecimal may use all 32 bits
// (0xFFFFFFFF reads as -1). Anything else: no value.
std::optional<int32_t> ParseInt32(std::string_view text);

}  // namespace platform
