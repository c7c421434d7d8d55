// Aims: the signal chain's figures.
//   eq11_ns_per_frame  nanoseconds of CPU per frame that the eleven-band equalizer (the effect
//                      the program sets, every band off 0 dB) adds to pulling a 48 kHz stereo
//                      float stream (median of 5 runs of 60 s, the same pull without it taken off)
//   eq11_vs_sox        CPU time of the same 60 s pulled through the equalizer over the CPU time
//                      of sox running its eleven "equalizer" effects with the same centres, widths
//                      and gains on the same 60 s from a WAV file (medians of 5)
//   state_file_ms      writing and reading back a device state file of 64 devices with 8 plugin
//                      records of 100 parameters each over the file of an earlier run, with every
//                      device's volume changed so that the file is written (median of 5, wall clock)
// Usage: dsp_bench [sox executable]. DSP_BENCH_STATE_ONLY=1 runs the state file figure alone,
// DSP_BENCH_SPLIT=1 prints its write and read times and CPU time of each run.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <QDir>
#include <QTemporaryDir>

#include "bench_tools.h"
#include "audiolib/audiolib.h"
#include "velmora/engine/DeviceStateFile.h"
#include "velmora/engine/DeviceTree.h"
#include "velmora/engine/InputAudioDeviceStream.h"

namespace {

using bench::cpuSeconds;
using bench::median;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kSeconds = 60;
constexpr float kBandwidth = 2.0f;
constexpr int kGains[11] = {6, 8, 5, 2, -1, -4, -3, 1, 3, 6, 9};
constexpr float kCentres[11] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 7000, 11000, 16000};

std::vector<float> testSignal(uint32_t frames)
{
  std::vector<float> s(size_t(frames) * 2);
  uint32_t noise = 12345;
  for (uint32_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const float n = float(int32_t(noise >> 9) - (1 << 22)) / float(1 << 22) * 0.02f;
    const float t = float(i) / float(kRate);
    s[2 * i] = 0.1f * std::sin(2.0f * float(M_PI) * 440.0f * t) + n;
    s[2 * i + 1] = 0.1f * std::sin(2.0f * float(M_PI) * 97.0f * t) - n;
  }
  return s;
}

// CPU seconds of sox with the eleven equalizer effects over the file, or a negative value.
double soxRun(const std::string &sox, const std::string &wav)
{
  std::vector<std::string> args = {sox, "-V1", wav, "-n"};
  for (int b = 0; b < 11; ++b) {
    args.push_back("equalizer");
    args.push_back(std::to_string(int(kCentres[b])));
    args.push_back(std::to_string(int(kBandwidth)) + "o");
    args.push_back(std::to_string(kGains[b]));
  }
  return bench::childCpuSeconds(std::move(args));
}

// CPU seconds of pushing the signal into a decoding stream and pulling it out in 1024-frame
// blocks, with or without the equalizer as the program sets it.
double pullRun(const std::vector<float> &signal, bool withEq)
{
  const HSTREAM s = BASS_StreamCreate(kRate, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
  if (withEq) {
    const HFX fx = BASS_ChannelSetFX(s, BASS_FX_BFX_PEAKEQ, -1);
    for (int b = 0; b < 11; ++b) {
      BASS_BFX_PEAKEQ p{b, kBandwidth, 0.0f, kCentres[b], float(kGains[b]), BASS_BFX_CHANALL};
      BASS_FXSetParameters(fx, &p);
    }
  }
  std::vector<float> block(1024 * 2);
  const size_t chunk = size_t(kRate) * 2; // one second pushed at a time
  const double t0 = cpuSeconds();
  for (size_t at = 0; at < signal.size(); at += chunk) {
    const size_t n = std::min(chunk, signal.size() - at);
    BASS_StreamPutData(s, signal.data() + at, uint32_t(n * 4));
    size_t left = n / 2;
    while (left > 0) {
      const uint32_t got = BASS_ChannelGetData(s, block.data(), uint32_t(std::min<size_t>(left, 1024) * 8));
      if (got == uint32_t(-1) || got == 0)
        break;
      left -= got / 8;
    }
  }
  const double t = cpuSeconds() - t0;
  BASS_StreamFree(s);
  return t;
}

double stateFileMs(const QString &folder)
{
  using namespace velmora;
  TDeviceTree tree;
  for (int d = 0; d < 64; ++d) {
    auto dev = std::make_unique<TInputAudioDeviceStream>();
    dev->ID = "WASAPI:{in}.device_" + std::to_string(d);
    dev->Name = "Device " + std::to_string(d);
    dev->EqualizerSettings.Equalizer1K = d % 15;
    for (int p = 0; p < 8; ++p) {
      auto r = std::make_unique<TVSTDSPPluginAssigned>();
      r->Name = "Plugin " + std::to_string(p);
      for (int j = 0; j < 100; ++j)
        r->Params.push_back(float((j * 37 + p) % 1000) / 1000.0f);
      dev->VSTDSPs.push_back(std::move(r));
    }
    const std::string name = dev->Name;
    tree.Add(name, 0, std::move(dev));
  }
  const QString file = folder + "/Last state.inisf";
  SaveDeviceStateFile(file, tree); // the file of an earlier run exists, as it usually does
  // This run moved every input's volume: the save writes the file (and flushes it to disk).
  tree.ForEach([](TDeviceTreeNode &node) {
    if (node.Data)
      node.Data->Volume *= 0.5f;
  });
  const double c0 = cpuSeconds();
  const bench::Stopwatch watch;
  SaveDeviceStateFile(file, tree);
  const double saveMs = watch.ms();
  LoadDeviceStateFile(file, tree, false, {});
  const double totalMs = watch.ms();
  if (getenv("DSP_BENCH_SPLIT"))
    std::fprintf(stderr, "save %.1f load %.1f cpu %.1f\n", saveMs, totalMs - saveMs, (cpuSeconds() - c0) * 1000);
  return totalMs;
}

} // namespace

int main(int argc, char **argv)
{
  const std::string sox = argc > 1 ? argv[1] : "/usr/bin/sox";
  if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) {
    std::fprintf(stderr, "BASS_Init failed: %d\n", BASS_ErrorGetCode());
    return 1;
  }
  const std::vector<float> signal = testSignal(kRate * kSeconds);
  const std::string wav = "/tmp/velmora-dsp-bench-" + std::to_string(getpid()) + ".wav";
  if (!bench::writeFloatWav(wav, signal, kRate)) {
    std::fprintf(stderr, "cannot write %s\n", wav.c_str());
    return 1;
  }
  std::vector<double> with, without, soxT;
  for (int i = 0; i < 5 && !getenv("DSP_BENCH_STATE_ONLY"); ++i) {
    without.push_back(pullRun(signal, false));
    with.push_back(pullRun(signal, true));
    const double s = soxRun(sox, wav);
    if (s < 0) {
      std::fprintf(stderr, "sox failed: %s\n", sox.c_str());
      std::remove(wav.c_str());
      return 1;
    }
    soxT.push_back(s);
  }
  std::remove(wav.c_str());
  const double frames = double(kRate) * kSeconds;
  if (getenv("DSP_BENCH_STATE_ONLY"))
    with = without = soxT = {1.0};
  const double eq = median(with), plain = median(without), s = median(soxT);
  std::printf("eq11_cpu_s: %.3f\n", eq);
  std::printf("pull_cpu_s: %.3f\n", plain);
  std::printf("sox_eq11_cpu_s: %.3f\n", s);
  std::printf("eq11_ns_per_frame: %.1f\n", std::max(0.0, eq - plain) / frames * 1e9);
  std::printf("eq11_vs_sox: %.2f\n", eq / s);

  QTemporaryDir dir;
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i)
    ms.push_back(stateFileMs(dir.path()));
  std::printf("state_file_ms: %.1f\n", median(ms));
  BASS_Free();
  return 0;
}
