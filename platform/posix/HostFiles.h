// What the POSIX file services share (internal to the POSIX body).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/Faults.h"
#include "platform/Files.h"

namespace platform::posix {

// The program's status for an errno value: the one map of the POSIX body.
IoStatus FromErrno(int err);

bool StatHost(const std::string& host, struct stat& st);
// A file's stamp (FileStamp) from what stat says of it.
FileStamp StampOfStat(const struct stat& st);
// A pipe, a device or a socket: neither a plain file nor a folder.
bool IsSpecialMode(mode_t mode);
bool IsSpecialHost(const std::string& host);
// Opens host without waiting on a pipe that has no writer (or a device that
// is not ready), then refuses anything but a plain file (and, when
// allowFolder, a folder): -1 and errno set, or NotRegularFile in *special.
int OpenPlainHost(const std::string& host, int flags, mode_t mode, bool* special, bool allowFolder = false);

// Tells the fault hook what is about to change on the disk (platform/Faults.h).
void Changing(ChangeKind kind, const std::string& path, const std::string& path2 = std::string());
void Changing(ChangeKind kind, int handle, int64_t size = 0);

// The extended attribute that marks a work file: "process <id>".
[[maybe_unused]] inline constexpr const char* kWorkMark = "user.karvex.work";

}  // namespace platform::posix
