// Aims: the engine's performance figures, each printed as one "name: value" line.
//   null_output_cpu_pct_8in  CPU of the process, in percent of one core, with eight inputs
//                            routed to the "No output" device for 20 s.
//   route_switch_ms          time of an output switch with eight open inputs (median).
//   rss_growth_kib_10min     resident memory growth over 10 minutes of an input that is captured
//                            while nothing pulls it (a 60 s run scaled, or 600 s with --long).
// Inputs are the single channels of the 8-input JACK driver when the audio servers run, else
// push inputs fed by a thread of this program. The memory figure is taken first, before any
// other device runs, on the PulseAudio null source.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <audiolib/audiolib.h>

#include "velmora/engine/Engine.h"

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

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

} // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const bool longRun = argc > 1 && std::strcmp(argv[1], "--long") == 0;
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
      if (idle) {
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
      const double cpu0 = CpuSeconds();
      const auto t0 = Clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(20));
      const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
      Print("null_output_cpu_pct_8in", 100.0 * (CpuSeconds() - cpu0) / wall);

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
        const auto s = Clock::now();
        current = SwitchOutputDeviceStream(trees.InputTree, current, target, 1, 1).CurrentOutput;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      std::sort(times.begin(), times.end());
      Print("route_switch_ms", times[times.size() / 2]);
      if (current != nullOutput)
        SwitchOutputDeviceStream(trees.InputTree, current, firstNode, 1, 1);
      for (TInputAudioDeviceStream *s : inputs.streams)
        s->DisableAll();
      nullOutput->Disable();

    } catch (const std::exception &e) {
      std::fprintf(stderr, "%s\n", e.what());
      rc = 1;
    }
  }
  BASS_Free();
  return rc;
}
