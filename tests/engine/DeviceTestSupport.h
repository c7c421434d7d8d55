// Aims: what the device tests of the engine share: discovery of the run's servers into trees,
// lookups of devices by name and of ASIO drivers by their channel counts, a child run of this
// test binary with other servers, a thread that feeds a push input in real time, and an input
// read by the test through an output it pulls.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "audio_servers.h"
#include "server_skips.h"

namespace velmora::testing {

inline bool WASAPISlotLists() {
  BASS_WASAPI_DEVICEINFO info{};
  return BASS_WASAPI_GetDeviceInfo(0, &info) != 0;
}
inline bool ASIOSlotLists() {
  BASS_ASIO_DEVICEINFO info{};
  return BASS_ASIO_GetDeviceInfo(0, &info) != 0;
}

#define VELMORA_REQUIRE_WASAPI_SLOT()                                                            \
  do {                                                                                           \
    VELMORA_REQUIRE_AUDIO_SERVERS();                                                             \
    ASSERT_TRUE(::velmora::testing::WASAPISlotLists())                                           \
        << "the audio layer's WASAPI slot lists no device of the test servers";                  \
  } while (0)
#define VELMORA_REQUIRE_ASIO_SLOT()                                                              \
  do {                                                                                           \
    VELMORA_REQUIRE_AUDIO_SERVERS();                                                             \
    ASSERT_TRUE(::velmora::testing::ASIOSlotLists())                                             \
        << "the audio layer's ASIO slot lists no driver of the test servers";                    \
  } while (0)

inline void Discover(TDeviceTrees &trees, TDiscoveryOptions options = {}) {
  TDiscoveryWarnings warnings;
  ListInputDevices(trees, options, warnings);
  ListOutputDevices(trees, options, warnings);
  EXPECT_TRUE(warnings.Messages.empty());
}

inline TDeviceTreeNode *NodeByText(const TDeviceTree &tree, const std::string &text) {
  TDeviceTreeNode *found = nullptr;
  tree.ForEach([&](TDeviceTreeNode &node) {
    if (!found && node.Text == text)
      found = &node;
  });
  return found;
}

inline TASIODeviceUsage *DriverWith(const TDeviceTrees &trees, int inputs, int outputs) {
  for (const auto &usage : trees.ASIODevicesUsage)
    if (usage->InputCount == inputs && usage->OutputCount == outputs)
      return usage.get();
  return nullptr;
}

// Opens the output of `outputNode` and switches the input of `inputNode` on to it, as the main
// window does; returns the request, whose Checked = false switches the input off again.
inline TInputSwitchRequest SwitchOn(TDeviceTreeNode *inputNode, TDeviceTreeNode *outputNode, int rateIndex = 1) {
  auto *output = static_cast<TOutputAudioDeviceStream *>(outputNode->Data.get());
  EXPECT_FALSE(EnableOutputDeviceStream(outputNode, output, nullptr, rateIndex, 1).has_value());
  TInputSwitchRequest request;
  request.SelectedInputNode = inputNode;
  request.CurrentOutput = output;
  request.Checked = true;
  request.SampleRateIndex = rateIndex;
  request.ChannelsIndex = 1;
  const TInputSwitchResult result = EnableInputDeviceStream(request);
  EXPECT_FALSE(result.Message.has_value()) << result.Message->Text;
  return request;
}

// Runs a disabled child test of this binary in a fresh process with the given environment.
inline void RunChild(const std::string &test, const std::vector<std::string> &env) {
  std::string output;
  std::vector<std::string> e = env;
  e.push_back("VELMORA_TEST_CHILD=1");
  const int rc = runCommand({"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=" + test}, e, &output);
  EXPECT_EQ(rc, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// The engine's ports on a JACK server as a test client sees them: every port of the given
// direction that is neither a server port nor a test client's own.
inline std::vector<std::string> EnginePortsSeenBy(const JackTestClient &client, unsigned long flags) {
  std::vector<std::string> found;
  for (const std::string &port : client.ports("", flags))
    if (port.rfind("system:", 0) != 0 && port.rfind("loopback:", 0) != 0 && port.rfind("velmora_test_", 0) != 0)
      found.push_back(port);
  return found;
}

// The first input pair of a driver routed to its first output pair, both open at rate in float;
// the test client's first outputs feed the input's ports and its first inputs record the
// output's. Null members when the driver lacks them or the client cannot connect.
struct TAsioPairRoute {
  TInputAudioDeviceStreamASIO *Input = nullptr;
  TOutputAudioDeviceStreamASIO *Output = nullptr;
  // `source` plays into the route's input, `sink` records its output: two clients, as one
  // feeding the route and recording it would make a cycle in the graph, whose order PipeWire
  // leaves open.
  bool Open(TASIODeviceUsage &usage, JackTestClient &source, JackTestClient &sink, int channels, uint32_t rate) {
    Input = dynamic_cast<TInputAudioDeviceStreamASIO *>(usage.InputDevices.at(0));
    Output = dynamic_cast<TOutputAudioDeviceStreamASIO *>(usage.OutputDevices.at(0));
    if (!Input || !Output)
      return false;
    Input->SampleRate = Output->SampleRate = static_cast<int32_t>(rate);
    Input->BitDepth = Output->BitDepth = abd32bitfloat;
    Output->Enable();
    Input->Enable();
    if (!Output->Initialized() || !Input->Initialized())
      return false;
    Output->AddInputDeviceStream(Input);
    const std::vector<std::string> ins = EnginePortsSeenBy(source, JackPortIsInput);
    const std::vector<std::string> outs = EnginePortsSeenBy(sink, JackPortIsOutput);
    if (ins.size() < size_t(channels) || outs.size() < size_t(channels))
      return false;
    for (int i = 0; i < channels; ++i)
      if (!source.connect(source.outputName(i), ins[size_t(i)]) || !sink.connect(outs[size_t(i)], sink.inputName(i)))
        return false;
    return true;
  }
  void Close() {
    if (Input && Output) {
      Input->Disable(Output, false);
      Output->Disable();
    }
  }
};

// Keeps about 0.2 s of a sine queued on a push stream until stopped.
class ToneFeeder {
public:
  ToneFeeder(HSTREAM push, uint32_t rate, uint32_t channels, double frequency, float amplitude)
      : push_(push), thread_([=, this] {
          const size_t block = rate / 50;
          uint64_t frame = 0;
          std::vector<float> data(block * channels);
          const uint64_t target = BASS_ChannelSeconds2Bytes(push_, 0.2);
          while (!stop_) {
            while (!stop_ && BASS_StreamPutData(push_, nullptr, 0) < target) {
              for (size_t f = 0; f < block; ++f, ++frame) {
                const float v = amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * double(frame) / rate));
                for (uint32_t c = 0; c < channels; ++c)
                  data[f * channels + c] = v;
              }
              BASS_StreamPutData(push_, data.data(), static_cast<uint32_t>(data.size() * sizeof(float)));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~ToneFeeder() {
    stop_ = true;
    thread_.join();
  }

private:
  HSTREAM push_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Pulls a decoding channel for a while the way a device would, collecting what arrives.
inline std::vector<float> PullFor(HSTREAM channel, uint32_t channels, double seconds) {
  std::vector<float> all;
  std::vector<float> block(4096 * channels);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    const uint32_t got = BASS_ChannelGetData(channel, block.data(), static_cast<uint32_t>(block.size() * sizeof(float)));
    if (got != static_cast<uint32_t>(-1))
      all.insert(all.end(), block.begin(), block.begin() + got / sizeof(float));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return all;
}

// An input opened at 48 kHz stereo and routed to an output the test pulls by hand ("Reader"),
// so that what the input delivers can be measured; Got collects what PullUntil read.
struct TInputReader {
  TInputAudioDeviceStream *Input = nullptr;
  TOutputAudioDeviceStream Output;
  std::vector<float> Got;

  // False when the input did not open.
  bool Open(TInputAudioDeviceStream *input) {
    Input = input;
    Input->SampleRate = 48000;
    Input->Channels = 2;
    Input->Enable();
    if (!Input->Initialized())
      return false;
    OpenManualOutput(Output, 48000, 2, "Reader");
    Output.AddInputDeviceStream(Input);
    return true;
  }
  // Pulls half a second at a time into Got until done(Got) or the time limit.
  bool PullUntil(const std::function<bool(const std::vector<float> &)> &done, double seconds) {
    return waitFor(
        [&] {
          std::vector<float> more = PullFor(Output.Channel, 2, 0.5);
          Got.insert(Got.end(), more.begin(), more.end());
          return done(Got);
        },
        seconds);
  }
  // At least `seconds` of what arrives from now on.
  std::vector<float> Capture(double seconds) {
    std::vector<float> got;
    while (got.size() < static_cast<size_t>(seconds * 48000 * 2)) {
      std::vector<float> more = PullFor(Output.Channel, 2, 0.5);
      got.insert(got.end(), more.begin(), more.end());
    }
    return got;
  }
  void Close() { Input->Disable(&Output, false); }
};

} // namespace velmora::testing
