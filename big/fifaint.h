// Byte order of the game's big-endian integers.
#pragma once

#include <cstdint>

// Reverses the four bytes of value in place (byte 0 with byte 3, byte 1 with
// byte 2): converts between host order and the big-endian integers of BIG
// archives, .bh files and the RefPack size field. The swap is
// platform::ReverseBytes32 (platform/Bytes.h), the same one the byte-order
// helpers there build their big-endian reads and writes on.
void SwapBytes(uint32_t& value);
void SwapBytes(int32_t& value);
