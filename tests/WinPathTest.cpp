/*
 * Tests the helpers that read Windows-style paths and masks on any platform, each as a table of
 * inputs and expected results. `ParseWinPath` gives a lowercase drive letter, a rooted flag, the
 * name parts with "." and ".." resolved and trailing dots and spaces cut, and a valid flag. The
 * other tables cover splitting and joining, cutting a mask into folder prefix and pattern,
 * comparing path texts, and the set of bytes refused in names.
 */
#include <gtest/gtest.h>

#include "platform/WinPath.h"

namespace {
// Brackets each part so that part boundaries show in the compared text. For example, parts "Games"
// and "FIFA 2005" give "<Games><FIFA 2005>".
std::string Joined(const platform::WinPath& p) {
    std::string s;
    for (const auto& part : p.parts) s += "<" + part + ">";
    return s;
}
}  // namespace

TEST(WinPath, ParseTable) {
    struct Case {
        const char* path;
        char drive;
        bool rooted;
        const char* parts;
        bool valid;
    };
    // Doubled and trailing separators leave no empty parts. A ".." past the start is dropped, so
    // "a\..\..\b" gives only "b". A path with no text parses as valid, with no drive, not rooted,
    // and no parts.
    const Case cases[] = {
        {"C:\\Games\\FIFA 2005\\fifa.fat", 'c', true, "<Games><FIFA 2005><fifa.fat>", true},
        {"c:/games//fifa 2005/", 'c', true, "<games><fifa 2005>", true},
        {"D:relative\\x", 'd', false, "<relative><x>", true},
        {"\\rooted\\.\\a\\..\\b", 0, true, "<rooted><b>", true},
        {"/home/user/file", 0, true, "<home><user><file>", true},
        {"a\\..\\..\\b", 0, false, "<b>", true},
        {"games.\\fifa.fat. .", 0, false, "<games><fifa.fat>", true},
        {"dir\\na*me", 0, false, "<dir><na*me>", false},
        {"", 0, false, "", true},
    };
    for (const Case& c : cases) {
        platform::WinPath p = platform::ParseWinPath(c.path);
        EXPECT_EQ(p.drive, c.drive) << c.path;
        EXPECT_EQ(p.rooted, c.rooted) << c.path;
        EXPECT_EQ(Joined(p), c.parts) << c.path;
        EXPECT_EQ(p.valid, c.valid) << c.path;
    }
}

// Either separator splits, and a name with no folder gives an empty folder. `JoinWinPath` adds a
// backslash only when the folder does not already end in one, and an empty folder gives the name
// alone.
TEST(WinPath, SplitAndJoin) {
    EXPECT_EQ(platform::ExtractFileDir("C:\\data\\*.fsh"), "C:\\data");
    EXPECT_EQ(platform::ExtractFileDir("*.fsh"), "");
    EXPECT_EQ(platform::ExtractFileDir("/tmp/x/a.big"), "/tmp/x");
    EXPECT_EQ(platform::ExtractFileName("C:\\data/a.fsh"), "a.fsh");
    EXPECT_EQ(platform::JoinWinPath("C:\\fifa", "fifa.fat"), "C:\\fifa\\fifa.fat");
    EXPECT_EQ(platform::JoinWinPath("C:\\fifa\\", "fifa.fat"), "C:\\fifa\\fifa.fat");
    EXPECT_EQ(platform::JoinWinPath("", "fifa.fat"), "fifa.fat");
}

TEST(WinPath, AMaskIsCutIntoTheFolderPrefixAndThePattern) {
    struct Case {
        const char* mask;
        const char* prefix;  // put before each found name
        const char* pattern;
    };
    const Case cases[] = {
        {"c:*.fsh", "c:", "*.fsh"},                 // the current folder of C:, here its root
        {"C:kits\\*.fsh", "C:kits\\", "*.fsh"},
        {"c:\\x\\*.fsh", "c:\\x\\", "*.fsh"},
        {"c:\\*.fsh", "c:\\", "*.fsh"},
        {"c:/x/*.fsh", "c:/x\\", "*.fsh"},
        {"\\*.fsh", "\\", "*.fsh"},                 // the root keeps its separator
        {"/*.fsh", "\\", "*.fsh"},
        {"*.fsh", "", "*.fsh"},
        {"sub/*.fsh", "sub\\", "*.fsh"},
        {"sub\\*.fsh", "sub\\", "*.fsh"},
        {"a\\b/c\\k?t.fsh", "a\\b/c\\", "k?t.fsh"},
        {"kit.fsh", "", "kit.fsh"},
        {"1:*.fsh", "", "1:*.fsh"},                 // no drive letter
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::MaskFolderPrefix(c.mask), c.prefix) << c.mask;
        EXPECT_EQ(platform::MaskPattern(c.mask), c.pattern) << c.mask;
    }
}

TEST(WinPath, SameWinPathTextTable) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Dots are resolved, a trailing separator is ignored, and "" matches ".". Case folds only for
    // A-Z, so \xC9 and \xE9 stay different.
    const Case cases[] = {
        {"C:\\Games\\FIFA 2005", "c:/games/fifa 2005/", true},
        {"c:\\a\\.\\b\\..\\c", "C:\\A\\C", true},
        {"c:\\a", "d:\\a", false},
        {"c:\\a", "c:a", false},          // rooted and drive-relative differ
        {"\\a", "a", false},
        {"a\\b", "a\\b\\c", false},
        {"a\\\xC9", "A\\\xE9", false},     // only A-Z fold
        {"", ".", true},
    };
    // Each pair is checked in both orders, so the comparison must not depend on which side is
    // which.
    for (const Case& c : cases) {
        EXPECT_EQ(platform::SameWinPathText(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(platform::SameWinPathText(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

TEST(WinPath, RefusedNameBytesTable) {
    struct Case {
        unsigned char byte;
        bool refused;
    };
    // Control bytes below 32 and the six bytes * ? < > | " are refused. DEL and the high bytes are
    // allowed.
    const Case cases[] = {
        {0, true},    {1, true},    {'\t', true}, {31, true},   {'*', true},  {'?', true},  {'<', true},
        {'>', true},  {'|', true},  {'"', true},  {' ', false}, {'a', false}, {'!', false}, {'.', false},
        {'\\', false}, {'/', false}, {':', false}, {'~', false}, {127, false}, {0x80, false}, {0xFF, false},
    };
    // The cross-check with `ParseWinPath` skips byte 0, the separators, ':', '.' and space, since
    // the parser gives those bytes roles of their own.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(platform::IsRefusedNameByte(c.byte), c.refused);
        // A path whose name holds the byte is invalid exactly when the byte is refused.
        if (c.byte != 0 && !platform::IsPathSeparator(static_cast<char>(c.byte)) && c.byte != ':' && c.byte != '.' &&
            c.byte != ' ')
            EXPECT_EQ(platform::ParseWinPath(std::string("C:\\a") + static_cast<char>(c.byte) + "b").valid, !c.refused);
    }
}
