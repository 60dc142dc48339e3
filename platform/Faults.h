// Fault injection: the file layer asks, before every create, write, sync and
// rename, whether that call is to fail. Each program links one of two bodies
// of FaultInjected: the product's never fails (platform/faults/NoFaults.cpp);
// the tests' fails the Nth call of a kind on demand
// (platform/faults/TestFaults.h), as a full disk or a failing device would.
#pragma once

namespace platform {

enum class FaultPoint {
    Create,  // a file opened with Mode::CreateTruncate
    Write,   // File::Write
    Sync,    // File::Sync
    Rename,  // RenameReplace
};

// True when this call is to fail; the caller then fails as the operating
// system would (NoSpace for create and write, Other for sync and rename).
bool FaultInjected(FaultPoint point);

}  // namespace platform
