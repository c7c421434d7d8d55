// Aims: the user-interface side hammered while a JACK driver plays: eight mono inputs routed to
// the driver's first output pair and recorded to FLAC by a worker (as the recorder does), while
// the calling thread reads levels and spectra, makes and frees splitters, sets volumes and
// matrices and stops and starts the recording. Used by the device test (a few seconds, through
// a tone) and by the benchmark (a minute, for the xrun figures). The audio library's counters
// tell the server's xruns from the cycles our device threads skipped, per place.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <audiolib/audiolib.h>

#include "velmora/engine/Engine.h"

namespace velmora::testing {

// The library's xrun counters and its callback-time histogram at one moment.
struct XrunCounts {
  uint64_t sites[AUDIOLIB_XRUN_SITES] = {};
  uint64_t buckets[AUDIOLIB_CALLBACK_BUCKETS] = {};
  uint64_t maxUs = 0, maxCpuUs = 0;

  static XrunCounts Now() {
    XrunCounts c;
    for (uint32_t s = 0; s < AUDIOLIB_XRUN_SITES; ++s)
      c.sites[s] = AUDIOLIB_GetXrunsAt(s);
    AUDIOLIB_GetCallbackHistogram(c.buckets, AUDIOLIB_CALLBACK_BUCKETS, &c.maxUs, &c.maxCpuUs);
    return c;
  }
  // What happened since `before` (the longest callback stays the longest seen).
  XrunCounts Since(const XrunCounts &before) const {
    XrunCounts d = *this;
    for (uint32_t s = 0; s < AUDIOLIB_XRUN_SITES; ++s)
      d.sites[s] -= before.sites[s];
    for (uint32_t b = 0; b < AUDIOLIB_CALLBACK_BUCKETS; ++b)
      d.buckets[b] -= before.buckets[b];
    return d;
  }
  uint64_t Server() const { return sites[AUDIOLIB_XRUN_SERVER]; }
  // Blocks our device threads played as silence because something was held.
  uint64_t Skipped() const {
    uint64_t n = 0;
    for (uint32_t s = 0; s < AUDIOLIB_XRUN_SITES; ++s)
      if (s != AUDIOLIB_XRUN_SERVER && s != AUDIOLIB_XRUN_OVERRUN && s != AUDIOLIB_XRUN_OVERRUN_CPU)
        n += sites[s];
    return n;
  }
  uint64_t Overruns() const { return sites[AUDIOLIB_XRUN_OVERRUN]; }
  std::string Describe() const {
    static const char *names[AUDIOLIB_XRUN_SITES] = {"server",       "device_lock", "channel_busy", "source_busy",
                                                     "handles_busy", "split_busy",  "overrun",      "overrun_by_cpu"};
    static constexpr uint32_t percent[AUDIOLIB_CALLBACK_BUCKETS] = AUDIOLIB_CALLBACK_BUCKET_PERCENT;
    std::string s;
    for (uint32_t i = 0; i < AUDIOLIB_XRUN_SITES; ++i)
      s += std::string(i ? ", " : "") + names[i] + " " + std::to_string(sites[i]);
    s += "; callbacks by % of the period:";
    for (uint32_t b = 0; b < AUDIOLIB_CALLBACK_BUCKETS; ++b)
      s += (percent[b] ? " <=" + std::to_string(percent[b]) : std::string(" more")) + ":" + std::to_string(buckets[b]);
    s += "; longest " + std::to_string(maxUs) + " us (" + std::to_string(maxCpuUs) + " us of CPU)";
    return s;
  }
};

// Eight mono inputs of a JACK driver routed to its first output and recorded to a FLAC file,
// by default through a mixer of their recorder splitters, an encoder and a worker as the
// recorder does; a caller with the recorder itself sets StartRecording and StopRecording.
class UiLoadRoute {
public:
  std::function<void()> StartRecording, StopRecording;

  // Empty on success, else what is missing.
  std::string Open(TASIODeviceUsage &usage, const std::string &file) {
    for (TInputAudioDeviceStream *s : usage.InputDevices)
      if (dynamic_cast<TInputAudioDeviceStreamASIOChannel *>(s) && Inputs.size() < 8)
        Inputs.push_back(s);
    Output = usage.OutputDevices.empty() ? nullptr : dynamic_cast<TOutputAudioDeviceStreamASIO *>(usage.OutputDevices.at(0));
    if (Inputs.size() < 8 || !Output)
      return "the driver lacks eight mono inputs or an output";
    Output->SampleRate = 48000;
    Output->BitDepth = abd32bitfloat;
    Output->Enable();
    if (!Output->Initialized())
      return "the output did not open";
    for (TInputAudioDeviceStream *s : Inputs) {
      s->SampleRate = 48000;
      s->BitDepth = abd32bitfloat;
      s->Enable();
      if (!s->Initialized())
        return "an input did not open";
      Output->AddInputDeviceStream(s);
    }
    File = file;
    if (StartRecording) {
      StartRecording();
      return {};
    }
    // The recording: the inputs' recorder splitters mixed and encoded by a worker.
    recMixer_ = BASS_Mixer_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    for (TInputAudioDeviceStream *s : Inputs)
      BASS_Mixer_StreamAddChannel(recMixer_, s->RecorderSplitChannel, BASS_MIXER_CHAN_MATRIX);
    encoder_ = BASS_Encode_FLAC_StartFile(recMixer_, "", 0, File.c_str());
    if (encoder_.load() == 0)
      return "the FLAC encoder did not start";
    worker_ = std::thread([this] {
      std::vector<float> block(4800 * 2);
      while (!stop_) {
        BASS_ChannelGetData(recMixer_, block.data(), uint32_t(block.size() * sizeof(float)));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    return {};
  }

  // Hammers the user-interface side for `seconds`; volumes alternate between 1 and `lowVolume`.
  // Returns the rounds done (every input's levels, spectrum, a splitter, volume and matrix).
  uint64_t Hammer(double seconds, float lowVolume) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<float> fft(4096), levels(8);
    uint64_t round = 0;
    while (std::chrono::steady_clock::now() < end) {
      for (TInputAudioDeviceStream *s : Inputs) {
        POutputChannel route = s->GetOutputAssignedRef(Output);
        if (route)
          BASS_Mixer_ChannelGetLevelEx(route->SplitterChannel, levels.data(), 0.05f, 0);
        BASS_ChannelGetData(s->VisualisationChannelWaveform, fft.data(), BASS_DATA_FFT4096);
        const HSTREAM extra = BASS_Split_StreamCreate(s->Channel, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
        BASS_StreamFree(extra);
        s->Volume = (round % 2) ? lowVolume : 1.0f;
        s->ApplyVolume();
        if (route) {
          TBASSMixingMatrix matrix = route->DefaultMixingMatrix;
          s->ApplyChannelMatrix(Output, matrix, round % 3 == 0);
        }
      }
      if (round % 50 == 25) { // the recording stopped and started again
        if (StartRecording) {
          StopRecording();
          StartRecording();
        } else {
          BASS_Encode_Stop(encoder_.exchange(0));
          encoder_ = BASS_Encode_FLAC_StartFile(recMixer_, "", 0, File.c_str());
        }
      }
      ++round;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return round;
  }

  void Close() {
    if (StopRecording && Output)
      StopRecording();
    stop_ = true;
    if (worker_.joinable())
      worker_.join();
    if (const uint32_t e = encoder_.exchange(0))
      BASS_Encode_Stop(e);
    if (recMixer_)
      BASS_StreamFree(recMixer_);
    recMixer_ = 0;
    if (Output) {
      for (TInputAudioDeviceStream *s : Inputs)
        if (s->Initialized())
          s->Disable(Output, false);
      Output->Disable();
    }
    Output = nullptr;
  }
  ~UiLoadRoute() { Close(); }

  std::vector<TInputAudioDeviceStream *> Inputs;
  TOutputAudioDeviceStreamASIO *Output = nullptr;
  std::string File;

private:
  HSTREAM recMixer_ = 0;
  std::atomic<uint32_t> encoder_{0};
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

} // namespace velmora::testing
