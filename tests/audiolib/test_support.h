// Aims: signal helpers for the audio layer's tests: sine generation, frequency and level
// measurement, and a fixture that runs each test between BASS_Init and BASS_Free.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audiolib/audiolib.h"

namespace test {

// Interleaved sine frames: amplitude amp, frequency hz, at rate, on every channel.
std::vector<float> sine(uint32_t frames, uint32_t chans, double hz, double rate, double amp = 1.0, double phase = 0.0);
// One channel of interleaved frames.
std::vector<float> channelOf(const std::vector<float> &frames, uint32_t chans, uint32_t ch);
// Amplitude of the component at hz (Goertzel over a Hann-windowed block), for a sine of
// amplitude A about A.
double toneAmplitude(const std::vector<float> &mono, double hz, double rate);
// Frequency by zero crossings with linear interpolation.
double zeroCrossingFrequency(const std::vector<float> &mono, double rate);
double peak(const std::vector<float> &x);
double rms(const std::vector<float> &x);
double dB(double linear);

// Reads float frames from a decoding channel until `frames` are read or it returns 0.
std::vector<float> readFloat(uint32_t handle, uint32_t chans, uint32_t frames, uint32_t block = 1024);

class AudioLib : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace test
