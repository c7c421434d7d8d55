// Aims: the equalizer on a real stream: a loopback input of the run's PulseAudio server with a
// 1 kHz and a 100 Hz tone playing into its sink, routed to an output; its 1 kHz band at +12 dB
// lifts the 1 kHz tone by 12 dB on the output and leaves the 100 Hz tone as it was, and going
// flat again removes the effect.
#include <gtest/gtest.h>

#include "DeviceTestSupport.h"

#include <cmath>

using namespace velmora;
using namespace velmora::testing;

namespace {

// Level in dB (full scale 0 dB) of one frequency over the last `seconds` of a stereo capture,
// as the median over quarter-second windows (robust to a burst gap of a null sink's monitor).
double LevelDb(const std::vector<float> &got, double seconds, double hz)
{
  const size_t frames = static_cast<size_t>(seconds * 48000);
  if (got.size() < frames * 2)
    return -200;
  const float *last = got.data() + got.size() - frames * 2;
  const double amp = medianOverWindows(
      last, frames, 12000, [hz](const float *w, size_t n) { return goertzelAmplitude(w, n, hz, 48000, 2); }, 2, 0, 0.05);
  return 20 * std::log10(std::max(amp, 1e-10));
}

} // namespace

TEST(EqualizerStream, A1kHzBandAtPlus12dBLiftsA1kHzToneAndLeaves100HzAlone) {
  VELMORA_REQUIRE_WASAPI_SLOT();
  TDeviceTrees trees;
  Discover(trees);
  TDeviceTreeNode *fromA = NodeByText(trees.InputTree, "TestSinkA (loopback)");
  ASSERT_TRUE(fromA);
  auto *input = static_cast<TInputAudioDeviceStream *>(fromA->Data.get());

  TempDir dir;
  Process high = playTone(dir, "velmora_test_a", 1000.0, 60.0, 0.1);
  Process low = playTone(dir, "velmora_test_a", 100.0, 60.0, 0.1);

  TInputReader reader;
  ASSERT_TRUE(reader.Open(input));

  // Both tones arrive first (the route fades in over a second).
  ASSERT_TRUE(reader.PullUntil(
      [](const std::vector<float> &got) { return LevelDb(got, 1.0, 1000) > -26 && LevelDb(got, 1.0, 100) > -26; }, 40.0))
      << "the tones do not arrive";
  std::vector<float> got = reader.Capture(3.0);
  const double flat1k = LevelDb(got, 2.0, 1000), flat100 = LevelDb(got, 2.0, 100);

  input->EqualizerSettings.Enabled = true;
  input->EqualizerSettings.Bandwith = 1.0f;
  input->EqualizerSettings.Equalizer1K = 12;
  input->ApplyEqualizer();
  ASSERT_NE(input->EqualizerFX, 0u);
  got = reader.Capture(3.0);
  EXPECT_NEAR(LevelDb(got, 2.0, 1000) - flat1k, 12.0, 0.5);
  EXPECT_NEAR(LevelDb(got, 2.0, 100) - flat100, 0.0, 0.5);

  // Flat again: no effect, the tone back at its level.
  input->EqualizerSettings.Equalizer1K = 0;
  input->ApplyEqualizer();
  EXPECT_EQ(input->EqualizerFX, 0u);
  got = reader.Capture(3.0);
  EXPECT_NEAR(LevelDb(got, 2.0, 1000) - flat1k, 0.0, 0.5);

  reader.Close();
  EXPECT_EQ(input->EqualizerFX, 0u);
  high.stop();
  low.stop();
}
