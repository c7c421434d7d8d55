// Aims: the tests' one way to wait for something that happens on another thread or process.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velmora::testing {

// Polls until done() or the time limit; generous limits suit a loaded CI machine.
inline bool waitUntil(const std::function<bool()> &done, double seconds = 20.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace velmora::testing
