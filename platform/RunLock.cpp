// The parts of the run lock that are the same for both bodies.
#include "platform/RunLock.h"

#include <utility>

namespace platform {

bool IsRunLockText(std::string_view text) {
    constexpr std::string_view kStart = "process ";
    constexpr std::string_view kProgram = ", karvex";
    if (text.substr(0, kStart.size()) != kStart) return false;
    size_t at = kStart.size();
    const size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // At least one digit must follow "process ", with ", karvex" right after the last digit:
    // "process 42, karvex run" passes, while "process , karvex" fails because at still equals
    // digits.
    return at > digits && text.substr(at, kProgram.size()) == kProgram;
}

RunLock::~RunLock() { Release(); }

RunLock::RunLock(RunLock&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), leftBy_(std::move(other.leftBy_)) {
    // The moved-from lock no longer counts as held (IsHeld is false), so this object alone owns
    // the handle.
    other.handle_ = -1;
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    // A self-move would otherwise release the very lock it keeps.
    if (this != &other) {
        // Any lock this object already holds is dropped before it takes over the other's.
        Release();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        leftBy_ = std::move(other.leftBy_);
        other.handle_ = -1;
    }
    return *this;
}

}  // namespace platform
