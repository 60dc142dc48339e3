/*
 * Encodes a buffer as a RefPack stream with the greedy parse described in the header. It writes a
 * five-byte header, the signature and then the input length as 24 big-endian bits, then literal
 * runs and copy commands position by position, and ends with a stop byte carrying the last
 * literals. Hash chains supply the match candidates. The literalRuns helper and the main loop
 * share off, the first input byte not yet written.
 */
#include "tests/RefPackReference.h"

namespace refpackref {

std::vector<uint8_t> Encode(const uint8_t* in, size_t len) {
    std::vector<uint8_t> out;
    // Room for one command byte per 112 literals plus the header and stop byte, so pushes rarely
    // reallocate.
    out.reserve(len + len / 112 + 7);
    out.push_back(0x10);
    out.push_back(0xFB);
    out.push_back(static_cast<uint8_t>(len >> 16));
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(static_cast<uint8_t>(len));

    // The pair at position i; the last position pairs with 0.
    auto pairAt = [&](size_t i) { return in[i] * 256u + (i + 1 < len ? in[i + 1] : 0u); };
    unsigned bits = 1;
    while (bits < 16 && (size_t{1} << bits) < 2 * len) ++bits;
    auto slotOf = [&](unsigned pair) { return bits == 16 ? pair : (pair * 2654435761u) >> (32 - bits); };
    std::vector<int32_t> head(size_t{1} << bits, -1);
    std::vector<int32_t> prev(len);

    size_t off = 0;
    auto literalRuns = [&](size_t upto) {
        while (upto - off >= 4) {
            size_t r = (upto - off) & ~size_t{3};
            if (r > 112) r = 112;
            out.push_back(static_cast<uint8_t>(0xE0 + r / 4 - 1));
            out.insert(out.end(), in + off, in + off + r);
            off += r;
        }
    };
    for (size_t i = 0; i < len; ++i) {
        const unsigned pair = pairAt(i);
        int32_t& latest = head[slotOf(pair)];
        prev[i] = latest;
        latest = static_cast<int32_t>(i);
        // Positions covered by the previous match are still linked into their chains but are not
        // searched from.
        if (i < off) continue;
        size_t best = 0, dist = 0;
        int tried = 0;
        for (int32_t b = prev[i]; b >= 0 && i - static_cast<size_t>(b) < 131072 && tried < 60; b = prev[b]) {
            if (pairAt(static_cast<size_t>(b)) != pair) continue;
            ++tried;
            size_t l = 2;
            while (i + l < len && in[i + l] == in[b + l] && l < 1028) ++l;
            if (l > best) {
                best = l;
                dist = i - static_cast<size_t>(b);
            }
        }
        // The last position's pair counts a 0 beyond the end, so a match found there could claim a
        // byte past the input.
        if (best > len - i) best = len - i;
        if (best <= 2 || (best == 3 && dist > 1024) || (best == 4 && dist > 16384)) continue;
        literalRuns(i);
        // After literalRuns fewer than 4 literals remain, and they ride in the copy command as n;
        // for L 5, dist 100 and n 2, D is 99 and the two-byte form writes 10 and 99.
        size_t n = i - off, L = best, D = dist - 1;
        if (L <= 10 && dist <= 1024) {
            out.push_back(static_cast<uint8_t>(((D >> 8) << 5) + ((L - 3) << 2) + n));
            out.push_back(static_cast<uint8_t>(D));
        } else if (L <= 67 && dist <= 16384) {
            out.push_back(static_cast<uint8_t>(0x80 + (L - 4)));
            out.push_back(static_cast<uint8_t>((n << 6) + (D >> 8)));
            out.push_back(static_cast<uint8_t>(D));
        } else {
            out.push_back(static_cast<uint8_t>(0xC0 + ((D >> 16) << 4) + (((L - 5) >> 8) << 2) + n));
            out.push_back(static_cast<uint8_t>(D >> 8));
            out.push_back(static_cast<uint8_t>(D));
            out.push_back(static_cast<uint8_t>(L - 5));
        }
        out.insert(out.end(), in + off, in + off + n);
        off = i + L;
    }
    literalRuns(len);
    size_t n = len - off;
    // The stop byte carries the 0 to 3 literals left over, giving 0xFC to 0xFF.
    out.push_back(static_cast<uint8_t>(0xFC + n));
    out.insert(out.end(), in + off, in + off + n);
    return out;
}

}  // namespace refpackref
