// Aims: the device callbacks on real push streams and mixers, called the way the driver threads
// call them: the two-second cap of an unread capture queue, the driver's input pushed only while
// some stream consumes it, the output blocks and their levels, and the peak helpers; plus the
// text of a failed WASAPI initialization.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

constexpr uint32_t Rate = 48000;
// 48000 frames × 2 channels × 4 bytes × 2 seconds = 768000 bytes, the unit in which the queue
// level is reported.
constexpr uint32_t TwoSeconds = Rate * 2 * sizeof(float) * 2; // stereo float

} // namespace

TEST(Callbacks, UnreadWASAPICaptureNeverHoldsMoreThanTwoSeconds) {
  VELMORA_REQUIRE_MIXING_LAYER();
  TInputAudioDeviceStream input;
  OpenPushInput(input, Rate, 2);
  // 480 stereo frames, so 960 floats or 3840 bytes per call; 200 such blocks fill the two-second
  // cap exactly, and the 500 sent below would come to 1920000 bytes without it.
  std::vector<float> block = ConstantFrames(Rate / 100, {0.25f, 0.25f}); // 10 ms
  uint32_t most = 0;
  for (int i = 0; i < 500; ++i) { // 5 s of capture that nobody reads
    EXPECT_EQ(WASAPIInputProc(block.data(), uint32_t(block.size() * sizeof(float)), &input), 1u);
    // A null buffer with length 0 adds nothing and returns the bytes now queued. The maximum is
    // kept because the level may fall again after the cap is reached, and a last reading would
    // miss an overshoot.
    most = std::max(most, BASS_StreamPutData(input.SourceChannel, nullptr, 0));
  }
  // The lower bound matters as much as the upper one: a callback that dropped every block would
  // pass the cap check alone.
  EXPECT_GE(most, TwoSeconds);
  // One block of slack, up to 771840 bytes, allows for a callback that looks at the level before
  // it pushes.
  EXPECT_LE(most, TwoSeconds + uint32_t(block.size() * sizeof(float)));
}

TEST(Callbacks, DriverInputIsPushedOnlyWhileAStreamConsumesItAndIsCappedAtTwoSeconds) {
  VELMORA_REQUIRE_MIXING_LAYER();
  TASIODeviceUsage usage;
  usage.InChannel = BASS_StreamCreate(Rate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
  std::vector<float> block = ConstantFrames(Rate / 100, {0.5f, 0.5f});
  const auto bytes = uint32_t(block.size() * sizeof(float));

  EXPECT_EQ(ASIODeviceProc(TRUE, 0, block.data(), bytes, &usage), 0u);
  // The input call returns 0 whether or not it pushes, so the queue level is what shows that the
  // block was left out.
  EXPECT_EQ(BASS_StreamPutData(usage.InChannel, nullptr, 0), 0u) << "nobody consumes the driver's inputs";

  // Set by hand in place of a consuming stream; from here on the same call has to queue its data.
  usage.InChannelRefCount = 1;
  uint32_t most = 0;
  for (int i = 0; i < 500; ++i) {
    ASIODeviceProc(TRUE, 0, block.data(), bytes, &usage);
    most = std::max(most, BASS_StreamPutData(usage.InChannel, nullptr, 0));
  }
  EXPECT_GE(most, TwoSeconds);
  EXPECT_LE(most, TwoSeconds + bytes);
  // The exchange runs before the free, so the field already reads 0 when the stream goes and the
  // callback can't pick up a dead handle. The count stays at 1, which leaves the missing channel
  // as the only reason for the next call to do nothing.
  BASS_StreamFree(usage.InChannel.exchange(0));
  EXPECT_EQ(ASIODeviceProc(TRUE, 0, block.data(), bytes, &usage), 0u) << "no input stream: nothing to do";
}

TEST(Callbacks, DriverOutputBlocksComeFromTheOutputMixerWithTheirLevels) {
  VELMORA_REQUIRE_MIXING_LAYER();
  TASIODeviceUsage usage;
  // Starts at 1.0 so that the zeros expected after the first call prove that the callback wrote
  // the levels, even with no mixer to read from.
  usage.OutputLevels.assign(2, 1.0f);
  // 256 stereo frames, 2048 bytes. The fill value 9.0 lies far outside the source's range, so
  // leftover content can't pass for mixed output.
  std::vector<float> block(2 * 256, 9.0f);
  const auto bytes = uint32_t(block.size() * sizeof(float));
  EXPECT_EQ(ASIODeviceProc(FALSE, 0, block.data(), bytes, &usage), 0u) << "no mixer yet: silence";
  EXPECT_EQ(usage.OutputLevels.Snapshot(), (TChannelsPeaks{0.0f, 0.0f}));

  // A decoding mixer has no playback of its own: it yields data only when the callback pulls it.
  // Being nonstop, it can fill a block with silence as well, so the byte count alone proves little
  // and the sample values are checked too.
  usage.OutMixer = BASS_Mixer_StreamCreate(Rate, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
  TInputAudioDeviceStream source;
  OpenPushInput(source, Rate, 2);
  ASSERT_TRUE(BASS_Mixer_StreamAddChannel(usage.OutMixer, source.Channel, 0));
  Push(source.SourceChannel, ConstantFrames(Rate, {0.5f, -0.25f}));
  uint32_t got = 0;
  // Stops at the first full block, so the samples and levels checked below belong to that call.
  // Twenty calls take at most 5120 frames of the 48000 pushed, so the source can't run dry.
  for (int i = 0; i < 20 && got < bytes; ++i)
    got = ASIODeviceProc(FALSE, 0, block.data(), bytes, &usage);
  EXPECT_EQ(got, bytes);
  EXPECT_NEAR(block[0], 0.5f, 1e-4);
  EXPECT_NEAR(usage.OutputLevels[0], 0.5f, 1e-4);
  // The right channel carries -0.25; levels are magnitudes, hence the positive value.
  EXPECT_NEAR(usage.OutputLevels[1], 0.25f, 1e-4);
  BASS_StreamFree(usage.OutMixer.exchange(0));
}

TEST(Callbacks, ChannelPeaks) {
  const std::vector<float> floats = {0.1f, -0.2f, -0.7f, 0.3f, 0.5f, -0.9f};
  // Prefilled above every sample, so the result is right only if old levels are replaced and not
  // merged into the maximum. Interleaved, the left channel holds 0.1, -0.7, 0.5 and the right
  // -0.2, 0.3, -0.9, giving 0.7 and 0.9.
  TChannelsPeaks levels(2, 5.0f);
  GetChannelPeaksFloat(floats.data(), uint32_t(floats.size() * sizeof(float)), levels);
  EXPECT_EQ(levels, (TChannelsPeaks{0.7f, 0.9f}));

  // By channel: 100 and 0, -32767 and 32767, -16384 and 8. The divisor is 32767, so the middle
  // channel comes out at exactly full scale.
  const std::vector<int16_t> shorts = {100, -32767, -16384, 0, 32767, 8};
  TChannelsPeaks three(3, 0.0f); // three channels, two frames
  GetChannelPeaks16Bit(shorts.data(), uint32_t(shorts.size() * sizeof(int16_t)), three);
  EXPECT_NEAR(three[0], 100.0f / 32767.0f, 1e-6);
  EXPECT_NEAR(three[1], 1.0f, 1e-6);
  EXPECT_NEAR(three[2], 16384.0f / 32767.0f, 1e-6);

  // The buffer is the same as above, so the channel count can only come from the size of this
  // vector; with zero channels it must stay empty.
  TChannelsPeaks none;
  GetChannelPeaksFloat(floats.data(), uint32_t(floats.size() * sizeof(float)), none); // nothing to measure
  EXPECT_TRUE(none.empty());
}

TEST(Callbacks, FailedWASAPIInitializationMessage) {
  // A failing call sets the thread's last error, which the message reports with its text.
  BASS_WASAPI_Init(100000, 48000, 2, 0, 0.1f, 0.1f, &WASAPIInputProc, nullptr);
  // Read straight after the failing call, since another BASS call on this thread could replace the
  // code that the message is compared with.
  const int code = BASS_ErrorGetCode();
  ASSERT_NE(code, 0);
  try {
    RaiseWASAPIInitError("Mic", false);
    FAIL();
  } catch (const EAudioEngineError &e) {
    const std::string message = e.what();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and further text may follow.
    EXPECT_EQ(message.rfind("Error while initializing WASAPI output device Mic, BASS error code: " +
                                std::to_string(code) + "\r\n" + GetBASSErrorText(code),
                            0),
              0u)
        << message;
    EXPECT_EQ(message.find("mystery"), std::string::npos) << message;
  }

  // The settings hint comes only with failures that a setting can mend.
  const struct {
    // Each code is handed over explicitly as the third argument, so no real failure has to be
    // provoked for these cases.
    int32_t code;
    bool settingsMayMend;
  } cases[] = {
      {BASS_ERROR_FORMAT, true},   {BASS_ERROR_NOTAVAIL, true}, {BASS_ERROR_FREQ, true},
      {BASS_ERROR_WASAPI, false},  {BASS_ERROR_DEVICE, false},  {BASS_ERROR_BUSY, false},
      {BASS_ERROR_ALREADY, false}, {BASS_ERROR_DRIVER, false},
  };
  for (const auto &c : cases) {
    try {
      RaiseWASAPIInitError("Mic", true, c.code);
      FAIL();
    } catch (const EAudioEngineError &e) {
      const std::string message = e.what();
      // Compares presence with the flag, so a hint that shows up where it doesn't belong fails
      // just like a missing one.
      EXPECT_EQ(message.find("Adjusting the channel parameters") != std::string::npos, c.settingsMayMend)
          << message;
      EXPECT_EQ(message.find("mystery"), std::string::npos) << message;
      EXPECT_EQ(message.find("\r\n\r\n"), std::string::npos) << "no empty line: " << message;
    }
  }
}
