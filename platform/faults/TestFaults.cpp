/*
 * Counts each fault point's calls and fails the call, or ends the process at the call, that a test
 * planned. FailNth and EndProcessAtNth set the plan's call numbers relative to the count so far.
 * FaultInjected, under the hook mutex, counts the call and checks it against both.
 */
#include "platform/faults/TestFaults.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

constexpr size_t kPoints = 7;

struct TPlan {
    std::array<int, kPoints> calls{};
    // 0 means no plan for that point; otherwise it is a call number counted since Reset.
    std::array<int, kPoints> failAt{};
    std::array<int, kPoints> endAt{};
    int exitCode = 0;
    bool fired = false;
};

// The test program's one plan; tests run one at a time in it.
TPlan& Plan() {
    static TPlan plan;
    return plan;
}

size_t Slot(FaultPoint point) { return static_cast<size_t>(point); }

// Work spread over threads reaches the hooks from each of them.
std::mutex& HookMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

bool FaultInjected(FaultPoint point) {
    std::lock_guard<std::mutex> lock(HookMutex());
    TPlan& plan = Plan();
    const size_t k = Slot(point);
    ++plan.calls[k];
    // The exit check runs before the failure check, so a call planned for both ends the process.
    if (plan.endAt[k] != 0 && plan.calls[k] == plan.endAt[k]) std::_Exit(plan.exitCode);
    if (plan.failAt[k] == 0 || plan.calls[k] != plan.failAt[k]) return false;
    plan.fired = true;
    return true;
}

namespace faults {

void Reset() {
    Plan() = TPlan();
    DisarmPowerLoss();
}

void FailNth(FaultPoint point, int n) {
    TPlan& plan = Plan();
    const size_t k = Slot(point);
    // Counted from the calls so far: after 3 calls, FailNth(p, 2) fails the 5th call only.
    plan.failAt[k] = n <= 0 ? 0 : plan.calls[k] + n;
}

void EndProcessAtNth(FaultPoint point, int n, int exitCode) {
    TPlan& plan = Plan();
    const size_t k = Slot(point);
    plan.endAt[k] = n <= 0 ? 0 : plan.calls[k] + n;
    plan.exitCode = exitCode;
}

int Calls(FaultPoint point) { return Plan().calls[Slot(point)]; }

bool Fired() { return Plan().fired; }

}  // namespace faults
}  // namespace platform
