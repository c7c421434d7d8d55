// Aims: connect to the PulseAudio-protocol server with a time limit and wait for its answers.
#include "wasapi_pulse/pulse_connection.h"

#include "audiolib/wasapi.h"

namespace audiolib::wasapi {

// Runs a libpulse main loop on its own thread and turns its asynchronous answers into blocking
// waits with a time limit. connect() builds the loop and context, then sleeps in waitFor() until
// the context is ready; waitOperation() rests on the same wait. State changes and the timer arrive
// on the loop's thread and signal the sleeper, which checks its condition again. disconnect()
// copes with a half-built connection, so failed connects and the destructor share it.
PulseConnection::~PulseConnection() { disconnect(); }

int PulseConnection::connect(const char *clientName, int timeoutMs)
{
    disconnect();
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return BASS_ERROR_MEM;
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Velmora");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "org.velmora.Velmora");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), clientName, props);
    pa_proplist_free(props);
    if (!context_) {
        disconnect();
        return BASS_ERROR_MEM;
    }
    pa_context_set_state_callback(context_, &PulseConnection::contextState, this);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        disconnect();
        return BASS_ERROR_MEM;
    }
    bool ready = false;
    {
        // The lock must be released before disconnect() below: stopping the loop joins its thread,
        // which needs this lock to finish.
        LoopLock lock(loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0)
            ready = waitFor([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; }, timeoutMs);
    }
    if (!ready) {
        disconnect();
        return BASS_ERROR_WASAPI;
    }
    return BASS_OK;
}

void PulseConnection::disconnect()
{
    // With the thread stopped first, the context can be torn down without the lock.
    if (loop_)
        pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    if (loop_) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
}

bool PulseConnection::contextAlive() const
{
    if (!context_)
        return false;
    // A context still connecting counts as alive, so connect() can wait through those states.
    const pa_context_state_t s = pa_context_get_state(context_);
    return s != PA_CONTEXT_FAILED && s != PA_CONTEXT_TERMINATED;
}

bool PulseConnection::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    timedOut_ = false;
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
    struct timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC);
    pa_time_event *event = api->time_new(api, &tv, &PulseConnection::timeout, this);
    // The wait releases the lock while asleep; any signal may end it, hence the loop.
    while (!done() && !timedOut_ && contextAlive())
        pa_threaded_mainloop_wait(loop_);
    api->time_free(event);
    return done();
}

bool PulseConnection::waitOperation(pa_operation *op, int timeoutMs)
{
    if (!op)
        return false;
    const bool done = waitFor([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeoutMs);
    // Cancelled so that its callback cannot run after the caller has given up.
    if (!done)
        pa_operation_cancel(op);
    // A cancelled operation also ends the wait, but is no success.
    const bool ok = done && pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return ok;
}

void PulseConnection::contextState(pa_context *, void *self)
{
    static_cast<PulseConnection *>(self)->signal();
}

void PulseConnection::timeout(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self)
{
    auto *c = static_cast<PulseConnection *>(self);
    c->timedOut_ = true;
    c->signal();
}

} // namespace audiolib::wasapi
