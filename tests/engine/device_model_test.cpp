// Aims: what the device classes promise before and around opening: the defaults the state file
// and the panels rely on, the lock on closed streams, the driver reference given back by the
// destructor, the equalizer renewed after reopening, and the gain stage.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace velmora;
using namespace velmora::testing;

TEST(DeviceModel, DefaultsOfTheStreamClasses) {
  TInputAudioDeviceStream input;
  EXPECT_EQ(input.SampleRate, 0);
  EXPECT_EQ(input.Channels, 2);
  // These are the values of a stream that was never opened. The rate of 0 stands apart from the
  // recording settings below, which start with a usable 44100.
  EXPECT_EQ(input.BitDepth, abd32bitfloat);
  EXPECT_EQ(input.Volume, 1.0f);
  EXPECT_EQ(input.DeviceRecording.SampleRate, 44100);
  EXPECT_EQ(input.DeviceRecording.Channels, 2);
  EXPECT_EQ(input.DeviceRecording.BitRate, 320);
  EXPECT_EQ(input.DeviceRecording.EncodingPresetType, eptUnknown);
  EXPECT_EQ(input.EqualizerSettings.Bandwith, 2.0f);
  EXPECT_FALSE(input.Initialized());

  TInputAudioDeviceStreamRecordAll recordAll;
  EXPECT_EQ(recordAll.DeviceType, dtRecordAll);
  EXPECT_EQ(recordAll.DeviceRecording.Channels, -4);
  EXPECT_TRUE(recordAll.Initialized()); // always counts as open

  EXPECT_EQ(TInputAudioDeviceStreamASIOChannel().Channels, 1);
  EXPECT_EQ(TOutputAudioDeviceStreamASIOChannel().Channels, 1);
  EXPECT_EQ(TOutputAudioDeviceStreamNULL().DeviceType, dtNULL);

  const TOutputChannel route;
  EXPECT_FALSE(route.MixingMatrixEnabled);
  EXPECT_TRUE(route.MixingMatrixFaded);
}

TEST(DeviceModel, LockAndUnLockOnAClosedWASAPIStreamDoNothing) {
  TInputAudioDeviceStream input;
  // Type and number name a WASAPI device although the stream was never opened, so the calls below
  // meet a closed stream that still looks like a real one.
  input.DeviceType = dtWASAPI;
  input.DeviceNumber = 0;
  EXPECT_NO_THROW({
    input.Lock();
    input.UnLock();
    input.UnLock(); // an unbalanced UnLock is tolerated too
  });
  EXPECT_FALSE(input.Initialized());
}

TEST(DeviceModel, DestroyingAnASIOStreamGivesBackItsDriverReference) {
  TASIODeviceUsage usage;
  // Two references, so that the destructor's release leaves one and the driver still counts as
  // used. The usage is declared outside the inner block because it has to outlive the stream that
  // points to it.
  usage.RefCount = 2;
  {
    TInputAudioDeviceStreamASIO pair;
    pair.DeviceType = dtASIO;
    pair.DeviceNumber = 1000; // no such driver: nothing to free
    pair.ASIODeviceUsage = &usage;
  }
  EXPECT_EQ(usage.RefCount, 1);
}

TEST(DeviceModel, ReopenedStreamGetsAWorkingEqualizerAgain) {
  VELMORA_REQUIRE_MIXING_LAYER();
  TInputAudioDeviceStream input;
  input.EqualizerSettings.Enabled = true;
  // A non-zero gain is needed for an effect to exist at all: with all bands flat, ApplyEqualizer
  // removes it, as the end of this test shows.
  input.EqualizerSettings.Equalizer1K = 6;
  OpenPushInput(input, 48000, 2);
  input.ApplyEqualizer();
  const HFX first = input.EqualizerFX;
  ASSERT_NE(first, 0u) << "the peaking equalizer effect of the audio layer";
  // The qualified name runs the base class's Disable directly, without virtual dispatch.
  input.TAudioDeviceStream::Disable();
  // The effect belonged to the closed channel, so its handle must be cleared; a stale one could be
  // taken for a live effect after reopening.
  EXPECT_EQ(input.EqualizerFX, 0u);
  EXPECT_FALSE(input.Initialized());

  OpenPushInput(input, 48000, 2);
  input.ApplyEqualizer();
  ASSERT_NE(input.EqualizerFX, 0u);
  BASS_BFX_PEAKEQ band{};
  // The band must be chosen before the call, because the effect returns the parameters of the band
  // named here. Band 5 is the 1 kHz one, as its centre confirms; its gain is the 6 set above and
  // its bandwidth the default of 2.
  band.lBand = 5;
  ASSERT_TRUE(BASS_FXGetParameters(input.EqualizerFX, &band));
  EXPECT_FLOAT_EQ(band.fCenter, 1000.0f);
  EXPECT_FLOAT_EQ(band.fGain, 6.0f);
  EXPECT_FLOAT_EQ(band.fBandwidth, 2.0f);

  // A flat equalizer costs nothing: the effect goes.
  input.EqualizerSettings.Equalizer1K = 0;
  input.ApplyEqualizer();
  EXPECT_EQ(input.EqualizerFX, 0u);
}

TEST(DeviceModel, VolumeMuteAndSoloMuteReachTheSignal) {
  VELMORA_REQUIRE_MIXING_LAYER();
  // The input is a constant 0.5, so volume 0.5 gives 0.25, either kind of mute gives 0, and a
  // soloing stream passes unchanged at 0.5.
  const struct {
    float volume;
    bool muted;
    TAudioDeviceSoloState solo;
    float expected;
  } cases[] = {
      {0.5f, false, adssNone, 0.25f},
      {1.0f, true, adssNone, 0.0f},
      {1.0f, false, adssSoloMuted, 0.0f},
      {1.0f, false, adssSoloing, 0.5f},
  };
  for (const auto &c : cases) {
    // A fresh stream per case, with its settings made before opening, so nothing carries over and
    // opening itself has to apply them.
    TInputAudioDeviceStream input;
    input.Volume = c.volume;
    input.Muted = c.muted;
    input.SoloState = c.solo;
    OpenPushInput(input, 48000, 2);
    // Data goes in at SourceChannel and is read from Channel, so the gain applied in between is
    // what gets measured.
    Push(input.SourceChannel, ConstantFrames(4800, {0.5f, 0.5f}));
    const std::vector<float> got = Pull(input.Channel, 4800, 2);
    ASSERT_EQ(got.size(), 9600u);
    // Index 4000 is the left sample of frame 2000, well inside the block; the size assertion above
    // makes the access valid.
    EXPECT_NEAR(got[4000], c.expected, 1e-4) << "volume " << c.volume << " muted " << c.muted << " solo " << c.solo;
  }
}
