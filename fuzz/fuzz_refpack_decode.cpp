// libFuzzer target: decoding any bytes never crashes, leaks or misbehaves.
#include <cstdio>
#include <cstdlib>

#include "fuzz/RefPackFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure = refpackfuzz::FuzzDecode(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "fuzz_refpack_decode: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
