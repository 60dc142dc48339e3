// libFuzzer target: decoding any bytes never crashes, leaks or misbehaves.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "front/Karvexlog.h"
#include "fuzz/RefPackFuzzChecks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LogState().consoleOutput = false;  // the decoder's warnings are expected here
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Declared sizes are kept below 256 KiB: larger ones run the same code
    // and only make every run allocate and clear megabytes.
    std::vector<uint8_t> input(data, data + size);
    if (input.size() > 2) input[2] &= 0x03;
    std::string failure = refpackfuzz::CheckDecode(input.data(), input.size());
    if (!failure.empty()) {
        std::fprintf(stderr, "fuzz_refpack_decode: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
