// Aims: the plugin figures.
//   vst_host_overhead_pct: CPU time of 300 s of 48 kHz stereo through lsp compressor-stereo as a
//     DSP of a stream (minus the same stream without the plugin), over calling the plugin's
//     processReplacing directly on buffers of the same block size, minus 1, in percent: the
//     median of 150 rounds of two seconds each, the three ways interleaved.
//   plugin_scan_ms: discovery of /usr/lib/vst and its sub-folders with an empty scan cache
//     (cold) and again with the cache it left (warm).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <audiolib/audiolib.h>

#include "bench_tools.h"
#include "velmora/dsp/vst/VSTDSPPluginsManagement.h"

namespace {

constexpr uint32_t kRate = 48000, kSeconds = 300, kBlock = 2048;
const char *const kPlugin = "/usr/lib/vst/lsp-plugins/compressor-stereo.so";

struct Effect {
  int32_t magic;
  void *dispatcher, *process, *setParameter, *getParameter;
  int32_t numPrograms, numParams, numInputs, numOutputs, flags;
  intptr_t r1, r2;
  int32_t initialDelay, rq, oq;
  float ioRatio;
  void *object, *user;
  int32_t uniqueID, version;
  void (*processReplacing)(Effect *, float **, float **, int32_t);
};

std::vector<float> tone() {
  std::vector<float> v(size_t(kRate) * 2 * 2); // two seconds, repeated
  for (size_t f = 0; f < v.size() / 2; ++f)
    v[2 * f] = v[2 * f + 1] = 0.7f * std::sin(float(f) * 0.0577f);
  return v;
}

// The three ways of processing, each ready to run a stretch of audio and tell its CPU time.
struct Bench {
  HSTREAM bare = 0, with = 0, probe = 0;
  uint32_t vst = 0, direct = 0;
  Effect *effect = nullptr;
  std::vector<float> in = tone(), out = std::vector<float>(kBlock * 2), l, r, ol, orr;

  Bench() {
    bare = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    with = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    vst = BASS_VST_ChannelSetDSP(with, kPlugin, BASS_UNICODE, 0);
    probe = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    direct = BASS_VST_ChannelSetDSP(probe, kPlugin, BASS_UNICODE, 0); // opened and resumed, never pulled
    BASS_VST_INFO info{};
    BASS_VST_GetInfo(direct, &info);
    effect = static_cast<Effect *>(info.aeffect);
    l.resize(in.size() / 2);
    r.resize(in.size() / 2);
    ol.resize(kBlock);
    orr.resize(kBlock);
    for (size_t f = 0; f < l.size(); ++f) {
      l[f] = in[2 * f];
      r[f] = in[2 * f + 1];
    }
  }
  ~Bench() {
    BASS_VST_ChannelRemoveDSP(with, vst);
    BASS_VST_ChannelRemoveDSP(probe, direct);
    BASS_StreamFree(bare);
    BASS_StreamFree(with);
    BASS_StreamFree(probe);
  }
  // Two seconds of audio through a push stream.
  double stream(HSTREAM s) {
    const double t0 = bench::threadCpuSeconds();
    for (size_t at = 0; at < in.size(); at += kBlock * 2) {
      BASS_StreamPutData(s, in.data() + at, kBlock * 8);
      BASS_ChannelGetData(s, out.data(), kBlock * 8);
    }
    return bench::threadCpuSeconds() - t0;
  }
  // The same two seconds through processReplacing called directly.
  double plugin() {
    const double t0 = bench::threadCpuSeconds();
    for (size_t at = 0; at < l.size(); at += kBlock) {
      float *ins[2] = {l.data() + at, r.data() + at}, *outs[2] = {ol.data(), orr.data()};
      effect->processReplacing(effect, ins, outs, int32_t(kBlock));
    }
    return bench::threadCpuSeconds() - t0;
  }
};

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  BASS_Init(0, 44100, 0, nullptr, nullptr);
  // Short stretches of the three, interleaved, so that the machine's changing load hits all
  // alike; the figure is the median over the rounds.
  std::vector<double> ratios;
  double hostTotal = 0, directTotal = 0;
  {
    Bench b;
    for (uint32_t round = 0; round < kSeconds / 2; ++round) {
      const double bare = b.stream(b.bare), with = b.stream(b.with), plugin = b.plugin();
      ratios.push_back((with - bare) / plugin);
      hostTotal += with - bare;
      directTotal += plugin;
    }
  }
  std::printf("vst_host_overhead_pct: %.1f (host %.3f s, direct %.3f s of CPU for %u s)\n",
              (bench::median(ratios) - 1.0) * 100.0, hostTotal, directTotal, kSeconds);

  QTemporaryDir data;
  velmora::TVSTScanOptions options;
  options.ScannerProgram = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  options.CacheFileName = data.path() + "/cache.json";
  std::vector<std::unique_ptr<velmora::TVSTDSPPlugin>> plugins;
  velmora::TVSTScanStats stats;
  QElapsedTimer timer;
  timer.start();
  velmora::DiscoverVSTDSPPlugins(QStringLiteral("/usr/lib/vst"), plugins, options, &stats);
  const qint64 cold = timer.elapsed();
  const int listed = int(plugins.size()), files = stats.Files;
  timer.restart();
  velmora::DiscoverVSTDSPPlugins(QStringLiteral("/usr/lib/vst"), plugins, options, &stats);
  const qint64 warm = timer.elapsed();
  std::printf("plugin_scan_ms: cold %lld, warm %lld (%d files, %d listed, %d from cache on the second start)\n",
              static_cast<long long>(cold), static_cast<long long>(warm), files, listed, stats.FromCache);
  BASS_Free();
  return 0;
}
