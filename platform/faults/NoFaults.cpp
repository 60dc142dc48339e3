// The product's fault hook: no call ever fails on purpose.
#include "platform/Faults.h"

namespace platform {

bool FaultInjected(FaultPoint) { return false; }

}  // namespace platform
