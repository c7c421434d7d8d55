// Aims: a device thread never waits for another thread. While the user-interface side holds the
// ASIO driver's output mixer (BASS_ChannelLock, as configuration calls do for a moment), JACK's
// cycles go on: the route plays silence for those cycles, counts them as xruns, and the tone
// comes back as soon as the mixer is free again. And while the user-interface side is hammered
// (levels, spectra, splitters made and freed, volumes, matrices, a recording stopped and
// started), no device cycle is skipped and a tone through eight routed inputs stays whole.
#include <gtest/gtest.h>

#include "UiLoadCheck.h"

using namespace velmora;
using namespace velmora::testing;

TEST(DeviceThreads, AMixerHeldByAnotherThreadSilencesCyclesInsteadOfStallingThem) {
  VELMORA_REQUIRE_ASIO_SLOT();
  constexpr uint32_t Rate = 48000;
  TDeviceTrees trees;
  Discover(trees);
  TASIODeviceUsage *usage = DriverWith(trees, 8, 8);
  ASSERT_NE(usage, nullptr);
  JackTestClient source("default", 0, 1), client("default", 1, 0, 4.0);
  ASSERT_TRUE(source.ok());
  ASSERT_TRUE(client.ok());
  TAsioPairRoute route;
  ASSERT_TRUE(route.Open(*usage, source, client, 1, Rate));
  source.play(JackTestClient::Signal::Sine, 1000.0, 0.5f);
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
// a few seconds, the recording being a bare encoder on a mixer of the recorder splitters.
TEST(UiLoad, HammeringTheUserInterfaceSideSkipsNoDeviceCycleAndKeepsTheToneWhole) {
  VELMORA_REQUIRE_ASIO_SLOT();
  RunUiLoadChild("UiLoad.DISABLED_ChildHammer");
}

TEST(UiLoad, DISABLED_ChildHammer) { ExpectAWholeToneUnderUiLoad({}); }
