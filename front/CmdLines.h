// The script lines that the command-line operations generate. They are run
// through the script engine as if they came from a script file and are
// never written to disk.
#pragma once

#include <string>
#include <vector>

#include "front/Karvex.h"
#include "script/KVXscnrecords.h"

// What a target argument names: a game folder (it holds fifa.fat) or a
// stand-alone archive file.
enum class TTarget { GameFolder, Archive };

// The mount id of the archive an operation works on.
inline constexpr const char* kCmdBigId = "big01";

// "-a", "-r", "-ar" (with ":N"), "-c" and "-u" in either place after the file name.
std::vector<std::string> AddReplaceLines(const TArgs& args, const std::string& target, TTarget kind);
// "-e" (the destination fourth) and "-del".
std::vector<std::string> ExportDeleteLines(const TArgs& args, const std::string& target, TTarget kind);
// "-createfs <dir> <source> [-u]", with dir and source expanded.
std::vector<std::string> CreateFsLines(const TArgs& args, const std::string& dir, const std::string& source);
// "-createbig <big> <source>", with big and source expanded.
std::vector<std::string> CreateBigLines(const std::string& big, const std::string& source);

// Files the compile operations add keep the names "-depackfs" and
// "-depackbig" gave their entries: "!" in an added file's name is turned
// back into the "/" between levels.
void UnflattenNames(TTaskArray& tasks);
