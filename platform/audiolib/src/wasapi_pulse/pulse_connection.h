// Aims: one connection to the PulseAudio-protocol server (PulseAudio or PipeWire's pulse
// server): a threaded main loop, a context, and waiting for operations with a time limit so
// that a server that stopped answering can never hang a caller.
//
// Thread contract. connect(), disconnect() and the destructor run on an ordinary thread (never
// the loop's own). Callers wrap every other libpulse call in a LoopLock; waitFor() must be
// called with the loop locked. Callbacks registered on the context or its streams run on the
// loop's thread with the loop locked.
#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <string>

namespace audiolib::wasapi {

class PulseConnection {
public:
    PulseConnection() = default;
    ~PulseConnection();
    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    // Connects to the server named by the environment (PULSE_SERVER, else the user's default).
    // Never starts a server. Returns a BASS error code: 0, or BASS_ERROR_WASAPI when no server is
    // reachable.
    int connect(const char *clientName, int timeoutMs);
    void disconnect();

    pa_threaded_mainloop *loop() const { return loop_; }
    pa_context *context() const { return context_; }
    bool contextAlive() const;

    // With the loop locked: waits until done() is true, the context dies or timeoutMs passes.
    // Returns true when done() became true.
    bool waitFor(const std::function<bool()> &done, int timeoutMs);
    // Wakes a waitFor() (from a callback).
    void signal() { pa_threaded_mainloop_signal(loop_, 0); }

    // Waits for an operation to finish (loop locked); unrefs it.
    bool waitOperation(pa_operation *op, int timeoutMs);

private:
    static void contextState(pa_context *c, void *self);
    static void timeout(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self);

    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    bool timedOut_ = false;
};

class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop *loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *loop_;
};

} // namespace audiolib::wasapi
