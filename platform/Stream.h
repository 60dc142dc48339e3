// Byte streams: a file or a block of memory behind one small interface, for
// the code that reads the same formats from both (RefPack, FSH, archives).
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace platform {

class Stream {
public:
    virtual ~Stream() = default;
    // Reads up to size bytes at the position; returns how many were read.
    virtual size_t Read(void* buffer, size_t size) = 0;
    virtual bool Write(const void* data, size_t size) = 0;
    virtual bool Seek(int64_t position) = 0;
    virtual int64_t Position() const = 0;
    virtual int64_t Size() const = 0;
};

// A stream over an open file; the file stays owned by the caller.
class FileStream : public Stream {
public:
    explicit FileStream(File& file) : file_(file) {}
    size_t Read(void* buffer, size_t size) override { return file_.Read(buffer, size); }
    bool Write(const void* data, size_t size) override { return file_.Write(data, size); }
    bool Seek(int64_t position) override { return file_.Seek(position); }
    int64_t Position() const override { return file_.Position(); }
    int64_t Size() const override { return file_.Length(); }

private:
    File& file_;
};

// A growable block of memory.
class MemoryStream : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}
    size_t Read(void* buffer, size_t size) override {
        if (pos_ >= data_.size()) return 0;
        size_t n = std::min(size, data_.size() - pos_);
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    bool Write(const void* data, size_t size) override {
        if (pos_ + size > data_.size()) data_.resize(pos_ + size);
        if (size) std::memcpy(data_.data() + pos_, data, size);
        pos_ += size;
        return true;
    }
    bool Seek(int64_t position) override {
        if (position < 0) return false;
        pos_ = static_cast<size_t>(position);
        return true;
    }
    int64_t Position() const override { return static_cast<int64_t>(pos_); }
    int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
    const std::vector<uint8_t>& Bytes() const { return data_; }
    std::vector<uint8_t>& Bytes() { return data_; }

private:
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
};

}  // namespace platform
