/*
 * Tests the platform's reader and editor for registry files in Wine's text format. A sample file
 * covers sections whose names double their backslashes, the default value, strings with escapes,
 * non-string values and hex continuation lines, and lookups must ignore case and how a header is
 * spelled. Edits must keep every other byte and the file's line ends, and a new key becomes an
 * appended section. A search fed the file in parts through RegTextSearch must answer as a lookup
 * over the whole file does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/RegText.h"

using platform::Cp1252ToUtf16;
using platform::RegTextFind;
using platform::RegTextSetString;

namespace {
// Holds a string, an expand-string, a dword, a hex value continued on a second line, a string with
// an embedded NUL, a line no rule fits, and a second section that repeats "Install Dir".
const char* kSystem =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to REGISTRY\\\\Machine\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Wow6432Node\\\\EA Sports\\\\FIFA 2005] 1797108655\n"
    "#time=1dd8a7a7b48e180\n"
    "@=\"default\"\n"
    "\"Install Dir\"=\"C:\\\\Games\\\\FIFA 2005\"\n"
    "\"Lang\"=\"caf\\xe9 \\\"q\\\" \\x65e5\\x672c\"\n"
    "\"expand\"=str(2):\"%USERPROFILE%\\\\Documents\"\n"
    "\"dword\"=dword:12345678\n"
    "\"bin\"=hex:00,01,02,\\\n"
    "  17,18\n"
    "\"After\"=\"x\\0y\"\n"
    "this line is not understood\n"
    "\n"
    "[Software\\\\Other] 1797108655\n"
    "\"Install Dir\"=\"wrong\"\n";

// Converts results to single-byte code page text so they compare with narrow literals.
std::string Narrow(const std::u16string& s) { return platform::Utf16ToCp1252(s); }
}  // namespace

TEST(RegText, HeaderAndArch) {
    EXPECT_TRUE(platform::RegTextHeaderOk(kSystem));
    // A header naming version 1 is refused.
    EXPECT_FALSE(platform::RegTextHeaderOk("WINE REGISTRY Version 1\n"));
    EXPECT_EQ(platform::RegTextArch(kSystem), "win64");
}

TEST(RegText, FindsValuesWithoutRegardToCase) {
    // Key and value name are given in lower case and still match the mixed-case section.
    auto v = RegTextFind(kSystem, u"software\\wow6432node\\ea sports\\fifa 2005", u"install dir");
    ASSERT_TRUE(v.found);
    EXPECT_EQ(v.kind, platform::RegTextKind::String);
    EXPECT_EQ(Narrow(v.data), "C:\\Games\\FIFA 2005");

    v = RegTextFind(kSystem, u"Software\\Wow6432Node\\EA Sports\\FIFA 2005", u"Lang");
    EXPECT_EQ(v.data, u"caf\u00e9 \"q\" \u65e5\u672c");
    // The empty value name finds the "@" line.
    v = RegTextFind(kSystem, u"Software\\Wow6432Node\\EA Sports\\FIFA 2005", u"");
    EXPECT_EQ(Narrow(v.data), "default");
    v = RegTextFind(kSystem, u"Software\\Wow6432Node\\EA Sports\\FIFA 2005", u"expand");
    EXPECT_EQ(v.kind, platform::RegTextKind::ExpandString);
    EXPECT_EQ(Narrow(v.data), "%USERPROFILE%\\Documents");
    v = RegTextFind(kSystem, u"Software\\Wow6432Node\\EA Sports\\FIFA 2005", u"After");
    EXPECT_EQ(Narrow(v.data), "x");  // up to the first NUL
    // A dword counts as found but has kind Other.
    v = RegTextFind(kSystem, u"Software\\Wow6432Node\\EA Sports\\FIFA 2005", u"dword");
    EXPECT_TRUE(v.found);
    EXPECT_EQ(v.kind, platform::RegTextKind::Other);
    // Without the middle level this names another key, so nothing is found.
    EXPECT_FALSE(RegTextFind(kSystem, u"Software\\EA Sports\\FIFA 2005", u"Install Dir").found);
    EXPECT_FALSE(RegTextFind(kSystem, u"Software\\Wow6432Node\\EA Sports\\FIFA 2005", u"missing").found);
}

TEST(RegText, ReplacingAValueKeepsEveryOtherByte) {
    // Key and name differ in case from the file, and the new text holds a backslash and quotes
    // that must be escaped.
    std::string updated = RegTextSetString(kSystem, u"SOFTWARE\\wow6432node\\EA SPORTS\\FIFA 2005",
                                           u"INSTALL DIR", u"D:\\New \"Dir\"", 1800000000);
    std::string expected = kSystem;
    std::string oldLine = "\"Install Dir\"=\"C:\\\\Games\\\\FIFA 2005\"";
    expected.replace(expected.find(oldLine), oldLine.size(), "\"Install Dir\"=\"D:\\\\New \\\"Dir\\\"\"");
    // Only the value's line changes: the section's number stays, though 1800000000 is passed, and
    // so does its #time line.
    EXPECT_EQ(updated, expected);
}

TEST(RegText, ReplacingAHexValueReplacesItsContinuationLines) {
    std::string updated =
        RegTextSetString(kSystem, u"Software\\Wow6432Node\\EA Sports\\FIFA 2005", u"bin", u"text", 1);
    // The continuation line goes with the value it continued, and the new line stands right before
    // the next value.
    EXPECT_EQ(updated.find("  17,18"), std::string::npos);
    EXPECT_NE(updated.find("\"bin\"=\"text\"\n\"After\""), std::string::npos);
    auto v = RegTextFind(updated, u"Software\\Wow6432Node\\EA Sports\\FIFA 2005", u"bin");
    EXPECT_EQ(Narrow(v.data), "text");
}

TEST(RegText, NewValueGoesAfterTheSectionsLastLine) {
    std::string updated = RegTextSetString(kSystem, u"Software\\Other", u"New", u"v", 1);
    std::string expected = std::string(kSystem) + "\"New\"=\"v\"\n";
    // The new value is written after the section's last line, here the end of the file.
    EXPECT_EQ(updated, expected);
}

TEST(RegText, NewKeyIsAppendedAsASection) {
    std::string updated = RegTextSetString(kSystem, u"Software\\Karvex [test]", u"Name", u"caf\u00e9", 1800000000);
    // The brackets in the key name are escaped in the new header, which takes the given number and
    // is followed by a #time line.
    std::string tail = "\n[Software\\\\Karvex \\[test\\]] 1800000000\n#time=";
    ASSERT_NE(updated.find(tail), std::string::npos);
    // Everything before the new section is kept byte for byte.
    EXPECT_EQ(updated.compare(0, std::string(kSystem).size(), kSystem), 0);
    // The accented letter is stored as a \x escape with four hex digits.
    EXPECT_NE(updated.find("\"Name\"=\"caf\\x00e9\"\n"), std::string::npos);
    auto v = RegTextFind(updated, u"software\\karvex [test]", u"name");
    EXPECT_EQ(v.data, u"caf\u00e9");
}

TEST(RegText, CrLfFilesKeepTheirLineEnds) {
    std::string file = "WINE REGISTRY Version 2\r\n\r\n[A\\\\B] 1\r\n\"x\"=\"1\"\r\n";
    std::string updated = RegTextSetString(file, u"A\\B", u"y", u"2", 1);
    // The added line ends in CR LF like the rest of the file.
    EXPECT_EQ(updated, "WINE REGISTRY Version 2\r\n\r\n[A\\\\B] 1\r\n\"x\"=\"1\"\r\n\"y\"=\"2\"\r\n");
}

TEST(RegText, EscapesRoundTrip) {
    std::u16string text = u"a\\b\"c\td\x01" u"7\u00e9\u20ac";
    std::string escaped = platform::RegTextEscape(text, false);
    // The control character \x01 is followed by the digit 7, so it is written as three octal
    // digits, \001, and the 7 cannot be read as part of it.
    EXPECT_EQ(escaped, "a\\\\b\\\"c\\td\\0017\\x00e9\\x20ac");
    std::string file = "WINE REGISTRY Version 2\n[K] 1\n\"v\"=\"" + escaped + "\"\n";
    // Reading the escaped form back gives the original text.
    EXPECT_EQ(RegTextFind(file, u"K", u"v").data, text);
}

TEST(RegText, RawUtf8AndUnknownEscapesAreRead) {
    std::string file = "WINE REGISTRY Version 2\n[K] 1\n\"v\"=\"caf\xc3\xa9 \\q\"\n\"open\"=\"no end\n";
    // Raw UTF-8 bytes are read as UTF-8, and the unknown escape \q yields q.
    EXPECT_EQ(RegTextFind(file, u"K", u"v").data, u"caf\u00e9 q");
    // A string with no closing quote still counts as found.
    EXPECT_TRUE(RegTextFind(file, u"K", u"open").found);
}

TEST(RegText, CodePageConversion) {
    // 0x80 maps to the euro sign, 0x81, unassigned in code page 1252, passes through as U+0081,
    // and a character with no code page form becomes '?'.
    EXPECT_EQ(Cp1252ToUtf16("\x80\xe9\x81"), u"\u20ac\u00e9\u0081");
    EXPECT_EQ(platform::Utf16ToCp1252(u"\u20ac\u00e9\u0081\u65e5"), "\x80\xe9\x81?");
}

// Which section holds a key, however its header is written: the lines that
// are sections, keys spelled with escapes, empty levels and other case,
// sections of the key given more than once, and brackets that are no
// section.
TEST(RegText, SectionsAreFoundHoweverTheirHeaderIsWritten) {
    struct Row {
        const char* what;
        std::string body;        // after the header line
        std::u16string key;
        std::string expected;    // the value of "v"; empty: not found
    };
    // Each row pairs a header's spelling with the key looked up; the last row needs case folding
    // to touch letters only, since ` and @ differ in the same bit as a and A.
    const std::vector<Row> rows = {
        {"plain", "[A\\\\B] 1\n\"v\"=\"1\"\n", u"a\\b", "1"},
        {"blanks before the bracket", "  \t[A\\\\B] 1\n\"v\"=\"1\"\n", u"A\\B", "1"},
        {"empty levels and end separators", "[\\\\A\\\\\\\\B\\\\] 1\n\"v\"=\"1\"\n", u"A\\B", "1"},
        {"the key given with empty levels", "[A\\\\B] 1\n\"v\"=\"1\"\n", u"\\A\\\\B\\", "1"},
        {"letters written as escapes", "[\\x41\\\\\\102] 1\n\"v\"=\"1\"\n", u"a\\b", "1"},
        {"a non-ASCII level in UTF-8", "[Caf\xc3\xa9\\\\B] 1\n\"v\"=\"1\"\n", u"CAF\u00c9\\b", "1"},
        {"an escaped bracket in the name", "[A\\]\\\\B] 1\n\"v\"=\"1\"\n", u"A]\\B", "1"},
        {"a longer key is another key", "[A\\\\BC] 1\n\"v\"=\"1\"\n", u"A\\B", ""},
        {"a key below is another key", "[A\\\\B\\\\C] 1\n\"v\"=\"1\"\n", u"A\\B", ""},
        {"a shorter key is another key", "[A] 1\n\"v\"=\"1\"\n", u"A\\B", ""},
        {"a line that starts with a bracket starts a section, even inside a broken value",
         "[A\\\\B] 1\n\"w\"=\"x\n[Other]\"\n\"v\"=\"2\"\n", u"A\\B", ""},
        {"a bracket later on a line is no section", "[A\\\\B] 1\n\"w\"=\"x\" [C]\n\"v\"=\"3\"\n", u"A\\B", "3"},
        {"the key's sections twice: the last value counts",
         "[A\\\\B] 1\n\"v\"=\"1\"\n[C] 1\n\"v\"=\"c\"\n[a\\\\b] 1\n\"v\"=\"2\"\n", u"A\\B", "2"},
        {"hex continuation lines are skipped",
         "[A\\\\B] 1\n\"h\"=hex:00,\\\n[X] 1\n\"v\"=\"4\"\n", u"A\\B", "4"},
        {"CR LF line ends", "[A\\\\B] 1\r\n\"v\"=\"5\"\r\n", u"A\\B", "5"},
        {"another case, past the first eight bytes", "[SOFTWARE\\\\EA SPORTS\\\\FIFA 2005] 1\n\"v\"=\"6\"\n",
         u"software\\ea sports\\fifa 2005", "6"},
        {"one byte apart, past the first eight bytes", "[SOFTWARE\\\\EA SPORTS\\\\FIFA 2004] 1\n\"v\"=\"6\"\n",
         u"software\\ea sports\\fifa 2005", ""},
        {"an escape after agreeing bytes", "[Software\\\\EA SPORTS\\\\FIFA 200\\x35] 1\n\"v\"=\"7\"\n",
         u"software\\ea sports\\fifa 2005", "7"},
        {"an empty level after agreeing bytes", "[Software\\\\EA SPORTS\\\\\\\\FIFA 2005] 1\n\"v\"=\"8\"\n",
         u"software\\ea sports\\fifa 2005", "8"},
        {"a symbol a letter's case bit away", "[A\\\\B`] 1\n\"v\"=\"9\"\n", u"A\\B@", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string file = "WINE REGISTRY Version 2\n" + row.body;
        const platform::RegTextValue v = RegTextFind(file, row.key, u"v");
        // When the value is not expected, data must be empty too, so Narrow gives the empty
        // string.
        EXPECT_EQ(v.found, !row.expected.empty());
        EXPECT_EQ(Narrow(v.data), row.expected);
    }
}

// Several keys in one pass: the value of the first key, in the order given,
// that has it, wherever its section stands in the file.
TEST(RegText, TheFirstKeyThatHasTheValueGivesIt) {
    const std::string file =
        "WINE REGISTRY Version 2\n"
        "[Plain] 1\n\"v\"=\"plain\"\n\"only\"=\"plain only\"\n"
        "[Wow\\\\Plain] 1\n\"v\"=\"wow\"\n\"bin\"=hex:01\n";
    const std::vector<std::u16string> wowFirst = {u"Wow\\Plain", u"Plain"};
    // Wow\\Plain comes first in the list, so its v wins though Plain's section comes earlier in
    // the file.
    EXPECT_EQ(Narrow(platform::RegTextFindFirst(file, wowFirst, u"v").data), "wow");
    // Falls back to the second key when the first lacks the name.
    EXPECT_EQ(Narrow(platform::RegTextFindFirst(file, wowFirst, u"only").data), "plain only");
    // A hex value under the first key ends the search with kind Other.
    EXPECT_EQ(platform::RegTextFindFirst(file, wowFirst, u"bin").kind, platform::RegTextKind::Other);
    EXPECT_EQ(Narrow(platform::RegTextFindFirst(file, {u"Plain", u"Wow\\Plain"}, u"v").data), "plain");
    EXPECT_FALSE(platform::RegTextFindFirst(file, wowFirst, u"none").found);
    // With no keys nothing can be found.
    EXPECT_FALSE(platform::RegTextFindFirst(file, {}, u"v").found);
}

// The reader passes over a registry file in parts cut before a section
// header, through a buffer that widens when a part does not fit. Whatever
// the buffer's size, the answers are the whole file's.
TEST(RegText, APassInPartsAnswersAsTheWholeFileDoes) {
    // The hex value's continuation swallows the "[Not\\A Section]" line, so "w" belongs to A\\B;
    // CR LF lines, 40 filler sections, a later lower-case A\\B section and a Wow\\C header led by
    // blanks follow.
    std::string file =
        "WINE REGISTRY Version 2\n#arch=win64\n\n"
        "[Other] 1\n\"v\"=\"other\"\n"
        "[A\\\\B] 1\n\"v\"=\"first\"\n\"h\"=hex:00,\\\n[Not\\\\A Section] 1\n\"w\"=\"kept\"\n"
        "[C] 1\r\n\"v\"=\"c\"\r\n\"w\"=dword:00000001\r\n";
    for (int i = 0; i < 40; ++i) file += "[Filler\\\\" + std::to_string(i) + "] 1\n\"v\"=\"filler\"\n";
    file += "[a\\\\b] 1\n\"v\"=\"last\"\n  [Wow\\\\C] 2\n\"v\"=\"wow\"\n";
    struct Look {
        std::vector<std::u16string> keys;
        std::u16string name;
    };
    const std::vector<Look> looks = {{{u"A\\B"}, u"v"},       {{u"A\\B"}, u"w"},
                                     {{u"Wow\\C", u"C"}, u"v"}, {{u"C"}, u"w"},
                                     {{u"Filler\\39"}, u"v"},   {{u"Missing"}, u"v"}};
    // Buffers from 16 bytes up to the whole file; the small ones are shorter than some sections.
    for (size_t window : {size_t{16}, size_t{33}, size_t{64}, size_t{200}, file.size()}) {
        SCOPED_TRACE("buffer of " + std::to_string(window) + " bytes");
        platform::RegTextSearch search;
        std::vector<size_t> ids;
        // Every look is registered before any part is fed; Add returns the id that Result takes
        // later.
        for (const Look& look : looks) ids.push_back(search.Add(look.keys, look.name));
        std::string buffer;
        size_t at = 0, size = window;
        bool first = true;
        while (true) {
            // Tops the buffer up to its current size, or to the end of the file.
            const size_t take = std::min(size - buffer.size(), file.size() - at);
            buffer += file.substr(at, take);
            at += take;
            const bool end = at == file.size();
            // Before the end the buffer is cut at CutPoint, in front of a section header; at the
            // end it is fed whole.
            const size_t cut = end ? buffer.size() : platform::RegTextSearch::CutPoint(buffer);
            // With nothing to cut before, the buffer doubles and more of the file is read before
            // trying again.
            if (cut == 0 && !end) {
                size *= 2;
                continue;
            }
            // first is true only for the first part, the one that holds the file's header line.
            search.Feed(std::string_view(buffer).substr(0, cut), first);
            first = false;
            // The bytes after the cut stay and start the next part.
            buffer.erase(0, cut);
            if (end) break;
        }
        for (size_t i = 0; i < looks.size(); ++i) {
            const platform::RegTextValue whole = platform::RegTextFindFirst(file, looks[i].keys, looks[i].name);
            const platform::RegTextValue parts = search.Result(ids[i]);
            EXPECT_EQ(parts.found, whole.found) << i;
            EXPECT_EQ(parts.kind, whole.kind) << i;
            EXPECT_EQ(parts.data, whole.data) << i;
        }
        // The later a\\b section overrides the first one's v.
        EXPECT_EQ(Narrow(search.Result(ids[0]).data), "last");
        // "w" comes from the line the hex continuation kept from being a section.
        EXPECT_EQ(Narrow(search.Result(ids[1]).data), "kept");
        // Wow\\C, listed first, has v, though C's section is earlier in the file.
        EXPECT_EQ(Narrow(search.Result(ids[2]).data), "wow");
    }
}
