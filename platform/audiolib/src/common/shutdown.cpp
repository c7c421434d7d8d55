/*
 * Collects callbacks under a mutex and runs them newest first.
 */
#include "shutdown.h"

#include <mutex>
#include <vector>

namespace audiolib {

namespace {
std::mutex &hooksMutex()
{
    static std::mutex m;
    return m;
}
std::vector<std::function<void()>> &hooks()
{
    static std::vector<std::function<void()>> h;
    return h;
}
} // namespace

void registerShutdownHook(std::function<void()> hook)
{
    std::lock_guard lock(hooksMutex());
    hooks().push_back(std::move(hook));
}

void runShutdownHooks()
{
    // The hooks run from a copy, without the mutex: a hook that registers another would otherwise
    // deadlock.
    std::vector<std::function<void()>> copy;
    {
        std::lock_guard lock(hooksMutex());
        copy = hooks();
    }
    for (auto it = copy.rbegin(); it != copy.rend(); ++it)
        (*it)();
}

} // namespace audiolib
