#include "platform/Memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace platform {

namespace {

constexpr size_t kLargePage = size_t(2) << 20;

}  // namespace

LargeBuffer::LargeBuffer(size_t size) : size_(size) {
    if (size == 0) return;
    if (size < kSmallBuffer) {
        // Memory the process has used before: new pages cost a fault each.
        base_ = std::calloc(size, 1);
        data_ = static_cast<uint8_t*>(base_);
        return;
    }
    // Room to start on a large-page boundary.
    reserved_ = size + kLargePage;
    void* base = ::mmap(nullptr, reserved_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        reserved_ = 0;
        return;
    }
    base_ = base;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(base) + kLargePage - 1) / kLargePage * kLargePage;
    data_ = reinterpret_cast<uint8_t*>(start);
#ifdef MADV_HUGEPAGE
    if (size >= kLargePage) ::madvise(data_, size, MADV_HUGEPAGE);  // a hint only
#endif
}

void LargeBuffer::Release() {
    if (base_ && reserved_ == 0) std::free(base_);
    if (base_ && reserved_ != 0) ::munmap(base_, reserved_);
    base_ = nullptr;
    data_ = nullptr;
    size_ = reserved_ = 0;
}

}  // namespace platform
