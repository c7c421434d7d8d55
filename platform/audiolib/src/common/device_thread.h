// Aims: what the core knows about device threads. The device slots mark their callback threads
// (a JACK process callback, a PulseAudio stream callback) for the length of each callback; the
// core then never makes such a thread wait for a lock another thread holds: a read that finds
// the channel busy returns nothing at once and is counted, like every other cycle a device
// thread could not serve (AUDIOLIB_GetXruns), each at the place it happened
// (AUDIOLIB_GetXrunsAt), with relaxed counters that cost the callback one add.
#pragma once

#include <atomic>
#include <cstdint>

#include "audiolib/core.h"

namespace audiolib {

inline thread_local bool tlsDeviceThread = false;

inline bool onDeviceThread() { return tlsDeviceThread; }

// Device cycles that played silence or dropped input because something was busy or late, per
// place (AUDIOLIB_XRUN_*). The total leaves out callback overruns: the server counts those itself.
inline std::atomic<uint64_t> *deviceXrunSites()
{
    static std::atomic<uint64_t> counts[AUDIOLIB_XRUN_SITES] = {};
    return counts;
}
inline std::atomic<uint64_t> &deviceXruns()
{
    static std::atomic<uint64_t> count{0};
    return count;
}
inline void countDeviceXrun(uint32_t site)
{
    deviceXrunSites()[site].fetch_add(1, std::memory_order_relaxed);
    if (site != AUDIOLIB_XRUN_OVERRUN && site != AUDIOLIB_XRUN_OVERRUN_CPU)
        deviceXruns().fetch_add(1, std::memory_order_relaxed);
}

// How long device callbacks take against their period (AUDIOLIB_GetCallbackHistogram), by the
// clock and by the thread's own CPU time (a callback preempted on a busy machine overruns by
// the clock only). Written by the callbacks with relaxed adds, read as a figure by any thread.
struct CallbackTimes {
    std::atomic<uint64_t> buckets[AUDIOLIB_CALLBACK_BUCKETS] = {};
    std::atomic<uint64_t> maxNs{0};
    std::atomic<uint64_t> maxCpuNs{0};

    static void raise(std::atomic<uint64_t> &to, uint64_t v)
    {
        uint64_t now = to.load(std::memory_order_relaxed);
        while (v > now && !to.compare_exchange_weak(now, v, std::memory_order_relaxed)) {
        }
    }

    void record(uint64_t ns, uint64_t cpuNs, uint64_t periodNs)
    {
        static constexpr uint32_t percent[AUDIOLIB_CALLBACK_BUCKETS] = AUDIOLIB_CALLBACK_BUCKET_PERCENT;
        uint32_t b = 0;
        while (b + 1 < AUDIOLIB_CALLBACK_BUCKETS && ns * 100 > periodNs * percent[b])
            ++b;
        buckets[b].fetch_add(1, std::memory_order_relaxed);
        raise(maxNs, ns);
        raise(maxCpuNs, cpuNs);
        if (ns > periodNs)
            countDeviceXrun(AUDIOLIB_XRUN_OVERRUN);
        if (cpuNs > periodNs)
            countDeviceXrun(AUDIOLIB_XRUN_OVERRUN_CPU);
    }
};
inline CallbackTimes &callbackTimes()
{
    static CallbackTimes times;
    return times;
}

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

// Whether the device reading on this thread plays on from a buffer of its own when a read comes
// up short (a PulseAudio playback stream, which is filled again as the audio arrives), rather
// than playing silence for what was missing (a JACK period). A live mixer source takes a short
// read as a gap in the audio only where the device really played one.
inline thread_local bool tlsShortReadsPlayOn = false;

class ShortReadsPlayOnScope {
public:
    explicit ShortReadsPlayOnScope(bool playsOn) : previous_(tlsShortReadsPlayOn) { tlsShortReadsPlayOn = playsOn; }
    ~ShortReadsPlayOnScope() { tlsShortReadsPlayOn = previous_; }
    ShortReadsPlayOnScope(const ShortReadsPlayOnScope &) = delete;
    ShortReadsPlayOnScope &operator=(const ShortReadsPlayOnScope &) = delete;

private:
    bool previous_;
};

} // namespace audiolib
