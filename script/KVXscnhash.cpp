/*
 * Forms the text a random FSH hash is written as. RandomFshHash draws the four numbers from one
 * generator in a fixed order, and FshHashText turns them into the text.
 */
#include "script/KVXscnhash.h"

#include <cstdio>

#include "platform/Console.h"

std::string FshHashText(uint32_t r1, uint32_t r2, uint32_t r3, uint32_t r4) {
    // Unsigned arithmetic wraps as the signed sum does.
    const uint32_t sum = r1 - r2 + r3 * r4;
    const bool negative = (sum & 0x80000000u) != 0;
    // -2^31 has no positive value in 32 bits, so it is printed as 0x80000000.
    const uint32_t magnitude = negative && sum != 0x80000000u ? 0u - sum : sum;
    char text[16];
    std::snprintf(text, sizeof text, "0x%.8x", static_cast<unsigned>(magnitude));
    return text;
}

std::string RandomFshHash(platform::Random& random) {
    const uint32_t r1 = random.Next(uint64_t{1} << 32);
    const uint32_t r2 = random.Next(65535);
    const uint32_t r3 = random.Next(10);
    const uint32_t r4 = random.Next(1000);
    return FshHashText(r1, r2, r3, r4);
}
