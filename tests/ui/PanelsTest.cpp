// Tests of device selection and display in the panels, on device trees built without servers:
// which controls a selection switches, what a closed input, the record-all device and an output
// show, the tree images, the list handlers' preconditions and the deletion handler.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "PanelsWindow.h"
#include "audio_servers.h"

namespace velmora::panels::test {
namespace {

// Selects nodes in the device trees and checks what the panels and the neighbouring group boxes
// show for them. FakeTreesTest builds a fresh window and fresh trees for each test; a test changes
// fields of a device first and selects it afterwards, since the selection is what brings the
// values into the controls. Effects outside the two panels are seen through the window's hooks,
// which fill the channel list, count calls and record message boxes.
class PanelsTest : public FakeTreesTest {};

TEST_F(PanelsTest, GroupNodeDisablesInputRecordingAndEqualizerButKeepsTreesAndPluginList) {
  SelectInput(F.Capture); // everything enabled first
  // Without this check the expectations below could pass on a control that had never been enabled.
  ASSERT_TRUE(In().scGPSliderInputVolume->isEnabled());
  // SelectInput looks a node up by its device, and a group node has none, so the item is taken
  // from the node itself.
  In().TreeViewInputDevices->setCurrentItem(In().TreeViewInputDevices->ItemOf(F.InputASIOGroup));

  EXPECT_EQ(P().EditInputAudioDeviceStream, nullptr);
  // isEnabled() is also false when a parent widget is disabled. The recording controls lie in a
  // nested container, so the check holds whether they are switched one by one or through that
  // container.
  for (QWidget *w : std::initializer_list<QWidget *>{
           In().scCheckBoxInputDeviceEnable, In().ComboBoxInputDeviceSampleRate, In().ComboBoxInputDeviceChannels,
           In().scGPSliderInputVolume, In().ButtonInputDeviceMute, In().Image321, W->RecordingChannels,
           W->RecordButton, W->EqualizerEnable})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  // The tree sits in the same panel as the disabled controls. It has to stay usable, or no other
  // device could be chosen after a group node.
  EXPECT_TRUE(In().TreeViewInputDevices->isEnabled());
  EXPECT_TRUE(Out().TreeViewOutputDevices->isEnabled());
  EXPECT_TRUE(W->PluginList->isEnabled());

  SelectInput(F.Capture);
  EXPECT_EQ(P().EditInputAudioDeviceStream, F.Capture);
  EXPECT_TRUE(In().scGPSliderInputVolume->isEnabled());
  EXPECT_TRUE(W->RecordButton->isEnabled());
  EXPECT_TRUE(W->EqualizerEnable->isEnabled());
}

TEST_F(PanelsTest, RecordAllShowsTickedDisabledSwitchThreeChannelEntriesAndStartsTheViews) {
  SelectInput(F.RecordAll);
  EXPECT_EQ(P().EditInputAudioDeviceStream, F.RecordAll);
  EXPECT_TRUE(In().scCheckBoxInputDeviceEnable->isChecked());
  EXPECT_FALSE(In().scCheckBoxInputDeviceEnable->isEnabled());
  EXPECT_FALSE(In().ComboBoxInputDeviceSampleRate->isEnabled());
  EXPECT_FALSE(In().scGPSliderInputVolume->isEnabled());
  EXPECT_TRUE(W->RecordingChannels->isEnabled());
  QStringList entries;
  for (int i = 0; i < W->RecordingChannels->count(); ++i)
    entries << W->RecordingChannels->itemText(i);
  // The entries arrive through the SetRecordingChannelEntries hook, which clears the list before
  // adding. Comparing the whole list also shows that no entry of the longer list is left.
  EXPECT_EQ(entries, (QStringList{"Mono", "Stereo", "Multi-channel"}));
  EXPECT_EQ(W->StartVisualisationCalls, 1);

  // Another input brings back the seven entries.
  SelectInput(F.Capture);
  ASSERT_EQ(W->RecordingChannels->count(), 7);
  EXPECT_EQ(W->RecordingChannels->itemText(6), "As source");
  // The tick shown for the record-all device must not stay when a closed input is selected after
  // it.
  EXPECT_FALSE(In().scCheckBoxInputDeviceEnable->isChecked());
}

TEST_F(PanelsTest, ClosedInputShowsNotActiveZeroChannelsAndItsLevels) {
  // The C locale fixes the decimal point in the level text, which is compared as "-6.0" below.
  QLocale::setDefault(QLocale::c());
  F.Capture->Volume = 0.5f;
  F.Capture->Muted = true;
  F.Capture->SampleRate = 96000;
  SelectInput(F.Capture);
  EXPECT_EQ(In().LabelInputDeviceActualSampleRate->text(), "Not active");
  EXPECT_EQ(In().LabelInputDeviceActualChannels->text(), "0 channels");
  EXPECT_EQ(In().ComboBoxInputDeviceSampleRate->currentText(), "96000 Hz");
  // The slider counts in thousandths: a volume of 0.5 stands at 500. In decibels that is 20 *
  // log10(0.5) = -6.02, shown with one decimal as "-6.0".
  EXPECT_EQ(In().scGPSliderInputVolume->value(), 500);
  EXPECT_EQ(In().LabelInputDeviceDB->text(), "-6.0");
  EXPECT_TRUE(In().ButtonInputDeviceMute->font().bold());
  EXPECT_FALSE(In().scCheckBoxInputDeviceEnable->isChecked());
}

TEST_F(PanelsTest, ClosedASIOInputWhoseDriverDoesNotRunShowsNotActive) {
  SelectInput(F.Capture);
  // Muted is set after Capture was shown. A bold mute button after the next selection would
  // therefore mean that the panel still reads the device it has just left.
  F.Capture->Muted = true;
  SelectInput(F.ASIOInputRoot);
  EXPECT_EQ(In().LabelInputDeviceActualSampleRate->text(), "Not active");
  EXPECT_FALSE(In().ButtonInputDeviceMute->font().bold());
  // On the scale where 0.5 stands at 500, 1000 is full volume.
  EXPECT_EQ(In().scGPSliderInputVolume->value(), 1000);
}

TEST_F(PanelsTest, SampleRateListFollowsTheDeviceRate) {
  // A device rate of 0 takes the list index this hook returns; index 3 is the "96000 Hz" entry.
  W->Panels->Hooks.DefaultSampleRateIndex = [] { return 3; };
  struct Case {
    int32_t rate;
    QString shown;
  };
  In().ComboBoxInputDeviceSampleRate->setCurrentIndex(1);
  for (const Case &c : {Case{44100, "44100 Hz"}, Case{384000, "384000 Hz"}, Case{0, "96000 Hz"},
                        Case{12345, "96000 Hz"} /* unknown rates leave the list */, Case{352800, "352800 Hz"}}) {
    F.Loopback->SampleRate = c.rate;
    // Capture is selected in between because a tree widget reports no change when its current item
    // is selected again, and the new rate of Loopback would not be shown. It also explains the
    // 12345 case: that rate leaves the list where showing Capture put it, at "96000 Hz".
    SelectInput(F.Capture);
    SelectInput(F.Loopback);
    EXPECT_EQ(In().ComboBoxInputDeviceSampleRate->currentText(), c.shown) << c.rate;
  }
  // The channel list is not changed by showing a device.
  In().ComboBoxInputDeviceChannels->setCurrentIndex(4);
  // Index 4 is "5.1 channels"; unlike the rate list, it has to survive the selection.
  SelectInput(F.Capture);
  EXPECT_EQ(In().ComboBoxInputDeviceChannels->currentText(), "5.1 channels");
}

TEST_F(PanelsTest, IconsFollowTheDevicesState) {
  P().UpdateAllInputDeviceIcons();
  P().UpdateAllOutputDeviceIcons();
  TDeviceTreeView *in = In().TreeViewInputDevices;
  // The expected values are plain numbers, not the ImageIndex constants that FillFakeTrees passes,
  // so renumbering a constant shows up here.
  EXPECT_EQ(P().Trees.InputTree.FindNode(F.RecordAll)->ImageIndex, 3);
  EXPECT_EQ(P().Trees.InputTree.FindNode(F.Capture)->ImageIndex, 6);
  EXPECT_EQ(P().Trees.OutputTree.FindNode(F.NullOutput)->ImageIndex, 7);
  EXPECT_EQ(P().Trees.OutputTree.FindNode(F.Render)->ImageIndex, 7);
  // A recording input shows the record image.
  F.Loopback->DeviceRecording.RecordingActive = true; // counts only while open: still closed
  P().UpdateAllInputDeviceIcons();
  EXPECT_EQ(P().Trees.InputTree.FindNode(F.Loopback)->ImageIndex, 6);
  F.Loopback->DeviceRecording.RecordingActive = false;

  // The item icons come from the image list by that index.
  QList<QIcon> images;
  // Eight images cover the indices 0 to 7. The hues run from 0 to 280 in steps of 40, so no two
  // images share a colour and the pixel below identifies the index: Capture has 6, which gives hue
  // 240.
  for (int i = 0; i < 8; ++i) {
    QPixmap pixmap(24, 24);
    pixmap.fill(QColor::fromHsv(i * 40, 255, 255));
    images << QIcon(pixmap);
  }
  P().SetImageList(images);
  const QImage shown = in->ItemOf(P().Trees.InputTree.FindNode(F.Capture))->icon(0).pixmap(24, 24).toImage();
  EXPECT_EQ(shown.pixel(12, 12), QColor::fromHsv(6 * 40, 255, 255).rgb());
}

TEST_F(PanelsTest, RightClickSelectsTheNodeUnderThePointer) {
  W->show();
  TDeviceTreeView *tree = In().TreeViewInputDevices;
  QTreeWidgetItem *item = tree->ItemOf(P().Trees.InputTree.FindNode(F.Loopback));
  ASSERT_NE(item, nullptr);
  // Loopback lies below the "WASAPI" group, and an item under a collapsed parent has no visible
  // rectangle. The tree is expanded and scrolled before the position is taken.
  tree->expandAll();
  tree->scrollToItem(item);
  const QPoint at = tree->visualItemRect(item).center();
  // An item view gets its mouse events through its viewport, and visualItemRect is in viewport
  // coordinates too, so the point needs no conversion except for the global position.
  QMouseEvent press(QEvent::MouseButtonPress, at, tree->viewport()->mapToGlobal(at), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &press);
  EXPECT_EQ(P().EditInputAudioDeviceStream, F.Loopback);
  EXPECT_EQ(P().PopupMenuInputDevices->actions().value(0)->text(), "ASIO Control Panel...");
  EXPECT_EQ(P().PopupMenuOutputDevices->actions().value(0)->text(), "ASIO Control Panel...");
}

TEST_F(PanelsTest, InputListChangeWithoutEditedOutputDoesNothing) {
  SelectInput(F.Capture);
  ASSERT_EQ(P().EditOutputAudioDeviceStream, nullptr);
  // Changed after the selection, so the list does not show 48000. If the handler wrote the list's
  // rate to the device, the value would be lost.
  F.Capture->SampleRate = 48000;
  In().ComboBoxInputDeviceSampleRate->setCurrentIndex(0);
  P().ComboBoxInputDeviceSampleRateChange();
  EXPECT_EQ(F.Capture->SampleRate, 48000);
  EXPECT_TRUE(W->Boxes.empty());
}

TEST_F(PanelsTest, GroupOutputNodeDisablesTheOutputPanel) {
  TDeviceTreeView *out = Out().TreeViewOutputDevices;
  // The top-level order comes from FillFakeTrees: 0 is the no-output node, 1 "WASAPI" and 2
  // "ASIO".
  out->setCurrentItem(out->topLevelItem(1)); // "WASAPI"
  EXPECT_EQ(P().EditOutputAudioDeviceStream, nullptr);
  EXPECT_FALSE(Out().scGPSliderOutputVolume->isEnabled());
  EXPECT_FALSE(Out().ButtonOutputDeviceMute->isEnabled());
  EXPECT_TRUE(out->isEnabled());
}

TEST_F(PanelsTest, DeletionFreesTheNodesDevice) {
  TDeviceTreeNode *node = P().Trees.InputTree.FindNode(F.Loopback);
  ASSERT_NE(node, nullptr);
  // F.Loopback must not be used after this call. The node's Data becomes null, which is what lets
  // the second call below find nothing left to free.
  P().TreeViewInputDevicesDeletion(node);
  EXPECT_EQ(node->Data, nullptr);
  P().TreeViewInputDevicesDeletion(node); // a node without device: nothing happens
  P().TreeViewInputDevicesDeletion(nullptr);
  EXPECT_EQ(node->Data, nullptr);
}

TEST_F(PanelsTest, GuardFlagsAreResetAlsoWhenShowingADeviceRaises) {
  // Both hooks run while the device is being shown, so they see the guard flags raised. The second
  // one throws in the middle of it, and the checks after the selection show that the flags are
  // lowered on that path as well.
  W->Panels->Hooks.ShowPluginTicks = [this](TAudioDeviceStream &) { EXPECT_TRUE(P().NoVSTDSPPluginItemAssign); };
  W->Panels->Hooks.ShowEqualizer = [this](TAudioDeviceStream &) {
    EXPECT_TRUE(P().NOEqualizerEnableCheckBoxUpdate);
    throw std::runtime_error("equalizer failed");
  };
  // The exception must not leave the selection handler, as Qt does not support exceptions passing
  // through its signal delivery. It ends as an error box with the exception's text.
  SelectInput(F.Capture);
  EXPECT_FALSE(P().NoVSTDSPPluginItemAssign);
  EXPECT_FALSE(P().NOEqualizerEnableCheckBoxUpdate);
  EXPECT_FALSE(P().NoCheckBoxInputDeviceEnableUpdate);
  ASSERT_EQ(W->Boxes.size(), 1u);
  EXPECT_EQ(W->Boxes[0].Text, "equalizer failed");
  EXPECT_EQ(W->Boxes[0].Kind, TMessageKind::Error);
}

TEST_F(PanelsTest, PanelsKeepTheirControlsInsideAtDoubleDensity) {
  // A second window next to the fixture's W. It takes over the message box hook and hands back W's
  // hook when destroyed, so it has to go before W does, which a local object ensures.
  TPanelsWindow big(192);
  big.show();
  for (QWidget *panel : std::initializer_list<QWidget *>{big.InputPanel, big.OutputPanel}) {
    const QRect area = panel->rect();
    for (QObject *o : panel->children()) {
      auto *w = qobject_cast<QWidget *>(o);
      // children() also returns objects that are not widgets, such as layouts. Child windows are
      // left out because their geometry is in screen coordinates, while that of the others is
      // relative to the panel, like rect().
      if (w && !w->isWindow()) {
        EXPECT_TRUE(area.contains(w->geometry())) << w->objectName().toStdString();
      }
    }
  }
  EXPECT_EQ(big.InputPanel->TreeViewInputDevices->indentation(), 70);
  EXPECT_EQ(big.OutputPanel->TreeViewOutputDevices->indentation(), 54);
}

} // namespace
} // namespace velmora::panels::test

namespace {

// Showing ASIO devices asks the ASIO slot whether their driver runs, which opens JACK clients.
// Without any JACK server that once crashed this program inside libjack (a thread-specific key
// that libjack's link namespace shared with a library of ours): the ASIO cases of the panels run
// again in a child with no server under any name.
TEST(PanelsWithoutServers, ShowingASIODevicesWithoutAnyServerWorks) {
  std::string out;
  // The filter picks one PanelsTest case and the two RefusalBoxesTest cases whose names begin with
  // "ASIO". This test is not among them, so the child does not start another child.
  const int rc = velmora::testing::runSelfAsChild(
      "PanelsTest.ClosedASIOInputWhoseDriverDoesNotRunShowsNotActive:RefusalBoxesTest.ASIO*",
      {"PULSE_SERVER=unix:/nonexistent/velmora-no-server", "JACK_DEFAULT_SERVER=velmora_nobody_runs_this",
       "AUDIOLIB_JACK_SERVERS=velmora_nobody_a,velmora_nobody_b", "JACK_NO_START_SERVER=1"},
      &out);
  EXPECT_EQ(rc, 0) << out;
  // A filter that matches nothing can also end with exit code 0, so the count is checked too. It
  // has to follow when another RefusalBoxesTest case beginning with "ASIO" is added.
  EXPECT_NE(out.find("[  PASSED  ] 3 tests"), std::string::npos) << out;
}

} // namespace
