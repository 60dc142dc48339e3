// libFuzzer target: a random archive and a run's tasks on it, carried out
// through the plan and rebuilt, against a plain model of the unpacked folder.
#include "fuzz/PlanFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzsupport::Report("fuzz_big_plan", planfuzz::CheckPlan(data, size, fuzzsupport::ProcessWorkFolder()));
}
