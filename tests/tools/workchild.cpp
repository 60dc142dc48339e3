// A writer that ends part way, for the tests of what a run that was killed
// leaves behind and of what the next run removes:
//
//   karvex_workchild <target> <step> <bytes>
//       writes bytes as the new version of target through a ReplacementFile
//       and ends at step, at once (std::_Exit: no destructor runs, nothing
//       is cleaned up), as a run killed at that moment would:
//         writing    after the first write, the new file not yet complete
//         sealed     after Seal: the new file complete and named, not renamed
//         rename     at the rename into place (the call does not happen)
//         committed  after Commit
//   karvex_workchild pid
//       prints its process id and ends.
//
// Exit code 3 when it ended at the step, 1 when it was used wrongly or a
// step before failed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/RunLock.h"
#include "platform/SafeWrite.h"
#include "platform/faults/TestFaults.h"

namespace {

constexpr int kEnded = 3;

int Usage() {
    std::fputs("usage: karvex_workchild <target> writing|sealed|rename|committed <bytes> | pid\n", stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "pid") {
        std::printf("%lu\n", static_cast<unsigned long>(platform::ProcessId()));
        return 0;
    }
    if (argc != 4) return Usage();
    const std::string step = argv[2];
    if (step != "writing" && step != "sealed" && step != "rename" && step != "committed") return Usage();
    const std::string bytes = argv[3];

    platform::ReplacementFile out(argv[1]);
    if (!out.IsOpen() || !out.Write(bytes.substr(0, bytes.size() / 2))) return 1;
    if (step == "writing") std::_Exit(kEnded);
    if (!out.Write(bytes.substr(bytes.size() / 2))) return 1;
    if (step == "sealed") {
        if (out.Seal() != platform::IoStatus::Ok) return 1;
        std::_Exit(kEnded);
    }
    if (step == "rename") platform::faults::EndProcessAtNth(platform::FaultPoint::Rename, 1, kEnded);
    if (out.Commit() != platform::IoStatus::Ok) return 1;
    std::_Exit(kEnded);
}
