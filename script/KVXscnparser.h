// The script engine: loads a script, walks its lines and collects the file
// tasks, archive mounts and settings that the file-system engine carries out.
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

struct TVariable {
    std::string name;
    std::string value;
};

class scnparser {
public:
    TTaskArray tasks;
    std::vector<TVariable> variables;
    std::string fsDir;
    std::string fixDir;
    std::string backupDir;
    TBigMountArray mounts;
    int32_t currentLine = 0;
    std::vector<std::string> lines;
    bool bhEnabled = true;
    uint8_t fshHashing = 2;
    std::string fshHash;
    std::string gameType = "fifa2005";

    void Create();
    void Destroy();
    void LoadScript(const std::string& name);
    void ExecuteLines(std::vector<std::string>& list);
    std::string ExpandVariables(const std::string& text) const;
    std::string ScriptError(const std::string& text) const;
};
