// Aims: the drift scenarios through the real engine, shared by the device test (60 s) and the
// engine benchmark (10 minutes): a route from a JACK dummy server's input to a PulseAudio null
// sink, and from a null sink's loopback to a JACK dummy server's output. The marked tone goes in
// on one clock and is recorded on the other; the real rates of the JACK dummy and of the null
// sink are measured as they run.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "DeviceTestSupport.h"
#include "drift_probe.h"

namespace velmora::testing {

struct DriftScenarioResult {
  DriftResult drift;
  double jackRate = 0;  // frames per real second
  double pulseRate = 0; // the null sink's, frames per real second
  std::string error;    // empty when the scenario ran
};

// The JACK server of a drift run: a dummy driver with a long period (1024 frames). With short
// periods on a busy machine the dummy driver falls behind the real-time clock by whole percents,
// more than any bridge should follow; at 1024 it keeps within a fraction of a percent.
constexpr int DriftJackPeriod = 1024;
constexpr int DriftJackChannels = 2;

// jackToPulse: the JACK input pair to sink A (recorded from its monitor); else sink B's loopback
// to the JACK output pair (recorded by a JACK client). The JACK server is the driver with
// DriftJackChannels inputs and outputs, named by jackServer.
inline DriftScenarioResult RunDriftScenario(bool jackToPulse, double seconds, const std::string &jackServer) {
  DriftScenarioResult r;
  TDeviceTrees trees;
  Discover(trees);
  TASIODeviceUsage *usage = DriverWith(trees, DriftJackChannels, DriftJackChannels);
  if (!usage) {
    r.error = "no JACK driver with 2 inputs and 2 outputs";
    return r;
  }
  constexpr uint32_t Rate = 48000;
  if (jackToPulse) {
    TDeviceTreeNode *sinkNode = NodeByText(trees.OutputTree, "TestSinkA");
    auto *input = dynamic_cast<TInputAudioDeviceStreamASIO *>(usage->InputDevices.at(0));
    if (!sinkNode || !input) {
      r.error = "no TestSinkA output or ASIO input pair";
      return r;
    }
    auto *sink = static_cast<TOutputAudioDeviceStream *>(sinkNode->Data.get());
    if (EnableOutputDeviceStream(sinkNode, sink, nullptr, 1, 1).has_value() || !sink->Initialized()) {
      r.error = "TestSinkA did not open";
      return r;
    }
    input->SampleRate = Rate;
    input->BitDepth = abd32bitfloat;
    input->Enable();
    sink->AddInputDeviceStream(input);
    JackTestClient client(jackServer, 0, 2, 1.0);
    const std::vector<std::string> ins = EnginePortsSeenBy(client, JackPortIsInput);
    if (!client.ok() || ins.size() < 2 || !client.connect(client.outputName(0), ins[0]) ||
        !client.connect(client.outputName(1), ins[1])) {
      r.error = "the JACK test client could not feed the input";
    } else {
      PulseRecorder recorder("velmora_test_a.monitor", seconds + 10.0);
      client.play(JackTestClient::Signal::Marked, kMarkedHz, kMarkedAmplitude);
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 4.0));
      recorder.stop();
      r.jackRate = client.measuredRate();
      r.pulseRate = recorder.measuredRate();
      r.drift = analyseDrift(
          recorder.recorded().data(), recorder.frames(), Rate, client.rate(), r.jackRate,
          [&](size_t i) { return recorder.arrivedAt(i); },
          [&](uint64_t m) { return client.secondsAtFrame(m * client.rate()); });
      if (!recorder.ok())
        r.error = "could not record sink A's monitor";
    }
    input->Disable(sink, false);
    sink->Disable();
    return r;
  }

  TDeviceTreeNode *loopNode = NodeByText(trees.InputTree, "TestSinkB (loopback)");
  auto *output = dynamic_cast<TOutputAudioDeviceStreamASIO *>(usage->OutputDevices.at(0));
  if (!loopNode || !output) {
    r.error = "no TestSinkB loopback input or ASIO output pair";
    return r;
  }
  auto *loop = static_cast<TInputAudioDeviceStream *>(loopNode->Data.get());
  PulseMarkedPlayer player("velmora_test_b");
  output->SampleRate = Rate;
  output->BitDepth = abd32bitfloat;
  output->Enable();
  loop->SampleRate = Rate;
  loop->Channels = 2;
  loop->Enable();
  if (!player.ok() || !output->Initialized() || !loop->Initialized()) {
    r.error = "the player, the ASIO output pair or the loopback input did not open";
  } else {
    output->AddInputDeviceStream(loop);
    JackTestClient client(jackServer, 1, 0, seconds + 10.0);
    const std::vector<std::string> outs = EnginePortsSeenBy(client, JackPortIsOutput);
    if (!client.ok() || outs.empty() || !client.connect(outs[0], client.inputName(0))) {
      r.error = "the JACK test client could not record the output";
    } else {
      client.record();
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 4.0));
      client.stopRecording();
      r.jackRate = client.measuredRate();
      r.pulseRate = player.measuredRate();
      const uint64_t start = client.recordStartFrame();
      r.drift = analyseDrift(
          client.recorded(0).data(), client.recordedFrames(), r.jackRate, Rate, Rate,
          [&](size_t i) { return client.secondsAtFrame(start + i); }, [&](uint64_t m) { return player.sentAt(m); });
    }
    loop->Disable(output, false);
  }
  if (loop->Initialized())
    loop->DisableAll();
  output->Disable();
  return r;
}

} // namespace velmora::testing
