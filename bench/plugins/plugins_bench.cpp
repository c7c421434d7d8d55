// Aims: the plugin figures.
//   vst_host_overhead_pct: CPU time of 60 s of 48 kHz stereo through lsp compressor-stereo as a
//     DSP of a stream (minus the same stream without the plugin), over calling the plugin's
//     processReplacing directly on buffers of the same block size, minus 1, in percent.
//   plugin_scan_ms: discovery of /usr/lib/vst and its sub-folders with an empty scan cache
//     (cold) and again with the cache it left (warm).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <audiolib/audiolib.h>

#include "velmora/dsp/vst/VSTDSPPluginsManagement.h"

namespace {

constexpr uint32_t kRate = 48000, kSeconds = 60, kBlock = 2048;
const char *const kPlugin = "/usr/lib/vst/lsp-plugins/compressor-stereo.so";

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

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

// Seconds of CPU for 60 s through a push stream, with or without the plugin on it.
double throughStream(bool withPlugin) {
  const HSTREAM s = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
  const uint32_t vst = withPlugin ? BASS_VST_ChannelSetDSP(s, kPlugin, BASS_UNICODE, 0) : 0;
  const auto in = tone();
  std::vector<float> out(kBlock * 2);
  const double t0 = cpuSeconds();
  for (uint32_t done = 0; done < kRate * kSeconds;) {
    for (size_t at = 0; at < in.size(); at += kBlock * 2) {
      BASS_StreamPutData(s, in.data() + at, kBlock * 8);
      BASS_ChannelGetData(s, out.data(), kBlock * 8);
      done += kBlock;
    }
  }
  const double t = cpuSeconds() - t0;
  if (vst)
    BASS_VST_ChannelRemoveDSP(s, vst);
  BASS_StreamFree(s);
  return t;
}

// Seconds of CPU for 60 s through processReplacing called directly.
double direct() {
  const HSTREAM s = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
  const uint32_t vst = BASS_VST_ChannelSetDSP(s, kPlugin, BASS_UNICODE, 0); // opened, resumed
  BASS_VST_INFO info{};
  BASS_VST_GetInfo(vst, &info);
  auto *e = static_cast<Effect *>(info.aeffect);
  const auto in = tone();
  std::vector<float> l(in.size() / 2), r(in.size() / 2), ol(kBlock), orr(kBlock);
  for (size_t f = 0; f < l.size(); ++f) {
    l[f] = in[2 * f];
    r[f] = in[2 * f + 1];
  }
  const double t0 = cpuSeconds();
  for (uint32_t done = 0; done < kRate * kSeconds;) {
    for (size_t at = 0; at < l.size(); at += kBlock) {
      float *ins[2] = {l.data() + at, r.data() + at}, *outs[2] = {ol.data(), orr.data()};
      e->processReplacing(e, ins, outs, int32_t(kBlock));
      done += kBlock;
    }
  }
  const double t = cpuSeconds() - t0;
  BASS_VST_ChannelRemoveDSP(s, vst);
  BASS_StreamFree(s);
  return t;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  BASS_Init(0, 44100, 0, nullptr, nullptr);
  double best = 1e9, hostBest = 0, directBest = 0;
  for (int run = 0; run < 3; ++run) {
    const double bare = throughStream(false), with = throughStream(true), plugin = direct();
    const double pct = ((with - bare) / plugin - 1.0) * 100.0;
    if (pct < best) {
      best = pct;
      hostBest = with - bare;
      directBest = plugin;
    }
  }
  std::printf("vst_host_overhead_pct: %.1f (host %.3f s, direct %.3f s of CPU for %u s)\n", best, hostBest, directBest,
              kSeconds);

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
