#include "compress/fifaCompr.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "the match finder compares little-endian words");

namespace {

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// ---------------------------------------------------------------- decoding

// Back-reference copy, byte for byte in meaning: a distance below the length
// repeats the last distance bytes. Exact: writes output[0, length) only.
inline void CopyMatchExact(uint8_t* op, size_t distance, size_t length) {
    const uint8_t* src = op - distance;
    if (distance >= length) {
        std::memcpy(op, src, length);
    } else if (distance == 1) {
        std::memset(op, *src, length);
    } else {
        // The source is periodic with period distance: copy doubling chunks
        // that never overlap their own source.
        uint8_t* dst = op;
        size_t left = length;
        size_t chunk = distance;
        while (left > 0) {
            size_t n = std::min(left, chunk);
            std::memcpy(dst, src, n);
            dst += n;
            left -= n;
            chunk = static_cast<size_t>(dst - src);
        }
    }
}

// A distance of 1 to 7 for the fast path. Output position k repeats k - g
// for any multiple g of distance; with g at least the block size, a block
// reads only bytes already written. The first 4 bytes go one at a time, the
// next 4 as a word from 4 or more back, then 8-byte blocks from 8 or more
// back. May write up to 7 bytes past length.
inline void CopyMatchNear(uint8_t* op, size_t distance, size_t length) {
    static constexpr uint8_t kGap4[8] = {0, 4, 4, 6, 4, 5, 6, 7};      // least multiple >= 4
    static constexpr uint8_t kGap8[8] = {0, 8, 8, 9, 8, 10, 12, 14};   // least multiple >= 8
    const uint8_t* src = op - distance;
    op[0] = src[0];
    op[1] = src[1];
    op[2] = src[2];
    op[3] = src[3];
    std::memcpy(op + 4, op + 4 - kGap4[distance], 4);
    const size_t gap = kGap8[distance];
    for (size_t k = 8; k < length; k += 8) std::memcpy(op + k, op + k - gap, 8);
}

// The same copy for the fast path: may write up to 15 bytes past length,
// or up to 32 bytes in all (the caller has checked that they lie inside
// the output).
inline void CopyMatchWide(uint8_t* op, size_t distance, size_t length) {
    const uint8_t* src = op - distance;
    if (distance >= 16) {
        // Every 16-byte block reads only bytes written before it. Two
        // blocks always: most copies end there without a loop test.
        std::memcpy(op, src, 16);
        std::memcpy(op + 16, src + 16, 16);
        for (size_t k = 32; k < length; k += 16) std::memcpy(op + k, src + k, 16);
    } else if (distance >= 8) {
        std::memcpy(op, src, 8);
        for (size_t k = 8; k < length; k += 8) std::memcpy(op + k, src + k, 8);
    } else if (length <= 32) {
        CopyMatchNear(op, distance, length);
    } else {
        CopyMatchExact(op, distance, length);  // long runs: doubling blocks
    }
}

// How a back-reference command's fields come out of its first four bytes,
// for each first byte below 0xE0 (w = the four bytes, little-endian):
// literals = (w >> litShift) & 3; distance = baseDist + ((bytes 1,2 read
// big-endian >> distShift) & distMask); length = baseLen + (byte 3 & lenMask).
struct Form {
    uint8_t size, litShift, distShift, lenMask;
    uint16_t baseLen, distMask;
    uint32_t baseDist;
};

constexpr Form MakeForm(unsigned b0) {
    if (b0 < 0x80)  // short: 0DDLLLPP, distance low byte in byte 1
        return Form{2, 0, 8, 0, static_cast<uint16_t>(((b0 >> 2) & 7) + 3), 0xFF, ((b0 & 0x60u) << 3) + 1};
    if (b0 < 0xC0)  // medium: 10LLLLLL, PPDDDDDD, DDDDDDDD
        return Form{3, 14, 0, 0, static_cast<uint16_t>((b0 & 0x3F) + 4), 0x3FFF, 1};
    // long: 110DLLPP, two distance bytes, a length byte
    return Form{4, 0, 0, 0xFF, static_cast<uint16_t>(((b0 & 0x0Cu) << 6) + 5), 0xFFFF, ((b0 & 0x10u) << 12) + 1};
}

struct FormTable {
    Form form[0xE0];
    constexpr FormTable() : form{} {
        for (unsigned b0 = 0; b0 < 0xE0; ++b0) form[b0] = MakeForm(b0);
    }
    constexpr const Form& operator[](unsigned b0) const { return form[b0]; }
};

constexpr FormTable kForms;

// The fast path needs room for the largest command: 4 command bytes and 3
// literals read as a 4-byte word, or a literal run read as 112 bytes; 3
// literals and 1,028 bytes written, with up to 15 bytes past the copy (and
// never fewer than 32 bytes written for it).
constexpr size_t kInputRoom = 1 + 112;
constexpr size_t kOutputRoom = 3 + 1028 + 16 + 112;

}  // namespace

bool RefPackHasSignature(const uint8_t* bytes, size_t length) {
    return length >= 2 && bytes[0] == 0x10 && bytes[1] == 0xFB;
}

bool RefPackReadHeader(const uint8_t* input, size_t length, size_t* headerLength, size_t* decodedSize) {
    if (length < 5) return false;
    *headerLength = (input[0] & 1) ? 8 : 5;
    *decodedSize = (size_t{input[2]} << 16) | (size_t{input[3]} << 8) | input[4];
    return true;
}

namespace {

// The decoder, for RefPackDecodeInto (Report NoReport: nothing is told) and
// for a caller that takes the output while it is made (report(n) as the
// final bytes pass each step). The bytes before op are final: a command
// only writes at op and beyond (its wide copies a little further, which
// later commands write again).
struct NoReport {
    void operator()(size_t) const {}
};

template <class Report>
RefPackStatus DecodeInto(const uint8_t* input, size_t length, uint8_t* output, size_t capacity, size_t* produced,
                         size_t step, const Report& report) {
    constexpr bool kReports = !std::is_same_v<Report, NoReport>;
    size_t reportAt = step;
    size_t header = 0, declared = 0;
    *produced = 0;
    if (!RefPackReadHeader(input, length, &header, &declared) || length < header) return RefPackStatus::NoHeader;

    const uint8_t* ip = input + header;
    const uint8_t* const iend = input + length;
    uint8_t* op = output;
    uint8_t* const oend = output + capacity;
    // Every exit from the loop but the stream's own end sets what went wrong.
    RefPackStatus status = RefPackStatus::Truncated;

    for (;;) {
        if constexpr (kReports) {
            if (static_cast<size_t>(op - output) >= reportAt) {
                report(static_cast<size_t>(op - output));
                reportAt = static_cast<size_t>(op - output) + step;
            }
        }
        const size_t iavail = static_cast<size_t>(iend - ip);
        const size_t oavail = static_cast<size_t>(oend - op);
        if (iavail >= kInputRoom && oavail >= kOutputRoom) {
            // Room for any command and its wide copies: only the source of
            // a back-reference needs checking. The three back-reference
            // forms are decoded by one table lookup, without branching on
            // the form.
            const uint32_t w = Load32(ip);
            const unsigned b0 = w & 0xFFu;
            if (b0 >= 0xE0) {
                if (b0 >= 0xFC) goto stop;
                const size_t lits = ((b0 & 0x1F) + 1) * 4;
                std::memcpy(op, ip + 1, 112);
                ip += 1 + lits;
                op += lits;
                continue;
            }
            const Form& form = kForms[b0];
            const size_t lits = (w >> form.litShift) & 3u;
            const uint32_t bytes12 = __builtin_bswap16(static_cast<uint16_t>(w >> 8));  // byte 1 high, byte 2 low
            const size_t dist = form.baseDist + ((bytes12 >> form.distShift) & form.distMask);
            const size_t len = form.baseLen + ((w >> 24) & form.lenMask);
            std::memcpy(op, ip + form.size, 4);
            ip += form.size + lits;
            op += lits;
            if (dist > static_cast<size_t>(op - output)) {
                status = RefPackStatus::BadDistance;
                break;
            }
            CopyMatchWide(op, dist, len);
            op += len;
            continue;
        }
        if (iavail == 0) {  // the stream ends without a stop byte
            status = RefPackStatus::Ok;
            break;
        }
        {
            const unsigned b0 = ip[0];
            size_t cmd, lits, len, dist;
            if (b0 < 0x80) {  // short: 0DDLLLPP
                if (iavail < 2) break;
                cmd = 2;
                lits = b0 & 3;
                len = ((b0 >> 2) & 7) + 3;
                dist = ((b0 & 0x60u) << 3) + ip[1] + 1;
            } else if (b0 < 0xC0) {  // medium: 10LLLLLL
                if (iavail < 3) break;
                cmd = 3;
                lits = ip[1] >> 6;
                len = (b0 & 0x3F) + 4;
                dist = ((ip[1] & 0x3Fu) << 8) + ip[2] + 1;
            } else if (b0 < 0xE0) {  // long: 110DLLPP
                if (iavail < 4) break;
                cmd = 4;
                lits = b0 & 3;
                len = ((b0 & 0x0Cu) << 6) + ip[3] + 5;
                dist = ((b0 & 0x10u) << 12) + (size_t{ip[1]} << 8) + ip[2] + 1;
            } else if (b0 < 0xFC) {  // literal run: 111NNNNN
                lits = ((b0 & 0x1F) + 1) * 4;
                if (iavail - 1 < lits) break;
                if (oavail < lits) {
                    status = RefPackStatus::Overrun;
                    break;
                }
                std::memcpy(op, ip + 1, lits);
                ip += 1 + lits;
                op += lits;
                continue;
            } else {
                goto stop;
            }
            // A back-reference command: its literals must be in the input, its
            // output must fit, and its source must lie inside what is decoded.
            if (iavail - cmd < lits) break;
            if (oavail < lits + len) {
                status = RefPackStatus::Overrun;
                break;
            }
            if (dist > static_cast<size_t>(op - output) + lits) {
                status = RefPackStatus::BadDistance;
                break;
            }
            for (size_t k = 0; k < lits; ++k) op[k] = ip[cmd + k];
            ip += cmd + lits;
            op += lits;
            CopyMatchExact(op, dist, len);
            op += len;
            continue;
        }
    stop:
        // The stop byte carries 0-3 last literals, taken only while the
        // output has room for them.
        {
            const size_t iavail2 = static_cast<size_t>(iend - ip);
            const size_t oavail2 = static_cast<size_t>(oend - op);
            const size_t lits = ip[0] & 3u;
            if (oavail2 == 0) {
                status = RefPackStatus::Ok;
            } else if (iavail2 - 1 < lits) {
                status = RefPackStatus::Truncated;
            } else if (oavail2 < lits) {
                status = RefPackStatus::Overrun;
            } else {
                std::memcpy(op, ip + 1, lits);
                op += lits;
                status = RefPackStatus::Ok;
            }
        }
        break;
    }

    *produced = static_cast<size_t>(op - output);
    if (status == RefPackStatus::Ok && op != oend) return RefPackStatus::Short;
    return status;
}

}  // namespace

RefPackStatus RefPackDecodeInto(const uint8_t* input, size_t length, uint8_t* output, size_t capacity,
                                size_t* produced) {
    return DecodeInto(input, length, output, capacity, produced, 0, NoReport{});
}

RefPackStatus RefPackDecodeInto(const uint8_t* input, size_t length, uint8_t* output, size_t capacity,
                                size_t* produced, size_t step, const std::function<void(size_t)>& decoded) {
    return DecodeInto(input, length, output, capacity, produced, std::max<size_t>(step, 1), decoded);
}

RefPackDecoded RefPackDecode(const uint8_t* input, size_t length) {
    RefPackDecoded result;
    size_t header = 0, declared = 0;
    if (!RefPackReadHeader(input, length, &header, &declared)) return result;
    result.bytes.resize(declared);
    result.status = RefPackDecodeInto(input, length, result.bytes.data(), declared, &result.produced);
    if (!result.Complete())
        std::fill(result.bytes.begin() + static_cast<ptrdiff_t>(result.produced), result.bytes.end(), uint8_t{0});
    return result;
}

// ---------------------------------------------------------------- encoding

namespace {

constexpr size_t kWindow = 131072;   // a candidate is used while i - candidate < kWindow
constexpr uint32_t kCandidates = 60; // positions tried per search
constexpr size_t kMaxMatch = 1028;
constexpr size_t kPairs = 65536;
constexpr int kMaxHashBits = 18;
constexpr unsigned kMaxForeign = 24;  // hash collisions tolerated in one walk
constexpr size_t kTail = 8;          // the last positions use the plain walk
constexpr size_t kPrefetchAhead = 16;
constexpr size_t kBulkRoom = kPrefetchAhead + 4;  // positions with this much input after them

// Length of the common prefix of a and b, at most limit bytes; reads
// a[0, limit) and b[0, limit) only.
inline size_t CommonLength(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x = Load64(a + n) ^ Load64(b + n);
        if (x != 0) return n + static_cast<size_t>(std::countr_zero(x) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// The greedy parse. The defining search walks the chain of positions that
// start with the same byte pair and tries up to 60 of them. This finder gets
// the same answer from shorter walks. Every position records its occurrence
// number within its pair, so "among the 60 latest of its pair" is a number
// test, and sits on a chain of positions with the same 4-byte hash. A match
// of 4 bytes or more beats any shorter one, so when candidates sharing 4
// bytes exist, the best of them is the answer and the 4-byte chain holds
// them all; without one, only the nearest candidate sharing 3 bytes within
// 1,024 bytes can be used, found on the pair chain. A walk that meets too
// many hash collisions, and the last few positions of the input, fall back
// to the pair chain itself. The walks are bound by memory latency: each
// link also names the positions two and three steps down its chain (kept
// in each hash entry as its three latest positions), so that a walk asks
// for them before it gets there. A small input must not pay for clearing
// tables made for megabytes: the tables grow with the input, and the pair
// table is cleared only where the input's pairs fall. The tables' block
// belongs to RefPackEncoderContext, which keeps it from one input to the next.
class RefPackEncoder {
public:
    // The bytes of the tables for an input of len bytes.
    static size_t TableBytes(size_t len) {
        const Shape shape = ShapeFor(len);
        return shape.headEntries * sizeof(Heads) + shape.ring * sizeof(Link) + kPairs * sizeof(Pair) +
               shape.ring * sizeof(int32_t);
    }

    // tables: at least TableBytes(len) bytes, 16-byte aligned, of any content.
    RefPackEncoder(const uint8_t* in, size_t len, uint8_t* out, std::byte* tables)
        : in_(in), len_(len), out_(out) {
        const Shape shape = ShapeFor(len);
        mask_ = shape.ring - 1;
        hashShift_ = shape.hashShift;
        std::byte* at = tables;
        head4_ = Carve<Heads>(at, shape.headEntries);
        links_ = Carve<Link>(at, shape.ring);
        pairs_ = Carve<Pair>(at, kPairs);
        prev2_ = Carve<int32_t>(at, shape.ring);
        std::fill_n(head4_, shape.headEntries, Heads{-1, -1, -1, -1});
        // No head, and counts start at any number. Only the entries of pairs
        // that occur are ever read: an input shorter than the table clears
        // just those.
        if (len < kPairs) {
            for (size_t i = 0; i < len; ++i) pairs_[PairAt(i)] = Pair{-1, ~0u};
        } else {
            std::memset(static_cast<void*>(pairs_), 0xFF, kPairs * sizeof(Pair));
        }
    }

    size_t Run() {
        out_[0] = 0x10;
        out_[1] = 0xFB;
        out_[2] = static_cast<uint8_t>(len_ >> 16);
        out_[3] = static_cast<uint8_t>(len_ >> 8);
        out_[4] = static_cast<uint8_t>(len_);
        pos_ = 5;
        size_t off = 0;  // first input byte not yet written
        const size_t bulkEnd = len_ > kBulkRoom ? len_ - kBulkRoom : 0;
        for (size_t i = 0; i < len_; ++i) {
            uint32_t occurrence = i < bulkEnd ? Insert<true>(i) : Insert<false>(i);
            if (i < off) continue;
            size_t best = 0, dist = 0;
            Search(i, occurrence, &best, &dist);
            if (best <= 2 || (best == 3 && dist > 1024) || (best == 4 && dist > 16384)) continue;
            WriteLiteralRuns(off, i);
            size_t n = i - off;
            const size_t L = best, D = dist - 1;
            if (L <= 10 && dist <= 1024) {
                out_[pos_++] = static_cast<uint8_t>(((D >> 8) << 5) + ((L - 3) << 2) + n);
                out_[pos_++] = static_cast<uint8_t>(D);
            } else if (L <= 67 && dist <= 16384) {
                out_[pos_++] = static_cast<uint8_t>(0x80 + (L - 4));
                out_[pos_++] = static_cast<uint8_t>((n << 6) + (D >> 8));
                out_[pos_++] = static_cast<uint8_t>(D);
            } else {
                out_[pos_++] = static_cast<uint8_t>(0xC0 + ((D >> 16) << 4) + (((L - 5) >> 8) << 2) + n);
                out_[pos_++] = static_cast<uint8_t>(D >> 8);
                out_[pos_++] = static_cast<uint8_t>(D);
                out_[pos_++] = static_cast<uint8_t>(L - 5);
            }
            for (size_t k = 0; k < n; ++k) out_[pos_++] = in_[off + k];
            off = i + L;
        }
        WriteLiteralRuns(off, len_);
        size_t n = len_ - off;
        out_[pos_++] = static_cast<uint8_t>(0xFC + n);
        for (size_t k = 0; k < n; ++k) out_[pos_++] = in_[off + k];
        return pos_;
    }

private:
    // The table sizes for an input: the ring of links covers the window (or
    // the input), and the hash table grows with the input.
    struct Shape {
        size_t ring;
        int hashShift;
        size_t headEntries;
    };

    static Shape ShapeFor(size_t len) {
        size_t ring = 1024;
        while (ring < len && ring < kWindow) ring <<= 1;
        int hashShift = 32 - kMaxHashBits;
        while (hashShift < 22 && (size_t{1} << (32 - hashShift - 1)) >= len / 2) ++hashShift;
        return Shape{ring, hashShift, size_t{1} << (32 - hashShift)};
    }

    // The three latest positions with one 4-byte hash (the fourth field
    // pads the entry to 16 bytes).
    struct Heads {
        int32_t first, second, third, spare;
    };

    // The walk down a 4-byte chain waits on each link; every link also
    // names the positions two and three steps down, so that the walk can
    // fetch them ahead.
    struct Link {
        int32_t prev4;        // previous position with the same 4-byte hash
        int32_t prev4b;       // the one before it
        int32_t prev4c;       // and the one before that
        uint32_t occurrence;  // how many positions of the same pair came before
    };

    struct Pair {
        int32_t head;    // latest position of the pair, -1 for none
        uint32_t count;  // positions of the pair so far
    };

    // The next count entries of type T in the block, left uninitialized.
    template <typename T>
    static T* Carve(std::byte*& at, size_t count) {
        static_assert(std::is_trivially_destructible_v<T> && 16 % alignof(T) == 0);
        T* table = std::uninitialized_default_construct_n(reinterpret_cast<T*>(at), count) - count;
        at += count * sizeof(T);
        return table;
    }

    uint32_t Hash4(uint32_t v) const { return (v * 2654435761u) >> hashShift_; }

    // The pair starting at position i (the last position pairs with 0).
    uint32_t PairAt(size_t i) const { return (uint32_t{in_[i]} << 8) | (i + 1 < len_ ? in_[i + 1] : 0u); }

    // Enters position i in every table; returns its occurrence number.
    // Bulk: at least kBulkRoom bytes from i to the end of the input.
    template <bool kBulk>
    uint32_t Insert(size_t i) {
        const uint8_t* p = in_ + i;
        uint32_t pair;
        uint32_t v = 0;
        if (kBulk) {
            v = Load32(p);
            pair = ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu);
            const uint32_t ahead = Load32(p + kPrefetchAhead);
            __builtin_prefetch(&head4_[Hash4(ahead)]);
            __builtin_prefetch(&pairs_[((ahead & 0xFFu) << 8) | ((ahead >> 8) & 0xFFu)], 1);
        } else {
            pair = PairAt(i);
        }
        const size_t slot = i & mask_;
        Pair& pr = pairs_[pair];
        prev2_[slot] = pr.head;
        pr.head = static_cast<int32_t>(i);
        const uint32_t occurrence = ++pr.count;
        Link& link = links_[slot];
        link.occurrence = occurrence;
        if (kBulk || i + 4 <= len_) {
            if (!kBulk) v = Load32(p);
            const uint32_t h4 = Hash4(v);
            Heads& heads = head4_[h4];
            link.prev4 = heads.first;
            link.prev4b = heads.second;
            link.prev4c = heads.third;
            heads.third = heads.second;
            heads.second = heads.first;
            heads.first = static_cast<int32_t>(i);
        } else {
            link.prev4 = link.prev4b = link.prev4c = -1;
        }
        return occurrence;
    }

    // Candidate b (same pair as i, occurrence number given) is among the 60
    // latest of its pair before i, whose own occurrence number is c.
    // The numbers count from an arbitrary start: only differences matter.
    static bool InReach(uint32_t candidate, uint32_t c) { return c - candidate <= kCandidates; }

    // Asks for a chain position's link and bytes ahead of their use; any
    // position will do (this reads nothing). Always inlined: as a call,
    // the compiler sees no effect and drops it.
    [[gnu::always_inline]] void Fetch(int32_t b) const {
        if (b < 0) return;
        __builtin_prefetch(&links_[static_cast<size_t>(b) & mask_]);
        __builtin_prefetch(in_ + b);
    }

    void Search(size_t i, uint32_t c, size_t* best, size_t* dist) {
        if (len_ - i <= 2) return;  // no match can be longer than 2
        if (len_ - i < kTail || !SearchHashed(i, c, best, dist)) SearchPairs(i, best, dist);
    }

    // Returns false when the walk has to be redone on the pair chain.
    bool SearchHashed(size_t i, uint32_t c, size_t* bestOut, size_t* distOut) {
        const uint8_t* cur = in_ + i;
        const uint32_t word = Load32(cur);
        const size_t limit = std::min(kMaxMatch, len_ - i);
        size_t best = 0, dist = 0;
        unsigned foreign = 0;
        const Link& own = links_[i & mask_];
        Fetch(own.prev4b);
        Fetch(own.prev4c);
        for (int32_t b = own.prev4; b >= 0 && i - static_cast<size_t>(b) < kWindow;) {
            const Link& link = links_[static_cast<size_t>(b) & mask_];
            Fetch(link.prev4c);
            const uint8_t* cand = in_ + b;
            if (Load32(cand) == word) {
                if (!InReach(link.occurrence, c)) break;
                if (cand[best] == cur[best]) {
                    size_t n = 4 + CommonLength(cur + 4, cand + 4, limit - 4);
                    if (n > best) {
                        best = n;
                        dist = i - static_cast<size_t>(b);
                        if (n == limit) break;
                    }
                }
            } else if (++foreign > kMaxForeign) {
                return false;
            }
            b = link.prev4;
        }
        if (best == 0) {
            // No candidate shares 4 bytes: the nearest one sharing 3 is the
            // match, used only within 1,024 bytes.
            const uint32_t word3 = word & 0xFFFFFFu;
            uint32_t tried = 0;
            for (int32_t b = prev2_[i & mask_]; b >= 0 && i - static_cast<size_t>(b) <= 1024 && tried < kCandidates; ++tried) {
                if ((Load32(in_ + b) & 0xFFFFFFu) == word3) {
                    best = 3;
                    dist = i - static_cast<size_t>(b);
                    break;
                }
                b = prev2_[static_cast<size_t>(b) & mask_];
            }
        }
        *bestOut = best;
        *distOut = dist;
        return true;
    }

    // The defining walk: up to 60 positions of the same pair in the window.
    void SearchPairs(size_t i, size_t* bestOut, size_t* distOut) {
        const uint8_t* cur = in_ + i;
        const size_t limit = std::min(kMaxMatch, len_ - i);
        size_t best = 0, dist = 0;
        uint32_t tried = 0;
        for (int32_t b = prev2_[i & mask_]; b >= 0 && i - static_cast<size_t>(b) < kWindow && tried < kCandidates;
             ++tried, b = prev2_[static_cast<size_t>(b) & mask_]) {
            const uint8_t* cand = in_ + b;
            if (best >= 2 && cand[best] != cur[best]) continue;
            size_t n = 2 + CommonLength(cur + 2, cand + 2, limit - 2);
            if (n > best) {
                best = n;
                dist = i - static_cast<size_t>(b);
                if (n == limit) break;
            }
        }
        *bestOut = best;
        *distOut = dist;
    }

    void WriteLiteralRuns(size_t& off, size_t upto) {
        while (upto - off >= 4) {
            size_t r = std::min<size_t>((upto - off) & ~size_t{3}, 112);
            out_[pos_++] = static_cast<uint8_t>(0xE0 + r / 4 - 1);
            std::memcpy(out_ + pos_, in_ + off, r);
            pos_ += r;
            off += r;
        }
    }

    const uint8_t* in_;
    size_t len_;
    uint8_t* out_;
    size_t pos_ = 0;
    size_t mask_ = 0;
    int hashShift_ = 0;
    Heads* head4_ = nullptr;
    Link* links_ = nullptr;
    Pair* pairs_ = nullptr;
    int32_t* prev2_ = nullptr;
};

}  // namespace

size_t RefPackBound(size_t length) { return length + length / 112 + 7; }

size_t RefPackEncode(const uint8_t* input, size_t length, uint8_t* output) {
    return RefPackEncoderContext().Encode(input, length, output);
}

RefPackEncoderContext::RefPackEncoderContext() = default;
RefPackEncoderContext::~RefPackEncoderContext() = default;

size_t RefPackEncoderContext::Encode(const uint8_t* input, size_t length, uint8_t* output) {
    // All tables in one block, kept for the next call. One allocation, not
    // four: glibc keeps a freed block as large as its largest one so far for
    // the next call, where four blocks went back to the system and every call
    // faulted them in afresh.
    const size_t bytes = RefPackEncoder::TableBytes(length);
    if (bytes > capacity_) {
        tables_.reset();
        tables_ = std::make_unique_for_overwrite<std::byte[]>(bytes);
        capacity_ = bytes;
    }
    return RefPackEncoder(input, length, output, tables_.get()).Run();
}
