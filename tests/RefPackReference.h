// The greedy RefPack parse written the plain way, to check the fast encoder
// byte for byte: at every position not inside the last match, the longest
// match among the 60 latest earlier positions that start with the same two
// bytes within 131,072 bytes, the nearest on equal length; a match of 3
// bytes is used within 1,024 bytes only, one of 4 bytes within 16,384 only.
//
// The candidates come from chains: head holds the latest position of each
// slot, prev links every position to the one before it in its slot. From
// 32 KiB of input on, a pair is its own slot (65,536 of them); a smaller
// input hashes the pair into a table of at least twice its length instead,
// so as not to clear the full table, and its chains may then mix pairs:
// positions of other pairs are skipped and do not count among the 60.
//
// A source of its own (RefPackReference.cpp), so that the fuzz build can
// compile it without coverage: it is the oracle, not the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace refpackref {

std::vector<uint8_t> Encode(const uint8_t* in, size_t len);

}  // namespace refpackref
