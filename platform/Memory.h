// Large working buffers (whole files being converted), taken straight from
// the operating system: no clearing pass by the program, and on hosts that
// have them, large pages, so that filling a buffer of many megabytes costs a
// few page faults instead of thousands. A buffer under kSmallBuffer comes
// from the program's heap instead, where memory freed by the files before
// it is used again without a fault.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr size_t kSmallBuffer = size_t(1) << 20;

class LargeBuffer {
public:
    LargeBuffer() = default;
    // size bytes, each zero at first; data() is null when the memory could
    // not be had (or size is 0).
    explicit LargeBuffer(size_t size);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return data_ ? size_ : 0; }

private:
    void Release();
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    void* base_ = nullptr;  // what the operating system, or the heap, gave
    size_t reserved_ = 0;   // 0: from the heap
};

}  // namespace platform
