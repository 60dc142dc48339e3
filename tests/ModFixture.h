// A game folder of three archives and a mod that changes all of them and
// makes a fourth: the fixture of the tests that cut a mod install short
// (killed, under Wine, or by a power loss), and what they compare.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BigFixtures.h"
#include "GameFolder.h"
#include "TestSupport.h"
#include "index/fifaFATclass.h"
#include "platform/Bytes.h"
#include "platform/Files.h"

namespace modfixture {

using Snapshot = std::map<std::string, std::string>;  // name -> bytes

// A game of three archives of 400 files each, an index without entries, a
// file to add and a file to compress.
inline void MakeFixture(const std::string& root) {
    ASSERT_EQ(platform::CreateDirectoryLevel(root + "/game"), platform::IoStatus::Ok);
    std::vector<std::string> names;
    for (int k = 0; k < 3; ++k) {
        std::vector<bigfixture::Entry> entries;
        for (int i = 0; i < 400; ++i)
            entries.push_back({"data/f" + std::to_string(k) + "_" + std::to_string(i) + ".bin",
                               bigfixture::Bytes(3000 + 7 * i, static_cast<uint32_t>(k * 1000 + i))});
        names.push_back(FatBigName(k));
        ASSERT_TRUE(testsupport::WriteFileBytes(root + "/game/" + names.back(), bigfixture::Archive(entries)));
    }
    ASSERT_TRUE(testsupport::WriteFileBytes(root + "/game/fifa.fat", gamefolder::FatBytes(names, {})));
    ASSERT_TRUE(testsupport::WriteFileBytes(root + "/new.txt", bigfixture::Bytes(50000, 99)));
    std::string text;
    for (int i = 0; i < 40000; ++i) text += "line " + std::to_string(i % 977) + " of a text that packs well\n";
    ASSERT_TRUE(testsupport::WriteFileBytes(root + "/data.txt", text));
}

// The game of MakeFixture (a fourth archive named in the index but not made
// yet, the index fixed by the real program) and mod.kvx, a mod that changes
// all four: a replace in place, a rebuild with a replace by another size, a
// delete and a compressed add, a wildcard delete, an export, and a new
// archive.
inline void MakeModFixture(const std::string& root, const std::vector<std::pair<std::string, std::string>>& env) {
    MakeFixture(root);
    std::vector<std::string> names;
    for (int k = 0; k < 4; ++k) names.push_back(FatBigName(k));
    ASSERT_TRUE(testsupport::WriteFileBytes(root + "/game/fifa.fat", gamefolder::FatBytes(names, {})));
    ASSERT_EQ(testsupport::RunKarvex({"-fix", "game"}, root, env).exitCode, 0);
    platform::DeleteFileAt(root + "/karvex.log");
    ASSERT_EQ(platform::CreateDirectoryLevel(root + "/mod"), platform::IoStatus::Ok);
    ASSERT_TRUE(testsupport::WriteFileBytes(root + "/mod/same.bin", bigfixture::Bytes(3000 + 7 * 5, 4242)));
    ASSERT_TRUE(testsupport::WriteFileBytes(root + "/mod/bigger.bin", bigfixture::Bytes(90000, 4343)));
    ASSERT_TRUE(testsupport::WriteFileBytes(root + "/mod/new.bin", bigfixture::Bytes(20000, 4444)));
    ASSERT_TRUE(platform::CopyFileReplace(root + "/data.txt", root + "/mod/text.txt") == platform::IoStatus::Ok);
    ASSERT_TRUE(testsupport::WriteFileBytes(root + "/mod.kvx",
                                            "mountfs game\r\n"
                                            "-r data/f0_5.bin, mod\\same.bin\r\n"
                                            "-r data/f1_7.bin, mod\\bigger.bin\r\n"
                                            "-del data/f1_9.bin\r\n"
                                            "-a|1 data/text.txt|c, mod\\text.txt\r\n"
                                            "-e data/f2_3.bin, f2_3.bin\r\n"
                                            "-del data/f2_1*.bin\r\n"
                                            "-a|3 data/brand/new.bin, mod\\new.bin\r\n"));
}

// Copies the folder from, with everything in it, to the new folder to.
inline void CopyTree(const std::string& from, const std::string& to) {
    ASSERT_EQ(platform::CreateDirectoryLevel(to), platform::IoStatus::Ok) << to;
    for (const platform::FoundFile& f : platform::FindFiles(from + "/*")) {
        if (f.isDirectory) {
            CopyTree(from + "/" + f.name, to + "/" + f.name);
        } else {
            ASSERT_EQ(platform::CopyFileReplace(from + "/" + f.name, to + "/" + f.name), platform::IoStatus::Ok)
                << f.name;
        }
    }
}

// Every file of the game folder.
inline Snapshot Game(const std::string& root) {
    Snapshot files;
    for (const std::string& name : bigfixture::Listing(root + "/game"))
        if (platform::FileExists(root + "/game/" + name))
            files[name] = testsupport::ReadFileBytes(root + "/game/" + name);
    return files;
}

// For a failure message: which files are neither as before nor as after.
inline std::string Differences(const Snapshot& now, const Snapshot& before, const Snapshot& after) {
    std::string out;
    for (const auto& [name, bytes] : now) {
        const auto b = before.find(name);
        const auto a = after.find(name);
        out += name + (b != before.end() && b->second == bytes ? " old" : "") +
               (a != after.end() && a->second == bytes ? " new" : "") + ", ";
    }
    for (const auto& [name, bytes] : after)
        if (!now.count(name)) out += name + " missing, ";
    return out;
}

// Names that stand more than once in one archive of the game folder.
inline std::string Duplicates(const std::string& root) {
    std::string found;
    for (const std::string& name : bigfixture::Listing(root + "/game")) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".big") != 0) continue;
        const std::string bytes = testsupport::ReadFileBytes(root + "/game/" + name);
        if (bytes.size() < 16) continue;
        const uint32_t count = platform::ReadBE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 8);
        std::map<std::string, int> seen;
        size_t at = 16;
        for (uint32_t i = 0; i < count && at + 8 < bytes.size(); ++i) {
            const size_t end = bytes.find('\0', at + 8);
            if (end == std::string::npos) break;
            if (++seen[bytes.substr(at + 8, end - at - 8)] == 2)
                found += name + ":" + bytes.substr(at + 8, end - at - 8) + " ";
            at = end + 1;
        }
    }
    return found;
}

}  // namespace modfixture
