// The random hash text of FSH images: drawn by the script engine for a
// group of files and by the file-system engine for a single file.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
class Random;
}

// The hash text of an FSH group or file from four draws r1 = R(2^32),
// r2 = R(65535), r3 = R(10), r4 = R(1000): n = r1 - r2 + r3 * r4 in wrapping
// 32-bit signed arithmetic, made non-negative (-2^31 keeps its value), as
// "0x" and eight lowercase hexadecimal digits.
std::string FshHashText(uint32_t r1, uint32_t r2, uint32_t r3, uint32_t r4);
// The same from four draws of random, in that order.
std::string RandomFshHash(platform::Random& random);
