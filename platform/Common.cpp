// The parts of the platform services that are the same for both bodies.
#include <chrono>
#include <utility>

#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Memory.h"

namespace platform {

// Other and any status not listed get the generic input/output text.
const char* IoStatusText(IoStatus status) {
    switch (status) {
        case IoStatus::Ok: return "success";
        case IoStatus::NotFound: return "not found";
        case IoStatus::Exists: return "already exists";
        case IoStatus::SharingViolation: return "in use by another process";
        case IoStatus::AccessDenied: return "access denied";
        case IoStatus::NoSpace: return "disk full";
        case IoStatus::NotRegularFile: return "not a file: a pipe or a device";
        case IoStatus::Other: break;
    }
    return "input/output error";
}

File::~File() { Close(); }

// The source is left with handle -1, so the handle is not closed a second time when both objects
// are destroyed.
File::File(File&& other) noexcept : handle_(other.handle_), last_(other.last_), path_(std::move(other.path_)) {
    other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The handle this file holds is closed before it takes the other's; the self-check keeps a
        // self-move from closing its own handle.
        Close();
        handle_ = other.handle_;
        last_ = other.last_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
    }
    return *this;
}

Random::Random()
    : engine_(static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count())) {}

uint32_t Random::Next(uint64_t range) {
    // Range 0 stands for the full 32-bit span, so the upper bound range - 1 cannot wrap to the
    // maximum value.
    if (range == 0) range = 1ull << 32;
    std::uniform_int_distribution<uint64_t> dist(0, range - 1);
    return static_cast<uint32_t>(dist(engine_));
}

LargeBuffer::~LargeBuffer() { Release(); }

// std::exchange leaves the source with null pointers and zero sizes, so its Release has nothing
// left to free.
LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      base_(std::exchange(other.base_, nullptr)),
      reserved_(std::exchange(other.reserved_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        // The buffer's own memory is released before the other's is adopted; the self-check keeps
        // a self-move from freeing it.
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        base_ = std::exchange(other.base_, nullptr);
        reserved_ = std::exchange(other.reserved_, 0);
    }
    return *this;
}

}  // namespace platform
