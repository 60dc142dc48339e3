// The folders a script will write, held before any of its lines acts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class scnparser;
class TRunLocks;

// Walks the script file script as a plan: with the variables parser has,
// passing over the actions that change files, folders or the registry at
// once, logging and counting nothing, for at most kScriptPlanSteps lines.
// Then holds the folders the plan found: the mounted game folder, the
// folders of the archives the script mounts or creates, and the folder it
// fixes. A run that another run holds off is thus turned away before the
// script has copied, made or removed anything. What only the script's own
// actions would make visible (a folder a line creates first) is held after
// the script's walk, as the file-system engine starts.
// Returns what the plan found wrong with the game folder its tasks name
// (scnparser::MountedGameProblem; no value when nothing), so that such a run
// ends before any line acts.
std::optional<std::string> HoldFoldersOfScript(const scnparser& parser, const std::string& script, TRunLocks& locks);

// The most lines the plan passes: loops that only an action carried out at
// once would end stop there.
inline constexpr uint64_t kScriptPlanSteps = 1000000;
