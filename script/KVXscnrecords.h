// The records a script collects for the file-system engine: file tasks and
// stand-alone archive mounts. The engine reads these and nothing else of the
// script engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One file task.
struct TTask {
    uint8_t action = 0;  // 0 -r, 1 -a, 2 -ar, 3 -e, 4 -del (+10: expanded from a pattern)
    std::string name;    // name inside the archive, lowercased
    std::string file;    // disk file (source or destination); for -del the mount id or empty
    bool compress = false;
    uint8_t hashMode = 0;
    std::string hash;    // at most 15 characters
    int32_t bigNumber = -1;
    std::string bigId;
};
using TTaskArray = std::vector<TTask>;

// One stand-alone archive to open or create.
struct TBigMount {
    std::string path;
    std::string id;
    bool create = false;
};
using TBigMountArray = std::vector<TBigMount>;
