// Reading an archive's bytes through one window: many small reads of nearby
// bytes cost one read of the file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/Files.h"

class TArchiveWindow {
public:
    // The file must stay open, and keep its length, while the window is used.
    explicit TArchiveWindow(platform::File& file) : file_(file), length_(file.Length()) {}

    // The bytes from offset onwards that the window holds, at least wanted of
    // them when the file has them. When the window does not hold them all it
    // is read again, in one call, from offset up to offset + max(wanted,
    // reach), cut at the end of the file. Fewer than wanted only at the end of
    // the file or when the read fails (the file's LastStatus says which);
    // empty from the end of the file onwards. The bytes stay valid until a
    // call that reads the file again.
    std::span<const uint8_t> Bytes(int64_t offset, int64_t wanted, int64_t reach) {
        if (!Holds(offset, wanted)) Fill(offset, wanted, reach);
        const int64_t from = offset - start_;
        if (from < 0 || from >= static_cast<int64_t>(held_)) return {};
        return std::span<const uint8_t>(buffer_.data() + from, held_ - static_cast<size_t>(from));
    }

    // True when the window holds the wanted bytes from offset on.
    bool Holds(int64_t offset, int64_t wanted) const {
        return offset >= start_ && offset + wanted <= start_ + static_cast<int64_t>(held_);
    }

    // The length of the file when the window was made.
    int64_t Length() const { return length_; }

private:
    void Fill(int64_t offset, int64_t wanted, int64_t reach) {
        held_ = 0;
        start_ = offset;
        const int64_t end = std::min(offset + std::max(wanted, reach), length_);
        if (offset < 0 || end <= offset || !file_.Seek(offset)) return;
        // The buffer only grows: a window read again fills bytes it already has.
        const size_t count = static_cast<size_t>(end - offset);
        if (buffer_.size() < count) buffer_.resize(count);
        held_ = file_.Read(buffer_.data(), count);
    }

    platform::File& file_;
    int64_t length_;
    std::vector<uint8_t> buffer_;
    size_t held_ = 0;  // bytes of the buffer read from start_ on
    int64_t start_ = 0;
};
