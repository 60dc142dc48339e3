#include "front/ScriptPlan.h"

#include "front/RunLocks.h"
#include "log/Karvexlog.h"
#include "script/KVXscnparser.h"

namespace {

// Nothing is written to the console or the log while it lives, and the
// message counters are as they were once it ends.
class TSilentLog {
public:
    TSilentLog() : output_(LogState().consoleOutput), counts_(LogState().messageCounts) {
        LogState().consoleOutput = false;
    }
    ~TSilentLog() {
        LogState().consoleOutput = output_;
        LogState().messageCounts = counts_;
    }
    TSilentLog(const TSilentLog&) = delete;
    TSilentLog& operator=(const TSilentLog&) = delete;

private:
    bool output_;
    decltype(TLogState::messageCounts) counts_;
};

}  // namespace

std::optional<std::string> HoldFoldersOfScript(const scnparser& parser, const std::string& script, TRunLocks& locks) {
    scnparser plan;
    for (const TVariable& v : parser.variables) plan.variables.push_back(v);
    TWalkOptions options;
    options.planOnly = true;
    options.maxSteps = kScriptPlanSteps;
    {
        TSilentLog silent;
        try {
            plan.LoadScript(script, options);
        } catch (const TRunStop&) {
            // "break", or no action found: the run itself will say so.
        }
    }
    locks.Hold(plan.fsDir);
    for (const TBigMount& mount : plan.mounts) locks.HoldFolderOf(mount.path);
    if (plan.fsDir.empty()) locks.Hold(plan.fixDir);
    // What the plan cannot know (a line run at once before "mountfs") is checked after the walk.
    return plan.fsMountAfterSkipped ? std::nullopt : plan.MountedGameProblem();
}
