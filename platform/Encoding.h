// Text encodings of names and script files: pure functions, no
// operating-system dependency.
//
// Names are held in one 8-bit form on both builds: Windows-1252, the ANSI
// code page of western Windows and of Wine's default locale. A script saved
// as UTF-8 or UTF-16 is turned into that form as it is read; the POSIX body
// turns that form into the host's UTF-8 names and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// True when every byte is below 0x80.
bool IsAscii(std::string_view text);
// True when the text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);
// Windows-1252 text as UTF-8. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 controls of the same number,
// as Windows maps them, so that every byte string has a form and comes back.
std::string Cp1252ToUtf8(std::string_view text);
// UTF-8 text as Windows-1252; no value when the text is not valid UTF-8 or
// holds a character the code page lacks.
std::optional<std::string> Utf8ToCp1252(std::string_view text);
// UTF-16 bytes (without their byte order mark) as UTF-8; no value when the
// byte count is odd or a surrogate is unpaired.
std::optional<std::string> Utf16ToUtf8(std::string_view bytes, bool bigEndian);

// A name in lowercase: A-Z, and the capital letters of Windows-1252
// (À-Þ but ×, Š, Œ, Ž, Ÿ). A text that is valid UTF-8 and not plain ASCII is
// taken as UTF-8 and the same letters are lowered in that form. ASCII
// bytes other than A-Z never change.
std::string LowerName(std::string_view text);

}  // namespace platform
