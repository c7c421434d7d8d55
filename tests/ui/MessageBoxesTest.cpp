// Tests of the message boxes: their buttons, and the refusals the panels' handlers show, driven
// through the handlers with the hook answering the boxes.
#include <gtest/gtest.h>

#include "PanelsWindow.h"

namespace velmora::panels::test {
namespace {

// Checks the buttons of each message kind, and then the refusals that the panels' handlers answer
// with. The refusal tests pick an input through the tree view, assign the edited output directly
// and then call a handler, click the switch or trigger a menu command. The window's hook records
// each box in W->Boxes, and ExpectOnlyBox compares the single entry and empties the list, so the
// next step of the same test starts without boxes.
TEST(MessageBoxButtonsTest, EachKindHasItsFixedButtons) {
  EXPECT_EQ(MessageBoxButtons(TMessageKind::Information), QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(MessageBoxButtons(TMessageKind::Warning), QMessageBox::StandardButtons(QMessageBox::Cancel));
  EXPECT_EQ(MessageBoxButtons(TMessageKind::Error), QMessageBox::StandardButtons(QMessageBox::Cancel));
  EXPECT_EQ(MessageBoxButtons(TMessageKind::Confirmation), QMessageBox::Yes | QMessageBox::Cancel);
}

TEST(MessageBoxButtonsTest, AnAnswerThatIsNotOfferedCountsAsCancel) {
  // The hook is shared by the whole program, so the previous one is kept here and put back at the
  // end.
  auto previous =
      SetMessageBoxHook([](TMessageKind, const QString &, QMessageBox::StandardButtons) { return QMessageBox::Yes; });
  // A warning offers Cancel alone, so the hook's Yes is not among its buttons and has to come back
  // as Cancel. The confirmation below offers Yes and Cancel, and the same answer passes unchanged.
  EXPECT_EQ(ShowMessageBox(nullptr, TMessageKind::Warning, "x"), QMessageBox::Cancel);
  EXPECT_EQ(ShowMessageBox(nullptr, TMessageKind::Confirmation, "x"), QMessageBox::Yes);
  SetMessageBoxHook(std::move(previous));
}

class RefusalBoxesTest : public FakeTreesTest {
protected:
  void ExpectOnlyBox(TMessageKind kind, const char *text) {
    // A failed ASSERT leaves this helper but not the test that called it. The list then stays
    // filled, so a later call in the same test fails too; the text of the last box is printed to
    // tell which one came.
    ASSERT_EQ(W->Boxes.size(), 1u) << (W->Boxes.empty() ? "" : W->Boxes.back().Text.toStdString());
    EXPECT_EQ(W->Boxes[0].Kind, kind);
    EXPECT_EQ(W->Boxes[0].Text, text);
    EXPECT_EQ(W->Boxes[0].Buttons, MessageBoxButtons(kind));
    W->Boxes.clear();
  }
};

TEST_F(RefusalBoxesTest, SwitchingOnWithoutInputOrOutput) {
  P().EnableInputDeviceStream();
  ExpectOnlyBox(TMessageKind::Error, "Please first select an input and an enabled output audio device.");
  // Now an input is chosen but the edited output is still null: either missing half brings the
  // same refusal.
  SelectInput(F.Capture);
  P().EnableInputDeviceStream();
  ExpectOnlyBox(TMessageKind::Error, "Please first select an input and an enabled output audio device.");
}

TEST_F(RefusalBoxesTest, RecordAllIsAlwaysOn) {
  SelectInput(F.RecordAll);
  // With an output set, the refusal for a missing device no longer applies and the one for the
  // record-all device shows.
  P().EditOutputAudioDeviceStream = F.NullOutput;
  P().EnableInputDeviceStream();
  ExpectOnlyBox(TMessageKind::Information,
                "Record all active input channels to a multi-channel audio file device is always enabled.");
  EXPECT_TRUE(W->InputPanel->scCheckBoxInputDeviceEnable->isChecked());
}

TEST_F(RefusalBoxesTest, SwitchingOnWhileTheOutputIsClosedUnticksTheSwitchAgain) {
  SelectInput(F.Capture);
  P().EditOutputAudioDeviceStream = F.Render; // edited but not open
  // click() ticks the box before the handler runs, so the handler has a tick to take back. A
  // direct call to EnableInputDeviceStream would not show that.
  W->InputPanel->scCheckBoxInputDeviceEnable->click();
  ExpectOnlyBox(TMessageKind::Error, "Please first select and enable the output device.");
  EXPECT_FALSE(F.Capture->Initialized());
  EXPECT_FALSE(W->InputPanel->scCheckBoxInputDeviceEnable->isChecked());
}

TEST_F(RefusalBoxesTest, ASIODriverWithoutChannels) {
  SelectInput(F.ASIOInputRoot);
  P().EditOutputAudioDeviceStream = F.NullOutput;
  W->InputPanel->scCheckBoxInputDeviceEnable->click();
  ExpectOnlyBox(TMessageKind::Error,
                "Selected ASIO device has no input channels. Please make sure the device is turned on and restart "
                "Velmora.");
  P().EditOutputAudioDeviceStream = F.ASIOOutputRoot;
  P().EnableOutputDeviceStream(nullptr);
  ExpectOnlyBox(TMessageKind::Error,
                "Selected ASIO device has no output channels. Please make sure the device is turned on and restart "
                "Velmora.");
  P().EditOutputAudioDeviceStream = nullptr;
  P().EnableOutputDeviceStream(nullptr);
  ExpectOnlyBox(TMessageKind::Error, "Please first select an output audio device.");
}

TEST_F(RefusalBoxesTest, ASIOControlPanelNeedsARunningDriver) {
  SelectInput(F.ASIOInputRoot);
  P().ASIOControlPanel1->trigger();
  ExpectOnlyBox(TMessageKind::Warning, "First please enable the input device.");
  P().EditOutputAudioDeviceStream = F.ASIOOutputRoot;
  P().MenuItem1->trigger();
  ExpectOnlyBox(TMessageKind::Warning, "First please enable the output device.");
  // Devices that are not ASIO devices: the command does nothing.
  SelectInput(F.Capture);
  P().ASIOControlPanel1->trigger();
  P().EditOutputAudioDeviceStream = F.Render;
  P().MenuItem1->trigger();
  // ExpectOnlyBox emptied the list after both ASIO cases, so a box found here could come only from
  // the two commands just triggered.
  EXPECT_TRUE(W->Boxes.empty());
}

} // namespace
} // namespace velmora::panels::test
