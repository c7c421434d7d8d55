// Aims: open, run and close one capture or playback stream of the WASAPI slot on the
// PulseAudio-protocol server, and call the user's callback with every block.
#include "wasapi_pulse/pulse_device.h"

#include "common/device_thread.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audiolib::wasapi {

namespace {

constexpr int kTimeoutMs = 5000;
constexpr float kDefaultPeriod = 0.01f;
// Capture blocks are kept short whatever period is asked for: monitors and sources then deliver
// evenly instead of in long bursts, which keeps the chain behind a capture small and steady.
constexpr float kMaxCaptureFragment = 0.02f;
constexpr float kMinFragment = 0.005f;
constexpr uint32_t kHistorySeconds = 2;
// How often at most the stream's timing info is asked for. libpulse's automatic updates would
// send a request from inside pa_stream_write and after reads, allocating on the device thread
// and waking it for each reply; the delay is asked for only when someone reads it, and in
// between it is interpolated.
constexpr pa_usec_t kTimingIntervalUs = 250 * PA_USEC_PER_MSEC;
// For how many blocks after a read of the delay the callbacks keep the delay figure current.
// Nobody reading it (a capture only recorded or monitored), they leave libpulse's clock alone.
constexpr uint32_t kDelayWatchBlocks = 256;

int errorFromPulse(int paError)
{
    switch (paError) {
    case PA_ERR_NOENTITY:
        return BASS_ERROR_DEVICE;
    case PA_ERR_BUSY:
        return BASS_ERROR_BUSY;
    case PA_ERR_NOTSUPPORTED:
    case PA_ERR_INVALID:
        return BASS_ERROR_FORMAT;
    case PA_ERR_ACCESS:
        return BASS_ERROR_WASAPI_DENIED;
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_KILLED:
        return BASS_ERROR_WASAPI;
    default:
        return BASS_ERROR_DRIVER;
    }
}

// Completion of a stream operation wakes whoever waits for it.
void operationDone(pa_stream *, int, void *connection)
{
    static_cast<PulseConnection *>(connection)->signal();
}

uint32_t bytesFor(float seconds, uint32_t rate, uint32_t frameBytes)
{
    const double frames = std::ceil(double(seconds) * rate);
    return uint32_t(std::max(1.0, frames)) * frameBytes;
}

} // namespace

PulseDevice::~PulseDevice() { close(); }

int PulseDevice::open(const OpenRequest &request)
{
    request_ = request;
    if (!request.proc)
        return BASS_ERROR_ILLPARAM;
    if (const int rc = connection_.connect("Velmora", kTimeoutMs); rc != BASS_OK)
        return rc;
    // The PulseAudio protocol has no exclusive use of a device.
    if (request.flags & BASS_WASAPI_EXCLUSIVE) {
        connection_.disconnect();
        return BASS_ERROR_NOTAVAIL;
    }

    pa_sample_spec asked;
    asked.format = PA_SAMPLE_FLOAT32LE;
    asked.rate = request.freq ? request.freq : entry_.mixfreq;
    asked.channels = uint8_t(std::min<uint32_t>(request.chans ? request.chans : entry_.mixchans, 255));
    const bool askedValid = (request.chans ? request.chans : entry_.mixchans) <= PA_CHANNELS_MAX &&
                            pa_sample_spec_valid(&asked);
    pa_sample_spec device = asked;
    device.rate = entry_.mixfreq;
    device.channels = uint8_t(entry_.mixchans);

    std::vector<pa_sample_spec> tries;
    if (askedValid)
        tries.push_back(asked);
    if ((request.flags & BASS_WASAPI_AUTOFORMAT) && pa_sample_spec_valid(&device) &&
        !(askedValid && pa_sample_spec_equal(&asked, &device)))
        tries.push_back(device);
    if (tries.empty()) {
        connection_.disconnect();
        return BASS_ERROR_FORMAT;
    }

    int rc = BASS_ERROR_FORMAT;
    for (const pa_sample_spec &wanted : tries) {
        rc = BASS_OK;
        LoopLock lock(connection_.loop());
        pa_channel_map map;
        pa_channel_map_init_extend(&map, wanted.channels, PA_CHANNEL_MAP_DEFAULT);
        stream_ = pa_stream_new(connection_.context(), entry_.input ? "Velmora capture" : "Velmora playback", &wanted, &map);
        if (!stream_) {
            rc = errorFromPulse(pa_context_errno(connection_.context()));
            continue;
        }
        frameBytes_ = uint32_t(pa_frame_size(&wanted));
        const float period = request.period > 0.0f ? request.period : kDefaultPeriod;
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        if (entry_.input) {
            attr.fragsize = bytesFor(std::clamp(period, kMinFragment, kMaxCaptureFragment), wanted.rate, frameBytes_);
        } else {
            const float buffer = std::max(request.buffer > 0.0f ? request.buffer : 0.1f, 2 * period);
            attr.tlength = bytesFor(buffer, wanted.rate, frameBytes_);
            attr.minreq = bytesFor(std::max(period, kMinFragment), wanted.rate, frameBytes_);
        }
        const pa_stream_flags_t flags = pa_stream_flags_t(
            PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
        pa_stream_set_state_callback(stream_, &PulseDevice::streamState, this);
        int connected;
        if (entry_.input) {
            pa_stream_set_read_callback(stream_, &PulseDevice::readable, this);
            connected = pa_stream_connect_record(stream_, entry_.serverName.c_str(), &attr, flags);
        } else {
            pa_stream_set_write_callback(stream_, &PulseDevice::writable, this);
            connected = pa_stream_connect_playback(stream_, entry_.serverName.c_str(), &attr, flags, nullptr, nullptr);
        }
        bool ready = false;
        if (connected >= 0)
            ready = connection_.waitFor([this] {
                const pa_stream_state_t s = pa_stream_get_state(stream_);
                return s == PA_STREAM_READY || s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED;
            }, kTimeoutMs) && pa_stream_get_state(stream_) == PA_STREAM_READY;
        if (ready) {
            const pa_buffer_attr *granted = pa_stream_get_buffer_attr(stream_);
            info_ = {};
            info_.initflags = request.flags;
            info_.freq = wanted.rate;
            info_.chans = wanted.channels;
            info_.format = BASS_WASAPI_FORMAT_FLOAT;
            info_.buflen = entry_.input ? bytesFor(std::max(request.buffer, period), wanted.rate, frameBytes_)
                                        : (granted ? granted->tlength : attr.tlength);
            info_.volmax = 0.0f;
            info_.volmin = 0.0f;
            info_.volstep = 0.0f;
            break;
        }
        rc = connection_.contextAlive() ? errorFromPulse(pa_context_errno(connection_.context())) : BASS_ERROR_WASAPI;
        if (rc == BASS_OK)
            rc = BASS_ERROR_DRIVER;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
        if (rc != BASS_ERROR_FORMAT)
            break;
    }
    if (!stream_) {
        connection_.disconnect();
        return rc;
    }

    {
        LoopLock lock(connection_.loop());
        lastTimingRequest_.store(pa_rtclock_now(), std::memory_order_relaxed);
        if (pa_operation *op = pa_stream_update_timing_info(stream_, nullptr, nullptr))
            pa_operation_unref(op);
    }
    history_ = std::make_unique<LevelHistory>(info_.chans, info_.freq * kHistorySeconds);
    if (!entry_.input) {
        LoopLock lock(connection_.loop());
        const pa_buffer_attr *granted = pa_stream_get_buffer_attr(stream_);
        targetBytes_ = granted ? granted->tlength : info_.buflen;
        const size_t minreq = granted ? granted->minreq : bytesFor(kMinFragment, info_.freq, frameBytes_);
        lowWaterBytes_ = std::min(targetBytes_, std::max<size_t>(minreq, targetBytes_ / 4));
        lowWaterBytes_ -= lowWaterBytes_ % frameBytes_;
        // Kept filled to at least what the server waits for before it plays (after a start or
        // an underrun), and a request above the low water mark.
        const size_t prebuf = granted && granted->prebuf != uint32_t(-1) ? granted->prebuf : 0;
        fillBytes_ = std::min(targetBytes_, std::max<size_t>(lowWaterBytes_ + minreq, prebuf));
        fillBytes_ -= fillBytes_ % frameBytes_;
        retryUs_ = std::max<uint64_t>(1000, uint64_t(minreq) * 1000000 / (uint64_t(frameBytes_) * info_.freq) / 2);
        retry_ = pa_context_rttime_new(connection_.context(), PA_USEC_INVALID, &PulseDevice::retryFill, this);
    }
    if (entry_.input)
        scratch_.assign(size_t(std::max<uint32_t>(info_.freq / 4, 256)) * info_.chans, 0.0f);
    opened_.store(true, std::memory_order_release);
    return BASS_OK;
}

int PulseDevice::start()
{
    if (lost())
        return lostCode();
    if (!stream_)
        return BASS_ERROR_INIT;
    LoopLock lock(connection_.loop());
    if (started_.load())
        return BASS_OK;
    started_.store(true, std::memory_order_release);
    if (!connection_.waitOperation(pa_stream_cork(stream_, 0, operationDone, &connection_), kTimeoutMs)) {
        started_.store(false);
        return lost() ? lostCode() : BASS_ERROR_DRIVER;
    }
    if (!entry_.input) {
        primed_ = false;
        // The first blocks are asked for on the loop's own thread, like all later ones.
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(connection_.loop());
        api->defer_new(api, &PulseDevice::deferredFill, this);
    }
    return BASS_OK;
}

int PulseDevice::stop(bool reset)
{
    if (!stream_)
        return BASS_ERROR_INIT;
    started_.store(false, std::memory_order_release);
    if (lost())
        return BASS_OK;
    LoopLock lock(connection_.loop());
    connection_.waitOperation(pa_stream_cork(stream_, 1, operationDone, &connection_), kTimeoutMs);
    if (reset)
        connection_.waitOperation(pa_stream_flush(stream_, operationDone, &connection_), kTimeoutMs);
    return BASS_OK;
}

void PulseDevice::close()
{
    started_.store(false, std::memory_order_release);
    std::lock_guard guard(lifeMutex_);
    if (stream_) {
        LoopLock lock(connection_.loop());
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        if (retry_) {
            pa_threaded_mainloop_get_api(connection_.loop())->time_free(retry_);
            retry_ = nullptr;
        }
        if (pa_stream_get_state(stream_) == PA_STREAM_READY)
            pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    connection_.disconnect();
}

void PulseDevice::markLost(int code)
{
    started_.store(false, std::memory_order_release);
    int expected = 0;
    lostCode_.compare_exchange_strong(expected, code);
}

void PulseDevice::streamState(pa_stream *s, void *self)
{
    auto *d = static_cast<PulseDevice *>(self);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        // A stream that was ready and fails later lost its server (context gone) or its device.
        if (d->opened_.load(std::memory_order_acquire))
            d->markLost(d->connection_.contextAlive() ? BASS_ERROR_DEVICE : BASS_ERROR_WASAPI);
    }
    d->connection_.signal();
}

void PulseDevice::readable(pa_stream *s, size_t, void *self)
{
    DeviceThreadScope deviceThread;
    auto *d = static_cast<PulseDevice *>(self);
    for (;;) {
        if (d->lost())
            return;
        const size_t avail = pa_stream_readable_size(s);
        if (avail == 0 || avail == size_t(-1))
            break;
        const bool deliver = d->started_.load(std::memory_order_acquire);
        if (deliver && !d->userLock_.tryEnter()) {
            // The block stays in the server's buffer and is read on the next wake-up.
            d->skipped_.fetch_add(1, std::memory_order_relaxed);
            countDeviceXrun(AUDIOLIB_XRUN_DEVICE_LOCK);
            break;
        }
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) {
            if (deliver)
                d->userLock_.leave();
            break;
        }
        bool goOn = true;
        if (deliver) {
            const size_t chunkBytes = d->scratch_.size() * sizeof(float);
            for (size_t done = 0; done < bytes && goOn;) {
                const size_t n = std::min(chunkBytes, bytes - done);
                if (data)
                    std::memcpy(d->scratch_.data(), static_cast<const char *>(data) + done, n);
                else
                    std::memset(d->scratch_.data(), 0, n);
                d->history_->push(d->scratch_.data(), uint32_t(n / d->frameBytes_));
                goOn = d->request_.proc(d->scratch_.data(), uint32_t(n), d->request_.user) != 0;
                done += n;
            }
            d->userLock_.leave();
        }
        pa_stream_drop(s);
        if (!goOn) {
            // The callback asked to stop capturing.
            d->started_.store(false, std::memory_order_release);
            if (pa_operation *op = pa_stream_cork(s, 1, nullptr, nullptr))
                pa_operation_unref(op);
            break;
        }
    }
    d->updateLatencyIfWatched();
}

void PulseDevice::writable(pa_stream *, size_t bytes, void *self)
{
    DeviceThreadScope deviceThread;
    auto *d = static_cast<PulseDevice *>(self);
    if (!d->started_.load(std::memory_order_acquire) || d->lost())
        return;
    d->fill(bytes);
}

void PulseDevice::deferredFill(pa_mainloop_api *api, pa_defer_event *e, void *self)
{
    api->defer_free(e);
    static_cast<PulseDevice *>(self)->fillWritable();
}

void PulseDevice::fillWritable()
{
    DeviceThreadScope deviceThread;
    if (!stream_ || !started_.load(std::memory_order_acquire) || lost())
        return;
    const size_t writable = pa_stream_writable_size(stream_);
    if (writable != size_t(-1))
        fill(writable);
}

uint32_t PulseDevice::bufferedBytes()
{
    // Reading keeps the callbacks updating the figure for a while; a read after a pause works it
    // out here, as the callbacks have not.
    const bool current = delayWatch_.exchange(kDelayWatchBlocks, std::memory_order_relaxed) > 0;
    const uint64_t now = pa_rtclock_now();
    uint64_t last = lastTimingRequest_.load(std::memory_order_relaxed);
    const bool timingDue = now - last >= kTimingIntervalUs &&
                           lastTimingRequest_.compare_exchange_strong(last, now, std::memory_order_relaxed);
    if (current && !timingDue)
        return bufferedBytes_.load(std::memory_order_acquire);
    // Holding off close() keeps the stream and the loop alive; while close() runs, the last
    // value stands. The loop's own thread (a callback reading the delay) already holds the loop
    // and only tries, as close() may be waiting for the loop with the mutex held.
    std::unique_lock guard(lifeMutex_, std::try_to_lock);
    if (!guard.owns_lock() || !stream_ || !connection_.loop())
        return bufferedBytes_.load(std::memory_order_acquire);
    const auto refresh = [&] {
        if (timingDue)
            requestTiming();
        updateLatency(); // a stream that is not ready has no figure, and the last one stands
    };
    if (onCallbackThread()) {
        refresh();
    } else {
        LoopLock lock(connection_.loop());
        refresh();
    }
    return bufferedBytes_.load(std::memory_order_acquire);
}

int PulseDevice::captureDelay(int64_t &usec)
{
    if (lost())
        return lostCode();
    std::lock_guard guard(lifeMutex_);
    if (!stream_ || !connection_.loop() || !entry_.input || onCallbackThread())
        return BASS_ERROR_NOTAVAIL;
    LoopLock lock(connection_.loop());
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
        return lost() ? lostCode() : BASS_ERROR_NOTAVAIL;
    lastTimingRequest_.store(pa_rtclock_now(), std::memory_order_relaxed);
    if (!connection_.waitOperation(pa_stream_update_timing_info(stream_, operationDone, &connection_), kTimeoutMs))
        return lost() ? lostCode() : BASS_ERROR_DRIVER;
    // From the server's figures, not the interpolating clock: that clock runs on through a
    // stretch in which the source delivered nothing (a monitor whose sink rendered ahead), and
    // would count that stretch as buffered.
    const pa_timing_info *timing = pa_stream_get_timing_info(stream_);
    if (!timing || timing->write_index_corrupt || timing->read_index_corrupt)
        return BASS_ERROR_NOTAVAIL;
    // A sink's monitor: the server reports the monitor's own latency (less than nothing: the sink
    // renders, and posts to its monitor, ahead of playing) as 0 and how far the sink is ahead as
    // sink_usec, which then comes off. An idle null sink that rendered up to 2 s ahead and is
    // asked for a short latency plays out what it rendered before it renders again; a stream
    // that connected meanwhile gets nothing until then, and the next frame lies that far ahead.
    const int64_t queued = timing->write_index - timing->read_index;
    const pa_sample_spec *spec = pa_stream_get_sample_spec(stream_);
    usec = int64_t(timing->source_usec) + int64_t(timing->transport_usec) - int64_t(timing->sink_usec) +
           (queued >= 0 ? int64_t(pa_bytes_to_usec(uint64_t(queued), spec)) : -int64_t(pa_bytes_to_usec(uint64_t(-queued), spec)));
    return BASS_OK;
}

void PulseDevice::requestTiming()
{
    if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY && !lost()) {
        if (pa_operation *op = pa_stream_update_timing_info(stream_, nullptr, nullptr))
            pa_operation_unref(op);
    }
}

void PulseDevice::retryFill(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self)
{
    static_cast<PulseDevice *>(self)->fillWritable();
}

void PulseDevice::fill(size_t bytes)
{
    // A live source delivers in blocks of its own that need not meet the server's requests: a
    // request it cannot meet yet is met as its blocks arrive, from what the server still holds,
    // instead of with silence that would delay everything after it.
    bool lacking = false;
    while (bytes >= frameBytes_) {
        // Once primed, the server is asked to hold the fill level only: the callback is asked
        // for what the server played since, which a live source has had time to deliver.
        const size_t queued = targetBytes_ > bytes ? targetBytes_ - bytes : 0;
        if (primed_ && queued >= fillBytes_)
            break;
        void *data = nullptr;
        size_t n = primed_ ? std::min(bytes, fillBytes_ - queued) : bytes;
        if (pa_stream_begin_write(stream_, &data, &n) < 0 || !data)
            break;
        n -= n % frameBytes_;
        if (n == 0) {
            pa_stream_cancel_write(stream_);
            break;
        }
        uint32_t got = 0;
        bool held = false;
        if (userLock_.tryEnter()) {
            const ShortReadsPlayOnScope playsOn(primed_); // once primed, what is short is asked for again
            got = request_.proc(data, uint32_t(n), request_.user);
            userLock_.leave();
        } else {
            held = true; // a held lock makes the block silent
            skipped_.fetch_add(1, std::memory_order_relaxed);
            countDeviceXrun(AUDIOLIB_XRUN_DEVICE_LOCK);
        }
        if (got > n)
            got = uint32_t(n);
        got -= got % frameBytes_;
        size_t write = n;
        if (got < n && !held && primed_) {
            // Below the low water mark (the server played what it held, or took in a start's
            // whole fill at once) silence fills it up to the fill level again, once.
            const size_t filled = queued + got;
            write = filled < lowWaterBytes_ ? n : got;
            lacking = true;
        }
        if (write == 0) {
            pa_stream_cancel_write(stream_);
            break;
        }
        std::memset(static_cast<char *>(data) + got, 0, write - got);
        history_->push(static_cast<const float *>(data), uint32_t(write / frameBytes_));
        if (pa_stream_write(stream_, data, write, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            break;
        bytes -= write;
        if (lacking)
            break;
    }
    primed_ = true;
    if (lacking && retry_)
        pa_context_rttime_restart(connection_.context(), retry_, pa_rtclock_now() + retryUs_);
    updateLatencyIfWatched();
}

void PulseDevice::updateLatencyIfWatched()
{
    uint32_t watch = delayWatch_.load(std::memory_order_relaxed);
    if (watch == 0)
        return;
    // A reader's exchange in between wins; the count only runs down by the blocks since.
    delayWatch_.compare_exchange_strong(watch, watch - 1, std::memory_order_relaxed);
    updateLatency();
}

void PulseDevice::updateLatency()
{
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &usec, &negative) != 0)
        return;
    const uint64_t frames = negative ? 0 : (uint64_t(usec) * info_.freq + 500000) / 1000000;
    bufferedBytes_.store(uint32_t(std::min<uint64_t>(frames * frameBytes_, UINT32_MAX)), std::memory_order_release);
}

} // namespace audiolib::wasapi
