// libFuzzer target: walking any bytes as a script (with up to four files it
// may include) never crashes, leaks or hangs, touches nothing outside a
// folder of its own, and leaves well-formed records.
#include <cstdio>
#include <cstdlib>

#include "fuzz/ScriptFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made at the first input, removed when the fuzzer exits.
    static scriptfuzz::TSandbox sandbox;
    if (!sandbox.Ok()) {
        std::fprintf(stderr, "fuzz_script_walk: cannot make a temporary folder to work in\n");
        std::abort();
    }
    std::string failure = scriptfuzz::WalkInput(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "fuzz_script_walk: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
