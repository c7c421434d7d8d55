// Aims: WASAPI inputs and outputs over the run's PulseAudio server: a tone played into one null
// sink, captured from its monitor, routed to the other null sink and found on that sink's
// monitor; and a device already open in this process, which opens nothing and says nothing.
#include <gtest/gtest.h>

#include "DeviceTestSupport.h"

using namespace velmora;
using namespace velmora::testing;

TEST(WASAPIStreams, ToneCapturedFromOneSinkArrivesOnTheOtherSink) {
  VELMORA_REQUIRE_WASAPI_SLOT();
  TDeviceTrees trees;
  Discover(trees);
  TDeviceTreeNode *fromA = NodeByText(trees.InputTree, "TestSinkA (loopback)");
  TDeviceTreeNode *toB = NodeByText(trees.OutputTree, "TestSinkB");
  TDeviceTreeNode *fromB = NodeByText(trees.InputTree, "TestSinkB (loopback)");
  ASSERT_TRUE(fromA && toB && fromB);
  auto *sinkB = static_cast<TOutputAudioDeviceStream *>(toB->Data.get());
  auto *monitorB = static_cast<TInputAudioDeviceStream *>(fromB->Data.get());

  TempDir dir;
  Process tone = playTone(dir, "velmora_test_a", 1000.0, 30.0, 0.5);

  // The main window's road: the output becomes current and opens, the input is switched on.
  ASSERT_FALSE(EnableOutputDeviceStream(toB, sinkB, nullptr, 1, 1).has_value());
  ASSERT_TRUE(sinkB->Initialized());
  TInputSwitchRequest request;
  request.SelectedInputNode = fromA;
  request.CurrentOutput = sinkB;
  request.Checked = true;
  request.SampleRateIndex = 1;
  request.ChannelsIndex = 1;
  ASSERT_FALSE(EnableInputDeviceStream(request).Message.has_value());
  auto *monitorA = static_cast<TInputAudioDeviceStream *>(fromA->Data.get());
  ASSERT_TRUE(monitorA->Enabled(sinkB));
  EXPECT_EQ(monitorA->ChannelInfo.freq, 48000u);

  // What reaches sink B is captured from its monitor and read here.
  monitorB->SampleRate = 48000;
  monitorB->Channels = 2;
  monitorB->Enable();
  ASSERT_TRUE(monitorB->Initialized());
  TOutputAudioDeviceStream reader;
  OpenManualOutput(reader, 48000, 2, "Reader");
  reader.AddInputDeviceStream(monitorB);

  std::vector<float> got;
  ASSERT_TRUE(waitFor(
      [&] {
        std::vector<float> more = PullFor(reader.Channel, 2, 0.5);
        got.insert(got.end(), more.begin(), more.end());
        return got.size() >= 48000 * 2 * 4 && goertzelAmplitude(got.data() + got.size() - 48000 * 2, 48000, 1000.0, 48000, 2) > 0.2;
      },
      40.0))
      << "no 1 kHz tone on sink B's monitor";
  const float *last = got.data() + got.size() - 48000 * 2;
  // Windows of a quarter second, so that one burst gap of the null sinks' monitors does not
  // skew the whole measurement.
  EXPECT_NEAR(medianOverWindows(last, 48000, 12000,
                                [](const float *w, size_t n) { return zeroCrossingFrequency(w, n, 48000, 2); }, 2),
              1000.0, 5.0);

  monitorB->Disable(&reader, false);
  request.Checked = false;
  EXPECT_FALSE(EnableInputDeviceStream(request).Message.has_value());
  EXPECT_FALSE(monitorA->Initialized());
  sinkB->Disable();
  EXPECT_FALSE(sinkB->Initialized());
  tone.stop();
}

TEST(WASAPIStreams, ADeviceAlreadyOpenInThisProcessOpensNothingAndRaisesNothing) {
  VELMORA_REQUIRE_WASAPI_SLOT();
  TDeviceTrees trees;
  Discover(trees);
  TDeviceTreeNode *node = NodeByText(trees.InputTree, "TestSource");
  ASSERT_NE(node, nullptr);
  auto *source = static_cast<TInputAudioDeviceStream *>(node->Data.get());
  source->SampleRate = 48000;
  source->Enable();
  ASSERT_TRUE(source->Initialized());

  TInputAudioDeviceStream twin;
  twin.DeviceType = dtWASAPI;
  twin.DeviceNumber = source->DeviceNumber;
  twin.SampleRate = 48000;
  EXPECT_NO_THROW(twin.Enable());
  EXPECT_FALSE(twin.Initialized());
  twin.DeviceType = dtUnknown; // the twin does not own the device: its destructor leaves it alone

  source->Disable(nullptr, false);
  EXPECT_FALSE(source->Initialized());
  EXPECT_FALSE(BASS_WASAPI_SetDevice(static_cast<uint32_t>(source->DeviceNumber))) << "the device was released";
}

TEST(WASAPIStreams, LoopbackInputsOpenSharedWhateverTheExclusiveAndEventSettingsSay) {
  VELMORA_REQUIRE_WASAPI_SLOT();
  TDeviceTrees trees;
  Discover(trees);
  TDeviceTreeNode *node = NodeByText(trees.InputTree, "TestSinkA (loopback)");
  ASSERT_NE(node, nullptr);
  auto *loopback = static_cast<TInputAudioDeviceStream *>(node->Data.get());
  const bool exclusive = WASAPIExclusive, eventDriven = WASAPIEventDriven;
  WASAPIExclusive = true;
  WASAPIEventDriven = true;
  loopback->SampleRate = 48000;
  EXPECT_NO_THROW(loopback->Enable());
  WASAPIExclusive = exclusive;
  WASAPIEventDriven = eventDriven;
  ASSERT_TRUE(loopback->Initialized());
  BASS_WASAPI_INFO info{};
  ASSERT_TRUE(BASS_WASAPI_SetDevice(static_cast<uint32_t>(loopback->DeviceNumber)) && BASS_WASAPI_GetInfo(&info));
  EXPECT_EQ(info.initflags & (BASS_WASAPI_EXCLUSIVE | BASS_WASAPI_EVENT), 0u);
  loopback->Disable(nullptr, false);
  EXPECT_FALSE(loopback->Initialized());
}
