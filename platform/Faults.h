// Fault injection: the file layer asks, before every create, write, sync,
// rename, read, delete and folder create, whether that call is to fail. Each program links one of two bodies
// of FaultInjected: the product's never fails (platform/faults/NoFaults.cpp);
// the tests' fails the Nth call of a kind on demand
// (platform/faults/TestFaults.h), as a full disk or a failing device would.
//
// The same bodies hear, through BeforeChange, what the file layer is about
// to change on the disk. The product's does nothing with it; the tests'
// power-loss mode keeps what takes each change back until it is durable,
// and at a chosen call loses what was not (platform/faults/TestFaults.h).
#pragma once

#include <cstdint>

namespace platform {

enum class FaultPoint {
    Create,  // a file created: File::Open in a create mode, CreateUnnamed, CreateTemporary
    Write,   // File::Write
    Sync,    // File::Sync, SyncFolder
    Rename,  // RenameReplace
    Read,        // File::Read (and so File::ReadExact)
    Delete,      // DeleteFileAt
    MakeFolder,  // CreateDirectoryLevel
};

// True when this call is to fail; the caller then fails as the operating
// system would: NoSpace for create, write and folder create, Other for sync,
// rename and read (a read that fails returns no byte), AccessDenied for
// delete (a file another program holds).
bool FaultInjected(FaultPoint point);

// A change of the disk, as the file layer says it just before making it.
enum class ChangeKind {
    Write,         // handle: size bytes written at the handle's position
    SetLength,     // handle: the file cut or extended to size bytes
    Create,        // path: a file made, where no file stands yet
    Rename,        // path renamed to path2, replacing a file there
    Delete,        // path: a file or link removed
    MakeFolder,    // path
    RemoveFolder,  // path, an empty folder
    SyncFile,      // handle: the file's data made durable
    SyncFolder,    // path: the folder's entries made durable
};

struct FileChange {
    ChangeKind kind = ChangeKind::Write;
    intptr_t handle = -1;          // the host's handle of an open file
    const char* path = nullptr;    // host paths
    const char* path2 = nullptr;
    int64_t size = 0;
};

// Told before each change (after FaultInjected, when that let it happen).
// The call itself may not return: in the power-loss mode the "power" fails
// at a chosen change, which is then never made.
void BeforeChange(const FileChange& change);

}  // namespace platform
