/*
 * Implements both SwapBytes overloads with platform::ReverseBytes32; the signed one swaps its
 * unsigned bit pattern.
 */
#include "big/fifaint.h"

#include "platform/Bytes.h"

void SwapBytes(uint32_t& value) { value = platform::ReverseBytes32(value); }

void SwapBytes(int32_t& value) {
    value = static_cast<int32_t>(platform::ReverseBytes32(static_cast<uint32_t>(value)));
}
