// The records a script collects for the file-system engine: file tasks and
// stand-alone archive mounts. The engine reads these and nothing else of the
// script engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a task does, with the numbers a task record holds.
enum class TTaskAction : uint8_t {
    Replace = 0,       // "-r"
    Add = 1,           // "-a"
    AddOrReplace = 2,  // "-ar"
    Export = 3,        // "-e"
    Delete = 4,        // "-del"
    // Set by the engine on an export or delete with a wildcard name once it
    // has appended the matching entries as tasks of their own; every later
    // step skips such a task.
    Expanded = 10,
};

// The FSH hashing mode in force for a task ("fshhashing <word>"): the hash
// an FSH file gets when the task puts it into the game.
enum class TFshHashing : uint8_t {
    Off = 0,                     // "off": none; not treated as an FSH file
    RetrieveOnly = 1,            // "retrieve_only": that of the file it replaces, else none
    RetrieveAndRandom = 2,       // "retrieve_and_random": that of the file it replaces, else a
                                 // random one; the mode before any "fshhashing" line
    RandomOnly = 3,              // "random_only": a random one
    GroupRandomOnly = 4,         // "group_random_only": the task's hash (the group hash)
    GroupRetrieveAndRandom = 5,  // "group_retrieve_and_random": that of the file it replaces,
                                 // else the task's hash
};

// One file task.
struct TTask {
    TTaskAction action = TTaskAction::Replace;
    std::string name;    // name inside the archive, lowercased
    std::string file;    // disk file (source or destination); for -del the mount id or empty
    bool compress = false;
    TFshHashing hashMode = TFshHashing::Off;  // Off for -e and -del
    std::string hash;    // at most 15 characters
    int32_t bigNumber = -1;
    std::string bigId;
    // Set by the engine when it has switched file to a temporary copy of
    // the user's file ("<file>~"); the script engine leaves it false.
    bool copyMade = false;
};
using TTaskArray = std::vector<TTask>;

// One stand-alone archive to open or create.
struct TBigMount {
    std::string path;
    std::string id;
    bool create = false;
};
using TBigMountArray = std::vector<TBigMount>;
