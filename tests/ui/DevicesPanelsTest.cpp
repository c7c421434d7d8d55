// Tests of the panels against the real servers of scripts/audio-servers: discovery into the
// trees, the "No output" device at start, switching inputs on with a tone playing, levels and
// mute measured on the output, moving every input to another output, list changes that reopen
// an input, the running ASIO driver's rate, and the peak DSPs leaving while minimised.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

#include <chrono>

#include <audiolib/audiolib.h>

#include "../support/audio_servers.h"
#include "PanelsWindow.h"

namespace velmora::panels::test {
namespace {

using velmora::testing::waitUntil;

class DevicesPanelsTest : public PanelsWindowTest {
protected:
  // The library is started once for the suite, as the program starts it once per run.
  static void SetUpTestSuite() {
    if (!velmora::testing::audioServersPresent())
      return;
    BASS_FX_GetVersion();
    BASS_ASIO_SetUnicode(TRUE);
    BASS_Init(0, 44100, 0, nullptr, nullptr);
  }
  static void TearDownTestSuite() { BASS_Free(); }

  void SetUp() override {
    VELMORA_REQUIRE_AUDIO_SERVERS();
    QLocale::setDefault(QLocale::c());
    W = std::make_unique<TPanelsWindow>();
    W->show();
    P().ListDevices(TDiscoveryOptions{});
    P().OpenNoOutput();
  }
  void TearDown() override {
    Tones.clear();
    W.reset(); // closes every device
  }
  template <class T> T *Find(const TDeviceTree &tree, const std::function<bool(const T &)> &match) {
    T *found = nullptr;
    tree.ForEach([&](TDeviceTreeNode &node) {
      auto *d = dynamic_cast<T *>(node.Data.get());
      if (!found && d && match(*d))
        found = d;
    });
    return found;
  }
  TInputAudioDeviceStream *Input(const std::string &part) {
    return Find<TInputAudioDeviceStream>(P().Trees.InputTree, [&](const TInputAudioDeviceStream &d) {
      return d.DeviceType == dtWASAPI && d.Name.find(part) != std::string::npos;
    });
  }
  TOutputAudioDeviceStream *Output(const std::string &part, TDeviceType type) {
    return Find<TOutputAudioDeviceStream>(P().Trees.OutputTree, [&](const TOutputAudioDeviceStream &d) {
      return d.DeviceType == type && d.Name.find(part) != std::string::npos;
    });
  }
  void SelectInput(const TAudioDevice *d) {
    ASSERT_NE(d, nullptr);
    In().TreeViewInputDevices->SelectNode(P().Trees.InputTree.FindNode(d));
    ASSERT_EQ(P().EditInputAudioDeviceStream, d);
  }
  void SelectOutput(const TAudioDevice *d) {
    ASSERT_NE(d, nullptr);
    Out().TreeViewOutputDevices->SelectNode(P().Trees.OutputTree.FindNode(d));
  }
  void SwitchOn(TInputAudioDeviceStream *d) {
    SelectInput(d);
    ASSERT_FALSE(In().scCheckBoxInputDeviceEnable->isChecked());
    In().scCheckBoxInputDeviceEnable->click();
    ASSERT_TRUE(W->Boxes.empty()) << W->Boxes.front().Text.toStdString();
    ASSERT_TRUE(d->Initialized());
  }
  void PlayTone(const std::string &sink, double amplitude) {
    Tones.push_back(std::make_unique<velmora::testing::Process>(
        velmora::testing::playTone(Dir, sink, 1000.0, 60.0, amplitude)));
  }
  // Runs the window's ticks until done (events processed in between).
  bool TickUntil(const std::function<bool()> &done, double seconds = 30.0) {
    return waitUntil(
        [&] {
          QCoreApplication::processEvents();
          P().TimerUITimer();
          return done();
        },
        seconds);
  }
  // The peak readout comes to `expected` with the tone playing. A reading off it is reset the
  // user's way (a left click on the label) and read again, so that one burst the server lets
  // through (a rewind while the machine is loaded) does not stand for the meter; a meter that
  // is wrong stays wrong after every reset. `seen` lists what was read on the way.
  bool PeakReadoutComesTo(bool input, const QString &expected, std::string &seen) {
    QLabel *label = input ? static_cast<QLabel *>(In().LabelInputPeak) : static_cast<QLabel *>(Out().LabelOutputPeak);
    auto lastReset = std::chrono::steady_clock::now();
    return TickUntil([&] {
      const QString text = label->text();
      if (text == expected)
        return true;
      if (std::chrono::steady_clock::now() - lastReset > std::chrono::seconds(1)) {
        seen += (seen.empty() ? "" : ", ") + text.toStdString();
        input ? P().LabelInputPeakMouseDown(Qt::LeftButton) : P().LabelOutputPeakMouseDown(Qt::LeftButton);
        lastReset = std::chrono::steady_clock::now();
      }
      return false;
    });
  }
  // The output hears nothing: its peak, reset, stays near zero for a while.
  bool OutputSilent(TOutputAudioDeviceStream *out) {
    return waitUntil(
        [&] {
          out->Peak.store(0.0f);
          std::this_thread::sleep_for(std::chrono::milliseconds(400));
          return out->Peak.load() < 1e-4f;
        },
        30.0);
  }
  bool OutputHears(TOutputAudioDeviceStream *out, float atLeast) {
    return waitUntil(
        [&] {
          out->Peak.store(0.0f);
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          return out->Peak.load() > atLeast;
        },
        30.0);
  }

  velmora::testing::TempDir Dir;
  std::vector<std::unique_ptr<velmora::testing::Process>> Tones;
};

TEST_F(DevicesPanelsTest, StartUpOpensNoOutputAndAToneMovesTheInputMeterAndReadouts) {
  auto *nullOutput = dynamic_cast<TOutputAudioDeviceStreamNULL *>(P().EditOutputAudioDeviceStream);
  ASSERT_NE(nullOutput, nullptr);
  EXPECT_TRUE(nullOutput->Initialized());
  EXPECT_EQ(P().Trees.OutputTree.Items.front()->ImageIndex, 4);
  EXPECT_NE(P().PeakOutputHDSP, 0u);

  TInputAudioDeviceStream *monitor = Input("TestSinkA");
  ASSERT_NE(monitor, nullptr);
  EXPECT_NE(monitor->Name.find("(loopback)"), std::string::npos);
  EXPECT_EQ(P().Trees.InputTree.FindNode(monitor)->ImageIndex, 6);
  SwitchOn(monitor);
  EXPECT_TRUE(monitor->Enabled(nullOutput));
  EXPECT_EQ(P().Trees.InputTree.FindNode(monitor)->ImageIndex, 3);
  EXPECT_EQ(In().LabelInputDeviceActualSampleRate->text(), QString::number(monitor->ChannelInfo.freq) + " Hz");
  EXPECT_EQ(In().LabelInputDeviceActualChannels->text(), "2 channels");
  EXPECT_EQ(P().InputGR32VU->Channels, 2);
  EXPECT_NE(P().PeakInputHDSP, 0u);

  PlayTone("velmora_test_a", 0.5);
  // Half scale: -6.0 dB, and the meter at (−6 + 75) ÷ 100.
  std::string seen;
  EXPECT_TRUE(PeakReadoutComesTo(true, "-6.0", seen)) << "read: " << seen;
  EXPECT_TRUE(TickUntil([&] { return P().InputGR32VU->ChannelsPeak[0] > 0.6; }));
  EXPECT_LT(P().InputGR32VU->ChannelsPeak[0], 0.72);
  seen.clear();
  EXPECT_TRUE(PeakReadoutComesTo(false, "-6.0", seen)) << "read: " << seen;
}

TEST_F(DevicesPanelsTest, MuteSoloAndSliderZeroSilenceTheInputOnTheOutput) {
  TOutputAudioDeviceStream *out = P().EditOutputAudioDeviceStream;
  ASSERT_NE(out, nullptr);
  TInputAudioDeviceStream *monitor = Input("TestSinkA");
  SwitchOn(monitor);
  PlayTone("velmora_test_a", 0.5);
  ASSERT_TRUE(OutputHears(out, 0.3f));

  In().ButtonInputDeviceMute->click();
  EXPECT_TRUE(OutputSilent(out));
  In().scGPSliderInputVolume->setValue(1500); // a muted stream stays silent when its slider moves
  EXPECT_TRUE(OutputSilent(out));
  In().ButtonInputDeviceMute->click();
  EXPECT_TRUE(OutputHears(out, 0.6f)); // +3.5 dB over half scale

  In().scGPSliderInputVolume->setValue(0);
  EXPECT_EQ(In().LabelInputDeviceDB->text(), "-inf");
  EXPECT_TRUE(OutputSilent(out));
  In().scGPSliderInputVolume->setValue(1000);
  EXPECT_TRUE(OutputHears(out, 0.3f));

  monitor->SoloState = adssSoloMuted;
  monitor->ApplyVolume();
  EXPECT_TRUE(OutputSilent(out));
  In().ButtonInputDeviceMute->click();
  In().ButtonInputDeviceMute->click();
  EXPECT_TRUE(OutputSilent(out));
}

TEST_F(DevicesPanelsTest, PickingAnASIOOutputMovesBothInputsAndClosesTheWASAPIOutput) {
  TOutputAudioDeviceStream *sinkA = Output("TestSinkA", dtWASAPI);
  ASSERT_NE(sinkA, nullptr);
  SelectOutput(sinkA);
  ASSERT_EQ(P().EditOutputAudioDeviceStream, sinkA);
  ASSERT_TRUE(sinkA->Initialized());
  EXPECT_FALSE(P().Trees.OutputTree.Items.front()->Data->Initialized()); // "No output" was closed

  TInputAudioDeviceStream *source = Input("TestSource");
  TInputAudioDeviceStream *monitorB = Input("TestSinkB");
  SwitchOn(source);
  SwitchOn(monitorB);
  W->WaveformInput = source;

  auto *pair = Find<TOutputAudioDeviceStreamASIO>(
      P().Trees.OutputTree, [](const TOutputAudioDeviceStreamASIO &d) { return d.DeviceNumber == 0 && d.Channel1 == 0; });
  ASSERT_NE(pair, nullptr);
  SelectOutput(pair);
  ASSERT_TRUE(W->Boxes.empty()) << W->Boxes.front().Text.toStdString();
  EXPECT_EQ(P().EditOutputAudioDeviceStream, pair);
  EXPECT_TRUE(pair->Initialized());
  EXPECT_FALSE(sinkA->Initialized());
  for (TInputAudioDeviceStream *in : {source, monitorB}) {
    EXPECT_TRUE(in->Enabled(pair)) << in->Name;
    EXPECT_FALSE(in->IsOutputAssigned(sinkA)) << in->Name;
  }
  EXPECT_EQ(pair->InputDevicesAssigned, (std::vector<TInputAudioDeviceStream *>{source, monitorB}));
  EXPECT_EQ(W->StopVisualisationWaveformCalls, 1);
  EXPECT_EQ(P().Trees.OutputTree.FindNode(sinkA)->ImageIndex, 7);
  EXPECT_EQ(P().Trees.OutputTree.FindNode(pair)->ImageIndex, 4);
  EXPECT_EQ(Out().LabelOutputDeviceActualSampleRate->text(), "48000 Hz");

  // Clicking the selected output again moves nothing and refreshes the panel.
  const HSTREAM splitter = source->OutputChannels.front().SplitterChannel;
  pair->Volume = 0.5f;
  P().TreeViewOutputDevicesClick();
  EXPECT_EQ(source->OutputChannels.front().SplitterChannel, splitter);
  EXPECT_TRUE(source->Enabled(pair));
  EXPECT_EQ(Out().scGPSliderOutputVolume->value(), 500);
}

TEST_F(DevicesPanelsTest, AWASAPIOutputMeterShowsWhatTheOutputPlays) {
  TOutputAudioDeviceStream *sinkA = Output("TestSinkA", dtWASAPI);
  SelectOutput(sinkA);
  ASSERT_TRUE(sinkA->Initialized());
  EXPECT_EQ(P().OutputGR32VU->Channels, static_cast<int>(sinkA->ChannelInfo.chans));
  SwitchOn(Input("TestSinkB"));
  PlayTone("velmora_test_b", 0.5);
  // Half scale on the device: about (−6 + 75) ÷ 100 on the output meter.
  EXPECT_TRUE(TickUntil([&] { return P().OutputGR32VU->ChannelsPeak[0] > 0.6; }));
  EXPECT_LT(P().OutputGR32VU->ChannelsPeak[0], 0.72);
  // Muting the output empties its meter: the marks fall and nothing raises them again.
  Out().ButtonOutputDeviceMute->click();
  EXPECT_TRUE(TickUntil([&] { return P().OutputGR32VU->ChannelsPeak[0] == 0.0; }));
}

TEST_F(DevicesPanelsTest, InputListChangeReopensAnInputThatIsOn) {
  TInputAudioDeviceStream *source = Input("TestSource");
  SwitchOn(source);
  In().ComboBoxInputDeviceSampleRate->setCurrentIndex(0); // 44100 Hz
  P().ComboBoxInputDeviceSampleRateChange();
  ASSERT_TRUE(W->Boxes.empty()) << W->Boxes.front().Text.toStdString();
  EXPECT_EQ(source->SampleRate, 44100);
  EXPECT_TRUE(source->Enabled(P().EditOutputAudioDeviceStream));
  EXPECT_EQ(In().LabelInputDeviceActualSampleRate->text(), QString::number(source->ChannelInfo.freq) + " Hz");

  // Mono: reopened with one channel.
  In().ComboBoxInputDeviceChannels->setCurrentIndex(0);
  P().ComboBoxInputDeviceSampleRateChange();
  EXPECT_EQ(source->Channels, 1);
  EXPECT_TRUE(source->Initialized());
  EXPECT_EQ(In().LabelInputDeviceActualChannels->text(), "1 channel");

  // Switched off: the list change stores the value and leaves the input closed.
  In().scCheckBoxInputDeviceEnable->click();
  ASSERT_FALSE(source->Initialized());
  EXPECT_EQ(In().LabelInputDeviceActualSampleRate->text(), "Not active");
  In().ComboBoxInputDeviceSampleRate->setCurrentIndex(1);
  P().ComboBoxInputDeviceSampleRateChange();
  EXPECT_EQ(source->SampleRate, 48000);
  EXPECT_FALSE(source->Initialized());
}

TEST_F(DevicesPanelsTest, ASIOPairShowsTheRunningDriversRateAndRefusesWhileItsMonoChannelIsOn) {
  auto pairOf = [&](int driver, int first) {
    return Find<TInputAudioDeviceStreamASIO>(P().Trees.InputTree, [&](const TInputAudioDeviceStreamASIO &d) {
      return d.DeviceNumber == driver && d.Channel1 == first;
    });
  };
  auto monoOf = [&](int driver, int channel) {
    return Find<TInputAudioDeviceStreamASIOChannel>(
        P().Trees.InputTree, [&](const TInputAudioDeviceStreamASIOChannel &d) {
          return d.DeviceNumber == driver && d.ChannelNumber == channel;
        });
  };
  TInputAudioDeviceStreamASIO *pair12 = pairOf(0, 0);
  TInputAudioDeviceStreamASIO *pair34 = pairOf(0, 2);
  ASSERT_NE(pair12, nullptr);
  ASSERT_NE(pair34, nullptr);
  SelectInput(pair34);
  EXPECT_EQ(In().LabelInputDeviceActualSampleRate->text(), "Not active");

  SwitchOn(pair12);
  SelectInput(pair34);
  EXPECT_FALSE(pair34->Initialized());
  EXPECT_EQ(In().LabelInputDeviceActualSampleRate->text(), "48000 Hz");
  EXPECT_EQ(In().LabelInputDeviceActualChannels->text(), "0 channels");

  // A mono channel of pair 3/4 is on: the pair is refused; a mono channel of an open pair is not.
  SwitchOn(monoOf(0, 3));
  SwitchOn(monoOf(0, 0));
  SelectInput(pair34);
  In().scCheckBoxInputDeviceEnable->click();
  ASSERT_EQ(W->Boxes.size(), 1u);
  EXPECT_EQ(W->Boxes[0].Text, "One of selected input ASIO channel pair's mono channels is already enabled.");
  EXPECT_EQ(W->Boxes[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
  EXPECT_FALSE(pair34->Initialized());
  EXPECT_FALSE(In().scCheckBoxInputDeviceEnable->isChecked());
}

TEST_F(DevicesPanelsTest, MinimisingTakesThePeakDSPsOffAndRestoringPutsThemBack) {
  SwitchOn(Input("TestSource"));
  ASSERT_NE(P().PeakInputHDSP, 0u);
  ASSERT_NE(P().PeakOutputHDSP, 0u);
  P().ApplicationMinimize();
  EXPECT_EQ(P().PeakInputHDSP, 0u);
  EXPECT_EQ(P().PeakOutputHDSP, 0u);
  EXPECT_FALSE(P().TimerUI.isActive());
  // Showing another input while minimised installs nothing.
  SelectInput(Input("TestSinkB"));
  SelectInput(Input("TestSource"));
  EXPECT_EQ(P().PeakInputHDSP, 0u);
  P().ApplicationRestore();
  EXPECT_NE(P().PeakInputHDSP, 0u);
  EXPECT_NE(P().PeakOutputHDSP, 0u);
  EXPECT_TRUE(P().TimerUI.isActive());
}

// Devices plugged in and out while the window runs (the trees follow the server's events on this
// thread): a sink and a capture device loaded later appear under "WASAPI" and work; the sink
// unloaded while its loopback is on greys it, switches it off with a message and stops its
// route; loaded again it is the same node, usable again.
TEST_F(DevicesPanelsTest, DevicesPluggedInAndOutWhileRunningAreAddedGreyedAndTakenBack) {
  using velmora::testing::LoadedModule;
  const auto listed = [&](const std::string &id) { return P().Trees.InputTree.FindDeviceByID(id) != nullptr; };
  auto sink = std::make_unique<LoadedModule>(LoadedModule::nullSink("velmora_plug_sink", "PlugSink"));
  ASSERT_TRUE(sink->loaded());
  auto source = std::make_unique<LoadedModule>(LoadedModule::remapSource("velmora_plug_source", "velmora_plug_sink", "PlugSource"));
  ASSERT_TRUE(source->loaded());
  // Generous for a loaded machine; bench/run devices measures the time (hotplug_refresh_ms).
  ASSERT_TRUE(TickUntil([&] { return listed("Input: WASAPI velmora_plug_sink.monitor") && listed("Input: WASAPI velmora_plug_source"); },
                        5.0));
  EXPECT_NE(P().Trees.OutputTree.FindDeviceByID("Output: WASAPI velmora_plug_sink"), nullptr);
  auto *loopback = dynamic_cast<TInputAudioDeviceStream *>(P().Trees.InputTree.FindDeviceByID("Input: WASAPI velmora_plug_sink.monitor"));
  auto *capture = dynamic_cast<TInputAudioDeviceStream *>(P().Trees.InputTree.FindDeviceByID("Input: WASAPI velmora_plug_source"));
  ASSERT_NE(loopback, nullptr);
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(loopback->Name, "PlugSink (loopback)");
  EXPECT_EQ(P().Trees.InputTree.FindNode(loopback)->Parent->Text, "WASAPI");
  ASSERT_NE(In().TreeViewInputDevices->ItemOf(P().Trees.InputTree.FindNode(capture)), nullptr);

  // The new capture device works: a tone played into the new sink reaches its meter.
  SwitchOn(capture);
  PlayTone("velmora_plug_sink", 0.5);
  EXPECT_TRUE(TickUntil([&] { return In().LabelInputPeak->text() == "-6.0"; })) << In().LabelInputPeak->text().toStdString();

  // The loopback of the new sink on as well; then both devices go away.
  SwitchOn(loopback);
  ASSERT_TRUE(loopback->Enabled(P().EditOutputAudioDeviceStream));
  Tones.clear();
  source->unload();
  sink->unload();
  ASSERT_TRUE(TickUntil([&] { return loopback->Removed && capture->Removed; }, 10.0));
  EXPECT_FALSE(loopback->Initialized());
  EXPECT_FALSE(capture->Initialized());
  EXPECT_FALSE(In().scCheckBoxInputDeviceEnable->isChecked());
  EXPECT_TRUE(In().TreeViewInputDevices->ItemOf(P().Trees.InputTree.FindNode(loopback))->isDisabled());
  // One message line for each device that was on, however many notices came.
  TickUntil([] { return false; }, 1.5);
  QStringList lines;
  for (const auto &box : W->Boxes) {
    EXPECT_EQ(box.Kind, TMessageKind::Warning);
    lines << box.Text.split('\n');
  }
  lines.sort();
  EXPECT_EQ(lines, QStringList({"PlugSink (loopback) was switched off: the device was removed.",
                                "PlugSource was switched off: the device was removed."}));
  W->Boxes.clear();
  EXPECT_TRUE(P().EditOutputAudioDeviceStream->Initialized()); // the output goes on

  // Loaded again: the same node, enabled, and it switches on and hears the tone.
  sink = std::make_unique<LoadedModule>(LoadedModule::nullSink("velmora_plug_sink", "PlugSink"));
  ASSERT_TRUE(sink->loaded());
  ASSERT_TRUE(TickUntil([&] { return !loopback->Removed; }, 10.0));
  EXPECT_EQ(P().Trees.InputTree.FindDeviceByID("Input: WASAPI velmora_plug_sink.monitor"), loopback);
  EXPECT_FALSE(In().TreeViewInputDevices->ItemOf(P().Trees.InputTree.FindNode(loopback))->isDisabled());
  SwitchOn(loopback);
  PlayTone("velmora_plug_sink", 0.5);
  EXPECT_TRUE(TickUntil([&] { return In().LabelInputPeak->text() == "-6.0"; })) << In().LabelInputPeak->text().toStdString();
}

// A sound card plugged into the default JACK server while the window runs: its channels appear
// as new pairs under the driver in both trees; unplugged, an output pair of it that was the
// current output is greyed and its inputs move to "No output" with a message; plugged in again,
// the same pair can be picked again.
TEST_F(DevicesPanelsTest, ACardPluggedIntoJackAddsPairsThatGoGreyAndComeBack) {
  TASIODeviceUsage *usage = nullptr;
  for (auto &u : P().Trees.ASIODevicesUsage)
    if (u->RootOutputDevice && u->RootOutputDevice->DeviceNumber == 0)
      usage = u.get();
  ASSERT_NE(usage, nullptr);
  const size_t outputsBefore = usage->OutputDevices.size();
  const int32_t countBefore = usage->OutputCount;
  auto card = std::make_unique<velmora::testing::Process>(velmora::testing::plugJackCard("default", "Built-in Audio Analog Stereo"));
  ASSERT_TRUE(TickUntil([&] { return usage->OutputCount == countBefore + 2 && usage->InputCount >= 2; }, 10.0));
  ASSERT_EQ(usage->OutputDevices.size(), outputsBefore + 3); // one pair and its two single channels
  TOutputAudioDeviceStream *pair = usage->OutputDevices[outputsBefore];
  EXPECT_NE(pair->Name.find("Built-in Audio"), std::string::npos) << pair->Name;
  EXPECT_NE(pair->Name.find("playback_FL"), std::string::npos) << pair->Name;
  ASSERT_NE(Out().TreeViewOutputDevices->ItemOf(P().Trees.OutputTree.FindNode(pair)), nullptr);

  // The new pair as the output of a loopback input.
  TInputAudioDeviceStream *monitor = Input("TestSinkA");
  SwitchOn(monitor);
  SelectOutput(pair);
  ASSERT_EQ(P().EditOutputAudioDeviceStream, pair);
  ASSERT_TRUE(pair->Initialized());
  ASSERT_TRUE(monitor->Enabled(pair));

  // Unplugged: greyed, and the input goes on to "No output".
  card.reset();
  ASSERT_TRUE(TickUntil([&] { return pair->Removed && !W->Boxes.empty(); }, 10.0));
  EXPECT_TRUE(Out().TreeViewOutputDevices->ItemOf(P().Trees.OutputTree.FindNode(pair))->isDisabled());
  EXPECT_FALSE(pair->Initialized());
  ASSERT_NE(dynamic_cast<TOutputAudioDeviceStreamNULL *>(P().EditOutputAudioDeviceStream), nullptr);
  EXPECT_TRUE(monitor->Enabled(P().EditOutputAudioDeviceStream));
  TickUntil([] { return false; }, 1.5); // the loss check and later refreshes have nothing more to say
  ASSERT_EQ(W->Boxes.size(), 1u);
  EXPECT_EQ(W->Boxes.front().Kind, TMessageKind::Warning);
  EXPECT_EQ(W->Boxes.front().Text.toStdString(),
            pair->Name + " was switched off: the device was removed. Its inputs now go to \"No output\".");
  W->Boxes.clear();

  // Plugged in again: the same pair, usable.
  card = std::make_unique<velmora::testing::Process>(velmora::testing::plugJackCard("default", "Built-in Audio Analog Stereo"));
  ASSERT_TRUE(TickUntil([&] { return !pair->Removed; }, 10.0));
  EXPECT_EQ(usage->OutputDevices.size(), outputsBefore + 3);
  SelectOutput(pair);
  EXPECT_TRUE(pair->Initialized());
  EXPECT_TRUE(monitor->Enabled(pair));
  EXPECT_TRUE(W->Boxes.empty());
}

} // namespace
} // namespace velmora::panels::test
