// The outcome of an operation that reports its own problems (with a WARNING
// where the program has a message for it) and has nothing more to hand back
// than whether it did its job.
#pragma once

#include <cstdint>

enum class [[nodiscard]] Outcome : uint8_t { Ok, Failed };

inline Outcome OkIf(bool done) { return done ? Outcome::Ok : Outcome::Failed; }
