// Aims: the recording panel as the user meets it: the checks and messages before a start, the
// format's extension in the file-name edit, templates with folder variables, the button and the
// device trees while recording, the readouts, the presets menu and the presets editor with the
// settings file behind them.
#include "support/FakeInhibitService.h"
#include "support/PrivateBus.h"
#include "support/ToneInput.h"
#include "test_command.h"
#include "velmora/app/IniFile.h"
#include "velmora/engine/InputAudioDeviceStreamRecordAll.h"
#include "velmora/recording/AACAddOn.h"
#include "velmora/recording/Recording.h"
#include "velmora/recording/ui/FormEditFileNamePresets.h"
#include "velmora/recording/ui/RecordingPanel.h"

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

// An input that counts as open without a device behind it (for starts that are refused).
class OpenLookingInput : public TInputAudioDeviceStream {
public:
    // An input counts as open when Channel is not 0. This value belongs to no real stream.
    OpenLookingInput() { Channel = 0xFFFFFFF0u; }
    // Runs before the base class destructor, which then finds Channel at 0 instead of the made-up
    // handle.
    ~OpenLookingInput() override { Channel = 0; }
};

// Runs a real TRecordingPanel without its main window. The host callbacks and message hooks lead
// back into the fixture, so tests set FEdited or FExternalEncoder and read the recorded messages
// and counters.
class Panel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        recording::InstallRecordingHooks();
        // Without the AAC add-on unless a test loads it: "AAC/MP4" then means the MP4 program.
        recording::FreeAACAddOn();
        // The tree owns the device; FAll only points to it and is valid as long as the tree keeps
        // the entry.
        FAll = static_cast<TInputAudioDeviceStreamRecordAll *>(
            FTree.Add("Record all", 0, std::make_unique<TInputAudioDeviceStreamRecordAll>())->Data.get());
        TRecordingPanelHost host;
        // The callback reads FEdited at the time of the call, so Edit can switch the stream after
        // the panel has been built.
        host.EditInputAudioDeviceStream = [this] { return FEdited; };
        host.InputTree = [this] { return &FTree; };
        host.SetDeviceSelectionEnabled = [this](bool enabled) { FTreesEnabled = enabled; };
        host.RefreshDeviceIcons = [this] { ++FIconRefreshes; };
        // The settings file lies in the temporary folder, which gives each test its own presets.
        host.SettingsFileName = FDir.filePath("Velmora.ini");
        FPanel = std::make_unique<TRecordingPanel>(std::move(host));
        // Messages are collected with their kind, so a test can check the text and tell a warning
        // from an error.
        FPanel->ShowMessage = [this](TRecordingPanel::TMessageKind kind, const QString &text) {
            FMessages.append({kind, text});
        };
        FPanel->ShowAACHint = [this] { ++FHints; };
        // Also read at call time, which lets a test make the external encoder appear or vanish
        // halfway.
        FPanel->ExternalAACEncoderPresent = [this] { return FExternalEncoder; };
        FPanel->EditInputRecordingFileName->setText(FDir.filePath("Recording.wav"));
    }
    void TearDown() override
    {
        if (FEdited && FEdited->DeviceRecording.RecordingActive)
            recording::StopRecording(*FEdited);
        // This flag lives outside the fixture and would otherwise carry over into the next test.
        RecordingInProgress = false;
    }
    // Sets the stream that the host reports and the one that the panel shows. Both have to be the
    // same, or the button would act on another stream than the selectors.
    void Edit(TAudioDeviceStream *stream)
    {
        FEdited = stream;
        FPanel->ShowInputStream(stream);
    }
    // Gives an empty string when there was no message, so a comparison fails cleanly where last()
    // on an empty list would not be allowed.
    QString LastMessage() const { return FMessages.isEmpty() ? QString() : FMessages.last().second; }
    // Keeps the reason in FSkipReason, which the callers add to their assertion message.
    bool AudioReady()
    {
        std::string reason;
        if (velmora::testing::AudioLayerReady(&reason))
            return true;
        FSkipReason = reason;
        return false;
    }

    QTemporaryDir FDir;
    TDeviceTree FTree;
    TInputAudioDeviceStreamRecordAll *FAll = nullptr;
    TAudioDeviceStream *FEdited = nullptr;
    bool FTreesEnabled = true;
    int FIconRefreshes = 0;
    int FHints = 0;
    bool FExternalEncoder = false;
    QList<QPair<TRecordingPanel::TMessageKind, QString>> FMessages;
    // Declared after the folder, the tree and the counters. Members are destroyed in reverse
    // order, so the panel goes before the things its callbacks use.
    std::unique_ptr<TRecordingPanel> FPanel;
    std::string FSkipReason;
};

TEST_F(Panel, StartsIdleWithTheDefaultSelections)
{
    EXPECT_EQ(FPanel->ButtonRecord->text(), " Start recording ");
    EXPECT_TRUE(FPanel->RadioButtonWAV->isChecked());
    EXPECT_EQ(FPanel->ComboBoxSampleRate->currentText(), "44100 Hz");
    EXPECT_EQ(FPanel->ComboBoxBitDepth->currentText(), "32 bit float");
    EXPECT_EQ(FPanel->ComboBoxBitRate->currentText(), "320");
    EXPECT_EQ(FPanel->LabelTimeElapsed->text(), "00:00:00");
    EXPECT_EQ(FPanel->LabelRemainingSpace->text(), "00:00:00");
    EXPECT_EQ(FPanel->LabelOutputFileSize->text(), "0 MB");
    EXPECT_EQ(FPanel->LabelAverageBitRate->text(), "0 kbps");
    Edit(FAll);
    // The record-all device offers its own, shorter channel list, and the box is refilled when the
    // edited stream changes. The default changes with it, from "Multi-channel" to "Stereo".
    EXPECT_EQ(FPanel->ComboBoxChannels->count(), 3);
    EXPECT_EQ(FPanel->ComboBoxChannels->currentText(), "Multi-channel");
    OpenLookingInput input;
    Edit(&input);
    EXPECT_EQ(FPanel->ComboBoxChannels->count(), 7);
    EXPECT_EQ(FPanel->ComboBoxChannels->itemText(6), "As source");
    EXPECT_EQ(FPanel->ComboBoxChannels->currentText(), "Stereo");
}

TEST_F(Panel, RefusesWithoutAnEnabledInput)
{
    // Nothing has been passed to Edit yet, so the host returns a null stream.
    FPanel->RecordButtonClick();
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_EQ(FMessages[0].first, TRecordingPanel::TMessageKind::Warning);
    EXPECT_EQ(FMessages[0].second, "Please first select and enable an input audio device or channel pair.");

    TInputAudioDeviceStream closed; // never opened
    Edit(&closed);
    FPanel->RecordButtonClick();
    EXPECT_EQ(LastMessage(), "Please first select and enable an input audio device or channel pair.");
    EXPECT_EQ(FPanel->EditInputRecordingFileName->text(), FDir.filePath("Recording.wav"));

    Edit(FAll); // the record-all device with no open input in the tree
    // The tree now holds an input, but not an open one. The start must look at the state of the
    // inputs, not just count them. The plural wording belongs to the record-all device.
    FTree.Add("closed input", 0, std::make_unique<TInputAudioDeviceStream>());
    FPanel->RecordButtonClick();
    EXPECT_EQ(FMessages.last().first, TRecordingPanel::TMessageKind::Warning);
    EXPECT_EQ(LastMessage(), "Please first select and enable input audio devices or channel pairs.");
    EXPECT_FALSE(FAll->DeviceRecording.RecordingActive);
    // A refused start must leave the device trees usable.
    EXPECT_TRUE(FTreesEnabled);
}

// The numbers rate, depth and channels are positions in the combo boxes, not values: rate 1
// selects 48000 Hz and rate 4 selects 192000 Hz. The bit rate is text, so that a row can hold
// something that is no number.
struct LimitCase {
    const char *label;
    int radio; // 0 WAV, 1 Opus, 2 FLAC, 3 MP3, 4 Ogg, 5 AAC/MP4
    int rate, depth, channels;
    const char *bitRate;
    const char *message;
    const char *extension;
};

// GoogleTest uses this operator to print the parameter, so a failure shows the label instead of
// raw bytes.
std::ostream &operator<<(std::ostream &out, const LimitCase &c)
{
    return out << c.label;
}

// Panel already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class PanelLimits : public Panel, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(PanelLimits, RefuseTheStartAndKeepTheNewExtension)
{
    const LimitCase &c = GetParam();
    // Without an encoder the AAC/MP4 row would end at the hint and never reach the limit check.
    FExternalEncoder = true;
    OpenLookingInput input;
    Edit(&input);
    // The order must match the numbering given at LimitCase::radio.
    QRadioButton *radios[] = {FPanel->RadioButtonWAV, FPanel->RadioButtonOpus, FPanel->RadioButtonFLAC,
                              FPanel->RadioButtonMP3, FPanel->RadioButtonOGG,  FPanel->RadioButtonAACMP4};
    radios[c.radio]->setChecked(true);
    FPanel->ComboBoxSampleRate->setCurrentIndex(c.rate);
    FPanel->ComboBoxBitDepth->setCurrentIndex(c.depth);
    FPanel->ComboBoxChannels->setCurrentIndex(c.channels);
    FPanel->ComboBoxBitRate->setCurrentText(c.bitRate);
    FPanel->RecordButtonClick();
    // Exactly one message is expected, even for a row that breaks several limits.
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_EQ(FMessages[0].first, TRecordingPanel::TMessageKind::Error);
    EXPECT_EQ(FMessages[0].second, QString::fromUtf8(c.message));
    // The extension follows the chosen format before the limits are checked, so it stays changed
    // after the refusal.
    EXPECT_EQ(FPanel->EditInputRecordingFileName->text(), FDir.filePath(QString("Recording") + c.extension));
    EXPECT_FALSE(input.DeviceRecording.RecordingActive);
    EXPECT_EQ(FPanel->ButtonRecord->text(), " Start recording ");
    EXPECT_TRUE(FTreesEnabled);
}

// The MP3 rows break fewer limits from one to the next, which shows the order of the checks
// through the panel as well. "12x" fails in the conversion to a number, before any format limit
// matters. The labels become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Messages, PanelLimits,
    ::testing::Values(
        LimitCase{"opus44100", 1, 0, 3, 1, "128", "Recording to Opus format requires sample rate of 48000 Hz.", ".opus"},
        LimitCase{"flacfloat", 2, 1, 3, 1, "320", "Recording to FLAC format supports maximal bit depth of 24 bit.", ".flac"},
        LimitCase{"mp3rate", 3, 3, 0, 5, "1024", "Recording to MP3 format supports maximal sample rate of 48000 Hz.", ".mp3"},
        LimitCase{"mp3channels", 3, 1, 0, 5, "1024", "Recording to MP3 format supports maximal channel count of 2.", ".mp3"},
        LimitCase{"mp3bitrate", 3, 1, 0, 1, "1024", "Recording to MP3 format supports maximal bit rate of 320 kbps.", ".mp3"},
        LimitCase{"mp4at192000", 5, 4, 0, 1, "256",
                  "Recording to AAC/MP4 format supports maximal sample rate of 96000 Hz.", ".mp4"},
        LimitCase{"badbitrate", 0, 0, 0, 1, "12x", "'12x' is not a valid integer value.", ".wav"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(Panel, ChannelPairsNeedAnASIORoot)
{
    OpenLookingInput input;
    input.DeviceRecording.Channels = -2; // as a restored state file may leave it
    Edit(&input);
    FPanel->RecordButtonClick();
    // The value -2 stands for the active channel pairs. This input is open but is no ASIO root, so
    // the start ends here.
    EXPECT_EQ(LastMessage(), "Recording active channel pairs is only available with ASIO root devices.");
    EXPECT_FALSE(input.DeviceRecording.RecordingActive);
}

TEST_F(Panel, AACMP4WithoutAnyEncoderShowsTheHintsAndChangesNothing)
{
    OpenLookingInput input;
    Edit(&input);
    input.DeviceRecording.EncodingPresetType = eptWAV;
    // A simulated click is needed because setChecked does not emit clicked().
    QTest::mouseClick(FPanel->RadioButtonAACMP4, Qt::LeftButton);
    EXPECT_EQ(FHints, 1);
    // The button stays selected while the stream keeps WAV, so the two differ until an encoder is
    // there or another format is chosen.
    EXPECT_TRUE(FPanel->RadioButtonAACMP4->isChecked());
    EXPECT_EQ(FPanel->EditInputRecordingFileName->text(), FDir.filePath("Recording.wav"));
    EXPECT_EQ(input.DeviceRecording.EncodingPresetType, eptWAV);

    FExternalEncoder = true;
    QTest::mouseClick(FPanel->RadioButtonFLAC, Qt::LeftButton);
    EXPECT_EQ(FPanel->EditInputRecordingFileName->text(), FDir.filePath("Recording.flac"));
    EXPECT_EQ(input.DeviceRecording.EncodingPresetType, eptFLAC);
    QTest::mouseClick(FPanel->RadioButtonAACMP4, Qt::LeftButton);
    // The hint count is still 1: with the external program present, the click goes straight to the
    // MP4 format.
    EXPECT_EQ(FHints, 1);
    EXPECT_EQ(FPanel->EditInputRecordingFileName->text(), FDir.filePath("Recording.mp4"));
    EXPECT_EQ(input.DeviceRecording.EncodingPresetType, eptAACMP4);

    recording::LoadAACAddOn();
    // Where the add-on is not available the test ends here and counts as passed.
    if (!recording::AACAddOnPresent())
        return; // not built here
    FExternalEncoder = false;
    // The button is already checked, so its state does not toggle; the new format has to come from
    // the click itself. With the add-on loaded the same button means AAC with the extension .aac,
    // even without the external program.
    QTest::mouseClick(FPanel->RadioButtonAACMP4, Qt::LeftButton);
    EXPECT_EQ(FHints, 1);
    EXPECT_EQ(FPanel->EditInputRecordingFileName->text(), FDir.filePath("Recording.aac"));
    EXPECT_EQ(input.DeviceRecording.EncodingPresetType, eptAAC);
    // The loaded add-on is shared by the whole process, so it is unloaded again.
    recording::FreeAACAddOn();
}

// Each selector writes its value to the stream at once, without a start. Position 4 gives 192000
// Hz, depth position 1 gives 24 bit, and channel position 6, "As source", is stored as -1.
TEST_F(Panel, SelectorsWriteTheEditedStream)
{
    OpenLookingInput input;
    Edit(&input);
    FPanel->ComboBoxSampleRate->setCurrentIndex(4);
    FPanel->ComboBoxBitDepth->setCurrentIndex(1);
    FPanel->ComboBoxChannels->setCurrentIndex(6);
    FPanel->ComboBoxBitRate->setCurrentText("640");
    EXPECT_EQ(input.DeviceRecording.SampleRate, 192000);
    EXPECT_EQ(input.DeviceRecording.BitDepth, abd24bit);
    EXPECT_EQ(input.DeviceRecording.Channels, -1);
    EXPECT_EQ(input.DeviceRecording.BitRate, 640);
    FPanel->ComboBoxBitRate->setCurrentText("64o"); // not a number: the value stays
    EXPECT_EQ(input.DeviceRecording.BitRate, 640);
    // The same channel box now uses the record-all mapping: position 0 is one channel and position
    // 2 is stored as -4.
    Edit(FAll);
    FPanel->ComboBoxChannels->setCurrentIndex(0);
    EXPECT_EQ(FAll->DeviceRecording.Channels, 1);
    FPanel->ComboBoxChannels->setCurrentIndex(2);
    EXPECT_EQ(FAll->DeviceRecording.Channels, -4);
}

TEST_F(Panel, StartAndStopFollowTheButtonTreesAndFlag)
{
    ASSERT_TRUE(AudioReady()) << FSkipReason;
    // The tree takes ownership, and the plain pointer is kept to push samples later. The two
    // frequencies give a stereo tone.
    auto *input = static_cast<velmora::testing::ToneInput *>(
        FTree.Add("tone", 0, std::make_unique<velmora::testing::ToneInput>(48000, std::vector<double>{997, 997}))->Data.get());
    Edit(input);
    FPanel->RadioButtonOpus->setChecked(true);
    FPanel->ComboBoxSampleRate->setCurrentIndex(1); // 48000 Hz: Opus starts
    // The name ends in .wav although Opus is selected, so the start has to replace the extension
    // as well as fill in the variables.
    FPanel->EditInputRecordingFileName->setText(FDir.filePath("{YEAR}/{MONTH}/take {DAY}.wav"));
    FPanel->RecordButtonClick();
    ASSERT_TRUE(FMessages.isEmpty()) << LastMessage().toStdString();
    ASSERT_TRUE(input->DeviceRecording.RecordingActive);
    EXPECT_EQ(FPanel->ButtonRecord->text(), " Stop recording ");
    EXPECT_FALSE(FTreesEnabled);
    EXPECT_TRUE(RecordingInProgress);
    const QDate today = QDate::currentDate();
    EXPECT_TRUE(QDir(FDir.filePath(today.toString("yyyy/MM"))).exists());
    // The edit keeps the template with its variables, so a later start can fill them in afresh.
    // Only the stream's own FileName holds the expanded path.
    EXPECT_EQ(FPanel->EditInputRecordingFileName->text(), FDir.filePath("{YEAR}/{MONTH}/take {DAY}.opus"));
    // The single quotes mark literal text for QDate::toString. Unquoted letters such as the "d" in
    // a word would be read as date fields.
    EXPECT_EQ(QString::fromStdString(input->DeviceRecording.FileName),
              FDir.filePath(today.toString("yyyy/MM/'take 'dd'.opus'")));
    EXPECT_EQ(recording::CountActiveRecordings(FTree), 1);
    input->Push(1.0);
    // Waits until the pushed second has been consumed, so the stop does not race with the input.
    EXPECT_TRUE(input->WaitUntilTaken());

    FPanel->RecordButtonClick();
    EXPECT_FALSE(input->DeviceRecording.RecordingActive);
    EXPECT_EQ(FPanel->ButtonRecord->text(), " Start recording ");
    EXPECT_TRUE(FTreesEnabled);
    EXPECT_FALSE(RecordingInProgress);
    // At least one refresh for the start and one for the stop; more are allowed.
    EXPECT_GE(FIconRefreshes, 2);
}

TEST_F(Panel, ReadoutsOfAWAVRecordingConvergeToItsBitRate)
{
    ASSERT_TRUE(AudioReady()) << FSkipReason;
    auto *input = static_cast<velmora::testing::ToneInput *>(
        FTree.Add("tone", 0, std::make_unique<velmora::testing::ToneInput>(44100, std::vector<double>{997, 997}))->Data.get());
    Edit(input);
    // Rate and channels keep their defaults, and the expected bit rate further down depends on
    // that.
    FPanel->ComboBoxBitDepth->setCurrentIndex(0); // 16 bit, stereo, 44100 Hz
    FPanel->RecordButtonClick();
    ASSERT_TRUE(input->DeviceRecording.RecordingActive) << LastMessage().toStdString();
    // Real time, as a capture device delivers.
    QElapsedTimer clock;
    clock.start();
    double pushed = 0;
    while (clock.elapsed() < 6000) {
        // Keeps the input 50 ms ahead of the clock. Pushing the difference to the target, not a
        // fixed amount, stops late wake-ups from adding up: with 1.03 s pushed and the clock at
        // 1000 ms, the target is 1.05 s and 0.02 s follows.
        const double target = clock.elapsed() / 1000.0 + 0.05;
        input->Push(target - pushed);
        pushed = target;
        // Waits with the event loop running, so that timers and queued events are handled during
        // the recording.
        QTest::qWait(20);
    }
    // Refreshes the labels now, so the checks do not depend on when a timer last fired.
    FPanel->UpdateInputRecordingStatus();
    EXPECT_TRUE(FPanel->LabelTimeElapsed->text().startsWith("00:00:0")) << FPanel->LabelTimeElapsed->text().toStdString();
    EXPECT_TRUE(FPanel->LabelOutputFileSize->text().endsWith(" MB") || FPanel->LabelOutputFileSize->text().endsWith(" KB"));
    EXPECT_TRUE(FPanel->LabelRemainingSpace->text().startsWith("~"));
    const QString rate = FPanel->LabelAverageBitRate->text();
    ASSERT_TRUE(rate.startsWith("~") && rate.endsWith(" kbps")) << rate.toStdString();
    // Cuts off the leading "~" and the trailing " kbps", six characters together: "~1411 kbps" has
    // ten, which leaves the four digits.
    const int kbps = rate.mid(1, rate.size() - 6).toInt();
    // 44100 Hz * 2 channels * 16 bit = 1411200 bit/s, about 1411 kbps. The 8 percent allow for
    // buffering and timing, so 1299 to 1523 pass.
    EXPECT_NEAR(kbps, 1411, 1411 * 0.08) << rate.toStdString();
    FPanel->RecordButtonClick();
}

TEST_F(Panel, PresetsMenuWithoutPresetsChangesNothing)
{
    FPanel->FillPresetsMenu();
    const QList<QAction *> items = FPanel->PresetsMenu()->actions();
    // An empty list still yields one entry, a notice. Triggering it must not put its text into the
    // file name.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->text(), "<There are no file name presets specified>");
    items[0]->trigger();
    EXPECT_EQ(FPanel->EditInputRecordingFileName->text(), FDir.filePath("Recording.wav"));
}

TEST_F(Panel, PresetsMenuShowsAmpersandsAndKeepsTheFolder)
{
    FPanel->FileNamePresets() = {"Rock & Roll {HOUR}.wav", "/media/e/{YEAR}/x.mp3"};
    FPanel->FillPresetsMenu();
    const QList<QAction *> items = FPanel->PresetsMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Rock && Roll {HOUR}.wav"); // shown as "Rock & Roll", no access key
    items[0]->trigger();
    // A preset without a folder keeps the folder that is in the edit. The name comes from the
    // preset itself and not from the menu text, where the ampersand is doubled.
    EXPECT_EQ(FPanel->EditInputRecordingFileName->text(), FDir.filePath("Rock & Roll {HOUR}.wav"));
    items[1]->trigger();
    // A preset with an absolute path replaces the folder too.
    EXPECT_EQ(FPanel->EditInputRecordingFileName->text(), "/media/e/{YEAR}/x.mp3");
}

TEST_F(Panel, PresetsEditorSavesOnlyOnSave)
{
    FPanel->FileNamePresets() = {"a.wav", "b.wav", "c.wav"};
    // Writes the three presets first, so the file has a known state that the cancelled edit could
    // damage.
    FPanel->SaveFileNamePresets();

    TFormEditFileNamePresets *editor = FPanel->OpenPresetsEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "Edit File Name Presets");
    EXPECT_EQ(editor->Entries(), QStringList({"a.wav", "b.wav", "c.wav"}));
    editor->ListView->setCurrentItem(editor->ListView->topLevelItem(1));
    editor->ActionRemove->trigger();
    editor->ButtonCancel->click();
    // Lets pending events of the cancelled editor run before the next one is opened.
    QTest::qWait(0);
    {
        const TIniFile ini(FDir.filePath("Velmora.ini"));
        EXPECT_EQ(ini.ReadSection("File name presets"), QStringList({"Preset0", "Preset1", "Preset2"}));
    }
    // Cancel must leave both the file and the panel's list alone; the removal existed only in the
    // editor.
    EXPECT_EQ(FPanel->FileNamePresets(), QStringList({"a.wav", "b.wav", "c.wav"}));

    editor = FPanel->OpenPresetsEditor();
    editor->ListView->setCurrentItem(editor->ListView->topLevelItem(1));
    editor->ActionRemove->trigger();
    // With "b.wav" gone, row 1 is now "c.wav". Moving it up gives the order c, a.
    editor->ListView->setCurrentItem(editor->ListView->topLevelItem(1));
    editor->ActionUp->trigger();
    editor->ActionUp->trigger(); // already first: nothing happens
    editor->ButtonSave->click();
    const TIniFile ini(FDir.filePath("Velmora.ini"));
    // The keys are numbered anew from 0 and the old Preset2 is gone. Saving over the section
    // without clearing it would leave the third entry behind.
    EXPECT_EQ(ini.ReadSection("File name presets"), QStringList({"Preset0", "Preset1"}));
    EXPECT_EQ(ini.ReadString("File name presets", "Preset0", ""), "c.wav");
    EXPECT_EQ(ini.ReadString("File name presets", "Preset1", ""), "a.wav");
    EXPECT_EQ(FPanel->FileNamePresets(), QStringList({"c.wav", "a.wav"}));
    // Reading the file back must give the same order as the list in memory.
    FPanel->LoadFileNamePresets();
    EXPECT_EQ(FPanel->FileNamePresets(), QStringList({"c.wav", "a.wav"}));
}

TEST_F(Panel, AddingAPresetStartsEditingTheFileName)
{
    // With the file-name edit empty, the row added below starts with an empty text.
    FPanel->EditInputRecordingFileName->clear();
    FPanel->FileNamePresets() = {"a.wav"};
    TFormEditFileNamePresets *editor = FPanel->OpenPresetsEditor();
    editor->ActionAdd->trigger();
    ASSERT_EQ(editor->ListView->topLevelItemCount(), 2);
    EXPECT_EQ(editor->ListView->topLevelItem(1)->text(0), "");
    // The new row must also be the current one, since the in-place editor opens on it.
    EXPECT_EQ(editor->ListView->currentItem(), editor->ListView->topLevelItem(1));
    // the in-place editor is open on it
    EXPECT_NE(editor->ListView->viewport()->findChild<QLineEdit *>(), nullptr);
    editor->close();
}

} // namespace

namespace {

// The record button keeps the machine awake while the Options items are ticked.
TEST_F(Panel, RecordingHoldsTheInhibitorsTheOptionsAskFor)
{
    ASSERT_TRUE(AudioReady()) << FSkipReason;
    if (velmora::testing::StartPrivateBus().isEmpty())
        VELMORA_UNAVAILABLE("dbus-daemon is not available");
    velmora::testing::FakeService service({"login1", "screensaver"});
    ASSERT_TRUE(service.Ready());
    // Both actions are declared before the panel, so they outlive it; the host holds only pointers
    // to them.
    QAction sleep, display;
    sleep.setCheckable(true);
    display.setCheckable(true);
    sleep.setChecked(true);
    TRecordingPanelHost host;
    auto *input = static_cast<velmora::testing::ToneInput *>(
        FTree.Add("tone", 0, std::make_unique<velmora::testing::ToneInput>(48000, std::vector<double>{997, 997}))->Data.get());
    host.EditInputAudioDeviceStream = [input]() -> TAudioDeviceStream * { return input; };
    host.InputTree = [this] { return &FTree; };
    host.PreventSystemGoingToSleep = &sleep;
    host.PreventSystemDisplayTurnOff = &display;
    // This test builds its own panel because the fixture's host has no option actions. The
    // callbacks for the trees and the icons stay unset, so a start has to work without them.
    TRecordingPanel panel(std::move(host));
    panel.ShowMessage = [this](TRecordingPanel::TMessageKind kind, const QString &text) { FMessages.append({kind, text}); };
    panel.EditInputRecordingFileName->setText(FDir.filePath("awake.wav"));
    panel.ShowInputStream(input);

    panel.RecordButtonClick();
    ASSERT_TRUE(input->DeviceRecording.RecordingActive) << LastMessage().toStdString();
    ASSERT_TRUE(service.WaitFor("sleep-inhibit"));
    EXPECT_TRUE(panel.Inhibitor().SleepInhibited());
    // Only the sleep item is ticked, so the screen saver must be left alone at first.
    EXPECT_FALSE(panel.Inhibitor().ScreenSaverInhibited());
    display.setChecked(true); // ticked during the recording
    // Nothing but the tick has happened since the last check, so the panel itself must react to a
    // changed option while recording.
    ASSERT_TRUE(service.WaitFor("screensaver-inhibit"));
    panel.RecordButtonClick(); // the last recording stops
    EXPECT_FALSE(input->DeviceRecording.RecordingActive);
    ASSERT_TRUE(service.WaitFor("sleep-released"));
    ASSERT_TRUE(service.WaitFor("screensaver-uninhibit"));
    // Both items are still ticked here. The release follows from the number of recordings dropping
    // to 0.
    EXPECT_FALSE(panel.Inhibitor().SleepInhibited());
    EXPECT_FALSE(panel.Inhibitor().ScreenSaverInhibited());
}

} // namespace
