// Aims: one opened WASAPI-slot device: a capture or playback stream on the PulseAudio-protocol
// server with its own connection, the user's callback, the history that levels are read from,
// and what is known about the delay towards or from the device.
//
// Thread contract. open(), start(), stop(), close() and the readers (info, levels, buffered,
// lost) run on ordinary threads; open/start/stop/close are serialised by the caller. The
// stream's callbacks run on the connection's loop thread: they call the user's callback, never
// allocate, and never wait on a caller's lock (a held BASS_WASAPI_Lock makes a capture block wait
// in the server's buffer and a playback block silent). A server that goes away or a device that
// is removed marks the device lost: its callbacks stop and later calls fail with lostCode().
#pragma once

#include "audiolib/wasapi.h"
#include "common/callback_lock.h"
#include "wasapi_pulse/device_list.h"
#include "wasapi_pulse/level_history.h"
#include "wasapi_pulse/pulse_connection.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace audiolib::wasapi {

struct OpenRequest {
    uint32_t freq = 0;
    uint32_t chans = 0;
    uint32_t flags = 0;
    float buffer = 0.0f;
    float period = 0.0f;
    WASAPIPROC *proc = nullptr;
    void *user = nullptr;
};

class PulseDevice {
public:
    explicit PulseDevice(const DeviceEntry &entry) : entry_(entry) {}
    ~PulseDevice();
    PulseDevice(const PulseDevice &) = delete;
    PulseDevice &operator=(const PulseDevice &) = delete;

    // Returns a BASS error code (0 on success).
    int open(const OpenRequest &request);
    int start();
    int stop(bool reset);
    void close();

    bool started() const { return started_.load(std::memory_order_acquire); }
    bool lost() const { return lostCode_.load(std::memory_order_acquire) != 0; }
    int lostCode() const { return lostCode_.load(std::memory_order_acquire); }
    BASS_WASAPI_INFO info() const { return info_; }
    // Bytes (of the granted float format) buffered between the callback and the device.
    // The delay of the stream in bytes; asks the server for fresh timing info now and then.
    uint32_t bufferedBytes();
    // Capture: how long ago (microseconds) the next frame the callback will get was captured,
    // from fresh timing info. Negative when that frame lies ahead: a sink's monitor whose sink
    // has rendered ahead of the clock delivers nothing until the clock catches up with it.
    // Returns a BASS error code (0 on success).
    int captureDelay(int64_t &usec);
    const LevelHistory &history() const { return *history_; }
    CallbackLock &userLock() { return userLock_; }
    bool onCallbackThread() const { return connection_.loop() && pa_threaded_mainloop_in_thread(connection_.loop()); }
    uint64_t skippedBlocks() const { return skipped_.load(std::memory_order_relaxed); }

private:
    static void streamState(pa_stream *s, void *self);
    static void readable(pa_stream *s, size_t bytes, void *self);
    static void writable(pa_stream *s, size_t bytes, void *self);
    static void deferredFill(pa_mainloop_api *api, pa_defer_event *e, void *self);
    static void retryFill(pa_mainloop_api *api, pa_time_event *e, const struct timeval *tv, void *self);
    // Playback: writes what the callback has, up to `bytes`. The first fill after a start is
    // made whole with silence; later ones keep the server at its fill level with what has
    // arrived, put in silence only where the server's buffer fell below its low water mark, and
    // come back (the retry timer) for what was short.
    void fill(size_t bytes);
    void fillWritable(); // playback, on the loop's thread: fills what the server takes now
    void updateLatency();          // loop locked
    void updateLatencyIfWatched(); // callbacks: only while someone reads the delay
    void requestTiming(); // loop locked
    void markLost(int code);

    DeviceEntry entry_;
    OpenRequest request_;
    PulseConnection connection_;
    pa_stream *stream_ = nullptr;
    // When timing info was last asked for (pa_rtclock_now). It is asked for by the thread that
    // reads the delay, never by the device callbacks, which then never allocate for it.
    std::atomic<uint64_t> lastTimingRequest_{0};
    BASS_WASAPI_INFO info_{};
    uint32_t frameBytes_ = 0;
    std::unique_ptr<LevelHistory> history_;
    std::vector<float> scratch_;       // capture: a writable copy of each block for the callback
    // Playback: the server's buffer, the least it is let down to and the level it is kept at, in
    // bytes; whether the first fill since the start was made; the timer that comes back for what
    // a fill lacked, and its delay.
    size_t targetBytes_ = 0;
    size_t lowWaterBytes_ = 0;
    size_t fillBytes_ = 0;
    bool primed_ = false;           // loop thread
    pa_time_event *retry_ = nullptr; // made and freed with the loop locked, restarted on it
    uint64_t retryUs_ = 0;
    std::atomic<bool> opened_{false};  // open() succeeded: a failure from now on is a loss
    std::atomic<bool> started_{false}; // the callback may be called
    std::atomic<int> lostCode_{0};
    std::atomic<uint32_t> bufferedBytes_{0};
    // Blocks for which the callbacks still keep bufferedBytes_ current: set by each reader of
    // the delay, counted down by the callbacks.
    std::atomic<uint32_t> delayWatch_{0};
    std::atomic<uint64_t> skipped_{0};
    CallbackLock userLock_;
    // Held by close() while it frees the stream and the connection, and by readers of the delay
    // on other threads while they use them; never taken on the loop's thread.
    std::mutex lifeMutex_;
};

} // namespace audiolib::wasapi
