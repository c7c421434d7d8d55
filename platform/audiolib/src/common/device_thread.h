// Aims: what the core knows about device threads. The device slots mark their callback threads
// (a JACK process callback, a PulseAudio stream callback) for the length of each callback; the
// core then never makes such a thread wait for a lock another thread holds: a read that finds
// the channel busy returns nothing at once and is counted, like every other cycle a device
// thread could not serve (AUDIOLIB_GetXruns).
#pragma once

#include <atomic>
#include <cstdint>

namespace audiolib {

inline thread_local bool tlsDeviceThread = false;

inline bool onDeviceThread() { return tlsDeviceThread; }

// Device cycles that played silence or dropped input because something was busy or late.
inline std::atomic<uint64_t> &deviceXruns()
{
    static std::atomic<uint64_t> count{0};
    return count;
}
inline void countDeviceXrun() { deviceXruns().fetch_add(1, std::memory_order_relaxed); }

// Marks the calling thread as a device thread while it lives.
class DeviceThreadScope {
public:
    DeviceThreadScope() : previous_(tlsDeviceThread) { tlsDeviceThread = true; }
    ~DeviceThreadScope() { tlsDeviceThread = previous_; }
    DeviceThreadScope(const DeviceThreadScope &) = delete;
    DeviceThreadScope &operator=(const DeviceThreadScope &) = delete;

private:
    bool previous_;
};

} // namespace audiolib
