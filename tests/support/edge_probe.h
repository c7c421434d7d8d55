// Aims: independent measurement of how late a live route is: tone bursts with sharp edges, and
// probes that capture a PulseAudio source (a sink's monitor) or watch a JACK port and stamp every
// frame with the monotonic clock, so that the same edge found at both ends of a route gives the
// route's delay. Edges are found where a quiet stretch turns loud.
#pragma once

#include <pulse/pulseaudio.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::testing {

inline double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Times (seconds of the monotonic clock) where |signal| reaches `threshold` after at least
// `quietSeconds` below it. `times[i]` is the time of frame i.
inline std::vector<double> risingEdges(const std::vector<float> &mono, const std::vector<double> &times, double rate,
                                       float threshold = 0.1f, double quietSeconds = 0.1)
{
    std::vector<double> edges;
    const size_t quietFrames = size_t(quietSeconds * rate);
    size_t sinceLoud = quietFrames; // the start counts as quiet
    for (size_t i = 0; i < mono.size(); ++i) {
        if (std::fabs(mono[i]) >= threshold) {
            if (sinceLoud >= quietFrames)
                edges.push_back(times[i]);
            sinceLoud = 0;
        } else {
            ++sinceLoud;
        }
    }
    return edges;
}

// For every edge of `from`, the delay to the first edge of `to` that follows it within
// `window` seconds.
inline std::vector<double> edgeDelays(const std::vector<double> &from, const std::vector<double> &to, double window = 3.0)
{
    std::vector<double> delays;
    for (double a : from) {
        const auto b = std::lower_bound(to.begin(), to.end(), a - 0.005);
        if (b != to.end() && *b - a <= window)
            delays.push_back(*b - a);
    }
    return delays;
}

// Captures one PulseAudio source (48 kHz stereo float) on its own connection and keeps the first
// channel with each frame's capture time: the time a block is read, less the latency the server
// reports for the next frame to read.
class PulseEdgeProbe {
public:
    PulseEdgeProbe(const std::string &source, double seconds) : capacity_(size_t(seconds * 48000))
    {
        loop_ = pa_threaded_mainloop_new();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "velmora edge probe");
        pa_context_set_state_callback(context_, [](pa_context *, void *l) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(l), 0); }, loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        pa_threaded_mainloop_lock(loop_);
        pa_threaded_mainloop_start(loop_);
        while (pa_context_get_state(context_) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
            pa_threaded_mainloop_wait(loop_);
        if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
            const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
            stream_ = pa_stream_new(context_, "edge probe", &spec, nullptr);
            pa_buffer_attr attr{};
            attr.maxlength = uint32_t(-1);
            attr.fragsize = 48 * 5 * 8; // 5 ms
            pa_stream_set_read_callback(stream_, &PulseEdgeProbe::readable, this);
            pa_stream_set_state_callback(stream_, [](pa_stream *, void *l) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(l), 0); }, loop_);
            pa_stream_connect_record(stream_, source.c_str(), &attr,
                                     pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                       PA_STREAM_AUTO_TIMING_UPDATE));
            while (pa_stream_get_state(stream_) == PA_STREAM_CREATING)
                pa_threaded_mainloop_wait(loop_);
            ok_ = pa_stream_get_state(stream_) == PA_STREAM_READY;
        }
        pa_threaded_mainloop_unlock(loop_);
    }
    ~PulseEdgeProbe()
    {
        if (loop_)
            pa_threaded_mainloop_stop(loop_);
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_)
            pa_threaded_mainloop_free(loop_);
    }
    bool ok() const { return ok_; }
    // Forgets what was captured so far.
    void clear()
    {
        std::lock_guard lock(mutex_);
        cleared_ += double(samples_.size());
        samples_.clear();
        times_.clear();
    }
    std::vector<double> edges(float threshold = 0.1f)
    {
        std::lock_guard lock(mutex_);
        return risingEdges(samples_, times_, 48000, threshold);
    }
    // The edges stamped by the server's own figures, asked after every read, instead of the
    // interpolating clock: a frame is stamped by the first figures taken once it had reached the
    // server's queue. The interpolating clock runs on through a stretch in which the source
    // delivered nothing (a sink's monitor while the sink plays out what it rendered ahead), so
    // for a few seconds after such a stretch it stamps frames early by up to that stretch.
    std::vector<double> serverEdges(float threshold = 0.1f)
    {
        std::lock_guard lock(mutex_);
        std::vector<double> index(samples_.size());
        for (size_t i = 0; i < index.size(); ++i)
            index[i] = cleared_ + double(i);
        std::vector<double> edges;
        for (double at : risingEdges(samples_, index, 48000, threshold)) {
            const auto figures = std::find_if(figures_.begin(), figures_.end(),
                                              [at](const Figures &f) { return f.written > at; });
            if (figures != figures_.end())
                edges.push_back(figures->capturedAtWritten - (figures->written - at) / 48000.0);
        }
        return edges;
    }
    size_t frames()
    {
        std::lock_guard lock(mutex_);
        return samples_.size();
    }
    // The latency the server reports for this stream now (seconds).
    double serverLatency()
    {
        pa_threaded_mainloop_lock(loop_);
        pa_usec_t usec = 0;
        int negative = 0;
        const bool got = stream_ && pa_stream_get_latency(stream_, &usec, &negative) == 0;
        pa_threaded_mainloop_unlock(loop_);
        return got && !negative ? double(usec) / 1e6 : 0.0;
    }

private:
    static void readable(pa_stream *s, size_t, void *self)
    {
        auto *p = static_cast<PulseEdgeProbe *>(self);
        const double now = monotonicSeconds();
        pa_usec_t usec = 0;
        int negative = 0;
        const double latency = pa_stream_get_latency(s, &usec, &negative) == 0 && !negative ? double(usec) / 1e6 : 0.0;
        double t = now - latency;
        while (pa_stream_readable_size(s) > 0) {
            const void *data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                break;
            const size_t frames = bytes / 8;
            std::lock_guard lock(p->mutex_);
            for (size_t f = 0; f < frames && p->samples_.size() < p->capacity_; ++f) {
                p->samples_.push_back(data ? static_cast<const float *>(data)[2 * f] : 0.0f);
                p->times_.push_back(t + double(f) / 48000.0);
            }
            t += double(frames) / 48000.0;
            pa_stream_drop(s);
        }
        if (pa_operation *o = pa_stream_update_timing_info(s, &PulseEdgeProbe::timed, self))
            pa_operation_unref(o);
    }
    // The frame at the write index was captured when the figures were current at the server
    // (a transport before they arrived) less what the source held, plus, for a sink's monitor,
    // how far the sink renders ahead of playing.
    static void timed(pa_stream *s, int success, void *self)
    {
        const pa_timing_info *info = pa_stream_get_timing_info(s);
        if (!success || !info || info->write_index_corrupt)
            return;
        auto *p = static_cast<PulseEdgeProbe *>(self);
        const double arrived = monotonicSeconds();
        std::lock_guard lock(p->mutex_);
        p->figures_.push_back({double(info->write_index) / 8.0,
                               arrived - double(info->transport_usec) / 1e6 - double(info->source_usec) / 1e6 +
                                   double(info->sink_usec) / 1e6});
    }

    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;
    bool ok_ = false;
    size_t capacity_;
    std::mutex mutex_;
    std::vector<float> samples_;
    std::vector<double> times_;
    struct Figures {
        double written;           // frames the server had queued for the stream
        double capturedAtWritten; // when the next of them was captured
    };
    std::vector<Figures> figures_;
    double cleared_ = 0; // frames forgotten by clear()
};

} // namespace velmora::testing
