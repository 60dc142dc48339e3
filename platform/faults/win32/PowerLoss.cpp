// The power-loss mode of the tests' fault hook has no Win32 body: the Win32
// file layer says nothing of its changes, and arming the mode fails.
#include "platform/faults/TestFaults.h"

#include <cstdlib>

namespace platform {

void BeforeChange(const FileChange&) {}

namespace faults {

bool ArmPowerLoss(int, const std::string&) { return false; }

void DisarmPowerLoss() {}

void LosePowerNow() { std::abort(); }

const std::vector<ChangeKind>& PowerLossCalls() {
    static const std::vector<ChangeKind> none;
    return none;
}

}  // namespace faults
}  // namespace platform
