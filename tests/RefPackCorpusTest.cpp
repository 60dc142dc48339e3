// The encoder's output on slices of the benchmark corpus, byte for byte: the
// hash and length of each slice's stream as the encoder gave them before its
// match finder was reworked for speed. Any change of parse shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "compress/fifaCompr.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint64_t Fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

struct Slice {
    const char* file;
    size_t offset;  // SIZE_MAX: the slice ends at the end of the file
    size_t length;
    size_t packedLength;
    uint64_t hash;
};

constexpr size_t kEnd = SIZE_MAX;

const Slice kSlices[] = {
    {"text.txt", 0, 4096, 2420, 0xb4c3be3763be31cdull},
    {"text.txt", 0, 262144, 97300, 0xbdee94a44c89d474ull},
    {"text.txt", 1000000, 4096, 2187, 0x99ef85cdf2740d78ull},
    {"text.txt", 4000000, 262144, 116718, 0xc97e0559285c5669ull},
    {"text.txt", kEnd, 262144, 103563, 0x263fe703117ac5c2ull},
    {"cmake.bin", 0, 4096, 1215, 0xe1dc9863e9107ca1ull},
    {"cmake.bin", 0, 262144, 86428, 0xe853e88826d055b5ull},
    {"cmake.bin", 1000000, 4096, 2571, 0xf0e6ecf3ade8a64cull},
    {"cmake.bin", 4000000, 262144, 138378, 0x9811ef54464a008dull},
    {"cmake.bin", kEnd, 262144, 168059, 0x6ee6eacc952d2f96ull},
    {"repeat.log", 0, 4096, 727, 0xd99aa521dbfba0d5ull},
    {"repeat.log", 0, 262144, 27887, 0x68441daa866bdf8eull},
    {"repeat.log", 1000000, 4096, 745, 0x22cf6b158d4fb15cull},
    {"repeat.log", 4000000, 262144, 27819, 0xa65a468a534a94a1ull},
    {"repeat.log", kEnd, 262144, 27490, 0x1c038a4c7d39fd41ull},
    {"sc4_models.bin", 0, 4096, 809, 0x17fba6706ee9e210ull},
    {"sc4_models.bin", 0, 262144, 72097, 0x642aeb4ec851758aull},
    {"sc4_models.bin", 1000000, 4096, 927, 0xc67bb9f7cedda8beull},
    {"sc4_models.bin", 4000000, 262144, 80516, 0x2fdb61821eb6c9ebull},
    {"sc4_models.bin", kEnd, 262144, 59723, 0x36ca2385122df32cull},
    {"sc4_save.bin", 0, 4096, 1451, 0xc184fcb87a7adc3eull},
    {"sc4_save.bin", 0, 262144, 49407, 0x9835d338810426b3ull},
    {"sc4_save.bin", 1000000, 4096, 23, 0x799b9335dcd61c82ull},
    {"sc4_save.bin", 4000000, 262144, 1155, 0x4fbae5a2cd481dceull},
    {"sc4_save.bin", kEnd, 262144, 1117, 0xe08525b1d4506055ull},
    {"random.bin", 0, 4096, 4138, 0xe28ab2abd95e62f8ull},
    {"random.bin", 0, 262144, 264481, 0x223ed7a4a7bbc3d0ull},
    {"random.bin", 1000000, 4096, 4139, 0x0eca406eba049e6eull},
    {"random.bin", 4000000, 262144, 264477, 0x2bda9f681c327f87ull},
    {"random.bin", kEnd, 262144, 264477, 0xa98a317a1153801aull},
};

Bytes Cut(const Bytes& whole, const Slice& s) {
    const size_t length = std::min(s.length, whole.size());
    const size_t offset = s.offset == kEnd ? whole.size() - length : std::min(s.offset, whole.size() - length);
    return Bytes(whole.begin() + static_cast<ptrdiff_t>(offset), whole.begin() + static_cast<ptrdiff_t>(offset + length));
}

// Both entry points: a fresh encoder per slice, and one context kept over
// all the slices, whose sizes go up and down (what one input leaves in the
// tables must not change the next one's stream).
TEST(RefPackCorpus, EncoderOutputIsUnchanged) {
    RefPackEncoderContext context;
    std::string last;
    Bytes whole;
    int checked = 0;
    for (const Slice& s : kSlices) {
        if (last != s.file) {
            last = s.file;
            std::string bytes = testsupport::ReadFileBytes(testsupport::SharedData(std::string("corpus/") + s.file));
            whole = bytes == "<missing>" ? Bytes() : Bytes(bytes.begin(), bytes.end());
        }
        if (whole.empty()) continue;
        const Bytes plain = Cut(whole, s);
        Bytes packed(RefPackBound(plain.size()));
        packed.resize(RefPackEncode(plain.data(), plain.size(), packed.data()));
        EXPECT_EQ(packed.size(), s.packedLength) << s.file << " @" << s.offset;
        EXPECT_EQ(Fnv1a(packed.data(), packed.size()), s.hash) << s.file << " @" << s.offset;
        Bytes again(RefPackBound(plain.size()));
        again.resize(context.Encode(plain.data(), plain.size(), again.data()));
        EXPECT_TRUE(again == packed) << s.file << " @" << s.offset << ": the kept context gives another stream";
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "the benchmark corpus is missing: " << testsupport::SharedData("corpus");
}

}  // namespace
