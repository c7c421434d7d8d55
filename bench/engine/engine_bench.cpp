// Aims: the engine's performance figures, each printed as one "name: value" line.
//   null_output_cpu_pct_8in  CPU of the process, in percent of one core, with eight inputs
//                            routed to the "No output" device for 20 s.
//   route_switch_ms          time of an output switch with eight open inputs (median).
//   rss_growth_kib_10min     resident memory growth over 10 minutes of an input that is captured
//                            while nothing pulls it (a 60 s run scaled, or 600 s with --long).
//   null_output_vs_bare_clients  null_output_cpu_pct_8in over the CPU of eight bare JACK clients
//                            (no ports, doing nothing) on the same server, measured in this run.
//   xruns_under_ui_load      a JACK dummy server at a 64-frame period, eight inputs routed to its
//                            outputs, a FLAC recording of them running, while another thread
//                            hammers the user-interface side for 60 s (levels, FFT fetches,
//                            splitters made and freed, matrices and volumes, the recording stopped
//                            and started): JACK's xruns plus the cycles our device threads could
//                            not serve (AUDIOLIB_GetXruns).
//   drift_latency_change_ms_10min  the largest change of a route's latency from its value after
//                            15 s over 10 minutes, JACK dummy input to a PulseAudio null sink and
//                            back (the larger of the two), with the gaps of the tone beside it
//                            (--drift-seconds S shortens the run).
// Inputs are the single channels of the 8-input JACK driver when the audio servers run, else
// push inputs fed by a thread of this program. The memory figure is taken first, before any
// other device runs, on the PulseAudio null source.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <audiolib/audiolib.h>

#include "DriftScenario.h"
#include "bench_tools.h"
#include "velmora/engine/Engine.h"

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

long RssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stol(line.substr(6));
  return 0;
}

// Eight inputs: the mono channels of the driver with 8 inputs, or push inputs with a feeder.
class Inputs {
public:
  explicit Inputs(TDeviceTrees &trees) {
    for (const auto &usage : trees.ASIODevicesUsage)
      if (usage->InputCount >= 8 && usage->InputDevices.size() >= 12) {
        for (TInputAudioDeviceStream *s : usage->InputDevices)
          if (dynamic_cast<TInputAudioDeviceStreamASIOChannel *>(s) && streams.size() < 8) {
            s->SampleRate = 48000;
            streams.push_back(s);
          }
        source = "ASIO";
        break;
      }
    if (streams.empty()) {
      source = "push";
      for (int i = 0; i < 8; ++i) {
        auto input = std::make_unique<TInputAudioDeviceStream>();
        input->DeviceType = dtDS;
        input->SourceChannel = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
        input->Channel = BASS_Split_StreamCreate(input->SourceChannel, BASS_STREAM_DECODE, nullptr);
        input->VolumeFX = BASS_ChannelSetFX(input->SourceChannel, BASS_FX_BFX_VOLUME, 0);
        input->ApplyVolume();
        streams.push_back(input.get());
        owned.push_back(std::move(input));
      }
      feeder = std::thread([this] {
        std::vector<float> block(48000 / 100 * 2, 0.1f);
        auto next = Clock::now();
        while (!stop) {
          for (TInputAudioDeviceStream *s : streams)
            BASS_StreamPutData(s->SourceChannel, block.data(), uint32_t(block.size() * sizeof(float)));
          next += std::chrono::milliseconds(10);
          std::this_thread::sleep_until(next);
        }
      });
    }
  }
  ~Inputs() {
    stop = true;
    if (feeder.joinable())
      feeder.join();
  }
  void Open() {
    for (TInputAudioDeviceStream *s : streams)
      if (!s->Initialized())
        s->Enable();
  }
  std::vector<TInputAudioDeviceStream *> streams;
  std::vector<std::unique_ptr<TInputAudioDeviceStream>> owned;
  std::string source;
  std::atomic<bool> stop{false};
  std::thread feeder;
};

void Print(const char *name, double value) { std::printf("%s: %.2f\n", name, value); }

// Eight bare JACK clients on the "default" server: the floor of a process served by JACK.
double BareJackClientsCpu() {
  std::vector<std::unique_ptr<velmora::testing::JackTestClient>> clients;
  for (int i = 0; i < 8; ++i)
    clients.push_back(std::make_unique<velmora::testing::JackTestClient>("default", 0, 0, 0.0));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return bench::cpuPercentOver(20.0);
}

// The UI side hammered while eight inputs of the 64-frame driver play on its outputs and are
// recorded; returns the xruns counted.
double XrunsUnderUiLoad(TDeviceTrees &trees, const std::string &dir) {
  TASIODeviceUsage *usage = nullptr;
  for (const auto &u : trees.ASIODevicesUsage)
    if (u->InputCount == 8 && u->OutputCount == 4)
      usage = u.get();
  if (!usage)
    throw std::runtime_error("no 64-frame JACK driver (8 inputs, 4 outputs)");
  std::vector<TInputAudioDeviceStream *> inputs;
  for (TInputAudioDeviceStream *s : usage->InputDevices)
    if (dynamic_cast<TInputAudioDeviceStreamASIOChannel *>(s) && inputs.size() < 8)
      inputs.push_back(s);
  auto *output = dynamic_cast<TOutputAudioDeviceStreamASIO *>(usage->OutputDevices.at(0));
  if (inputs.size() < 8 || !output)
    throw std::runtime_error("the 64-frame driver lacks eight mono inputs or an output pair");
  output->SampleRate = 48000;
  output->BitDepth = abd32bitfloat;
  output->Enable();
  for (TInputAudioDeviceStream *s : inputs) {
    s->SampleRate = 48000;
    s->BitDepth = abd32bitfloat;
    s->Enable();
    output->AddInputDeviceStream(s);
  }
  // The recording: the inputs' recorder splitters mixed and encoded by a worker, as the
  // recorder does.
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> encoder{0};
  const HSTREAM recMixer = BASS_Mixer_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
  for (TInputAudioDeviceStream *s : inputs)
    BASS_Mixer_StreamAddChannel(recMixer, s->RecorderSplitChannel, BASS_MIXER_CHAN_MATRIX);
  const std::string file = dir + "/xruns.flac";
  encoder = BASS_Encode_FLAC_StartFile(recMixer, "", 0, file.c_str());
  std::thread worker([&] {
    std::vector<float> block(4800 * 2);
    while (!stop) {
      BASS_ChannelGetData(recMixer, block.data(), uint32_t(block.size() * sizeof(float)));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const uint64_t x0 = AUDIOLIB_GetXruns();
  const auto end = Clock::now() + std::chrono::seconds(60);
  std::vector<float> fft(4096), levels(8);
  uint64_t round = 0;
  while (Clock::now() < end) {
    for (TInputAudioDeviceStream *s : inputs) {
      POutputChannel route = s->GetOutputAssignedRef(output);
      if (route)
        BASS_Mixer_ChannelGetLevelEx(route->SplitterChannel, levels.data(), 0.05f, 0);
      BASS_ChannelGetData(s->VisualisationChannelWaveform, fft.data(), BASS_DATA_FFT4096);
      const HSTREAM extra = BASS_Split_StreamCreate(s->Channel, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
      BASS_StreamFree(extra);
      s->Volume = (round % 2) ? 0.5f : 1.0f;
      s->ApplyVolume();
      if (route) {
        TBASSMixingMatrix matrix = route->DefaultMixingMatrix;
        s->ApplyChannelMatrix(output, matrix, round % 3 == 0);
      }
    }
    if (round % 50 == 25) { // the recording stopped and started again
      BASS_Encode_Stop(encoder.exchange(0));
      encoder = BASS_Encode_FLAC_StartFile(recMixer, "", 0, file.c_str());
    }
    ++round;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double xruns = double(AUDIOLIB_GetXruns() - x0);
  stop = true;
  worker.join();
  BASS_Encode_Stop(encoder.exchange(0));
  BASS_StreamFree(recMixer);
  for (TInputAudioDeviceStream *s : inputs)
    s->Disable(output, false);
  output->Disable();
  std::fprintf(stderr, "xruns_under_ui_load: %llu UI rounds\n", static_cast<unsigned long long>(round));
  return xruns;
}

} // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bool longRun = false;
  double driftSeconds = 600.0;
  bool xrunsOnly = false; // only xruns_under_ui_load (a quick look after a change)
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--long") == 0)
      longRun = true;
    else if (std::strcmp(argv[i], "--drift-seconds") == 0 && i + 1 < argc)
      driftSeconds = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--xruns-only") == 0)
      xrunsOnly = true;
  }
  // Two JACK servers of this run besides the test servers: a 64-frame one for the xrun figure
  // and a 1024-frame one for the drift figure (see tests/engine/DriftScenario.h).
  velmora::testing::PrivateJackServer fast(8, 4, 0, 64);
  velmora::testing::PrivateJackServer drift(velmora::testing::DriftJackChannels, velmora::testing::DriftJackChannels, 0,
                                            velmora::testing::DriftJackPeriod);
  if (!fast.ready() || !drift.ready()) {
    std::fprintf(stderr, "the benchmark's JACK servers did not start\n");
    return 1;
  }
  {
    const char *known = std::getenv("AUDIOLIB_JACK_SERVERS");
    const std::string servers = std::string(known && *known ? std::string(known) + "," : "") + fast.name() + "," + drift.name();
    setenv("AUDIOLIB_JACK_SERVERS", servers.c_str(), 1);
  }
  if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) {
    std::fprintf(stderr, "the audio layer did not start\n");
    return 1;
  }
  int rc = 0;
  {
    TDeviceTrees trees;
    TDiscoveryWarnings warnings;
    ListInputDevices(trees, {}, warnings);
    ListOutputDevices(trees, {}, warnings);
    auto *nullOutput = static_cast<TOutputAudioDeviceStreamNULL *>(trees.OutputTree.Items.at(0)->Data.get());
    try {
      // Memory of an input that is captured while nothing pulls it.
      TInputAudioDeviceStream *idle = nullptr;
      trees.InputTree.ForEach([&](TDeviceTreeNode &node) {
        if (!idle && node.Text == "TestSource")
          idle = static_cast<TInputAudioDeviceStream *>(node.Data.get());
      });
      if (xrunsOnly) {
        velmora::testing::TempDir dir;
        Print("xruns_under_ui_load", XrunsUnderUiLoad(trees, dir.path().string()));
      } else if (idle) {
        idle->SampleRate = 48000;
        idle->Enable();
        const double seconds = longRun ? 600 : 60;
        // Past the start: the capture queue fills to its two-second cap and the buffers warm up.
        std::this_thread::sleep_for(std::chrono::seconds(30));
        const long rss0 = RssKiB();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        Print("rss_growth_kib_10min", double(RssKiB() - rss0) * (600.0 / seconds));
        idle->Disable(nullptr, false);
      } else {
        std::fprintf(stderr, "no capture device for the memory figure\n");
      }

      if (!xrunsOnly) {
        // CPU with eight inputs on the "No output" device.
        Inputs inputs(trees);
        std::fprintf(stderr, "inputs: %s\n", inputs.source.c_str());
        nullOutput->SampleRate = 48000;
        nullOutput->Channels = 2;
        nullOutput->Enable();
        inputs.Open();
        for (TInputAudioDeviceStream *s : inputs.streams)
          nullOutput->AddInputDeviceStream(s);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double nullCpu = bench::cpuPercentOver(20);
        Print("null_output_cpu_pct_8in", nullCpu);

        // Output switch with eight open inputs, back and forth between two "No output" devices.
        TDeviceTree outputs;
        auto second = std::make_unique<TOutputAudioDeviceStreamNULL>();
        second->Name = "Second";
        second->ID = "Second";
        TDeviceTreeNode *secondNode = outputs.Add("Second", ImageIndexOutputDevice, std::move(second));
        TDeviceTreeNode *firstNode = trees.OutputTree.Items.at(0).get();
        TOutputAudioDeviceStream *current = nullOutput;
        std::vector<double> times;
        for (int i = 0; i < 21; ++i) {
          TDeviceTreeNode *target = current == nullOutput ? secondNode : firstNode;
          const bench::Stopwatch watch;
          current = SwitchOutputDeviceStream(trees.InputTree, current, target, 1, 1).CurrentOutput;
          times.push_back(watch.ms());
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        Print("route_switch_ms", bench::median(times));
        if (current != nullOutput)
          SwitchOutputDeviceStream(trees.InputTree, current, firstNode, 1, 1);
        for (TInputAudioDeviceStream *s : inputs.streams)
          s->DisableAll();
        nullOutput->Disable();
        if (inputs.source == "ASIO")
          Print("null_output_vs_bare_clients", nullCpu / std::max(1e-3, BareJackClientsCpu()));

        velmora::testing::TempDir dir;
        Print("xruns_under_ui_load", XrunsUnderUiLoad(trees, dir.path().string()));

        double worst = 0;
        size_t gaps = 0;
        for (bool jackToPulse : {true, false}) {
        // VELMORA_DRIFT_ONLY=jack or pulse: the one direction whose source that is.
        const char *only = std::getenv("VELMORA_DRIFT_ONLY");
        if (only && std::string(only) != (jackToPulse ? "jack" : "pulse"))
          continue;
          const auto r = velmora::testing::RunDriftScenario(jackToPulse, driftSeconds, drift.name());
          if (!r.error.empty())
            throw std::runtime_error(r.error);
          std::fprintf(stderr, "drift %s: jack rate %.2f, change %.2f ms (final %.2f ms), gaps %zu\n",
                       jackToPulse ? "jack->pulse" : "pulse->jack", r.jackRate, r.drift.changeMs, r.drift.finalChangeMs,
                       r.drift.gaps);
          std::string series;
        for (size_t k = 0; k < r.drift.latencyMs.size(); k += 30)
          series += " " + std::to_string(int(std::lround(r.drift.latencyMs[k])));
        std::fprintf(stderr, "  latency every 30 s (ms):%s\n", series.c_str());
        worst = std::max(worst, r.drift.changeMs);
          gaps += r.drift.gaps;
        }
        Print(driftSeconds >= 600 ? "drift_latency_change_ms_10min" : "drift_latency_change_ms", worst);
        Print("drift_gaps", double(gaps));

      }
    } catch (const std::exception &e) {
      std::fprintf(stderr, "%s\n", e.what());
      rc = 1;
    }
  }
  BASS_Free();
  return rc;
}
