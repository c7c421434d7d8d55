// Aims: one pass over a sample buffer for its largest absolute value, raising a shared peak
// field without locks; used from the audio layer's processing threads.
#include "velmora/dsp/peak_dsp.h"

#include <cmath>

namespace velmora::dsp {

// Measures the peak of each sample buffer and merges it into an atomic field shared with other
// threads. The callback picked from the channel flags scans the whole buffer into a local value
// and touches the field only afterwards, through RaisePeak.
static_assert(std::atomic<float>::is_always_lock_free, "the peak field must be lock-free");
static_assert(sizeof(std::atomic<float>) == sizeof(float));

float BufferPeakFloat(const float* samples, std::size_t count) noexcept {
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float magnitude = std::fabs(samples[i]);
        if (magnitude > peak) peak = magnitude;  // false for NaN
    }
    return peak;
}

float BufferPeak16Bit(const std::int16_t* samples, std::size_t count) noexcept {
    int largest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int value = samples[i];
        const int magnitude = value < 0 ? -value : value;  // −32768 → 32768 in int
        if (magnitude > largest) largest = magnitude;
    }
    // The scan stays in integers and divides once at the end.
    return static_cast<float>(largest) / 32767.0f;
}

void RaisePeak(std::atomic<float>& peak, float value) noexcept {
    // A failed exchange reloads current, so the comparison is repeated: with 0.8 to store over
    // 0.5, another thread's 0.9 ends the loop and stays. Relaxed order is enough because no other
    // data is published through the field.
    float current = peak.load(std::memory_order_relaxed);
    while (value > current &&
           !peak.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
    }
}

void PeakDSPFloat(HDSP, uint32_t, void* buffer, uint32_t length, void* user) {
    if (buffer == nullptr || user == nullptr) return;
    // The byte length becomes a sample count over all channels together: 4096 bytes are 1024
    // floats.
    const float peak = BufferPeakFloat(static_cast<const float*>(buffer), length / sizeof(float));
    RaisePeak(*static_cast<std::atomic<float>*>(user), peak);
}

void PeakDSP16Bit(HDSP, uint32_t, void* buffer, uint32_t length, void* user) {
    if (buffer == nullptr || user == nullptr) return;
    const float peak =
        BufferPeak16Bit(static_cast<const std::int16_t*>(buffer), length / sizeof(std::int16_t));
    RaisePeak(*static_cast<std::atomic<float>*>(user), peak);
}

DSPPROC* PeakDSPForFlags(uint32_t channelFlags) noexcept {
    return (channelFlags & BASS_SAMPLE_FLOAT) != 0 ? &PeakDSPFloat : &PeakDSP16Bit;
}

}  // namespace velmora::dsp
