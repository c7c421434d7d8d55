// Aims: a small stand-in of the main window for the panel tests: the five group boxes the panels
// switch, each with a few controls of the kind the real panels hold, the two device panels, and
// the binding. Hooks record what they were asked to do; message boxes are answered by a hook
// that records them. The fixtures of the panel tests hold it, over discovered or made-up trees.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "velmora/panels/DevicePanels.h"
#include "velmora/panels/MessageBoxes.h"

namespace velmora::panels::test {

struct TShownBox {
  TMessageKind Kind;
  QString Text;
  QMessageBox::StandardButtons Buttons;
};

class TPanelsWindow : public QWidget {
public:
  explicit TPanelsWindow(int dpi = 96);
  ~TPanelsWindow() override;

  QGroupBox *GroupBoxInputChannel;
  QGroupBox *GroupBoxOutputChannel;
  QGroupBox *GroupBoxRecording;
  QGroupBox *GroupBoxEQ;
  QGroupBox *GroupBoxVSTPlugins;
  QComboBox *RecordingChannels;    // stands for the recording panel's channel list
  QPushButton *RecordButton;       // stands for the record button
  QCheckBox *EqualizerEnable;      // stands for the equalizer's "Enable"
  QListWidget *PluginList;         // stands for the plugin list
  TInputDevicePanel *InputPanel;
  TOutputDevicePanel *OutputPanel;
  std::unique_ptr<TDevicePanels> Panels;
  bool ShowPeakInputSetting = true;
  bool ShowPeakOutputSetting = true;

  std::vector<TShownBox> Boxes;
  int StartVisualisationCalls = 0;
  int StopVisualisationWaveformCalls = 0;
  const TInputAudioDeviceStream *WaveformInput = nullptr;

private:
  TMessageBoxHook FPreviousHook;
};

// Adds a closed device node to a group node and returns the device.
template <class T = TInputAudioDeviceStream>
T *AddDevice(TDeviceTreeNode *group, const std::string &name, TDeviceType type, int image) {
  auto device = std::make_unique<T>();
  device->Name = name;
  device->DefaultName = name;
  device->ID = name;
  device->DeviceType = type;
  T *raw = device.get();
  group->AddChild(name, image, std::move(device));
  return raw;
}

// Fills the trees as discovery does without any server: the record-all device, "WASAPI" with one
// capture device and one loopback device, "ASIO" with a driver root; "No output", "WASAPI" with
// one render device, "ASIO" with a driver root.
struct TFakeTrees {
  TInputAudioDeviceStreamRecordAll *RecordAll = nullptr;
  TInputAudioDeviceStream *Capture = nullptr;
  TInputAudioDeviceStream *Loopback = nullptr;
  TInputAudioDeviceStream *ASIOInputRoot = nullptr;
  TOutputAudioDeviceStreamNULL *NullOutput = nullptr;
  TOutputAudioDeviceStream *Render = nullptr;
  TOutputAudioDeviceStream *ASIOOutputRoot = nullptr;
  TDeviceTreeNode *InputWASAPIGroup = nullptr;
  TDeviceTreeNode *InputASIOGroup = nullptr;
};
TFakeTrees FillFakeTrees(TDevicePanels &panels);

// A test of the panels in the stand-in window W, which the test makes.
class PanelsWindowTest : public ::testing::Test {
protected:
  TDevicePanels &P() { return *W->Panels; }
  TInputDevicePanel &In() { return *W->InputPanel; }
  TOutputDevicePanel &Out() { return *W->OutputPanel; }
  std::unique_ptr<TPanelsWindow> W;
};

// The stand-in window over the trees of FillFakeTrees (no server needed).
class FakeTreesTest : public PanelsWindowTest {
protected:
  void SetUp() override {
    W = std::make_unique<TPanelsWindow>();
    F = FillFakeTrees(*W->Panels);
  }
  void SelectInput(const TAudioDevice *device) {
    In().TreeViewInputDevices->SelectNode(P().Trees.InputTree.FindNode(device));
  }
  TFakeTrees F;
};


} // namespace velmora::panels::test
