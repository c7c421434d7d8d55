// Aims: what a recording started from the recording panel does to the rest of the main window,
// against the servers of scripts/audio-servers: while it runs neither device tree nor the output
// sample-rate list can be used, and the input tree's icons mark every input that records (also
// those that a record-all recording takes); all of it comes back when the recording stops, from
// the record button or because its device closed or went away (a sink or a JACK card unplugged,
// PulseAudio killed: one message, a finished file). Closing the window while recording leaves a
// complete file.
#include "WindowTestSupport.h"

#include "velmora/dsp/vst/ui/VSTPluginList.h"
#include "velmora/engine/InputAudioDeviceStreamASIO.h"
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
#include <QRadioButton>
#include <QToolButton>

#include <chrono>
#include <cmath>
#include <functional>
#include <csignal>
#include <thread>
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

    // Records the edited input to 16-bit FLAC from here on, into the take folder.
    void RecordFLAC()
    {
        Panel->EditInputRecordingFileName->setText(Home.home + QStringLiteral("/Takes/Take.flac"));
        Panel->RadioButtonFLAC->click();
        ASSERT_TRUE(Panel->RadioButtonFLAC->isChecked());
        Panel->ComboBoxBitDepth->setCurrentIndex(0);
        ASSERT_EQ(Window->EditInputAudioDeviceStream->DeviceRecording.BitDepth, abd16bit);
    }
    // Lets the events run for a while, so that every check and refresh that may follow a loss
    // has run (the loss check runs twice a second).
    void Settle(int ms = 1500)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Records `input` (on already) to FLAC for a few seconds, makes it go away with `lose` and
    // checks what the window shows then: one message, naming the input, `reason` and the file;
    // the input off (its node greyed where the device was `removed`), the window no longer
    // recording; the file finished.
    void RecordAndLose(TInputAudioDeviceStream *input, const std::function<void()> &lose, const QString &reason, bool removed)
    {
        Settle(1500); // a PulseAudio input switched on just now delivers after a while
        ASSERT_NO_FATAL_FAILURE(RecordFLAC());
        ClickRecord();
        ASSERT_TRUE(input->DeviceRecording.RecordingActive);
        Settle(2500); // by time, not size: a card's silence makes a small FLAC file
        const QString file = QString::fromStdString(input->DeviceRecording.FileNameActual);
        lose();
        ASSERT_TRUE(velmora::testing::waitUntil(
            [&] {
                QCoreApplication::processEvents();
                return !Boxes.isEmpty() && (!removed || input->Removed);
            },
            10.0))
            << "the recording went on without its device";
        Settle();

        ASSERT_EQ(Boxes.size(), 1) << Boxes.join("\n---\n").toStdString();
        const QString &box = Boxes.front();
        EXPECT_TRUE(box.startsWith(QString::fromStdString(input->Name) + QStringLiteral(" was switched off: ") + reason + '.'))
            << box.toStdString();
        EXPECT_TRUE(box.contains(QStringLiteral("The recording was stopped; its file is complete up to that moment: ") + file))
            << box.toStdString();
        Boxes.clear();

        EXPECT_FALSE(input->Initialized());
        EXPECT_FALSE(input->DeviceRecording.RecordingActive);
        const QTreeWidgetItem *item =
            Window->InputDevicePanel->TreeViewInputDevices->ItemOf(Panels->Trees.InputTree.FindNode(input));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->isDisabled(), removed);
        EXPECT_EQ(InputImage(input), InputOffImage);
        EXPECT_EQ(Window->EditInputAudioDeviceStream, input);
        EXPECT_FALSE(Window->InputDevicePanel->scCheckBoxInputDeviceEnable->isChecked());
        EXPECT_EQ(Panel->ButtonRecord->text(), " Start recording ");
        EXPECT_FALSE(RecordingInProgress);
        ExpectSelection(true, true, true, "after the loss");
        ExpectFinishedFLAC(file, 1.0);
    }
    // A finished FLAC file of at least `seconds`: STREAMINFO holds the total samples and the
    // MD5, flac decodes it without error and ffprobe reads its duration.
    static void ExpectFinishedFLAC(const QString &file, double seconds)
    {
        QProcess meta;
        meta.start(QStringLiteral("metaflac"), {QStringLiteral("--show-sample-rate"), QStringLiteral("--show-total-samples"),
                                                QStringLiteral("--show-md5sum"), file});
        ASSERT_TRUE(meta.waitForFinished(60000));
        ASSERT_EQ(meta.exitCode(), 0) << meta.readAllStandardError().toStdString();
        const QList<QByteArray> lines = meta.readAllStandardOutput().trimmed().split('\n');
        ASSERT_EQ(lines.size(), 3);
        const double rate = lines[0].toDouble();
        ASSERT_GT(rate, 0.0);
        EXPECT_GE(lines[1].toLongLong() / rate, seconds) << file.toStdString();
        EXPECT_NE(lines[2].trimmed(), QByteArray("00000000000000000000000000000000")) << "no MD5: the file was not finished";
        QProcess flac;
        flac.start(QStringLiteral("flac"), {QStringLiteral("-t"), QStringLiteral("-s"), file});
        ASSERT_TRUE(flac.waitForFinished(60000));
        EXPECT_EQ(flac.exitCode(), 0) << flac.readAllStandardError().toStdString();
        EXPECT_NEAR(ProbedSeconds(file), lines[1].toLongLong() / rate, 0.05);
    }
    // The duration ffprobe reads from a file's headers (-1 where it cannot read them).
    static double ProbedSeconds(const QString &file)
    {
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                QStringLiteral("format=duration"), QStringLiteral("-of"),
                                                QStringLiteral("csv=p=0"), file});
        if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
            ADD_FAILURE() << "ffprobe: " << probe.readAllStandardError().toStdString();
            return -1.0;
        }
        return probe.readAllStandardOutput().trimmed().toDouble();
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

    EXPECT_GT(ProbedSeconds(file), 0.0) << file.toStdString();
}

// A sink plugged in while the window runs, its loopback switched on and recorded, then the sink
// unplugged: the input is switched off, greyed, with one message naming it, the reason and its
// recording's file, the recording stops as after Stop, and its file is complete (independent
// decoders read it). The loss check and the device refresh both notice it; one of them tells.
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
    RecordAndLose(
        input,
        [&] {
            tone.stop();
            sink->unload();
        },
        QStringLiteral("the device was removed"), true);
}

// The same for a sound card plugged into the default JACK server: its capture pair recorded,
// the card unplugged.
TEST_F(DevicesRecording, AJackCardUnpluggedWhileItsPairIsRecordedStopsItAndFinishesTheFile)
{
    TASIODeviceUsage *usage = nullptr;
    for (auto &u : Panels->Trees.ASIODevicesUsage)
        if (u->RootInputDevice && u->RootInputDevice->DeviceNumber == 0)
            usage = u.get();
    ASSERT_NE(usage, nullptr);
    // The card's capture pair: new, or back under its old number where this run saw it before.
    const auto cardPair = [&]() -> TInputAudioDeviceStream * {
        for (TInputAudioDeviceStream *input : usage->InputDevices)
            if (dynamic_cast<TInputAudioDeviceStreamASIO *>(input) && input->Name.find("RecCard") != std::string::npos &&
                !input->Removed)
                return input;
        return nullptr;
    };
    auto card = std::make_unique<velmora::testing::Process>(velmora::testing::plugJackCard("default", "RecCard"));
    ASSERT_TRUE(velmora::testing::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return cardPair() != nullptr;
        },
        10.0));
    TInputAudioDeviceStream *pair = cardPair();
    SwitchOn(pair);
    RecordAndLose(pair, [&] { card.reset(); }, QStringLiteral("the device was removed"), true);
}

// PulseAudio killed while the window records one of its inputs: one message, naming the input,
// the reason and the file; the input shows off (not greyed: it stays listed as it was until
// the server is back); the file is finished. The window runs in a child against a private
// server, so that the run's servers stay up.
TEST_F(DevicesRecording, DISABLED_ChildPulseAudioKilledWhileRecording)
{
    TInputAudioDeviceStream *input = Loopback("PrivateSink");
    SwitchOn(input);
    velmora::testing::TempDir dir;
    velmora::testing::Process tone = velmora::testing::playTone(dir, "private_sink", 1000.0, 30.0);
    RecordAndLose(
        input, [] { ASSERT_EQ(::kill(pid_t(std::stol(std::getenv("VELMORA_PRIVATE_PULSE_PID"))), SIGKILL), 0); },
        QStringLiteral("the sound server went away"), false);
}

// PulseAudio killed under the output in use while the window records a JACK pair routed to
// it: the output is switched off with one message and its input goes on into "No output", still
// recording; the recording stops by the button as usual and its file is complete.
TEST_F(DevicesRecording, DISABLED_ChildPulseAudioKilledUnderTheOutput)
{
    TOutputAudioDeviceStream *sink = dynamic_cast<TOutputAudioDeviceStream *>(
        Panels->Trees.OutputTree.FindDeviceByID("Output: WASAPI private_sink"));
    ASSERT_NE(sink, nullptr);
    Window->OutputDevicePanel->TreeViewOutputDevices->SelectNode(Panels->Trees.OutputTree.FindNode(sink));
    ASSERT_EQ(Window->EditOutputAudioDeviceStream, sink);
    TASIODeviceUsage *usage = nullptr;
    for (auto &u : Panels->Trees.ASIODevicesUsage)
        if (u->RootInputDevice && u->RootInputDevice->DeviceNumber == 0)
            usage = u.get();
    ASSERT_NE(usage, nullptr);
    TInputAudioDeviceStream *pair = usage->InputDevices.at(0);
    SwitchOn(pair);
    ASSERT_TRUE(pair->Enabled(sink));
    ASSERT_NO_FATAL_FAILURE(RecordFLAC());
    ClickRecord();
    ASSERT_TRUE(pair->DeviceRecording.RecordingActive);
    Settle(1000);

    ASSERT_EQ(::kill(pid_t(std::stol(std::getenv("VELMORA_PRIVATE_PULSE_PID"))), SIGKILL), 0);
    ASSERT_TRUE(velmora::testing::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return !Boxes.isEmpty();
        },
        10.0));
    Settle();
    ASSERT_EQ(Boxes.size(), 1) << Boxes.join("\n---\n").toStdString();
    EXPECT_EQ(Boxes.front().toStdString(), "PrivateSink was switched off: the sound server went away. Its inputs now go to \"No output\".");
    Boxes.clear();
    EXPECT_FALSE(sink->Initialized());
    ASSERT_NE(dynamic_cast<TOutputAudioDeviceStreamNULL *>(Window->EditOutputAudioDeviceStream), nullptr);
    EXPECT_TRUE(pair->Enabled(Window->EditOutputAudioDeviceStream));
    EXPECT_TRUE(pair->DeviceRecording.RecordingActive) << "the input's recording goes on";
    const QString file = QString::fromStdString(pair->DeviceRecording.FileNameActual);
    Settle(1000);
    ClickRecord();
    EXPECT_FALSE(pair->DeviceRecording.RecordingActive);
    ExpectFinishedFLAC(file, 2.0);
}

// The window's children above, each against a private PulseAudio of its own, so that the run's
// servers stay up.
class ServerLoss : public ::testing::TestWithParam<const char *> {};

TEST_P(ServerLoss, GivesOneMessage)
{
    VELMORA_REQUIRE_AUDIO_SERVERS();
    velmora::testing::PrivatePulseServer server(std::vector<velmora::testing::PrivatePulseServer::Sink>{{"private_sink", "PrivateSink"}});
    ASSERT_TRUE(server.ready());
    std::vector<std::string> env = server.env();
    env.push_back("VELMORA_PRIVATE_PULSE_PID=" + std::to_string(server.pid()));
    env.push_back("VELMORA_TEST_CHILD=1");
    std::string output;
    const int rc = velmora::testing::runCommand({"/proc/self/exe", "--scaling=96", "--gtest_also_run_disabled_tests",
                                                 std::string("--gtest_filter=DevicesRecording.DISABLED_Child") + GetParam()},
                                                env, &output);
    EXPECT_EQ(rc, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Devices, ServerLoss,
                         ::testing::Values("PulseAudioKilledWhileRecording", "PulseAudioKilledUnderTheOutput"),
                         [](const auto &info) { return std::string(info.param); });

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
    // A null sink switched on just now plays out for up to 2 s what it rendered ahead while idle
    // (silence, which a recording started then holds) before the tone reaches its monitor.
    Settle(2500);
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
