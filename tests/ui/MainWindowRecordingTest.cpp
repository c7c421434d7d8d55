// Aims: what a recording started from the recording panel does to the rest of the main window,
// against the servers of scripts/audio-servers: while it runs neither device tree nor the output
// sample-rate list can be used, and the input tree's icons mark every input that records (also
// those that a record-all recording takes); all of it comes back when the recording stops, from
// the record button or because its device closed. Closing the window while recording leaves a
// complete file.
#include "WindowTestSupport.h"

#include "velmora/dsp/vst/ui/VSTPluginList.h"
#include "velmora/engine/InputAudioDeviceStreamRecordAll.h"
#include "velmora/panels/DevicePanels.h"
#include "velmora/recording/ui/RecordingPanel.h"

#include "../support/audio_servers.h"

#include <QComboBox>
#include <QDir>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QToolButton>

#include <cmath>
#include <string>

namespace velmora::window_test {
namespace {

// Tree image indices.
constexpr int InputActiveImage = 3, RecordImage = 5, InputOffImage = 6, OutputActiveImage = 4;

class DevicesRecording : public MainWindowFixture {
protected:
    void SetUp() override
    {
        VELMORA_REQUIRE_AUDIO_SERVERS();
        Start();
        Panels = Window->DevicePanels;
        Panel = Window->RecordingPanel;
        ASSERT_NE(Panel, nullptr);
        Panel->EditInputRecordingFileName->setText(Home.home + QStringLiteral("/Takes/Take.wav"));
    }
    void Select(const TDeviceTreeNode *node)
    {
        ASSERT_NE(node, nullptr);
        Window->InputDevicePanel->TreeViewInputDevices->SelectNode(node);
    }
    void SwitchOn(TInputAudioDeviceStream *input)
    {
        ASSERT_NE(input, nullptr);
        Select(Panels->Trees.InputTree.FindNode(input));
        ASSERT_EQ(Window->EditInputAudioDeviceStream, input);
        Window->InputDevicePanel->scCheckBoxInputDeviceEnable->click();
        ASSERT_TRUE(input->Initialized()) << Boxes.join('\n').toStdString();
    }
    // The image of a device's node, checked against the icon its tree item shows.
    int Image(const panels::TDeviceTreeView *view, const TDeviceTree &tree, const TAudioDevice *device)
    {
        const TDeviceTreeNode *node = tree.FindNode(device);
        if (!node)
            return -1;
        const QTreeWidgetItem *item = view->ItemOf(node);
        EXPECT_NE(item, nullptr);
        if (item && node->ImageIndex >= 0 && node->ImageIndex < view->Images().size()) {
            EXPECT_EQ(item->icon(0).cacheKey(), view->Images().at(node->ImageIndex).cacheKey())
                << "the item shows another picture than its node's image " << node->ImageIndex;
        }
        return node->ImageIndex;
    }
    // Whether the input tree, disabled as it is, draws the device's picture in its own colours.
    bool DrawnInColour(const TAudioDevice *device)
    {
        const panels::TDeviceTreeView *view = Window->InputDevicePanel->TreeViewInputDevices;
        const QTreeWidgetItem *item = view->ItemOf(Panels->Trees.InputTree.FindNode(device));
        if (!item)
            return false;
        const QIcon icon = item->icon(0);
        const QSize size = view->iconSize().isValid() ? view->iconSize() : QSize(24, 24);
        return icon.pixmap(size, QIcon::Disabled).toImage() == icon.pixmap(size, QIcon::Normal).toImage() &&
               icon.pixmap(size, QIcon::Selected).toImage() == icon.pixmap(size, QIcon::Normal).toImage();
    }
    int InputImage(const TAudioDevice *device)
    {
        return Image(Window->InputDevicePanel->TreeViewInputDevices, Panels->Trees.InputTree, device);
    }
    int OutputImage(const TAudioDevice *device)
    {
        return Image(Window->OutputDevicePanel->TreeViewOutputDevices, Panels->Trees.OutputTree, device);
    }
    // Whether the user can pick devices and change the output rate.
    struct TSelection {
        bool InputTree, OutputTree, OutputRate;
    };
    TSelection Selection() const
    {
        return {Window->TreeViewInputDevices->isEnabled(), Window->TreeViewOutputDevices->isEnabled(),
                Window->OutputDevicePanel->ComboBoxOutputDeviceSampleRate->isEnabled()};
    }
    void ExpectSelection(bool inputTree, bool outputTree, bool outputRate, const char *when)
    {
        const TSelection s = Selection();
        EXPECT_EQ(s.InputTree, inputTree) << when << ": input tree";
        EXPECT_EQ(s.OutputTree, outputTree) << when << ": output tree";
        EXPECT_EQ(s.OutputRate, outputRate) << when << ": output sample-rate list";
    }
    void ClickRecord()
    {
        Panel->ButtonRecord->click();
        ASSERT_TRUE(Boxes.isEmpty()) << Boxes.join('\n').toStdString();
    }
    // Lets the recording run until its file holds more than a header.
    void RecordAWhile(const TAudioDeviceStream &stream)
    {
        const QString file = QString::fromStdString(stream.DeviceRecording.FileNameActual);
        EXPECT_TRUE(velmora::testing::waitUntil(
            [&] {
                QCoreApplication::processEvents();
                return QFileInfo(file).size() > 4096;
            },
            30.0))
            << file.toStdString() << " does not grow";
    }
    // An independent decoder (ffprobe) reads the whole file and finds a duration in it.
    static void ExpectADecoderReadsIt(const QString &file)
    {
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                QStringLiteral("format=duration"), QStringLiteral("-of"),
                                                QStringLiteral("csv=p=0"), file});
        ASSERT_TRUE(probe.waitForFinished(60000));
        ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        EXPECT_GT(probe.readAllStandardOutput().trimmed().toDouble(), 0.0) << file.toStdString();
    }

    panels::TDevicePanels *Panels = nullptr;
    TRecordingPanel *Panel = nullptr;
};

TEST_F(DevicesRecording, LocksTheDeviceSelectionAndMarksTheInputUntilTheButtonStopsIt)
{
    TInputAudioDeviceStream *input = Loopback("TestSinkA");
    SwitchOn(input);
    ExpectSelection(true, true, true, "before");
    EXPECT_EQ(InputImage(input), InputActiveImage);

    ClickRecord();
    ASSERT_TRUE(input->DeviceRecording.RecordingActive);
    EXPECT_EQ(Panel->ButtonRecord->text(), " Stop recording ");
    ExpectSelection(false, false, false, "recording");
    EXPECT_EQ(InputImage(input), RecordImage);
    EXPECT_TRUE(DrawnInColour(input)) << "the locked tree greys the recording mark";
    EXPECT_EQ(OutputImage(Window->EditOutputAudioDeviceStream), OutputActiveImage); // "No output" does not record
    EXPECT_TRUE(RecordingInProgress);
    RecordAWhile(*input);

    ClickRecord();
    EXPECT_FALSE(input->DeviceRecording.RecordingActive);
    EXPECT_EQ(Panel->ButtonRecord->text(), " Start recording ");
    ExpectSelection(true, true, true, "stopped");
    EXPECT_EQ(InputImage(input), InputActiveImage);
    EXPECT_FALSE(RecordingInProgress);
}

TEST_F(DevicesRecording, AnInputSwitchedOffEndsItsRecordingAndUnlocksTheSelection)
{
    TInputAudioDeviceStream *input = Loopback("TestSinkA");
    SwitchOn(input);
    ClickRecord();
    ASSERT_TRUE(input->DeviceRecording.RecordingActive);
    RecordAWhile(*input);

    Window->InputDevicePanel->scCheckBoxInputDeviceEnable->click(); // the device closes under the recording
    ASSERT_FALSE(input->Initialized());
    EXPECT_FALSE(input->DeviceRecording.RecordingActive);
    EXPECT_EQ(Panel->ButtonRecord->text(), " Start recording ");
    ExpectSelection(true, true, true, "device closed");
    EXPECT_EQ(InputImage(input), InputOffImage);
    EXPECT_FALSE(RecordingInProgress);
}

TEST_F(DevicesRecording, RecordAllMarksEveryInputItTakesUntilItStops)
{
    TInputAudioDeviceStream *a = Loopback("TestSinkA"), *b = Loopback("TestSinkB");
    SwitchOn(a);
    SwitchOn(b);
    const TDeviceTreeNode *allNode = Panels->Trees.InputTree.Items.front().get();
    auto *all = dynamic_cast<TInputAudioDeviceStreamRecordAll *>(allNode->Data.get());
    ASSERT_NE(all, nullptr);
    Select(allNode);

    ClickRecord();
    ASSERT_TRUE(all->DeviceRecording.RecordingActive);
    EXPECT_EQ(InputImage(a), RecordImage);
    EXPECT_EQ(InputImage(b), RecordImage);
    EXPECT_EQ(InputImage(all), InputActiveImage); // the record-all device keeps its own picture
    ExpectSelection(false, false, false, "recording all");
    RecordAWhile(*all);

    ClickRecord();
    EXPECT_FALSE(all->DeviceRecording.RecordingActive);
    EXPECT_TRUE(all->InputDevicesAssigned.empty());
    EXPECT_EQ(InputImage(a), InputActiveImage);
    EXPECT_EQ(InputImage(b), InputActiveImage);
    ExpectSelection(true, true, true, "stopped");
}

TEST_F(DevicesRecording, TheOutputRateListStaysOffAfterwardsWhileNoOutputIsEdited)
{
    TInputAudioDeviceStream *input = Loopback("TestSinkA");
    SwitchOn(input);
    // A group node of the output tree: no output is edited, its panel is off; the input goes on
    // into "No output".
    const TDeviceTreeNode *group = nullptr;
    for (const auto &node : Panels->Trees.OutputTree.Items)
        if (!node->Data && !group)
            group = node.get();
    ASSERT_NE(group, nullptr);
    Window->OutputDevicePanel->TreeViewOutputDevices->SelectNode(group);
    ASSERT_EQ(Window->EditOutputAudioDeviceStream, nullptr);
    ExpectSelection(true, true, false, "no output edited");

    ClickRecord();
    ASSERT_TRUE(input->DeviceRecording.RecordingActive);
    ExpectSelection(false, false, false, "recording");
    ClickRecord();
    ExpectSelection(true, true, false, "stopped");
}

TEST_F(DevicesRecording, ClosingTheWindowWhileRecordingLeavesACompleteFile)
{
    TInputAudioDeviceStream *input = Loopback("TestSinkA");
    SwitchOn(input);
    ClickRecord();
    ASSERT_TRUE(input->DeviceRecording.RecordingActive);
    RecordAWhile(*input);
    const QString file = QString::fromStdString(input->DeviceRecording.FileNameActual);

    Window.reset(); // the shut-down order closes the input, which ends its recording

    ExpectADecoderReadsIt(file);
}

// A sink plugged in while the window runs, its loopback switched on and recorded, then the sink
// unplugged: the input is switched off with a message naming it and its recording, the
// recording stops as after Stop, and its file is complete (an independent decoder reads it).
TEST_F(DevicesRecording, ASinkUnpluggedWhileItsLoopbackIsRecordedStopsBothAndFinishesTheFile)
{
    using velmora::testing::LoadedModule;
    auto sink = std::make_unique<LoadedModule>(LoadedModule::nullSink("velmora_rec_plug", "RecPlugSink"));
    ASSERT_TRUE(sink->loaded());
    ASSERT_TRUE(velmora::testing::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return Loopback("RecPlugSink") != nullptr;
        },
        10.0));
    TInputAudioDeviceStream *input = Loopback("RecPlugSink");
    SwitchOn(input);
    velmora::testing::TempDir dir;
    velmora::testing::Process tone = velmora::testing::playTone(dir, "velmora_rec_plug", 1000.0, 30.0);
    ClickRecord();
    ASSERT_TRUE(input->DeviceRecording.RecordingActive);
    RecordAWhile(*input);
    const QString file = QString::fromStdString(input->DeviceRecording.FileNameActual);

    tone.stop();
    sink->unload();
    ASSERT_TRUE(velmora::testing::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return input->Removed;
        },
        10.0));
    EXPECT_FALSE(input->Initialized());
    EXPECT_FALSE(input->DeviceRecording.RecordingActive);
    EXPECT_EQ(Panel->ButtonRecord->text(), " Start recording ");
    EXPECT_FALSE(RecordingInProgress);
    ASSERT_FALSE(Boxes.isEmpty());
    EXPECT_TRUE(Boxes.join('\n').contains(QStringLiteral("RecPlugSink (loopback)")));
    EXPECT_TRUE(Boxes.join('\n').contains(QStringLiteral("recording was stopped")));
    Boxes.clear();

    ExpectADecoderReadsIt(file);
}

// A compressor ticked in the plugin list on a loud input is in what the input records: the
// same tone recorded before and after the tick, measured by sox.
TEST_F(DevicesRecording, APluginTickedOnTheInputIsInItsRecording)
{
    const QString folder = Home.home + QStringLiteral("/plugins/");
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/lib/vst/lsp-plugins/compressor-stereo.so"), folder + QStringLiteral("compressor-stereo.so")));
    Window->DiscoverVSTDSPPlugins(folder);
    QTreeWidget *list = Window->VSTPluginList->ListViewVSTPlugins;
    ASSERT_EQ(list->topLevelItemCount(), 1);

    TInputAudioDeviceStream *input = Loopback("TestSinkA");
    SwitchOn(input);
    velmora::testing::TempDir tones;
    velmora::testing::Process tone = velmora::testing::playTone(tones, "velmora_test_a", 440.0, 30.0, 0.9);
    auto record = [&](const QString &name) {
        Panel->EditInputRecordingFileName->setText(Home.home + QStringLiteral("/Takes/") + name + QStringLiteral(".wav"));
        ClickRecord();
        EXPECT_TRUE(input->DeviceRecording.RecordingActive);
        const QString file = QString::fromStdString(input->DeviceRecording.FileNameActual);
        EXPECT_TRUE(velmora::testing::waitUntil(
            [&] {
                QCoreApplication::processEvents();
                return QFileInfo(file).size() > 48000 * 4 * 3; // three seconds of 16-bit stereo
            },
            30.0));
        ClickRecord();
        // RMS of the last two seconds (the compressor's attack and the tone's start are before).
        QProcess sox;
        sox.start(QStringLiteral("sox"), {file, QStringLiteral("-n"), QStringLiteral("trim"), QStringLiteral("-2"),
                                          QStringLiteral("stat")});
        EXPECT_TRUE(sox.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(sox.readAllStandardError());
        const auto match = QRegularExpression(QStringLiteral("RMS\\s+amplitude:\\s+([0-9.]+)")).match(out);
        EXPECT_TRUE(match.hasMatch()) << out.toStdString();
        return match.captured(1).toDouble();
    };
    const double plain = record(QStringLiteral("plain"));
    ASSERT_GT(plain, 0.3) << "the loud tone reaches the input";

    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    TVSTDSPPluginAssigned *applied = input->FindVSTDSPPlugin(Window->VSTPluginList->PluginOf(list->topLevelItem(0)));
    ASSERT_NE(applied, nullptr) << Boxes.join('\n').toStdString();
    ASSERT_TRUE(BASS_VST_SetParam(static_cast<uint32_t>(applied->Handle), 17, 0.0f)); // the threshold at its lowest
    const double compressed = record(QStringLiteral("compressed"));
    EXPECT_LT(20.0 * std::log10(compressed / plain), -6.0) << plain << " -> " << compressed;
    tone.stop();
}

} // namespace
} // namespace velmora::window_test
