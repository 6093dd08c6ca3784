#pragma once

#include <atomic>

// The process-wide shutting-down flag. The application controller sets it once when the shutdown
// begins and nothing clears it; background work and cloud completions read it, without a lock, from
// the GUI thread and from worker and cloud-client threads before they act on results or start anything.
class LMShutdownState
{
public:
    static std::atomic<bool> &flag();
};
