// Aims: magnitude spectra for the FFT length flags of BASS_ChannelGetData and
// BASS_Mixer_ChannelGetData: 2N frames mixed to mono, Hann window, N magnitudes scaled so that
// a full-scale sine on a bin centre reads 1.0.
//
// Thread contract. The plans are made once, by prepare() (BASS_Init), never on the audio path;
// spectrum() may run on any number of threads at once, each with its own work arrays, which
// are allocated on a thread's first call.
#pragma once

#include <cstdint>

namespace audiolib::fft {

// Frames an FFT length flag takes (256 … 32768), or 0 when the value is no FFT flag.
uint32_t framesForFlag(uint32_t length);
void prepare();
// frames: `count` interleaved frames of `chans` channels (count ≤ size; the rest is zero).
// Writes size / 2 magnitudes.
void spectrum(const float *frames, uint32_t count, uint32_t chans, uint32_t size, float *out);

} // namespace audiolib::fft
