// libFuzzer target: encoding gives the defining greedy parse, and decoding
// it gives the input back.
#include <cstdio>
#include <cstdlib>

#include "fuzz/RefPackFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure = refpackfuzz::FuzzRoundtrip(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "fuzz_refpack_roundtrip: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
