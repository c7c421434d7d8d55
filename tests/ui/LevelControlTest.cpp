// Tests of the level control on the panels without servers: slider texts and gains, mute
// captions, peak readouts with their colours, the mouse buttons on the peak labels, the timer's
// work while hidden, and the meters' decay.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "PanelsWindow.h"
#include "velmora/dsp/peak_dsp.h"
#include "velmora/visual/TImage32.h"

namespace velmora::panels::test {
namespace {

class LevelControlTest : public FakeTreesTest {
protected:
  void SetUp() override {
    QLocale::setDefault(QLocale::c());
    FakeTreesTest::SetUp();
    SelectInput(F.Capture);
    // The render device is edited without being opened (no server here).
    P().EditOutputAudioDeviceStream = F.Render;
    P().UpdateUIOutputDeviceStream(F.Render);
    W->Boxes.clear();
  }
  static bool Red(const QLabel *label) { return label->palette().color(QPalette::WindowText) == QColor(Qt::red); }
};

TEST_F(LevelControlTest, SliderPositionsGiveTextAndGain) {
  struct Case {
    int value;
    const char *text;
    float volume;
  };
  for (const Case &c : {Case{0, "-inf", 0.0f}, Case{500, "-6.0", 0.5f}, Case{1000, "0.0", 1.0f},
                        Case{1500, "+3.5", 1.5f}, Case{10, "-40.0", 0.01f}}) {
    In().scGPSliderInputVolume->setValue(c.value);
    EXPECT_EQ(In().LabelInputDeviceDB->text(), c.text) << c.value;
    EXPECT_FLOAT_EQ(F.Capture->Volume, c.volume) << c.value;
    Out().scGPSliderOutputVolume->setValue(c.value);
    EXPECT_EQ(Out().LabelOutputDeviceDB->text(), c.text) << c.value;
    EXPECT_FLOAT_EQ(F.Render->Volume, c.volume) << c.value;
  }
}

TEST_F(LevelControlTest, SliderShortcutsGoThroughTheChangeHandler) {
  In().scGPSliderInputVolume->setValue(700);
  In().scGPSliderInputVolume->handleShortcutKey(Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_FLOAT_EQ(F.Capture->Volume, 0.71f);
  In().scGPSliderInputVolume->handleShortcutKey(Qt::Key_Asterisk, Qt::KeypadModifier);
  EXPECT_EQ(In().LabelInputDeviceDB->text(), "0.0");
  EXPECT_FLOAT_EQ(F.Capture->Volume, 1.0f);
}

TEST_F(LevelControlTest, MuteButtonsToggleTheEditedStreamAndTheirCaption) {
  In().ButtonInputDeviceMute->click();
  EXPECT_TRUE(F.Capture->Muted);
  EXPECT_TRUE(In().ButtonInputDeviceMute->font().bold());
  In().ButtonInputDeviceMute->click();
  EXPECT_FALSE(F.Capture->Muted);
  EXPECT_FALSE(In().ButtonInputDeviceMute->font().bold());
  Out().ButtonOutputDeviceMute->click();
  EXPECT_TRUE(F.Render->Muted);
  EXPECT_TRUE(Out().ButtonOutputDeviceMute->font().bold());
  EXPECT_FALSE(P().MuteAudioDevice(nullptr));
  // A muted stream keeps its mute while its slider moves.
  In().ButtonInputDeviceMute->click();
  In().scGPSliderInputVolume->setValue(1200);
  EXPECT_TRUE(F.Capture->Muted);
}

TEST_F(LevelControlTest, PeakReadoutTextAndRed) {
  struct Case {
    float peak;
    const char *text;
    bool red;
  };
  for (const Case &c : {Case{0.5f, "-6.0", false}, Case{0.0f, "-inf", false}, Case{1.2f, "+1.6", true},
                        Case{1.0f, "0.0", false}, Case{32768.0f / 32767.0f, "+0.0", true}}) {
    F.Capture->Peak.store(c.peak);
    P().UpdateInputPeak();
    EXPECT_EQ(In().LabelInputPeak->text(), c.text) << c.peak;
    EXPECT_EQ(Red(In().LabelInputPeak), c.red) << c.peak;
  }
}

TEST_F(LevelControlTest, SixteenBitFullNegativeSampleReadsPlusZeroInRedUntilLeftClick) {
  std::array<int16_t, 8> samples{0, 100, -32768, 5, 0, 0, 0, 0};
  F.Capture->Peak.store(0.0f);
  dsp::PeakDSP16Bit(0, 0, samples.data(), static_cast<uint32_t>(sizeof samples), &F.Capture->Peak);
  P().UpdateInputPeak();
  EXPECT_EQ(In().LabelInputPeak->text(), "+0.0");
  EXPECT_TRUE(Red(In().LabelInputPeak));

  P().LabelInputPeakMouseDown(Qt::LeftButton);
  EXPECT_EQ(F.Capture->Peak.load(), 0.0f);
  EXPECT_FALSE(Red(In().LabelInputPeak));
  P().UpdateInputPeak();
  EXPECT_EQ(In().LabelInputPeak->text(), "-inf");
  // The right button does nothing.
  F.Capture->Peak.store(0.25f);
  P().LabelInputPeakMouseDown(Qt::RightButton);
  EXPECT_EQ(F.Capture->Peak.load(), 0.25f);
}

TEST_F(LevelControlTest, FloatAboveFullScaleOnTheOutputReadsPlusInRed) {
  std::array<float, 4> samples{0.1f, -1.5f, 0.3f, 0.0f};
  dsp::PeakDSPFloat(0, 0, samples.data(), static_cast<uint32_t>(sizeof samples), &F.Render->Peak);
  P().UpdateOutputPeak();
  EXPECT_EQ(Out().LabelOutputPeak->text(), "+3.5");
  EXPECT_TRUE(Red(Out().LabelOutputPeak));
  // The "dB" label beside the readout resets it too.
  emit Out().Label27->mouseDown(Qt::LeftButton);
  EXPECT_EQ(F.Render->Peak.load(), 0.0f);
  EXPECT_FALSE(Red(Out().LabelOutputPeak));
}

TEST_F(LevelControlTest, MiddleClickTogglesTheReadoutSetting) {
  // No input edited: switching off shows "Peak off", switching on keeps the text.
  In().TreeViewInputDevices->setCurrentItem(In().TreeViewInputDevices->topLevelItem(1));
  ASSERT_EQ(P().EditInputAudioDeviceStream, nullptr);
  In().LabelInputPeak->setText("-12.0");
  P().LabelInputPeakMouseDown(Qt::MiddleButton);
  EXPECT_FALSE(W->ShowPeakInputSetting);
  EXPECT_EQ(In().LabelInputPeak->text(), "Peak off");
  emit In().Label25->mouseDown(Qt::MiddleButton);
  EXPECT_TRUE(W->ShowPeakInputSetting);
  EXPECT_EQ(In().LabelInputPeak->text(), "Peak off");

  // While off, the timer does not update the readout.
  W->show();
  emit Out().LabelOutputPeak->mouseDown(Qt::MiddleButton);
  EXPECT_FALSE(W->ShowPeakOutputSetting);
  F.Render->Peak.store(0.5f);
  P().TimerUITimer();
  EXPECT_EQ(Out().LabelOutputPeak->text(), "Peak off");
  emit Out().LabelOutputPeak->mouseDown(Qt::MiddleButton);
  F.Render->Peak.store(0.5f);
  P().TimerUITimer();
  EXPECT_EQ(Out().LabelOutputPeak->text(), "-6.0");
}

TEST_F(LevelControlTest, TimerDoesNothingWhileTheWindowIsHidden) {
  F.Capture->Peak.store(0.5f);
  ASSERT_FALSE(W->isVisible());
  P().TimerUITimer();
  EXPECT_EQ(In().LabelInputPeak->text(), "-inf");
  W->show(); // showing the window installs the peak DSP afresh, which resets the peak
  EXPECT_EQ(F.Capture->Peak.load(), 0.0f);
  F.Capture->Peak.store(0.5f);
  P().TimerUITimer();
  EXPECT_EQ(In().LabelInputPeak->text(), "-6.0");
  EXPECT_TRUE(P().TimerUI.isActive());
  W->hide();
  EXPECT_FALSE(P().TimerUI.isActive());
}

TEST_F(LevelControlTest, HeldMeterMarksFallEachTickAndAnUnroutedInputShowsEmptyBars) {
  W->show();
  P().InputGR32VU->SetNoOfChannels(2);
  P().InputGR32VU->ChannelsPeak = {0.5, 0.01};
  P().UpdateInputAudioDeviceStreamVU(); // the input has no route: bars empty, marks fall
  EXPECT_NEAR(P().InputGR32VU->ChannelsPeak[0], 0.482, 1e-9);
  EXPECT_EQ(P().InputGR32VU->ChannelsPeak[1], 0.0);
  // A closed output: marks fall the same way.
  P().OutputGR32VU->ChannelsPeak.assign(static_cast<std::size_t>(P().OutputGR32VU->Channels), 1.0);
  P().UpdateOutputAudioDeviceStreamVU();
  EXPECT_NEAR(P().OutputGR32VU->ChannelsPeak[0], 0.982, 1e-9);
}

// Output meters read their levels without the library for these two kinds, so fake open streams
// (a non-zero SourceChannel that names no channel) are enough.
class OutputMeterFeedTest : public LevelControlTest {
protected:
  void TearDown() override {
    for (TOutputAudioDeviceStream *s : Faked)
      s->SourceChannel = 0;
  }
  void FakeOpen(TOutputAudioDeviceStream *s, uint32_t channels) {
    s->SourceChannel = 0x7fff0001u;
    s->ChannelInfo.chans = channels;
    Faked.push_back(s);
  }
  std::vector<TOutputAudioDeviceStream *> Faked;
};

TEST_F(OutputMeterFeedTest, AnASIOPairShowsTheLevelsOfItsOwnDriverOutputs) {
  TASIODeviceUsage usage;
  usage.OutputLevels = {0.9f, 0.9f, 0.5f, 0.1f};
  auto pair = std::make_unique<TOutputAudioDeviceStreamASIO>();
  pair->DeviceType = dtASIO;
  pair->ASIODeviceUsage = &usage;
  pair->Channel1 = 2;
  pair->Channel2 = 3;
  pair->SourceChannel = 0x7fff0001u; // reset below, before the stream goes
  pair->ChannelInfo.chans = 2;
  P().EditOutputAudioDeviceStream = pair.get();
  P().OutputGR32VU->SetNoOfChannels(2);
  P().UpdateOutputAudioDeviceStreamVU();
  EXPECT_NEAR(P().OutputGR32VU->ChannelsPeak[0], (20 * std::log10(0.5) + 75) / 100, 1e-5);
  EXPECT_NEAR(P().OutputGR32VU->ChannelsPeak[1], (20 * std::log10(0.1) + 75) / 100, 1e-5);
  P().EditOutputAudioDeviceStream = nullptr;
  pair->SourceChannel = 0;
  pair->ASIODeviceUsage = nullptr;
}

TEST_F(OutputMeterFeedTest, TheNULLOutputFreezesTheBarsWhileTheMarksFall) {
  FakeOpen(F.NullOutput, 2);
  P().EditOutputAudioDeviceStream = F.NullOutput;
  visual::TGR32VU &meter = *P().OutputGR32VU;
  meter.SetNoOfChannels(2);
  meter.SetChannel(0, 0.8);
  const QRectF bar = meter.Image->layer(0).location;
  for (int tick = 0; tick < 10; ++tick)
    P().UpdateOutputAudioDeviceStreamVU();
  EXPECT_NEAR(meter.ChannelsPeak[0], 0.8 - 10 * 0.018, 1e-9);
  EXPECT_EQ(meter.Image->layer(0).location, bar);
  P().EditOutputAudioDeviceStream = nullptr;
}

} // namespace
} // namespace velmora::panels::test
