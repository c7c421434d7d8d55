// Aims: the device state across a restart of the real main window: what the user sets on an
// input through the panels (switched on, volume, mute, equalizer, recording format) and its
// display name are written when the window is destroyed and come back, shown in the panels,
// when the next window is made; outputs are not kept, and the input that was on starts closed.
#include "WindowTestSupport.h"

#include "velmora/app/IniFile.h"
#include "velmora/engine/InputAudioDeviceStream.h"
#include "velmora/panels/DevicePanels.h"
#include "velmora/recording/ui/RecordingPanel.h"
#include "velmora/widgets/TTrackBar.h"
#include "velmora/widgets/TVolumeSlider.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidgetItem>

namespace velmora::window_test {
namespace {

class DevicesStateRestart : public MainWindowFixture {
protected:
  TInputAudioDeviceStream *FindInput(const std::string &id)
  {
    return dynamic_cast<TInputAudioDeviceStream *>(Window->DevicePanels->Trees.InputTree.FindDeviceByID(id));
  }
  TInputAudioDeviceStream *LoopbackA() { return InputNamed(*Window, "TestSinkA (loopback)"); }
  void Select(TInputAudioDeviceStream *input)
  {
    Window->InputDevicePanel->TreeViewInputDevices->SelectNode(Window->DevicePanels->Trees.InputTree.FindNode(input));
    QCoreApplication::processEvents();
  }
};

} // namespace

TEST_F(DevicesStateRestart, WhatTheUserSetOnAnInputComesBackAfterARestart)
{
  Start();
  TInputAudioDeviceStream *input = LoopbackA();
  ASSERT_TRUE(input) << "no loopback input of TestSinkA (are the audio servers running?)";
  const std::string id = input->ID;
  Select(input);
  ASSERT_EQ(Window->EditInputAudioDeviceStream, input);
  Window->InputDevicePanel->scCheckBoxInputDeviceEnable->click();
  ASSERT_TRUE(input->Initialized());
  Window->InputDevicePanel->scGPSliderInputVolume->setValue(420);
  Window->InputDevicePanel->ButtonInputDeviceMute->click();
  Window->CheckBoxEqualizerEnable->click();
  Window->TrackBarEqualizer[5]->setValue(-7);
  Window->TrackBarEqualizer[0]->setValue(4);
  Window->TrackBarEqualizerBandwith->setValue(15);
  Window->RecordingPanel->RadioButtonFLAC->click();
  ASSERT_NE(input->EqualizerFX, 0u);
  ASSERT_TRUE(input->Muted);
  ASSERT_EQ(input->DeviceRecording.EncodingPresetType, eptFLAC);
  input->Name = "Desk monitor";
  const std::vector<std::string> outputIDs = [&] {
    std::vector<std::string> ids;
    Window->DevicePanels->Trees.OutputTree.ForEach([&](TDeviceTreeNode &node) {
      if (node.Data)
        ids.push_back(node.Data->ID);
    });
    return ids;
  }();

  Window.reset(); // the shut-down writes the state
  const QString file = Home.MusicFolder() + QStringLiteral("Last state.inisf");
  {
    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("Global", "Version", 0), 2);
    EXPECT_TRUE(ini.SectionExists(QString::fromStdString(id)));
    EXPECT_TRUE(ini.ReadBool(QString::fromStdString(id), "Enabled", false));
    for (const std::string &out : outputIDs)
      EXPECT_FALSE(ini.SectionExists(QString::fromStdString(out))) << "an output was kept: " << out;
  }

  Window = std::make_unique<TFormMain>(Settings.get());
  Window->show();
  QCoreApplication::processEvents();
  TInputAudioDeviceStream *back = FindInput(id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Name, "Desk monitor");
  const TDeviceTreeNode *node = Window->DevicePanels->Trees.InputTree.FindNode(back);
  EXPECT_EQ(node->Text, "Desk monitor");
  EXPECT_EQ(Window->InputDevicePanel->TreeViewInputDevices->ItemOf(node)->text(0), QStringLiteral("Desk monitor"));
  EXPECT_FALSE(back->Initialized()) << "an input that was on starts closed";
  EXPECT_TRUE(back->Start);
  EXPECT_EQ(back->EqualizerFX, 0u);
  EXPECT_EQ(back->DeviceRecording.EncodingPresetType, eptFLAC);

  Select(back);
  EXPECT_EQ(Window->InputDevicePanel->scGPSliderInputVolume->value(), 420);
  EXPECT_TRUE(back->Muted);
  EXPECT_TRUE(Window->InputDevicePanel->ButtonInputDeviceMute->font().bold());
  EXPECT_TRUE(Window->CheckBoxEqualizerEnable->isChecked());
  EXPECT_EQ(Window->TrackBarEqualizer[5]->value(), -7);
  EXPECT_EQ(Window->TrackBarEqualizer[0]->value(), 4);
  EXPECT_EQ(Window->TrackBarEqualizerBandwith->value(), 15);
  EXPECT_EQ(Window->LabelEqualizerValue[5]->text(), QStringLiteral("7 dB"));
  EXPECT_TRUE(Window->RecordingPanel->RadioButtonFLAC->isChecked());
  // Switched on again, the input gets its equalizer back.
  Window->InputDevicePanel->scCheckBoxInputDeviceEnable->click();
  ASSERT_TRUE(back->Initialized());
  EXPECT_NE(back->EqualizerFX, 0u);
}

} // namespace velmora::window_test
