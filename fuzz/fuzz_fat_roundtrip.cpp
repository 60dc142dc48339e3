// libFuzzer target: any bytes read as fifa.fat give the records of the
// layout or a refusal, and an index that was read writes and reads back the same.
#include "fuzz/FatFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzsupport::Report("fuzz_fat_roundtrip",
                               fatfuzz::CheckRoundtrip(data, size, fuzzsupport::ProcessWorkFolder()));
}
