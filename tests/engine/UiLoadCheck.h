// Aims: the device test of the user-interface load (UiLoadScenario.h) through a tone: eight
// mono inputs of a driver of its own fed one tone by a test client on the same server, summed
// on the driver's first output pair and recorded by that client, while the user-interface side
// is hammered for a few seconds. The server's own xruns are not held against the program on a
// loaded machine: the blocks our device threads skipped are, and so is any gap or jump in the
// tone; the recording running at the end must be a whole FLAC file.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "DeviceTestSupport.h"
#include "UiLoadScenario.h"

namespace velmora::testing {

// Runs `child` (a disabled test calling ExpectAWholeToneUnderUiLoad) against a JACK server of
// its own: the child's only one, so that one copy of libjack serves the program and the test
// client (as under ThreadSanitizer, where no second copy can be loaded).
inline void RunUiLoadChild(const std::string &child) {
  // Under ThreadSanitizer a cycle takes several times as long: a longer period keeps it in time.
#if defined(__SANITIZE_THREAD__)
  constexpr int Period = 1024;
#else
  constexpr int Period = 256;
#endif
  PrivateJackServer server(8, 4, 0, Period);
  ASSERT_TRUE(server.ready());
  RunChild(child, {"JACK_DEFAULT_SERVER=" + server.name(), "AUDIOLIB_JACK_SERVERS=", "VELMORA_UI_LOAD_SERVER=" + server.name()});
}

// `useRecorder`, when set, makes the route's recording the recorder's own (it sets the route's
// StartRecording and StopRecording for the driver and the file it is given).
inline void ExpectAWholeToneUnderUiLoad(
    const std::function<void(UiLoadRoute &, TASIODeviceUsage &, const std::string &file)> &useRecorder) {
  const char *serverName = std::getenv("VELMORA_UI_LOAD_SERVER");
  ASSERT_NE(serverName, nullptr);
  constexpr uint32_t Rate = 48000;
  constexpr double Seconds = 5.0, Tone = 1000.0;
  constexpr float Amplitude = 0.05f, LowVolume = 0.8f;
  TDeviceTrees trees;
  Discover(trees);
  TASIODeviceUsage *usage = DriverWith(trees, 8, 4);
  ASSERT_NE(usage, nullptr);
  JackTestClient client(serverName, 2, 1, Seconds + 5.0);
  ASSERT_TRUE(client.ok());
  TempDir dir;
  const std::string file = (dir.path() / "load.flac").string();
  UiLoadRoute route;
  if (useRecorder)
    useRecorder(route, *usage, file);
  ASSERT_EQ(route.Open(*usage, file), "");
  const std::vector<std::string> ins = EnginePortsSeenBy(client, JackPortIsInput);
  const std::vector<std::string> outs = EnginePortsSeenBy(client, JackPortIsOutput);
  ASSERT_EQ(ins.size(), 8u);
  ASSERT_GE(outs.size(), 2u);
  for (const std::string &port : ins)
    ASSERT_TRUE(client.connect(client.outputName(0), port));
  for (int c = 0; c < 2; ++c)
    ASSERT_TRUE(client.connect(outs[size_t(c)], client.inputName(c)));
  client.play(JackTestClient::Signal::Sine, Tone, Amplitude);
  // The routes fade in: the tone is there once all eight sound at full level.
  ASSERT_TRUE(waitFor([&] {
    client.record();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const size_t frames = std::min<size_t>(client.recordedFrames(), Rate / 10);
    return frames > 0 && peakOf(client.recorded(0).data(), frames) > 7.6 * Amplitude;
  })) << "the tone through the eight routes";

  const XrunCounts before = XrunCounts::Now();
  client.record();
  const uint64_t rounds = route.Hammer(Seconds, LowVolume);
  client.stopRecording();
  const XrunCounts counts = XrunCounts::Now().Since(before);
  std::printf("%llu rounds; %s\n", static_cast<unsigned long long>(rounds), counts.Describe().c_str());
  route.Close();
  EXPECT_GT(rounds, 50u) << "the user-interface side was hammered";
  EXPECT_EQ(counts.Skipped(), 0u) << counts.Describe();

  // Every tone period is there at no less than the lower volume, and no sample jumps further than
  // the tone itself moves (a skipped or repeated block would jump, a silent one fail the level).
  const size_t frames = client.recordedFrames();
  ASSERT_GT(frames, size_t(Rate)); // a loaded machine's server may run late, not that late
  for (int c = 0; c < 2; ++c) {
    const float *x = client.recorded(c).data();
    const double full = peakOf(x, frames);
    EXPECT_GT(full, 6 * Amplitude) << "channel " << c;
    const size_t period = size_t(Rate / Tone);
    size_t weak = 0, firstWeak = 0;
    for (size_t at = 0; at + period <= frames; at += period)
      if (peakOf(x + at, period) < 0.9 * LowVolume * full && weak++ == 0)
        firstWeak = at;
    EXPECT_EQ(weak, 0u) << "channel " << c << ": tone periods below the lower volume, the first at frame " << firstWeak;
    const double slope = 2 * M_PI * Tone / Rate * full;
    double jump = 0;
    size_t jumpAt = 0;
    for (size_t i = 1; i < frames; ++i)
      if (const double d = std::fabs(double(x[i]) - double(x[i - 1])); d > jump) {
        jump = d;
        jumpAt = i;
      }
    EXPECT_LE(jump, 1.2 * slope) << "channel " << c << ": a jump at frame " << jumpAt;
  }
  // The recording that was running when the hammering stopped is a whole FLAC file.
  std::string output;
  EXPECT_EQ(runCommand({"flac", "-t", "-s", route.File}, {}, &output), 0) << output;
}

} // namespace velmora::testing
