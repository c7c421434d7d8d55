// Aims: what the engine tests share: the audio library started once per test process, a check
// that the parts of the layer a test needs are there (skipping with their names otherwise), an
// input fed from a push stream the test fills, and an output the test pulls by hand, so that
// routes can be measured sample by sample without a device thread in between.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <audiolib/audiolib.h>

#include "velmora/engine/Engine.h"
#include "wait_until.h"

namespace velmora::testing {

// Starts the library (no sound output device) for the whole process and frees it at the end.
class AudioLibraryEnvironment : public ::testing::Environment {
public:
  void SetUp() override { started_ = BASS_Init(0, 44100, 0, nullptr, nullptr) != 0; }
  void TearDown() override {
    if (started_)
      BASS_Free();
  }
  static bool started_;
};
inline bool AudioLibraryEnvironment::started_ = false;

// The engine tests' name of waitUntil: polls until done() or the time limit.
inline bool waitFor(const std::function<bool()> &done, double seconds = 20.0) { return waitUntil(done, seconds); }

// The hand-over of a "No output" device's reads between the captures and its thread, for the
// failure message of a test that waits for one of them.
inline std::string DescribeHandOver(const TOutputAudioDeviceStreamNULLThread::THandOverState &s) {
  using R = TOutputAudioDeviceStreamNULLThread::TReader;
  std::ostringstream out;
  out << "registered " << s.Registered << ", mixer gone " << s.MixerGone << ", thread running " << s.ThreadRunning
      << ", last read by " << (s.LastReader == R::Capture ? "a capture" : s.LastReader == R::Thread ? "the thread" : "nobody")
      << ", a capture came " << s.SinceCaptureRead << " s ago, last read " << s.SinceRead
      << " s ago, capture reads tried " << s.CaptureCalls << ", failed " << s.CaptureMisses
      << "; device-thread look-ups that found the handle table busy: " << AUDIOLIB_GetXrunsAt(AUDIOLIB_XRUN_HANDLES_BUSY);
  return out.str();
}

// Empty when push streams, mixers and splitters work; else what is missing.
inline std::string MissingMixingLayer() {
  if (!AudioLibraryEnvironment::started_)
    return "BASS_Init of the audio layer";
  const HSTREAM push = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
  if (!push)
    return "push streams of the audio layer's core";
  const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  const HSTREAM split = BASS_Split_StreamCreate(push, BASS_STREAM_DECODE, nullptr);
  const bool added = mixer && split && BASS_Mixer_StreamAddChannel(mixer, split, BASS_MIXER_CHAN_MATRIX);
  std::vector<float> matrix(4, 0.0f);
  const bool matrixRead = added && BASS_Mixer_ChannelGetMatrix(split, matrix.data());
  BASS_StreamFree(mixer);
  BASS_StreamFree(push);
  if (!mixer)
    return "mixers of the audio layer";
  if (!split)
    return "splitters of the audio layer";
  if (!added || !matrixRead)
    return "matrix mixing of the audio layer's mixer";
  return "";
}

#define VELMORA_REQUIRE_MIXING_LAYER()                                                           \
  do {                                                                                           \
    const std::string missing = ::velmora::testing::MissingMixingLayer();                        \
    ASSERT_TRUE(missing.empty()) << "the audio layer fails: " << missing;                        \
  } while (0)

// An input whose capture is a push stream the test fills (float samples).
inline void OpenPushInput(TInputAudioDeviceStream &input, uint32_t rate, uint32_t channels) {
  input.DeviceType = dtDS; // opening does nothing by type: the chain is built here
  input.SourceChannel = BASS_StreamCreate(rate, channels, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
  BASS_ChannelGetInfo(input.SourceChannel, &input.ChannelInfo);
  input.Channel = BASS_Split_StreamCreate(input.SourceChannel, BASS_STREAM_DECODE, nullptr);
  input.VisualisationChannelWaveform = BASS_Split_StreamCreate(input.SourceChannel, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
  input.VolumeFX = BASS_ChannelSetFX(input.SourceChannel, BASS_FX_BFX_VOLUME, 0);
  input.ApplyVolume();
  input.MonitorSplitChannel = BASS_Split_StreamCreate(input.SourceChannel, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
  input.RecorderSplitChannel = BASS_Split_StreamCreate(input.SourceChannel, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
}

// Interleaved frames of a constant value per channel.
inline std::vector<float> ConstantFrames(size_t frames, const std::vector<float> &perChannel) {
  std::vector<float> data(frames * perChannel.size());
  for (size_t f = 0; f < frames; ++f)
    for (size_t c = 0; c < perChannel.size(); ++c)
      data[f * perChannel.size() + c] = perChannel[c];
  return data;
}

inline std::vector<float> SineFrames(size_t frames, uint32_t channels, double frequency, double rate, float amplitude) {
  std::vector<float> data(frames * channels);
  for (size_t f = 0; f < frames; ++f) {
    const float v = amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * static_cast<double>(f) / rate));
    for (uint32_t c = 0; c < channels; ++c)
      data[f * channels + c] = v;
  }
  return data;
}

inline void Push(HSTREAM push, const std::vector<float> &samples) {
  BASS_StreamPutData(push, samples.data(), static_cast<uint32_t>(samples.size() * sizeof(float)));
}

// Pulls up to `frames` frames of float samples from a decoding channel.
inline std::vector<float> Pull(HSTREAM channel, size_t frames, uint32_t channels) {
  std::vector<float> data(frames * channels, 0.0f);
  const uint32_t got = BASS_ChannelGetData(channel, data.data(), static_cast<uint32_t>(data.size() * sizeof(float)));
  data.resize(got == static_cast<uint32_t>(-1) ? 0 : got / sizeof(float));
  return data;
}

// A first read of an output, before any data is pushed: its routes start at the newest data of
// their first read, as when a device asks for its first block.
inline void StartPlaying(HSTREAM outputChannel, uint32_t channels) { Pull(outputChannel, 1, channels); }

// An output mixer the test reads by hand: the NULL output's chain without its pull thread.
inline void OpenManualOutput(TOutputAudioDeviceStream &output, int32_t rate, int32_t channels, const std::string &id) {
  output.DeviceType = dtNULL;
  output.Name = id;
  output.ID = id;
  output.SampleRate = rate;
  output.Channels = channels;
  output.TOutputAudioDeviceStream::Enable();
}

inline float MeanAbs(const std::vector<float> &samples, size_t from, size_t to, uint32_t channels, uint32_t channel) {
  double sum = 0;
  size_t n = 0;
  for (size_t f = from; f < to && (f * channels + channel) < samples.size(); ++f, ++n)
    sum += std::fabs(samples[f * channels + channel]);
  return n ? static_cast<float>(sum / static_cast<double>(n)) : 0.0f;
}

} // namespace velmora::testing
