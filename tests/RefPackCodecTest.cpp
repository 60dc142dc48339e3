// The RefPack codec in memory: the format's examples in both directions,
// damaged streams, round trips at the format's limits, and real files made
// by other tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "RefPackReference.h"
#include "TestSupport.h"
#include "compress/fifaCompr.h"
#include "log/Karvexlog.h"
#include "compress/fifaComprFile.h"
#include "platform/Stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies each char of the string into one byte, keeping embedded NULs. S at the next line does the
// reverse, so expected outputs can be written as text and compared with decoded bytes.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Writes each byte as two uppercase hex digits, high nibble first, with single spaces between
// bytes. For example {0x10, 0xFB} becomes "10 FB". Comparing Hex strings makes a failing EXPECT
// print both streams in readable form.
std::string Hex(const Bytes& b) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (uint8_t c : b) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reads the logger's running count of warning-level messages. Tests compare it before and after a
// call to prove the call logged nothing.
int Warnings() { return LogState().messageCounts[lvWarning]; }

// Decodes; the codec reports what it found in its result and never logs.
RefPackDecoded Decode(const Bytes& stream) {
    // The warning count is taken before decoding so that any message from RefPackDecode shows as a
    // difference, which fails the test without stopping it.
    int before = Warnings();
    RefPackDecoded out = RefPackDecode(stream.data(), stream.size());
    EXPECT_EQ(Warnings(), before) << "the codec logged";
    return out;
}

Bytes Encode(const Bytes& input) {
    // The buffer is sized by RefPackBound before encoding. The encoder returns the bytes it wrote,
    // and the EXPECT_LE checks it stayed inside that bound before the vector is trimmed to it.
    Bytes out(RefPackBound(input.size()));
    size_t n = RefPackEncode(input.data(), input.size(), out.data());
    EXPECT_LE(n, out.size());
    out.resize(n);
    return out;
}

// Deterministic bytes without structure.
Bytes Noise(size_t n, uint32_t seed) {
    Bytes out(n);
    // The seed is spread by a multiply, and the +1 keeps seed 0 from starting the xorshift at
    // zero, where it would stay zero. Each output byte is the top byte of the state after one
    // xorshift step, so equal seeds always give equal bytes.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

// The stream of literal runs and a stop byte, without any match.
Bytes LiteralsOnly(const Bytes& in) {
    // The header is 0x10 0xFB followed by the input size in three bytes, high byte first. For 10
    // bytes the header is 10 FB 00 00 0A.
    Bytes out = {0x10, 0xFB, static_cast<uint8_t>(in.size() >> 16), static_cast<uint8_t>(in.size() >> 8),
                 static_cast<uint8_t>(in.size())};
    size_t off = 0;
    while (in.size() - off >= 4) {
        // Each run is the remaining length rounded down to a multiple of 4, capped at 112. The run
        // byte is 0xE0 + r/4 - 1. For a 120-byte input this gives a run of 112 (byte 0xFB), then a
        // run of 8 (byte 0xE1), then 0 bytes left.
        size_t r = std::min<size_t>((in.size() - off) & ~size_t{3}, 112);
        out.push_back(static_cast<uint8_t>(0xE0 + r / 4 - 1));
        out.insert(out.end(), in.begin() + off, in.begin() + off + r);
        off += r;
    }
    // The 0 to 3 bytes left over after the runs go into the stop byte, 0xFC plus their count,
    // followed by the bytes themselves. For 10 bytes: E1, eight literals, then FE and the last
    // two.
    out.push_back(static_cast<uint8_t>(0xFC + in.size() - off));
    out.insert(out.end(), in.begin() + off, in.end());
    return out;
}

// Checks the round trip and that the encoder gave the defining parse.
void ExpectRoundTrip(const Bytes& input, const std::string& what) {
    Bytes packed = Encode(input);
    // The encoder's stream must equal the one from refpackref::Encode byte for byte, not just
    // decode to the same input.
    EXPECT_EQ(packed, refpackref::Encode(input.data(), input.size())) << what << ": not the greedy parse";
    EXPECT_LE(packed.size(), RefPackBound(input.size())) << what;
    RefPackDecoded back = Decode(packed);
    EXPECT_EQ(back.status, RefPackStatus::Ok) << what;
    EXPECT_TRUE(back.bytes == input) << what << ": round trip differs";
}

// ------------------------------------------------------------- decoding

struct DecodeCase {
    const char* name;
    Bytes stream;
    // The whole output the decoder must return, including its zero fill. Strings with NULs are
    // built with an explicit length so those zeros are counted.
    std::string expected;
    RefPackStatus status;
};

// Short alias so the case tables stay on few lines.
constexpr RefPackStatus kOk = RefPackStatus::Ok;

TEST(RefPackDecode, StreamsOfEveryCommandForm) {
    // 25 characters plus 60 copies of "abcdZ" make 325 bytes, which is 0x145. This matches the
    // declared-size bytes 0, 0x01, 0x45 in the last case.
    std::string longForm = "abcdabcdabcdabcdabcdabcdZ";
    for (int k = 0; k < 60; ++k) longForm += "abcdZ";
    const DecodeCase cases[] = {
        {"empty", {0x10, 0xFB, 0, 0, 0, 0xFC}, "", kOk},
        {"literal run and short copy", {0x10, 0xFB, 0, 0, 0x0A, 0xE0, 'a', 'b', 'c', 'd', 0x0C, 0x03, 0xFC},
         "abcdabcdab", kOk},
        {"declared 12, produced 10", {0x10, 0xFB, 0, 0, 0x0C, 0xE0, 'a', 'b', 'c', 'd', 0x0C, 0x03, 0xFC},
         std::string("abcdabcdab\0\0", 12), RefPackStatus::Short},
        {"distance 1 repeats the last byte", {0x10, 0xFB, 0, 0, 0x0E, 0xE0, 'w', 'x', 'y', 'z', 0x1C, 0x00, 0xFC},
         "wxyzzzzzzzzzzz", kOk},
        {"stop literals ignored when the output is full",
         {0x10, 0xFB, 0, 0, 0x04, 0xE0, 'a', 'b', 'c', 'd', 0xFF, 'x', 'y', 'z'}, "abcd", kOk},
        {"stop byte carries three literals", {0x10, 0xFB, 0, 0, 0x03, 0xFF, 'x', 'y', 'z'}, "xyz", kOk},
        {"no stop byte, output full", {0x10, 0xFB, 0, 0, 0x04, 0xE0, 'a', 'b', 'c', 'd'}, "abcd", kOk},
        {"eight-byte header", {0x11, 0xFB, 0, 0, 0x04, 0xAA, 0xBB, 0xCC, 0xE0, 'a', 'b', 'c', 'd', 0xFC}, "abcd",
         kOk},
        {"medium and long forms with literals",
         {0x10, 0xFB, 0, 0x01, 0x45, 0xE0, 'a', 'b', 'c', 'd', 0x90, 0x00, 0x03, 0xC5, 0x00, 0x04, 0x27, 'Z', 0xFC},
         longForm, kOk},
    };
    for (const DecodeCase& c : cases) {
        RefPackDecoded out = Decode(c.stream);
        EXPECT_EQ(S(out.bytes), c.expected) << c.name;
        EXPECT_EQ(out.status, c.status) << c.name;
        // Complete() must be true exactly when the status is Ok. The "Short" case shows a stream
        // can fill bytes yet not be complete.
        EXPECT_EQ(out.Complete(), c.status == kOk) << c.name;
    }
}

// Damaged streams: decoding stops at the bad command, keeps what was decoded
// before it, fills the rest of the declared size with zeros and says what
// went wrong.
TEST(RefPackDecode, DamagedStreamsStopAndLeaveZeros) {
    using enum RefPackStatus;
    // Each expected string has the declared length, or is empty when the header itself is
    // unusable. Bytes decoded before the bad command stay, and the rest are zero.
    const DecodeCase cases[] = {
        {"shorter than the header", {0x10, 0xFB, 0x00}, "", NoHeader},
        {"nothing at all", {}, "", NoHeader},
        {"eight-byte header cut short", {0x11, 0xFB, 0, 0, 0x02, 0x00}, std::string(2, '\0'), NoHeader},
        {"literals past the end of the input", {0x10, 0xFB, 0, 0, 0x08, 0xE0, 'a', 'b'}, std::string(8, '\0'),
         Truncated},
        {"command past the declared size", {0x10, 0xFB, 0, 0, 0x06, 0xE0, 'a', 'b', 'c', 'd', 0x0C, 0x03, 0xFC},
         std::string("abcd\0\0", 6), Overrun},
        {"literal run past the declared size", {0x10, 0xFB, 0, 0, 0x02, 0xE0, 'a', 'b', 'c', 'd', 0xFC},
         std::string(2, '\0'), Overrun},
        {"back-reference before the start", {0x10, 0xFB, 0, 0, 0x0A, 0x0C, 0x03, 0xFC}, std::string(10, '\0'),
         BadDistance},
        {"back-reference one byte too far", {0x10, 0xFB, 0, 0, 0x08, 0xE0, 'a', 'b', 'c', 'd', 0x00, 0x04, 0xFC},
         std::string("abcd\0\0\0\0", 8), BadDistance},
        {"command cut short", {0x10, 0xFB, 0, 0, 0x07, 0xE0, 'a', 'b', 'c', 'd', 0x81}, std::string("abcd\0\0\0", 7),
         Truncated},
        {"input ends before the output is full", {0x10, 0xFB, 0, 0, 0x08, 0xE0, 'a', 'b', 'c', 'd'},
         std::string("abcd\0\0\0\0", 8), Short},
        {"stop literals missing", {0x10, 0xFB, 0, 0, 0x06, 0xE0, 'a', 'b', 'c', 'd', 0xFE, 'x'},
         std::string("abcd\0\0", 6), Truncated},
        {"stop literals overflow the output", {0x10, 0xFB, 0, 0, 0x05, 0xE0, 'a', 'b', 'c', 'd', 0xFF, 'x', 'y', 'z'},
         std::string("abcd\0", 5), Overrun},
        {"command after the output is full", {0x10, 0xFB, 0, 0, 0x04, 0xE0, 'a', 'b', 'c', 'd', 0xD0, 0x00, 0x00, 0x00, 0xFC},
         "abcd", Overrun},
        {"medium literals past the input", {0x10, 0xFB, 0, 0, 0x0A, 0xE0, 'a', 'b', 'c', 'd', 0x82, 0xC0, 0x00, 'x'},
         std::string("abcd\0\0\0\0\0\0", 10), Truncated},
    };
    for (const DecodeCase& c : cases) {
        RefPackDecoded out = Decode(c.stream);
        EXPECT_EQ(S(out.bytes), c.expected) << c.name;
        EXPECT_EQ(out.status, c.status) << c.name;
        EXPECT_FALSE(out.Complete()) << c.name;
        // The same through the decoder proper, when there is a size to decode.
        Bytes raw(out.bytes.size(), 0xEE);
        size_t produced = 0;
        EXPECT_EQ(RefPackDecodeInto(c.stream.data(), c.stream.size(), raw.data(), raw.size(), &produced), c.status)
            << c.name;
        // Both entry points must agree on the status and on how many bytes were produced. Only
        // that prefix is compared, since the raw buffer past it is not required to be zeroed.
        EXPECT_EQ(produced, out.produced) << c.name;
        EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + static_cast<ptrdiff_t>(produced), out.bytes.begin()))
            << c.name;
    }
}

// A large declared size with a damaged stream: the fast path's wide copies
// must not leave anything but zeros after the good part.
TEST(RefPackDecode, DamageAfterLongGoodPartLeavesOnlyZeros) {
    // 5,000 noise bytes followed by a copy of the first 3,000, so the second part can be coded as
    // back-references 5,000 bytes away. Cutting the packed stream in half then breaks it inside or
    // after those long copies.
    Bytes input = Noise(5000, 7);
    for (size_t k = 0; k < 3000; ++k) input.push_back(input[k]);
    Bytes packed = Encode(input);
    packed.resize(packed.size() / 2);
    size_t produced = 0;
    Bytes raw(input.size());
    const RefPackStatus status = RefPackDecodeInto(packed.data(), packed.size(), raw.data(), raw.size(), &produced);
    EXPECT_NE(status, RefPackStatus::Ok);
    RefPackDecoded decoded = Decode(packed);
    const Bytes& out = decoded.bytes;
    ASSERT_EQ(out.size(), input.size());
    EXPECT_EQ(decoded.status, status);
    EXPECT_EQ(decoded.produced, produced);
    // The good part must be non-empty, or the zero check below would prove nothing about bytes
    // written before the damage.
    EXPECT_GT(produced, 0u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<ptrdiff_t>(produced), input.begin()));
    // ASSERT stops at the first non-zero byte, so one bad region reports once rather than
    // thousands of times.
    for (size_t k = produced; k < out.size(); ++k) ASSERT_EQ(out[k], 0) << "byte " << k;
}

// A caller that takes the output while it is made: each report comes at
// least a step after the one before, its count only grows, and the bytes it
// covers are already the stream's own; a damaged stream reports only bytes
// of its good part.
TEST(RefPackDecode, ReportsOnlyBytesThatAreFinal) {
    Bytes runs(300000);
    // Runs of 5,000 equal bytes cycling through 'a', 'b', 'c'.
    for (size_t k = 0; k < runs.size(); ++k) runs[k] = static_cast<uint8_t>('a' + (k / 5000) % 3);
    Bytes text;
    for (int k = 0; text.size() < 200000; ++k) {
        // Lines vary with k modulo 31 and 90, so the text repeats often at varying distances.
        const std::string line = "Player " + std::to_string(k % 31) + " scores in minute " + std::to_string(k % 90) + ".\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    const struct {
        const char* name;
        Bytes input;
    } cases[] = {{"long runs", runs}, {"text", text}, {"noise", Noise(200000, 3)}};
    // Every input is decoded both whole and with its last third cut off, at three report steps: 3
    // × 2 × 3 = 18 runs.
    for (const auto& c : cases)
        for (bool damaged : {false, true})
            for (size_t step : {size_t{1}, size_t{4096}, size_t{65536}}) {
                SCOPED_TRACE(std::string(c.name) + (damaged ? ", damaged" : "") + ", step " + std::to_string(step));
                Bytes packed = Encode(c.input);
                if (damaged) packed.resize(packed.size() * 2 / 3);
                // Filled with 0xEE so that a report covering bytes not yet written usually fails
                // the comparison with the input.
                Bytes out(c.input.size(), 0xEE);
                size_t produced = 0, last = 0, reports = 0;
                bool final = true, rising = true;
                const RefPackStatus status = RefPackDecodeInto(
                    packed.data(), packed.size(), out.data(), out.size(), &produced, step, [&](size_t n) {
                        // Each report must cover at least step more bytes than the one before.
                        // Because the check starts from last = 0, the first report needs at least
                        // step bytes.
                        rising = rising && n >= last + step;
                        // Only the bytes newly covered since the previous report are compared.
                        // Earlier ones were checked when they were reported.
                        final = final && std::equal(out.begin() + static_cast<ptrdiff_t>(last),
                                                    out.begin() + static_cast<ptrdiff_t>(n),
                                                    c.input.begin() + static_cast<ptrdiff_t>(last));
                        last = n;
                        ++reports;
                    });
                // The status is Ok exactly when the stream was not cut.
                EXPECT_EQ(status == RefPackStatus::Ok, !damaged);
                EXPECT_TRUE(rising);
                EXPECT_TRUE(final);
                // A report may trail the final produced count but never exceed it.
                EXPECT_LE(last, produced);
                EXPECT_GT(reports, 0u);
                if (!damaged) {
                    EXPECT_EQ(out, c.input);
                }
            }
}

// ------------------------------------------------------------- encoding

TEST(RefPackEncode, ExamplesByteForByte) {
    struct Case {
        const char* name;
        Bytes input;
        Bytes expected;
    };
    // Runs of one repeated byte, 200 and 2,000 long.
    Bytes lit200(200, 0x61), lit2000(2000, 0x61);
    const Case cases[] = {
        {"empty", {}, {0x10, 0xFB, 0, 0, 0, 0xFC}},
        {"abcdabcdab", B("abcdabcdab"), {0x10, 0xFB, 0, 0, 0x0A, 0xE0, 'a', 'b', 'c', 'd', 0x0C, 0x03, 0xFC}},
        {"three bytes", B("xyz"), {0x10, 0xFB, 0, 0, 0x03, 0xFF, 'x', 'y', 'z'}},
        {"200 x 0x61", lit200, {0x10, 0xFB, 0, 0, 0xC8, 0xC1, 0x00, 0x00, 0xC2, 0x61, 0xFC}},
        {"2000 x 0x61", lit2000,
         {0x10, 0xFB, 0, 0x07, 0xD0, 0xCD, 0x00, 0x00, 0xFF, 0x61, 0xCC, 0x00, 0x00, 0xC6, 0xFC}},
    };
    for (const Case& c : cases) {
        // Both the codec's encoder and the reference encoder must give the hand-written stream.
        EXPECT_EQ(Hex(Encode(c.input)), Hex(c.expected)) << c.name;
        EXPECT_EQ(Hex(refpackref::Encode(c.input.data(), c.input.size())), Hex(c.expected)) << c.name;
    }
}

// A match of 3 bytes is used within 1,024 bytes only, one of 4 bytes within
// 16,384 only; beyond, the bytes go out as literals.
TEST(RefPackEncode, ShortMatchesOnlyWithinTheirDistance) {
    struct Case {
        size_t length;
        size_t distance;
        // Whether the planted match must appear in the stream rather than being sent as literals.
        bool used;
    };
    const Case cases[] = {{3, 1024, true}, {3, 1025, false}, {4, 16384, true}, {4, 16385, false}, {5, 16385, true}};
    for (const Case& c : cases) {
        // The seed mixes length and distance so each case gets different noise. The 64 extra bytes
        // leave room after the second copy.
        Bytes input = Noise(c.distance + 64, static_cast<uint32_t>(c.length * 100000 + c.distance));
        // The planted match: the block at 0 again at the distance, with
        // different bytes after both copies.
        std::copy(input.begin(), input.begin() + static_cast<ptrdiff_t>(c.length),
                  input.begin() + static_cast<ptrdiff_t>(c.distance));
        // XOR with 0x55 always changes the byte, so the bytes after the two copies differ and the
        // planted match ends at exactly the given length.
        input[c.distance + c.length] = static_cast<uint8_t>(input[c.length] ^ 0x55);
        std::string what = "length " + std::to_string(c.length) + " at " + std::to_string(c.distance);
        Bytes packed = Encode(input);
        EXPECT_EQ(packed, refpackref::Encode(input.data(), input.size())) << what;
        if (c.used) {
            // A used match makes the stream differ from the all-literal encoding built by
            // LiteralsOnly. An unused one must leave it identical.
            EXPECT_NE(Hex(packed), Hex(LiteralsOnly(input))) << what;
        } else {
            EXPECT_EQ(Hex(packed), Hex(LiteralsOnly(input))) << what;
        }
        ExpectRoundTrip(input, what);
    }
}

TEST(RefPackEncode, RoundTripsOverSizesAndContents) {
    // 111 to 113 straddle the 112-byte cap on a literal run seen in LiteralsOnly.
    const size_t sizes[] = {0, 1, 2, 3, 4, 5, 111, 112, 113, 1028, 1029};
    for (size_t n : sizes) {
        Bytes zeros(n, 0);
        Bytes noise = Noise(n, static_cast<uint32_t>(n));
        Bytes text;
        const std::string words = "the ball goes in the net and the crowd cheers ";
        while (text.size() < n) text.push_back(static_cast<uint8_t>(words[text.size() % words.size()]));
        Bytes steps(n);
        // Runs of 7 equal bytes, cycling through the values 0 to 4.
        for (size_t k = 0; k < n; ++k) steps[k] = static_cast<uint8_t>((k / 7) % 5);
        ExpectRoundTrip(zeros, "zeros " + std::to_string(n));
        ExpectRoundTrip(noise, "noise " + std::to_string(n));
        ExpectRoundTrip(text, "text " + std::to_string(n));
        ExpectRoundTrip(steps, "runs " + std::to_string(n));
    }
}

// Blocks repeated at the window's edges: 1,024 and 16,384 (the short and
// medium forms' largest distances), 131,071 (the largest distance written)
// and 131,072 (just out of the window).
TEST(RefPackEncode, RoundTripsAtDistanceLimits) {
    const size_t distances[] = {1024, 1025, 16384, 16385, 131071, 131072};
    const size_t blocks[] = {3, 4, 10, 11, 67, 68, 1028, 1100};
    for (size_t d : distances) {
        for (size_t len : blocks) {
            // Noise of d + len + 8 bytes, with its first len bytes copied to position d. Eight
            // bytes of noise follow the copy.
            Bytes input = Noise(d + len + 8, static_cast<uint32_t>(d * 7 + len));
            std::copy(input.begin(), input.begin() + static_cast<ptrdiff_t>(len),
                      input.begin() + static_cast<ptrdiff_t>(d));
            ExpectRoundTrip(input, "block " + std::to_string(len) + " at " + std::to_string(d));
        }
    }
}

// Inputs whose 4-byte hashes collide a lot and whose pairs are few: the
// encoder's shortcuts must still give the defining parse.
TEST(RefPackEncode, SameParseOnHardInputs) {
    Bytes fewPairs(300000);
    // Only 'a' and 'b' occur, chosen by (k*k/7) mod 2, so there are at most four distinct byte
    // pairs.
    for (size_t k = 0; k < fewPairs.size(); ++k) fewPairs[k] = static_cast<uint8_t>("ab"[(k * k / 7) % 2]);
    ExpectRoundTrip(fewPairs, "two letters");
    Bytes longRuns;
    // Run k is 40000 + 7k bytes of value k. Five runs (40000, 40007, 40014, 40021, 40028) total
    // 200,070 bytes, which ends the loop.
    for (int k = 0; longRuns.size() < 200000; ++k) longRuns.insert(longRuns.end(), 40000 + k * 7, static_cast<uint8_t>(k));
    ExpectRoundTrip(longRuns, "long runs");
    Bytes counting(262144);
    // Bytes count up modulo 251 with an offset of 0 to 2 that changes every 251 bytes.
    for (size_t k = 0; k < counting.size(); ++k) counting[k] = static_cast<uint8_t>(k % 251 + (k / 251) % 3);
    ExpectRoundTrip(counting, "counting");
}

// Words that the encoder's 4-byte hash (multiplier 2654435761, 2^16 entries
// for inputs of 65,537 to 131,072 bytes) puts into one entry, so that the
// walks meet more hash collisions than they follow and the search falls back
// to the pair chain. Should the hash change, this still checks the parse.
TEST(RefPackEncode, SameParseWhenHashCollisionsPileUp) {
    constexpr int kBits = 16;
    // Multiply modulo 2^32 and keep the top kBits bits, giving a bucket in 0 to 65535.
    auto bucket = [](uint32_t word) { return (word * 2654435761u) >> (32 - kBits); };
    const uint32_t head = 0x64636261u;  // "abcd"
    std::vector<uint32_t> colliding;
    for (uint32_t w = 0x30303030u; colliding.size() < 40; ++w)
        if (w != head && bucket(w) == bucket(head)) colliding.push_back(w);
    Bytes input;
    const Bytes noise = Noise(20000, 7);
    size_t n = 0;
    auto put = [&input](uint32_t w) {
        // Writes the word low byte first, so head comes out as the bytes "abcd".
        for (int k = 0; k < 4; ++k) input.push_back(static_cast<uint8_t>(w >> (8 * k)));
    };
    // Each block is 4 + 3 + 40×4 + 5 = 172 bytes. 582 blocks give 100,104 bytes, which lies inside
    // the range the asserts below require.
    for (int block = 0; input.size() < 100000; ++block) {
        put(head);
        input.insert(input.end(), noise.begin() + n, noise.begin() + n + 3);
        // n stays below 19,000, so a slice of up to 5 bytes never reads past the 20,000 noise
        // bytes.
        n = (n + 3) % 19000;
        // Each block repeats a different slice of the colliding words.
        for (size_t k = 0; k < colliding.size(); ++k) put(colliding[(k + block) % colliding.size()]);
        input.insert(input.end(), noise.begin() + n, noise.begin() + n + 5);
        n = (n + 5) % 19000;
    }
    // Both asserts pin the input to the size range for which the comment above names 2^16 hash
    // entries.
    ASSERT_GT(input.size(), 65536u);
    ASSERT_LE(input.size(), 131072u);
    ExpectRoundTrip(input, "colliding words");
}

TEST(RefPackEncode, BoundHoldsForIncompressibleData) {
    for (size_t n : {size_t{111}, size_t{112}, size_t{113}, size_t{4096}, size_t{100001}}) {
        Bytes noise = Noise(n, 99);
        Bytes packed = Encode(noise);
        EXPECT_LE(packed.size(), RefPackBound(n)) << n;
        // For n = 113 the bound is 113 + 1 + 7 = 121. For 4,096 it is 4096 + 36 + 7 = 4,139.
        EXPECT_EQ(RefPackBound(n), n + n / 112 + 7);
    }
}

// ------------------------------------------------------------- real files

Bytes ReadShared(const std::string& relative) {
    // ReadFileBytes gives the text "<missing>" when the file cannot be read. The EXPECT then
    // fails, but those bytes are still returned.
    std::string bytes = testsupport::ReadFileBytes(testsupport::SharedData(relative));
    EXPECT_NE(bytes, "<missing>") << relative;
    return B(bytes);
}

TEST(RefPackRealFiles, DecodeToTheirPlainTwins) {
    SKIP_WITHOUT_SHARED_DATA();
    const std::pair<const char*, const char*> twins[] = {
        {"real/DarkAtra__bfme2-modding-utils/loremipsum.refpack", "real/DarkAtra__bfme2-modding-utils/loremipsum.txt"},
        {"real/bartlomiejduda__ReverseBox/fake_file03_refpack_compressed.bin",
         "real/bartlomiejduda__ReverseBox/fake_file03_refpack_uncompressed.bin"},
    };
    // Each packed file must decode with status Ok to exactly the bytes of its plain twin.
    for (const auto& [packedName, plainName] : twins) {
        Bytes packed = ReadShared(packedName), plain = ReadShared(plainName);
        RefPackDecoded out = Decode(packed);
        EXPECT_EQ(out.status, RefPackStatus::Ok) << packedName;
        EXPECT_TRUE(out.bytes == plain) << packedName;
    }
}

TEST(RefPackRealFiles, StreamsFromOtherEncodersDecodeWhole) {
    SKIP_WITHOUT_SHARED_DATA();
    struct Case {
        const char* file;
        size_t decoded;
        // The first four decoded bytes, which the test compares as text.
        const char* starts;
    };
    const Case cases[] = {
        {"real/AndyGura__nfs-resources-converter/golden_corpus/5go.qfs", 922000, "SHPI"},
        {"real/AndyGura__nfs-resources-converter/golden_corpus/CIRCUIT.qFS", 986712, "SHPI"},
        {"real/AndyGura__nfs-resources-converter/golden_corpus/TR000.QFS", 1056304, "SHPI"},
        {"real/AndyGura__nfs-resources-converter/golden_corpus/TR020.QFS", 1456752, "SHPI"},
        {"real/AndyGura__nfs-resources-converter/golden_corpus/dealer2a.crp", 409600, " raC"},
        {"real/AndyGura__nfs-resources-converter/samples/AL3.QFS", 142032, "SHPI"},
    };
    for (const Case& c : cases) {
        Bytes packed = ReadShared(c.file);
        // The file is checked both by path through IsCompressedFile and by decoding its bytes in
        // memory.
        EXPECT_TRUE(IsCompressedFile(testsupport::SharedData(c.file))) << c.file;
        RefPackDecoded decoded = Decode(packed);
        const Bytes& out = decoded.bytes;
        EXPECT_EQ(decoded.status, RefPackStatus::Ok) << c.file;
        // ASSERT stops the case before the first four bytes are read from an output that might be
        // shorter.
        ASSERT_EQ(out.size(), c.decoded) << c.file;
        EXPECT_EQ(S(Bytes(out.begin(), out.begin() + 4)), c.starts) << c.file;
    }
}

// Map files wrap the stream in an 8-byte header: decoded as a stream inside
// a larger one, with the stream's length as the limit.
TEST(RefPackRealFiles, WrappedStreamsDecodeInPlace) {
    SKIP_WITHOUT_SHARED_DATA();
    const std::pair<const char*, size_t> cases[] = {
        {"real/DarkAtra__bfme2-modding-utils/script.refpack", 457491},
        {"real/DarkAtra__bfme2-modding-utils/cin_fornost_-_witchking_fire.refpack", 5247333},
    };
    for (const auto& [file, decoded] : cases) {
        Bytes bytes = ReadShared(file);
        platform::MemoryStream in(bytes), out;
        // Skips the 8-byte wrapper so the RefPack stream starts at the read position. Its length
        // is the file size minus those 8 bytes.
        in.Seek(8);
        int before = Warnings();
        EXPECT_TRUE(DecompressStream(in, out, static_cast<int64_t>(bytes.size() - 8))) << file;
        EXPECT_EQ(Warnings(), before) << file;
        // After decoding, the input position is back where the stream began and the output
        // position is 0, as the checks require.
        EXPECT_EQ(in.Position(), 8) << file;
        EXPECT_EQ(out.Position(), 0) << file;
        ASSERT_EQ(out.Bytes().size(), decoded) << file;
        EXPECT_EQ(S(Bytes(out.Bytes().begin(), out.Bytes().begin() + 4)), "CkMp") << file;
    }
}

// Other compressions of the same family start with another byte before
// 0xFB: they are not RefPack.
TEST(RefPackRealFiles, OtherCodesAreNotTakenForRefPack) {
    SKIP_WITHOUT_SHARED_DATA();
    const char* files[] = {
        "real/AndyGura__nfs-resources-converter/golden_corpus/AL1.QFS",
        "real/AndyGura__nfs-resources-converter/golden_corpus/LOG.QFS",
        "real/AndyGura__nfs-resources-converter/samples/AL2.QFS",
        "real/AndyGura__nfs-resources-converter/samples/GTITLE.QFS",
        "real/AndyGura__nfs-resources-converter/samples/GVERTBST.QFS",
        "real/AndyGura__nfs-resources-converter/samples/VERTBST.QFS",
        "real/AndyGura__nfs-resources-converter/samples/AL1.FSH",
    };
    for (const char* file : files) {
        // Each file is rejected both by path and as an in-memory stream. IsCompressedStream must
        // leave the stream at position 0.
        EXPECT_FALSE(IsCompressedFile(testsupport::SharedData(file))) << file;
        Bytes bytes = ReadShared(file);
        platform::MemoryStream in(bytes);
        EXPECT_FALSE(IsCompressedStream(in)) << file;
        EXPECT_EQ(in.Position(), 0) << file;
    }
}

// The encoder on real game data: the defining parse, and back again.
TEST(RefPackRealFiles, ReencodedGameDataRoundTrips) {
    SKIP_WITHOUT_SHARED_DATA();
    Bytes plain = ReadShared("real/DarkAtra__bfme2-modding-utils/loremipsum.txt");
    ExpectRoundTrip(plain, "loremipsum.txt");
    // The decoded output of a packed game file is re-encoded, so the encoder is tested on real
    // data as well as on text.
    Bytes fsh = Decode(ReadShared("real/AndyGura__nfs-resources-converter/samples/AL3.QFS")).bytes;
    ExpectRoundTrip(fsh, "AL3 decoded");
    Bytes crp = Decode(ReadShared("real/AndyGura__nfs-resources-converter/golden_corpus/dealer2a.crp")).bytes;
    // The same for the other game file.
    ExpectRoundTrip(crp, "dealer2a decoded");
}

}  // namespace
