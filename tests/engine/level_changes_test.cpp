// Aims: level changes heard through the real engine path do not click: a tone from a JACK
// client goes through an ASIO input pair to an output pair and on to a second client, while the
// input's volume takes a slider step and a mute; no sample-to-sample jump of what comes back may
// be larger than the tone's own slope plus the 5 ms gain ramp explain.
#include <gtest/gtest.h>

#include "DeviceTestSupport.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

constexpr uint32_t Rate = 48000;

} // namespace

TEST(LevelChanges, ASliderStepAndAMuteOnARunningToneRampWithoutAJump) {
  VELMORA_REQUIRE_ASIO_SLOT();
  TDeviceTrees trees;
  Discover(trees);
  TASIODeviceUsage *usage = DriverWith(trees, 8, 8);
  ASSERT_NE(usage, nullptr);
  JackTestClient source("default", 0, 2), client("default", 2, 0, 6.0);
  ASSERT_TRUE(source.ok());
  ASSERT_TRUE(client.ok());
  TAsioPairRoute route;
  ASSERT_TRUE(route.Open(*usage, source, client, 2, Rate));
  TInputAudioDeviceStreamASIO *input = route.Input;
  const double hz = 997.0; // not a divisor of the period: the changes land at varied phases
  const float amplitude = 0.5f;
  source.play(JackTestClient::Signal::Sine, hz, amplitude);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // past the route's fade-in
  client.record();
  const auto recordedAt = [&](double seconds) {
    return waitFor([&] { return client.recordedFrames() >= size_t(seconds * Rate); });
  };
  ASSERT_TRUE(recordedAt(0.5));
  input->Volume = 0.3f; // a slider step from 100 % to 30 %
  input->ApplyVolume();
  ASSERT_TRUE(recordedAt(1.0));
  input->Muted = true;
  input->ApplyVolume();
  ASSERT_TRUE(recordedAt(1.5));
  input->Muted = false;
  input->ApplyVolume();
  ASSERT_TRUE(recordedAt(2.5));
  client.stopRecording();
  SCOPED_TRACE(ServerSkips({&source, &client}));
  const size_t frames = std::min<size_t>(client.recordedFrames(), size_t(2.5 * Rate));

  // The tone's steepest step at full level, and the ramp's share: a gain change of 1 spread
  // over 240 samples adds amplitude / 240 per sample at most.
  const double slope = 2.0 * M_PI * hz / Rate * amplitude;
  const double bound = slope + amplitude / (0.005 * Rate) + 0.002;
  for (int ch = 0; ch < 2; ++ch) {
    const std::vector<float> &x = client.recorded(ch);
    double jump = 0.0;
    size_t at = 0;
    for (size_t i = 1; i < frames; ++i)
      if (std::fabs(double(x[i]) - x[i - 1]) > jump) {
        jump = std::fabs(double(x[i]) - x[i - 1]);
        at = i;
      }
    EXPECT_LE(jump, bound) << "output " << ch + 1 << " jumps at " << double(at) / Rate << " s";
    // The changes did happen: full level, 30 %, silence, 30 % again.
    const auto levelAround = [&](double seconds) {
      const size_t from = size_t(seconds * Rate);
      return goertzelAmplitude(x.data() + from, Rate / 10, hz, Rate);
    };
    EXPECT_NEAR(levelAround(0.3), amplitude, 0.05);
    EXPECT_NEAR(levelAround(0.8), amplitude * 0.3, 0.03);
    EXPECT_LT(levelAround(1.3), 0.005);
    EXPECT_NEAR(levelAround(2.2), amplitude * 0.3, 0.03);
  }

  route.Close();
}
