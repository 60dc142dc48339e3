// libFuzzer target: loading any bytes as FSH data and writing a hash into
// it finds and rewrites exactly the hash records, and leaves the caller's
// stream where the FSH data starts.
#include "fuzz/FshFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzsupport::Report("fuzz_fsh_hash", fshfuzz::FuzzHash(data, size, fuzzsupport::ProcessWorkFolder()));
}
