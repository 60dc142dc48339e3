// libFuzzer target: opening any bytes as a BIG archive and reading every
// entry into memory never crashes, leaks or misbehaves; a bad archive is
// refused with an error value.
#include "fuzz/BigFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzsupport::Report("fuzz_big_open", bigfuzz::FuzzOpen(data, size, fuzzsupport::ProcessWorkFolder()));
}
