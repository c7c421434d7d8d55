// Aims: the engine's performance figures, each printed as one "name: value" line.
//   null_output_cpu_pct_8in  CPU of the process, in percent of one core, with eight inputs
//                            routed to the "No output" device for 20 s.
//   route_switch_ms          time of an output switch with eight open inputs (median).
//   rss_growth_kib_10min     resident memory growth over 10 minutes of an input that is captured
//                            while nothing pulls it (a 60 s run scaled, or 600 s with --long).
//   null_output_vs_bare_clients  null_output_cpu_pct_8in over the CPU of eight bare JACK clients
//                            (no ports, doing nothing) on the same server, measured in this run.
//   xruns_under_ui_load      a JACK dummy server at a 64-frame period, eight inputs routed to its
//                            outputs, the recorder recording them to FLAC, while another thread
//                            hammers the user-interface side for 60 s (levels, FFT fetches,
//                            splitters made and freed, matrices and volumes, the recording stopped
//                            and started): JACK's xruns plus the cycles our device threads could
//                            not serve (AUDIOLIB_GetXruns), split as xruns_jack (the server's
//                            own count) and xruns_ours (blocks skipped because something was
//                            held, and callbacks that overran their period; per place on stderr,
//                            with the callbacks' times); xruns_bare_clients is the floor: the
//                            same server with eight bare pass-through clients as long, and
//                            xruns_one_bare_client with one.
//                            --xruns-only measures these alone, --xrun-seconds S for S seconds,
//                            --encoder-only with a bare encoder in place of the recorder.
//   drift_latency_change_ms_10min  the largest change of a route's latency from its value after
//                            15 s over 10 minutes, JACK dummy input to a PulseAudio null sink and
//                            back (the larger of the two), with the gaps of the tone beside it
//                            (--drift-seconds S shortens the run).
// Inputs are the single channels of the 8-input JACK driver when the audio servers run, else
// push inputs fed by a thread of this program. The memory figure is taken first, before any
// other device runs, on the PulseAudio null source.
#include <dlfcn.h>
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

#include <QCoreApplication>

#include <audiolib/audiolib.h>

#include "DriftScenario.h"
#include "UiLoadRecorder.h"
#include "UiLoadScenario.h"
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

// Bare JACK clients (eight, or one) that pass audio through, each from a capture port of the
// server to a playback port, counting the server's xruns: the floor of what JACK does alone on
// this machine.
class BarePassThroughClients {
public:
  BarePassThroughClients(const std::string &server, int count) {
    lib_ = velmora::testing::jackLibraryFor(server);
    if (!lib_)
      return;
#define BARE_JACK_SYM(name) name##_ = reinterpret_cast<decltype(&::name)>(dlsym(lib_, #name))
    BARE_JACK_SYM(jack_client_open);
    BARE_JACK_SYM(jack_client_close);
    BARE_JACK_SYM(jack_port_register);
    BARE_JACK_SYM(jack_set_process_callback);
    BARE_JACK_SYM(jack_set_xrun_callback);
    BARE_JACK_SYM(jack_activate);
    BARE_JACK_SYM(jack_deactivate);
    BARE_JACK_SYM(jack_port_get_buffer);
    BARE_JACK_SYM(jack_connect);
    BARE_JACK_SYM(jack_port_name);
#undef BARE_JACK_SYM
    if (!jack_client_open_)
      return;
    for (int i = 0; i < count; ++i) {
      auto c = std::make_unique<Client>();
      c->owner = this;
      jack_status_t status;
      const std::string name = "bare_pass_" + std::to_string(i);
      c->client = jack_client_open_(name.c_str(), jack_options_t(JackNoStartServer | JackServerName), &status, server.c_str());
      if (!c->client)
        return;
      c->in = jack_port_register_(c->client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
      c->out = jack_port_register_(c->client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
      jack_set_process_callback_(c->client, &Client::process, c.get());
      if (i == 0) // every client hears of every xrun: one counts them
        jack_set_xrun_callback_(c->client, &BarePassThroughClients::xrun, this);
      if (jack_activate_(c->client) != 0)
        return;
      jack_connect_(c->client, ("system:capture_" + std::to_string(i + 1)).c_str(), jack_port_name_(c->in));
      jack_connect_(c->client, jack_port_name_(c->out), ("system:playback_" + std::to_string(i % 4 + 1)).c_str());
      clients_.push_back(std::move(c));
    }
    ok_ = true;
  }
  ~BarePassThroughClients() {
    for (auto &c : clients_) {
      jack_deactivate_(c->client);
      jack_client_close_(c->client);
    }
  }
  bool ok() const { return ok_; }
  uint64_t xruns() const { return xruns_.load(); }

private:
  struct Client {
    BarePassThroughClients *owner = nullptr;
    jack_client_t *client = nullptr;
    jack_port_t *in = nullptr, *out = nullptr;
    static int process(jack_nframes_t n, void *self) {
      auto *c = static_cast<Client *>(self);
      std::memcpy(c->owner->jack_port_get_buffer_(c->out, n), c->owner->jack_port_get_buffer_(c->in, n), n * sizeof(float));
      return 0;
    }
  };
  static int xrun(void *self) {
    static_cast<BarePassThroughClients *>(self)->xruns_.fetch_add(1);
    return 0;
  }
  void *lib_ = nullptr;
  bool ok_ = false;
  std::vector<std::unique_ptr<Client>> clients_;
  std::atomic<uint64_t> xruns_{0};
  decltype(&::jack_client_open) jack_client_open_ = nullptr;
  decltype(&::jack_client_close) jack_client_close_ = nullptr;
  decltype(&::jack_port_register) jack_port_register_ = nullptr;
  decltype(&::jack_set_process_callback) jack_set_process_callback_ = nullptr;
  decltype(&::jack_set_xrun_callback) jack_set_xrun_callback_ = nullptr;
  decltype(&::jack_activate) jack_activate_ = nullptr;
  decltype(&::jack_deactivate) jack_deactivate_ = nullptr;
  decltype(&::jack_port_get_buffer) jack_port_get_buffer_ = nullptr;
  decltype(&::jack_connect) jack_connect_ = nullptr;
  decltype(&::jack_port_name) jack_port_name_ = nullptr;
};

// The UI side hammered for `seconds` while eight inputs of the 64-frame driver play on its
// outputs and are recorded; prints the xrun figures, split into the server's and ours.
void XrunsUnderUiLoad(TDeviceTrees &trees, const std::string &dir, const std::string &server, double seconds,
                      bool realRecorder) {
  TASIODeviceUsage *usage = nullptr;
  for (const auto &u : trees.ASIODevicesUsage)
    if (u->InputCount == 8 && u->OutputCount == 4)
      usage = u.get();
  if (!usage)
    throw std::runtime_error("no 64-frame JACK driver (8 inputs, 4 outputs)");
  velmora::testing::XrunCounts counts;
  uint64_t rounds = 0;
  {
    velmora::testing::UiLoadRoute route;
    if (realRecorder)
      velmora::testing::UseRecorder(route, *usage, dir + "/xruns-recorder.flac");
    if (const std::string error = route.Open(*usage, dir + "/xruns.flac"); !error.empty())
      throw std::runtime_error(error);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto before = velmora::testing::XrunCounts::Now();
    rounds = route.Hammer(seconds, 0.5f);
    counts = velmora::testing::XrunCounts::Now().Since(before);
  }
  std::fprintf(stderr, "xruns_under_ui_load: %llu UI rounds in %.0f s; %s\n", static_cast<unsigned long long>(rounds),
               seconds, counts.Describe().c_str());
  Print("xruns_under_ui_load", double(counts.Server() + counts.Skipped()));
  Print("xruns_jack", double(counts.Server()));
  Print("xruns_ours", double(counts.Skipped() + counts.Overruns()));

  // The floor: the same server with eight bare clients passing audio through, as long; and
  // with one, which is the server's own timing on this machine with next to nothing to run.
  const auto floor = [&](int count) {
    BarePassThroughClients bare(server, count);
    if (!bare.ok())
      throw std::runtime_error("the bare JACK clients did not start");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const uint64_t b0 = bare.xruns();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return double(bare.xruns() - b0);
  };
  Print("xruns_bare_clients", floor(8));
  Print("xruns_one_bare_client", floor(1));
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv); // the recorder's notifier lives on it
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bool longRun = false;
  double driftSeconds = 600.0;
  bool xrunsOnly = false; // only the xrun figures (a quick look after a change)
  bool driftOnly = false; // only the drift figure (its 10-minute runs beside other work)
  double xrunSeconds = 60.0;
  bool realRecorder = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--long") == 0)
      longRun = true;
    else if (std::strcmp(argv[i], "--drift-seconds") == 0 && i + 1 < argc)
      driftSeconds = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--xruns-only") == 0)
      xrunsOnly = true;
    else if (std::strcmp(argv[i], "--drift-only") == 0)
      driftOnly = true;
    else if (std::strcmp(argv[i], "--encoder-only") == 0)
      realRecorder = false; // the recording as a bare encoder on a mixer, not the recorder
    else if (std::strcmp(argv[i], "--xrun-seconds") == 0 && i + 1 < argc)
      xrunSeconds = std::atof(argv[++i]);
  }
  // Two JACK servers of this run besides the test servers: a 64-frame one for the xrun figure
  // and a 1024-frame one for the drift figure (see tests/engine/DriftScenario.h).
  // The xrun figure's server runs with real-time priority where this process may use it, as a
  // user's jackd does; without it the server's own xruns hide ours (the floor says how many).
  const bool realtime = velmora::testing::PrivateJackServer::RealtimeAllowed();
  std::fprintf(stderr, "xruns_under_ui_load: the 64-frame server runs %s real-time priority\n",
               realtime ? "with" : "without");
  velmora::testing::PrivateJackServer fast(8, 4, 0, 64, {}, realtime);
  velmora::testing::PrivateJackServer drift(velmora::testing::DriftJackChannels, velmora::testing::DriftJackChannels, 0,
                                            velmora::testing::DriftJackPeriod);
  if (!fast.ready() || !drift.ready()) {
    std::fprintf(stderr, "the benchmark's JACK servers did not start\n");
    return 1;
  }
  // The default server (the inputs' 8-channel driver) and these two. The test servers' others
  // are left out: every server past the default one takes a link namespace of its own, and a
  // process gets only a few, so with them listed too the last of ours went missing.
  setenv("AUDIOLIB_JACK_SERVERS", (fast.name() + "," + drift.name()).c_str(), 1);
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
        XrunsUnderUiLoad(trees, dir.path().string(), fast.name(), xrunSeconds, realRecorder);
      } else if (idle && !driftOnly) {
        idle->SampleRate = 48000;
        idle->Enable();
        const double seconds = longRun ? 600 : 60;
        // Past the start: the capture queue fills to its two-second cap and the buffers warm up.
        std::this_thread::sleep_for(std::chrono::seconds(30));
        const long rss0 = RssKiB();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        Print("rss_growth_kib_10min", double(RssKiB() - rss0) * (600.0 / seconds));
        idle->Disable(nullptr, false);
      } else if (!idle) {
        std::fprintf(stderr, "no capture device for the memory figure\n");
      }

      if (!xrunsOnly) {
       if (!driftOnly) {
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
        XrunsUnderUiLoad(trees, dir.path().string(), fast.name(), xrunSeconds, realRecorder);
       }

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
          std::fprintf(stderr, "drift %s: jack rate %.2f, pulse rate %.2f, change %.2f ms (final %.2f ms), gaps %zu\n",
                       jackToPulse ? "jack->pulse" : "pulse->jack", r.jackRate, r.pulseRate, r.drift.changeMs, r.drift.finalChangeMs,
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
