// The product's fault hook: no call ever fails on purpose, and changes are
// made as they come.
#include "platform/Faults.h"

namespace platform {

bool FaultInjected(FaultPoint) { return false; }

void BeforeChange(const FileChange&) {}

}  // namespace platform
