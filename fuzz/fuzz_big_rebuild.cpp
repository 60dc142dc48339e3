// libFuzzer target: an archive that opens is rebuilt from its stored
// entries with every name and byte kept.
#include "fuzz/BigFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzsupport::Report("fuzz_big_rebuild",
                               bigfuzz::FuzzRebuild(data, size, fuzzsupport::ProcessWorkFolder()));
}
