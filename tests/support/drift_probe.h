// Aims: what a drift measurement needs around a route between two clocks: a PulseAudio player
// of the marked tone (a sine with, once a second of the source's clock, 20 ms at twice the
// level), a PulseAudio recorder, and the analysis of what arrived: where each marker landed,
// the route's latency from marker to marker corrected for the two clocks' real rates, its
// largest change from its value after the first seconds, and the gaps (dips in the tone).
//
// Thread contract. Player and recorder each run one thread of their own; recorded() may be
// called after stop().
#pragma once

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

// The marked tone shared by every side of a drift measurement.
constexpr double kMarkedHz = 997.0;
constexpr float kMarkedAmplitude = 0.25f;

inline double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The real rate of a PulseAudio stream's clock: frames against the monotonic time at which a
// blocking read or write returned, fitted by least squares from the fifth second on. A null sink
// follows its own timer, not exactly the monotonic clock, so its rate is measured like the JACK
// dummy's instead of being taken as nominal.
class StreamRateFit {
public:
    explicit StreamRateFit(double nominal) : nominal_(nominal) {}
    void add(double frames, double seconds)
    {
        std::lock_guard lock(mutex_);
        if (n_ == 0 && first_ < 0)
            first_ = seconds;
        if (seconds - first_ < 5.0)
            return;
        if (n_ == 0) {
            t0_ = seconds;
            x0_ = frames;
        }
        const double t = seconds - t0_, x = (frames - x0_) / nominal_;
        ++n_;
        st_ += t;
        sx_ += x;
        stt_ += t * t;
        stx_ += t * x;
    }
    // Frames per second of the monotonic clock (the nominal rate until 10 s have been seen).
    double rate() const
    {
        std::lock_guard lock(mutex_);
        const double d = n_ * stt_ - st_ * st_;
        if (n_ < 100 || stt_ / n_ < 25.0 || d <= 0.0)
            return nominal_;
        return nominal_ * (n_ * stx_ - st_ * sx_) / d;
    }

private:
    const double nominal_;
    mutable std::mutex mutex_;
    double first_ = -1.0, t0_ = 0.0, x0_ = 0.0;
    double n_ = 0, st_ = 0, sx_ = 0, stt_ = 0, stx_ = 0;
};

inline float markedSample(uint64_t frame, uint32_t rate)
{
    const float v = kMarkedAmplitude * float(std::sin(2 * M_PI * kMarkedHz * double(frame) / rate));
    return frame % rate < rate / 50 ? 2.0f * v : v;
}

// Plays the marked tone, stereo, into a PulseAudio sink until destroyed.
class PulseMarkedPlayer {
public:
    PulseMarkedPlayer(const std::string &sink, uint32_t rate = 48000) : rate_(rate)
    {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 2};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = rate / 20 * 8; // 50 ms
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        int error = 0;
        pa_ = pa_simple_new(nullptr, "velmora-test-player", PA_STREAM_PLAYBACK, sink.c_str(), "marked tone", &spec,
                            nullptr, &attr, &error);
        if (pa_)
            thread_ = std::thread([this] { run(); });
    }
    ~PulseMarkedPlayer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (pa_)
            pa_simple_free(pa_);
    }
    bool ok() const { return pa_ != nullptr; }
    // Monotonic seconds at which marker m was played: from the first write on, the sink takes
    // the stream at its own clock, whose rate is measured from the blocking writes.
    double sentAt(uint64_t m) const { return startSeconds_.load() + double(m) * rate_ / fit_.rate(); }
    double measuredRate() const { return fit_.rate(); }

private:
    void run()
    {
        startSeconds_.store(monotonicSeconds());
        std::vector<float> block(size_t(rate_ / 100) * 2);
        uint64_t frame = 0;
        while (!stop_) {
            for (size_t f = 0; f < block.size() / 2; ++f, ++frame)
                block[2 * f] = block[2 * f + 1] = markedSample(frame, rate_);
            int error = 0;
            if (pa_simple_write(pa_, block.data(), block.size() * sizeof(float), &error) < 0)
                break;
            fit_.add(double(frame), monotonicSeconds());
        }
    }

    uint32_t rate_;
    StreamRateFit fit_{double(rate_)};
    std::atomic<double> startSeconds_{0.0};
    pa_simple *pa_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Records the first channel of a PulseAudio source (stereo float) until stopped.
class PulseRecorder {
public:
    PulseRecorder(const std::string &source, double maxSeconds, uint32_t rate = 48000) : rate_(rate)
    {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 2};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = rate / 50 * 8; // 20 ms, or the first second is lost
        int error = 0;
        pa_ = pa_simple_new(nullptr, "velmora-test-recorder", PA_STREAM_RECORD, source.c_str(), "drift probe", &spec,
                            nullptr, &attr, &error);
        mono_.reserve(size_t(maxSeconds * rate));
        capacity_ = size_t(maxSeconds * rate);
        opened_ = pa_ != nullptr;
        if (pa_)
            thread_ = std::thread([this] { run(); });
    }
    ~PulseRecorder() { stop(); }
    bool ok() const { return opened_; }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (pa_) {
            pa_simple_free(pa_);
            pa_ = nullptr;
        }
    }
    size_t frames() const { return frames_.load(); }
    const std::vector<float> &recorded() const { return mono_; }
    // Monotonic seconds at which frame i was captured: the time of the first block's arrival
    // less its length, then the source's clock at its measured rate.
    double arrivedAt(size_t i) const { return startSeconds_.load() + double(i) / fit_.rate(); }
    double measuredRate() const { return fit_.rate(); }

private:
    void run()
    {
        std::vector<float> block(480 * 2);
        while (!stop_ && mono_.size() < capacity_) {
            int error = 0;
            if (pa_simple_read(pa_, block.data(), block.size() * sizeof(float), &error) < 0)
                break;
            if (mono_.empty())
                startSeconds_.store(monotonicSeconds() - double(block.size() / 2) / rate_);
            for (size_t f = 0; f < block.size() / 2 && mono_.size() < capacity_; ++f)
                mono_.push_back(block[2 * f]);
            frames_.store(mono_.size());
            fit_.add(double(mono_.size()), monotonicSeconds());
        }
    }

    uint32_t rate_;
    StreamRateFit fit_{double(rate_)};
    std::atomic<double> startSeconds_{0.0};
    pa_simple *pa_ = nullptr;
    bool opened_ = false;
    std::vector<float> mono_;
    size_t capacity_ = 0;
    std::atomic<size_t> frames_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct DriftResult {
    size_t markers = 0;          // markers found
    double rampSeconds = 0;      // seconds of tone analysed
    double changeMs = 0;         // largest |latency - latency at the reference| from the reference on
    double finalChangeMs = 0;    // latency of the last markers - latency at the reference
    size_t gaps = 0;             // 2 ms windows inside the tone without it
    std::vector<double> gapSeconds; // where the first ones are, seconds from the first marker counted
    std::vector<double> latencyMs; // per marker, relative to the first
};

// x: what arrived (mono, dstRate frames per second); arrivedAt(i) is the real time (seconds, any
// origin) of frame i of x, sentAt(k) the real time at which marker k (at source frame k * period)
// was sent. The reference is the median latency of the markers from referenceSeconds on over
// five seconds.
inline DriftResult analyseDrift(const float *x, size_t n, double dstRate, double period, double srcRate,
                                const std::function<double(size_t)> &arrivedAt,
                                const std::function<double(uint64_t)> &sentAt, double referenceSeconds = 15.0)
{
    DriftResult r;
    const double high = 1.5 * kMarkedAmplitude;
    const size_t quiet = size_t(0.2 * dstRate); // no marker may start within 200 ms of the last
    std::vector<size_t> onsets;
    size_t last = 0;
    bool any = false;
    for (size_t i = 0; i < n; ++i)
        if (std::fabs(x[i]) > high && (!any || i - last > quiet)) {
            onsets.push_back(i);
            last = i;
            any = true;
        } else if (std::fabs(x[i]) > high) {
            last = i;
        }
    r.markers = onsets.size();
    if (onsets.size() < 3)
        return r;
    // The first two markers may still be in the route's fade-in: count from the third. It is
    // the last marker sent before it arrived (latencies stay well under the second between two).
    const size_t first = onsets[2];
    uint64_t m0 = 0;
    while (sentAt(m0 + 1) <= arrivedAt(first))
        ++m0;
    const double spacing = period * dstRate / srcRate;
    std::vector<std::pair<double, double>> series; // seconds since the first, latency ms
    for (size_t j = 2; j < onsets.size(); ++j) {
        const uint64_t k = uint64_t(std::llround(double(onsets[j] - first) / spacing));
        const double latency = arrivedAt(onsets[j]) - sentAt(m0 + k);
        series.emplace_back(double(onsets[j] - first) / dstRate, latency * 1000.0);
        r.latencyMs.push_back(latency * 1000.0);
    }
    std::vector<double> ref;
    for (const auto &[t, l] : series)
        if (t >= referenceSeconds && t < referenceSeconds + 5.0)
            ref.push_back(l);
    if (ref.empty())
        return r;
    std::nth_element(ref.begin(), ref.begin() + long(ref.size() / 2), ref.end());
    const double reference = ref[ref.size() / 2];
    for (const auto &[t, l] : series)
        if (t >= referenceSeconds)
            r.changeMs = std::max(r.changeMs, std::fabs(l - reference));
    r.finalChangeMs = series.back().second - reference;
    // Gaps: 2 ms windows without the tone, from the first counted marker to the last.
    const size_t window = size_t(dstRate / 500);
    for (size_t i = first; i + window <= onsets.back(); i += window) {
        float peak = 0.0f;
        for (size_t k = i; k < i + window; ++k)
            peak = std::max(peak, std::fabs(x[k]));
        if (peak < 0.5f * kMarkedAmplitude) {
            if (r.gaps < 10)
                r.gapSeconds.push_back(double(i - first) / dstRate);
            ++r.gaps;
        }
    }
    r.rampSeconds = double(onsets.back() - first) / dstRate;
    return r;
}

} // namespace velmora::testing
