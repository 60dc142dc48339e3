// The tests' fault hook: counts the create, write, sync and rename calls of
// the file layer and fails the Nth of a kind on demand. Linked into the test
// program only.
#pragma once

#include "platform/Faults.h"

namespace platform::faults {

// Clears every counter and plan.
void Reset();
// From now on, the nth call of point (1: the next one) fails; every later
// call succeeds again. 0 disarms.
void FailNth(FaultPoint point, int n);
// From now on, the nth call of point (1: the next one) ends the process at
// once with exitCode, before the call does anything: no destructor runs and
// nothing is cleaned up, as when the process is killed at that moment. For
// a child process of a test (a death test).
void EndProcessAtNth(FaultPoint point, int n, int exitCode);
// The calls of point since the last Reset.
int Calls(FaultPoint point);
// True once the planned failure has happened.
bool Fired();

// Reset on construction and on destruction: a test's plan never outlives it.
class Scope {
public:
    Scope() { Reset(); }
    ~Scope() { Reset(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

}  // namespace platform::faults
