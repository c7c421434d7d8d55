// Aims: a device thread never waits for another thread. While the user-interface side holds the
// ASIO driver's output mixer (BASS_ChannelLock, as configuration calls do for a moment), JACK's
// cycles go on: the route plays silence for those cycles, counts them as xruns, and the tone
// comes back as soon as the mixer is free again. And while the user-interface side is hammered
// (levels, spectra, splitters made and freed, volumes, matrices, a recording stopped and
// started), no device cycle is skipped and a tone through eight routed inputs stays whole.
#include <gtest/gtest.h>

#include <cmath>

#include "DeviceTestSupport.h"
#include "UiLoadScenario.h"

using namespace velmora;
using namespace velmora::testing;

TEST(DeviceThreads, AMixerHeldByAnotherThreadSilencesCyclesInsteadOfStallingThem) {
  VELMORA_REQUIRE_ASIO_SLOT();
  constexpr uint32_t Rate = 48000;
  TDeviceTrees trees;
  Discover(trees);
  TASIODeviceUsage *usage = DriverWith(trees, 8, 8);
  ASSERT_NE(usage, nullptr);
  JackTestClient client("default", 1, 1, 4.0);
  ASSERT_TRUE(client.ok());
  TAsioPairRoute route;
  ASSERT_TRUE(route.Open(*usage, client, 1, Rate));
  client.play(JackTestClient::Signal::Sine, 1000.0, 0.5f);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  const HSTREAM mixer = usage->OutMixer.load();
  const uint64_t xruns = AUDIOLIB_GetXruns();
  client.record();
  ASSERT_TRUE(BASS_ChannelLock(mixer, TRUE));
  // Half a second held: the cycles must go on meanwhile (a stalled driver thread would hold the
  // whole synchronous server, this client included).
  const bool cyclesWentOn = waitFor([&] { return client.recordedFrames() >= Rate / 2; }, 0.5 + 5.0);
  const size_t framesWhileHeld = client.recordedFrames();
  ASSERT_TRUE(BASS_ChannelLock(mixer, FALSE));
  EXPECT_TRUE(cyclesWentOn);
  EXPECT_GT(AUDIOLIB_GetXruns(), xruns) << "the silenced cycles are counted";
  ASSERT_TRUE(waitFor([&] { return client.recordedFrames() >= framesWhileHeld + Rate; }));
  client.stopRecording();
  const std::vector<float> &x = client.recorded(0);
  EXPECT_LT(peakOf(x.data() + Rate / 10, Rate / 4), 0.01) << "silence while the mixer was held";
  EXPECT_GT(goertzelAmplitude(x.data() + framesWhileHeld + Rate / 2, Rate / 4, 1000.0, Rate), 0.4)
      << "the tone is back";

  route.Close();
}

// Eight mono inputs of a driver of its own fed one tone, summed on its first output pair and
// recorded by a test client on the same server, while the user-interface side is hammered for
// a few seconds. The server's own xruns are not held against the program on a loaded machine:
// the blocks our device threads skipped are, and so is any gap or jump in the tone.
TEST(UiLoad, HammeringTheUserInterfaceSideSkipsNoDeviceCycleAndKeepsTheToneWhole) {
  VELMORA_REQUIRE_ASIO_SLOT();
  // Under ThreadSanitizer a cycle takes several times as long: a longer period keeps it in time.
#if defined(__SANITIZE_THREAD__)
  constexpr int Period = 1024;
#else
  constexpr int Period = 256;
#endif
  PrivateJackServer server(8, 4, 0, Period);
  ASSERT_TRUE(server.ready());
  // The server is the child's only JACK server, so that one copy of libjack serves the program
  // and the test client (as under ThreadSanitizer, where no second copy can be loaded).
  RunChild("UiLoad.DISABLED_ChildHammer",
           {"JACK_DEFAULT_SERVER=" + server.name(), "AUDIOLIB_JACK_SERVERS=", "VELMORA_UI_LOAD_SERVER=" + server.name()});
}

TEST(UiLoad, DISABLED_ChildHammer) {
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
  UiLoadRoute route;
  ASSERT_EQ(route.Open(*usage, (dir.path() / "load.flac").string()), "");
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
