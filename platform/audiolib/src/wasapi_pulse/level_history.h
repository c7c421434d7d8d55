// Aims: keep the most recent samples that went to or came from a device, so that levels of
// "the last N seconds" can be read at any time (BASS_WASAPI_GetLevelEx, BASS_WASAPI_GetData).
//
// Thread contract. One writer, the device's callback thread, calls push(); it never allocates
// or waits. Any number of readers call peaks()/copyLatest() concurrently; they read the newest
// frames without a lock. A reader racing with a writer that laps it can see a few samples of
// the next block instead of the old ones; for level readouts that is harmless, and the ring holds
// twice the longest span a reader may ask for, so it does not happen in practice.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace audiolib::wasapi {

class LevelHistory {
public:
    // frames: capacity in frames (allocated here, on the caller's thread).
    LevelHistory(uint32_t channels, uint32_t frames)
        : channels_(channels ? channels : 1), frames_(frames ? frames : 1),
          samples_(new std::atomic<float>[size_t(channels_) * frames_])
    {
        for (size_t i = 0; i < size_t(channels_) * frames_; ++i)
            samples_[i].store(0.0f, std::memory_order_relaxed);
    }

    uint32_t channels() const { return channels_; }
    uint32_t capacityFrames() const { return frames_; }

    // Writer: interleaved float frames.
    void push(const float *data, uint32_t frames)
    {
        const uint64_t pos = written_.load(std::memory_order_relaxed);
        // One division per block: the ring index runs on and wraps at the end.
        size_t at = size_t(pos % frames_) * channels_;
        const size_t end = size_t(frames_) * channels_;
        const size_t samples = size_t(frames) * channels_;
        for (size_t i = 0; i < samples; ++i) {
            samples_[at].store(data[i], std::memory_order_relaxed);
            if (++at == end)
                at = 0;
        }
        written_.store(pos + frames, std::memory_order_release);
    }

    uint64_t framesWritten() const { return written_.load(std::memory_order_acquire); }

    // Peak (or RMS) per channel over the newest `frames` frames; levels has channels() entries.
    void levels(uint32_t frames, bool rms, float *out) const
    {
        const uint64_t end = written_.load(std::memory_order_acquire);
        frames = uint32_t(std::min<uint64_t>({uint64_t(frames), end, uint64_t(frames_)}));
        for (uint32_t c = 0; c < channels_; ++c)
            out[c] = 0.0f;
        if (frames == 0)
            return;
        size_t at = size_t((end - frames) % frames_) * channels_;
        const size_t ringEnd = size_t(frames_) * channels_;
        for (uint32_t f = 0; f < frames; ++f) {
            for (uint32_t c = 0; c < channels_; ++c) {
                const float v = samples_[at + c].load(std::memory_order_relaxed);
                if (rms)
                    out[c] += v * v;
                else
                    out[c] = std::max(out[c], std::fabs(v));
            }
            if ((at += channels_) == ringEnd)
                at = 0;
        }
        if (rms)
            for (uint32_t c = 0; c < channels_; ++c)
                out[c] = std::sqrt(out[c] / float(frames));
    }

    // Copies the newest frames (at most `frames`) in order, oldest first; returns frames copied.
    uint32_t copyLatest(float *out, uint32_t frames) const
    {
        const uint64_t end = written_.load(std::memory_order_acquire);
        frames = uint32_t(std::min<uint64_t>({uint64_t(frames), end, uint64_t(frames_)}));
        size_t at = size_t((end - frames) % frames_) * channels_;
        const size_t ringEnd = size_t(frames_) * channels_;
        const size_t samples = size_t(frames) * channels_;
        for (size_t i = 0; i < samples; ++i) {
            out[i] = samples_[at].load(std::memory_order_relaxed);
            if (++at == ringEnd)
                at = 0;
        }
        return frames;
    }

private:
    const uint32_t channels_;
    const uint32_t frames_;
    std::unique_ptr<std::atomic<float>[]> samples_;
    std::atomic<uint64_t> written_{0};
};

} // namespace audiolib::wasapi
