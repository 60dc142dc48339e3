#include "big/fifaint.h"

void SwapBytes(uint32_t& value) {
    value = ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) | ((value & 0x00FF0000u) >> 8) |
            ((value & 0xFF000000u) >> 24);
}

void SwapBytes(int32_t& value) {
    uint32_t v = static_cast<uint32_t>(value);
    SwapBytes(v);
    value = static_cast<int32_t>(v);
}
