// Aims: the two peak-measuring DSP callbacks that the audio layer runs on a stream's source
// channel, after the volume effect, the equalizer and the plugins, so that the peak readout shows
// the processed signal.
//
// Thread contract: the callbacks run on the audio layer's processing threads. They only read the
// sample buffer (it is never changed) and raise the peak field given as the user pointer, a
// std::atomic<float> holding the largest absolute sample seen since the last reset (1.0 = full
// scale). They do one pass over the buffer with no allocation, no lock and no I/O. The
// user-interface thread reads and resets the field at any time; a reset that races an update may
// be lost, which at worst shows the previous peak until the next reset.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <audiolib/core.h>

namespace velmora::dsp {

// The DSP priority that places the measurement after every processing stage of a stream.
inline constexpr int kPeakDSPPriority = -100;

// Largest absolute value of n float samples (0 for none; NaN samples are skipped).
float BufferPeakFloat(const float* samples, std::size_t count) noexcept;

// Largest absolute value of n 16-bit samples scaled so that 32767 is 1.0; −32768 counts as 32768
// and gives 32768 ÷ 32767.
float BufferPeak16Bit(const std::int16_t* samples, std::size_t count) noexcept;

// Raises *peak to value when value is larger; lock-free.
void RaisePeak(std::atomic<float>& peak, float value) noexcept;

// DSP callbacks in the audio layer's form; length is in bytes, user is a std::atomic<float>*.
void PeakDSPFloat(HDSP handle, uint32_t channel, void* buffer, uint32_t length, void* user);
void PeakDSP16Bit(HDSP handle, uint32_t channel, void* buffer, uint32_t length, void* user);

// The callback for a channel with these BASS_CHANNELINFO flags: float data when BASS_SAMPLE_FLOAT
// is set, 16-bit otherwise.
DSPPROC* PeakDSPForFlags(uint32_t channelFlags) noexcept;

}  // namespace velmora::dsp
