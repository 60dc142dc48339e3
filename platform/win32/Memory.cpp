/*
 * Allocates a zeroed byte buffer, taking small sizes from calloc and large ones from committed
 * VirtualAlloc pages. reserved_ records which source was used, so that Release frees through the
 * matching call and then resets every field.
 */
#include "platform/Memory.h"

#include <windows.h>

#include <cstdlib>

namespace platform {

LargeBuffer::LargeBuffer(size_t size) : size_(size) {
    if (size == 0) return;
    if (size < kSmallBuffer) {
        // Memory the process has used before: new pages cost a fault each.
        base_ = std::calloc(size, 1);
        data_ = static_cast<uint8_t*>(base_);
        return;
    }
    base_ = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!base_) return;
    reserved_ = size;
    data_ = static_cast<uint8_t*>(base_);
}

void LargeBuffer::Release() {
    if (base_ && reserved_ == 0) std::free(base_);
    if (base_ && reserved_ != 0) VirtualFree(base_, 0, MEM_RELEASE);
    base_ = nullptr;
    data_ = nullptr;
    size_ = reserved_ = 0;
}

}  // namespace platform
