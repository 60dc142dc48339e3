// Console output, the clock, regional settings and random numbers.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace platform {

// Writes text and a line end to standard output at once.
void ConsoleWriteLine(const std::string& text);

// Seconds from an arbitrary fixed point; only differences mean anything.
double SecondsNow();

struct LocalDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalDateTime LocalNow();

// Separators of the user's regional settings.
struct RegionalSeparators {
    std::string decimal = ".";
    std::string date = "/";
    std::string time = ":";
};
RegionalSeparators RegionalSettings();

// Pseudo-random generator seeded from the clock.
class Random {
public:
    Random();
    explicit Random(uint64_t seed) : engine_(seed) {}
    // A uniform draw from 0 to range - 1 (range 0 means 2^32).
    uint32_t Next(uint64_t range);

private:
    std::mt19937_64 engine_;
};

}  // namespace platform
