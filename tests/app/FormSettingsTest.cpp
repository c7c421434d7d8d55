// Tests of the settings dialog and the style hint: defaults on a first start, every key through
// "Save", "Cancel", "Reset to defaults" with the close box, the style list, the folder button and
// the shut-down keys.
#include "ProgramValuesReset.h"
#include "TempHome.h"
#include "velmora/app/Folders.h"
#include "velmora/app/FormSettings.h"
#include "velmora/app/FormStyleHint.h"
#include "velmora/app/IniFile.h"
#include "velmora/app/ProgramValues.h"
#include "velmora/app/SettingsHost.h"
#include "velmora/app/StyleEngine.h"
#include "velmora/engine/WASAPIOptions.h"
#include "velmora/pathmoor/PathmoorDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Gives each test an empty temporary home and resets the program-wide values, but builds no
// dialog. The tests make their own, since building one loads the settings file, and several of
// them write that file first or build a second dialog to stand for the next start.
struct SettingsFixture : ::testing::Test {
    TempHome home;
    SettingsFixture() { ResetProgramValues(); }
    QString SettingsFile() const { return GetSettingsFileName(); }
    // Reads from disk on each call, so it shows what was really saved; "<missing>" marks a key
    // that was never written.
    QString Value(const char *section, const char *key) const
    {
        TIniFile ini(SettingsFile());
        return ini.ReadString(QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("<missing>"));
    }
};

// Stands in for the main window. It offers two empty trees for a test to fill, two flags in place
// of the ticked menu items, and counters that show how often the dialog called back.
class FakeHost : public ISettingsHost {
public:
    QTreeWidget input, output;
    bool sleep = false, display = false;
    int applied = 0, reinitialised = 0;
    // The interface has const getters that hand out a changeable tree, hence the cast.
    QTreeWidget *InputDeviceTree() const override { return const_cast<QTreeWidget *>(&input); }
    QTreeWidget *OutputDeviceTree() const override { return const_cast<QTreeWidget *>(&output); }
    bool PreventSystemGoingToSleepChecked() const override { return sleep; }
    bool PreventSystemDisplayTurnOffChecked() const override { return display; }
    void ApplyUISettings() override { ++applied; }
    void SpectrumReInitialize() override { ++reinitialised; }
};

TEST_F(SettingsFixture, FirstStartShowsTheDefaults)
{
    // The constructor does the loading, so both the controls and the program values can be checked
    // right after it.
    TFormSettings dlg;
    EXPECT_FALSE(dlg.CheckBoxShowASIOMonoChannels->isChecked());
    EXPECT_EQ(dlg.ComboBoxDefaultSampleRate->currentText(), "44100 Hz");
    EXPECT_TRUE(dlg.RadioButtonModern->isChecked());
    EXPECT_FALSE(dlg.RadioButtonClassic->isChecked());
    EXPECT_EQ(dlg.ComboBoxWaveformTheme->currentText(), "Green");
    EXPECT_EQ(dlg.ComboBoxMode->currentText(), "Power mode");
    EXPECT_TRUE(dlg.CheckBoxWASAPIEvent->isChecked());
    EXPECT_FALSE(dlg.CheckBoxWASAPIExclusive->isChecked());
    EXPECT_EQ(dlg.SpinEditWASAPIBufferSize->value(), 150);
    EXPECT_EQ(dlg.ComboBoxDisplayScaling->currentText(), "As Windows (default)");
    EXPECT_EQ(dlg.ComboBoxStyles->currentText(), "Windows (default)");
    EXPECT_EQ(dlg.EditVSTDSPFolder->text(), GetProgramFolder() + "VST DSP plugins/");
    // The same defaults once more in the program values, which the dialog fills separately from
    // its controls.
    EXPECT_TRUE(WASAPIEventDriven);
    EXPECT_FALSE(WASAPIExclusive);
    EXPECT_EQ(WASAPIBufferSizeMs, 150);
    EXPECT_TRUE(ShowStyleHint);
    EXPECT_TRUE(ShowPeakInput);
    EXPECT_EQ(VisualisationType, 0);
    EXPECT_EQ(dlg.windowTitle(), "Settings");
    EXPECT_EQ(dlg.size(), QSize(467, 499));
    // Loading writes nothing.
    EXPECT_FALSE(QFileInfo::exists(SettingsFile()));
}

TEST_F(SettingsFixture, ControlsHaveTheirRangesAndLists)
{
    TFormSettings dlg;
    EXPECT_EQ(dlg.SpinEditWASAPIBufferSize->minimum(), 1);
    EXPECT_EQ(dlg.SpinEditWASAPIBufferSize->maximum(), 5000);
    EXPECT_EQ(dlg.SpinEditWASAPIBufferSize->singleStep(), 10);
    QStringList rates, scalings, styles;
    for (int i = 0; i < dlg.ComboBoxDefaultSampleRate->count(); ++i) rates << dlg.ComboBoxDefaultSampleRate->itemText(i);
    for (int i = 0; i < dlg.ComboBoxDisplayScaling->count(); ++i) scalings << dlg.ComboBoxDisplayScaling->itemText(i);
    for (int i = 0; i < dlg.ComboBoxStyles->count(); ++i) styles << dlg.ComboBoxStyles->itemText(i);
    EXPECT_EQ(rates, QStringList({"44100 Hz", "48000 Hz", "88200 Hz", "96000 Hz", "192000 Hz", "352800 Hz", "384000 Hz"}));
    EXPECT_EQ(scalings, QStringList({"As Windows (default)", "100%", "125%", "150%", "175%", "200%"}));
    // "Windows (default)" first, then the styles sorted; the engine's own "Windows" is not listed.
    ASSERT_EQ(styles.size(), 16);
    EXPECT_EQ(styles.first(), "Windows (default)");
    // Leaves out the fixed first entry and compares the rest with a sorted copy of itself, so the
    // order is checked without listing the style names.
    QStringList rest = styles.mid(1), sorted = rest;
    sorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(rest, sorted);
    // QStringList compares whole entries, so "Windows (default)" does not count as a match.
    EXPECT_FALSE(styles.contains("Windows"));
    EXPECT_EQ(dlg.ComboBoxStyles->maxVisibleItems(), 32);
}

TEST_F(SettingsFixture, SaveStoresEveryDialogKeyAndTheNextStartLoadsThem)
{
    {
        // Every control gets a value other than its default, so a key that is not saved or not
        // loaded shows up as a difference.
        TFormSettings dlg;
        dlg.CheckBoxShowASIOMonoChannels->setChecked(true);
        dlg.ComboBoxDefaultSampleRate->setCurrentIndex(3);
        dlg.RadioButtonClassic->setChecked(true);
        dlg.ComboBoxWaveformTheme->setCurrentIndex(2);
        dlg.ComboBoxMode->setCurrentIndex(3);
        dlg.CheckBoxWASAPIEvent->setChecked(false);
        dlg.CheckBoxWASAPIExclusive->setChecked(true);
        dlg.SpinEditWASAPIBufferSize->setValue(420);
        dlg.ComboBoxDisplayScaling->setCurrentIndex(4);
        // Looked up by name, because the position depends on how the list is sorted.
        dlg.ComboBoxStyles->setCurrentIndex(dlg.ComboBoxStyles->findText("Sky"));
        // Given without a closing slash on purpose; the file and the next dialog must both have
        // "/plugins/".
        dlg.EditVSTDSPFolder->setText(home.home + "/plugins");
        // The flag is changed directly in the program value, and "Save" has to store it along with
        // the dialog's own controls.
        ShowStyleHint = false;
        FakeHost host;
        dlg.SetHost(&host);
        // Button1 is "Save". It stores the keys, updates the program values and calls each of the
        // host's two refresh methods once.
        dlg.Button1Click();
        EXPECT_EQ(host.applied, 1);
        EXPECT_EQ(host.reinitialised, 1);
        EXPECT_EQ(WASAPIBufferSizeMs, 420);
        EXPECT_FALSE(WASAPIEventDriven);
        EXPECT_FALSE(WASAPIExclusive) << "the sound servers here have no exclusive mode";
    }
    struct Key {
        const char *section, *key;
        QString value;
    };
    // Ticks are stored as 1 or 0 and most lists as the index, but two lists differ: the style is
    // stored by name, and the scaling entry at index 4 is stored as 168, not as 4.
    const Key expected[] = {
        {"ASIO", "Automatically expand ASIO channel pairs", "1"},
        {"Global", "VST DSP folder 64 bit", home.home + "/plugins/"},
        {"WASAPI", "Buffer size ms", "420"},
        {"WASAPI", "Event driven", "0"},
        {"WASAPI", "Exclusive", "1"},
        {"Settings", "Default sample rate", "3"},
        {"Visualisation", "Modern", "0"},
        {"Visualisation", "Classic", "1"},
        {"Visualisation", "Waveform theme", "2"},
        {"Visualisation", "Waveform mode", "3"},
        {"Display", "Scaling", "168"},
        {"Style", "Name", "Sky"},
        {"Hints", "Show style hint", "0"},
    };
    for (const auto &k : expected) EXPECT_EQ(Value(k.section, k.key), k.value) << k.section << "/" << k.key;

    // Without this the values set by the first dialog would still be in memory, and the checks
    // below could pass without anything having been read from the file.
    ResetProgramValues();
    TFormSettings next;
    EXPECT_TRUE(next.CheckBoxShowASIOMonoChannels->isChecked());
    EXPECT_EQ(next.ComboBoxDefaultSampleRate->currentIndex(), 3);
    EXPECT_TRUE(next.RadioButtonClassic->isChecked());
    EXPECT_FALSE(next.RadioButtonModern->isChecked());
    EXPECT_EQ(next.ComboBoxWaveformTheme->currentIndex(), 2);
    EXPECT_EQ(next.ComboBoxMode->currentIndex(), 3);
    EXPECT_FALSE(next.CheckBoxWASAPIEvent->isChecked());
    EXPECT_TRUE(next.CheckBoxWASAPIExclusive->isChecked());
    EXPECT_EQ(next.SpinEditWASAPIBufferSize->value(), 420);
    // Closes the circle for the scaling: index 4 was saved as 168, and 168 selects "175%" again.
    EXPECT_EQ(next.ComboBoxDisplayScaling->currentText(), "175%");
    EXPECT_EQ(next.ComboBoxStyles->currentText(), "Sky");
    EXPECT_EQ(SelectedStyleName, "Sky");
    EXPECT_EQ(next.EditVSTDSPFolder->text(), home.home + "/plugins/");
    EXPECT_FALSE(ShowStyleHint);
    EXPECT_EQ(WASAPIBufferSizeMs, 420);
}

// The sound servers here have no exclusive use of a device: the option is shown, disabled, with
// a hint; a stored "Exclusive" is kept in the file as it was and opens nothing exclusively.
TEST_F(SettingsFixture, ExclusiveModeIsDisabledWithAHintAndItsKeyIsKept)
{
    TempHome::WriteFile(SettingsFile(), "[WASAPI]\nExclusive=1\n");
    TFormSettings dlg;
    EXPECT_FALSE(dlg.CheckBoxWASAPIExclusive->isEnabled());
    EXPECT_EQ(dlg.CheckBoxWASAPIExclusive->text(), "Exclusive mode");
    EXPECT_FALSE(dlg.CheckBoxWASAPIExclusive->toolTip().isEmpty());
    EXPECT_TRUE(dlg.CheckBoxWASAPIExclusive->isChecked()) << "the control shows what the file holds";
    EXPECT_FALSE(WASAPIExclusive);
    FakeHost host;
    dlg.SetHost(&host);
    // Saving writes the tick of the disabled box and not the program value, which is why the key
    // is still 1 afterwards although the mode is off.
    dlg.Button1Click();
    EXPECT_FALSE(WASAPIExclusive);
    EXPECT_EQ(Value("WASAPI", "Exclusive"), "1");
}

TEST_F(SettingsFixture, CancelRestoresTheStoredValues)
{
    TempHome::WriteFile(SettingsFile(), "[WASAPI]\nBuffer size ms=300\nExclusive=1\n");
    TFormSettings dlg;
    // Makes sure the stored 300 was loaded, since otherwise its return after "Cancel" would prove
    // nothing.
    ASSERT_EQ(dlg.SpinEditWASAPIBufferSize->value(), 300);
    dlg.SpinEditWASAPIBufferSize->setValue(999);
    dlg.CheckBoxWASAPIExclusive->setChecked(false);
    dlg.ComboBoxMode->setCurrentIndex(2); // its key is not in the file: the edited value stays
    // "Cancel" loads the file again rather than recalling the earlier state of the controls. The
    // size goes from 999 back to 300 because its key exists; the mode has no key, so there is
    // nothing to set it back to.
    dlg.Button2Click();
    EXPECT_EQ(dlg.SpinEditWASAPIBufferSize->value(), 300);
    EXPECT_TRUE(dlg.CheckBoxWASAPIExclusive->isChecked());
    EXPECT_EQ(dlg.ComboBoxMode->currentIndex(), 2);
    EXPECT_EQ(WASAPIBufferSizeMs, 300);
    // Compared byte for byte, so even a rewrite that kept the same values in another form would
    // fail.
    EXPECT_EQ(TempHome::ReadFile(SettingsFile()), QByteArray("[WASAPI]\nBuffer size ms=300\nExclusive=1\n"));
}

TEST_F(SettingsFixture, ResetToDefaultsThenTheCloseBoxChangesTheControlsOnly)
{
    // All three stored values differ from the defaults, so the controls and the file can be told
    // apart after the reset.
    const QByteArray stored = "[WASAPI]\nBuffer size ms=300\nEvent driven=0\nExclusive=1\n";
    TempHome::WriteFile(SettingsFile(), stored);
    TFormSettings dlg;
    dlg.show();
    // Button4 is "Reset to defaults"; nothing is saved before the close box ends the dialog.
    dlg.Button4Click();
    dlg.close();
    EXPECT_TRUE(dlg.CheckBoxWASAPIEvent->isChecked());
    EXPECT_FALSE(dlg.CheckBoxWASAPIExclusive->isChecked());
    EXPECT_EQ(dlg.SpinEditWASAPIBufferSize->value(), 150);
    EXPECT_EQ(TempHome::ReadFile(SettingsFile()), stored);
    // The control now shows 150 while the program goes on with the loaded 300: the reset takes
    // effect only through "Save".
    EXPECT_EQ(WASAPIBufferSizeMs, 300);
    EXPECT_FALSE(WASAPIEventDriven);
    EXPECT_EQ(WASAPIExclusive, WASAPIExclusiveAvailable) << "the stored 1 counts only where the servers have the mode";
}

TEST_F(SettingsFixture, ScalingOutsideTheListLeavesTheListAtItsDefault)
{
    // A scaling of 110 matches no entry, so the first one stays selected rather than the nearest.
    TempHome::WriteFile(SettingsFile(), "[Display]\nScaling=110\n");
    TFormSettings dlg;
    EXPECT_EQ(dlg.ComboBoxDisplayScaling->currentText(), "As Windows (default)");
}

TEST_F(SettingsFixture, AnUnknownStoredStyleSelectsNothingAndSavingKeepsIt)
{
    TempHome::WriteFile(SettingsFile(), "[Style]\nName=No Such Style\n");
    TFormSettings dlg;
    // An index of -1 means that no entry is selected, so the list does not pretend that another
    // style is in use.
    EXPECT_EQ(dlg.ComboBoxStyles->currentIndex(), -1);
    EXPECT_EQ(SelectedStyleName, "No Such Style");
    // With nothing selected the list has no text to offer, so the saved name must come from
    // SelectedStyleName. That way a style that cannot be found now is not lost by saving.
    dlg.SaveSettings();
    EXPECT_EQ(Value("Style", "Name"), "No Such Style");
}

TEST_F(SettingsFixture, ChoosingAStyleAppliesItAndSaveStoresIt)
{
    TFormSettings dlg;
    FakeHost host;
    dlg.SetHost(&host);
    dlg.ComboBoxStyles->setCurrentIndex(dlg.ComboBoxStyles->findText("Glossy"));
    // Setting the index in code only moves the list. The handler is called separately, and the
    // single call to the host below shows that it ran just once.
    dlg.ComboBoxStylesSelect(dlg.ComboBoxStyles->currentIndex());
    EXPECT_EQ(TStyleEngine::ActiveStyleName(), "Glossy");
    EXPECT_FALSE(IsLightWindowColor());
    EXPECT_EQ(host.applied, 1);
    EXPECT_EQ(SelectedStyleName, "Glossy");
    EXPECT_EQ(Value("Style", "Name"), "<missing>"); // stored only by "Save"

    // Index 0 is the entry for the platform's own look, so choosing it has to switch the style
    // engine off and bring the platform's palette back.
    dlg.ComboBoxStyles->setCurrentIndex(0);
    dlg.ComboBoxStylesSelect(0);
    EXPECT_EQ(TStyleEngine::ActiveStyleName(), PlatformStyleName);
    EXPECT_FALSE(TStyleEngine::Enabled());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), TStyleEngine::PlatformPalette().color(QPalette::Window));
    dlg.Button1Click();
    EXPECT_EQ(Value("Style", "Name"), "Windows (default)");
}

TEST_F(SettingsFixture, ActivationSelectsTheSelectedStyleName)
{
    TFormSettings dlg;
    // Changed after the dialog was built, so the list still shows the old choice until the
    // activation brings it up to date.
    SelectedStyleName = "Tablet Dark";
    dlg.show();
    dlg.activateWindow();
    QApplication::processEvents();
    // Sent by hand once the window is active, so the handler runs at a known moment whatever
    // events the platform delivers.
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(&dlg, &activation);
    ASSERT_TRUE(dlg.isActiveWindow());
    EXPECT_EQ(dlg.ComboBoxStyles->currentText(), "Tablet Dark");
    EXPECT_EQ(dlg.ComboBoxStyles->itemText(0), "Windows (default)");
}

TEST_F(SettingsFixture, ShutDownKeysFollowTheTreesAndMenus)
{
    // A key that the dialog does not know, to show that saving changes single keys and does not
    // replace the section.
    TempHome::WriteFile(SettingsFile(), "[Global]\nOther=kept\n");
    FakeHost host;
    for (QTreeWidget *t : {&host.input, &host.output})
        for (const char *n : {"first", "WASAPI", "ASIO"}) {
            // The tree given as parent owns the item, and the item owns its child, so nothing
            // needs deleting here.
            auto *item = new QTreeWidgetItem(t, QStringList{QString::fromLatin1(n)});
            new QTreeWidgetItem(item, QStringList{"child"});
        }
    host.input.topLevelItem(1)->setExpanded(true);  // WASAPI shown
    host.input.topLevelItem(2)->setExpanded(false); // ASIO hidden
    host.output.topLevelItem(1)->setExpanded(false);
    host.output.topLevelItem(2)->setExpanded(true);
    host.sleep = true;
    ShowPeakOutput = false;
    VisualisationType = 2;
    TFormSettings dlg;
    dlg.SetHost(&host);
    // Set a second time because the dialog's constructor loads the program values and may have put
    // the defaults back over those set above.
    VisualisationType = 2;
    ShowPeakOutput = false;
    dlg.SaveStateSettings();
    // The keys say "hide", so they are the reverse of the expanded state: the open WASAPI node of
    // the input tree gives 0 and the closed ASIO node gives 1. The output tree is set the other
    // way round, which catches swapped trees.
    EXPECT_EQ(Value("Global", "Hide input WASAPI devices"), "0");
    EXPECT_EQ(Value("Global", "Hide input ASIO devices"), "1");
    EXPECT_EQ(Value("Global", "Hide output WASAPI devices"), "1");
    EXPECT_EQ(Value("Global", "Hide output ASIO devices"), "0");
    EXPECT_EQ(Value("Global", "Show peak input device"), "1");
    EXPECT_EQ(Value("Global", "Show peak output device"), "0");
    EXPECT_EQ(Value("Global", "Visualization types"), "2");
    EXPECT_EQ(Value("Global", "Prevent system going to sleep when recording"), "1");
    EXPECT_EQ(Value("Global", "Prevent system screensaver when recording"), "0");
    EXPECT_EQ(Value("Global", "Other"), "kept");

    // The next start reads them back.
    ResetProgramValues();
    TFormSettings next;
    EXPECT_TRUE(HideInputASIODevices);
    EXPECT_TRUE(HideOutputWASAPIDevices);
    EXPECT_FALSE(HideInputWASAPIDevices);
    EXPECT_FALSE(ShowPeakOutput);
    EXPECT_EQ(VisualisationType, 2);
}

TEST_F(SettingsFixture, TreesWithoutGroupNodesWriteNoHideKeys)
{
    FakeHost host;
    // One tree has a single top-level item and the other has none, so neither contains the group
    // nodes that the hide keys describe.
    new QTreeWidgetItem(&host.input, QStringList{"only the first"});
    TFormSettings dlg;
    dlg.SetHost(&host);
    dlg.SaveStateSettings();
    // Without a node there is no state to store, so the key is left out instead of being written
    // with a guess. The other shut-down keys are still written.
    EXPECT_EQ(Value("Global", "Hide input WASAPI devices"), "<missing>");
    EXPECT_EQ(Value("Global", "Hide output ASIO devices"), "<missing>");
    EXPECT_EQ(Value("Global", "Visualization types"), "0");
}

TEST_F(SettingsFixture, FolderButtonPutsTheChosenFolderIntoTheEdit)
{
    const QString chosen = home.home + "/my plugins";
    // The folder is created first so that the dialog has a real one to select.
    QDir().mkpath(chosen);
    QString shownDir;
    // Takes the place of showing the dialog: it gets the prepared QFileDialog, notes where it
    // would open, selects a folder and reports acceptance with true.
    TPathmoorDialog::SetRunnerForTesting([&](QFileDialog &d) {
        shownDir = d.directory().absolutePath();
        d.selectFile(chosen);
        return true;
    });
    TFormSettings dlg;
    dlg.EditVSTDSPFolder->setText(home.home);
    dlg.Button3Click();
    EXPECT_EQ(shownDir, home.home); // an existing folder in the edit is the starting point
    // The chosen path comes back without a closing slash, and the edit gets one added.
    EXPECT_EQ(dlg.EditVSTDSPFolder->text(), chosen + "/");

    // Cancelling leaves the edit alone.
    TPathmoorDialog::SetRunnerForTesting([](QFileDialog &) { return false; });
    // A result of false stands for a cancelled dialog.
    dlg.Button3Click();
    EXPECT_EQ(dlg.EditVSTDSPFolder->text(), chosen + "/");
    // The first runner refers to local variables of this test, so no runner may stay set after it.
    TPathmoorDialog::SetRunnerForTesting({});
}

TEST_F(SettingsFixture, DarkLinkStoresTheWholeDialogAndGlossy)
{
    TFormSettings dlg;
    FakeHost host;
    // An edit still waiting in the dialog, used below to show that the link saves all the settings
    // and not just the style.
    dlg.SpinEditWASAPIBufferSize->setValue(420); // not saved yet
    {
        TFormStyleHint hint(&dlg, &host);
        // The hint is a local variable here, so it must not delete itself when closed.
        hint.setAttribute(Qt::WA_DeleteOnClose, false);
        hint.LabelDarkClick();
        EXPECT_EQ(TStyleEngine::ActiveStyleName(), "Glossy");
        EXPECT_EQ(SelectedStyleName, "Glossy");
        EXPECT_EQ(dlg.ComboBoxStyles->currentText(), "Glossy");
        EXPECT_EQ(Value("Style", "Name"), "Glossy");
        // The waiting 420 was written together with the style, although nobody pressed "Save" in
        // the dialog.
        EXPECT_EQ(Value("WASAPI", "Buffer size ms"), "420");
        EXPECT_GE(host.applied, 1);

        hint.LabelLightClick();
        EXPECT_EQ(TStyleEngine::ActiveStyleName(), PlatformStyleName);
        EXPECT_EQ(Value("Style", "Name"), "Windows (default)");
        hint.reject();
    }
    // Closing without the tick keeps the hint on.
    EXPECT_EQ(Value("Hints", "Show style hint"), "1");
}

TEST_F(SettingsFixture, DoNotShowAgainStoresTheHintOff)
{
    TFormSettings dlg;
    // Created with new because this time the hint keeps its own deletion on close. It also gets no
    // host, so closing has to work without one.
    auto *hint = new TFormStyleHint(&dlg, nullptr);
    EXPECT_EQ(hint->windowTitle(), "Hint");
    hint->CheckBox1->setChecked(true);
    hint->show();
    hint->close(); // the close box; the hint frees itself
    // Qt postpones such a deletion until an event loop runs, and none does here, so the waiting
    // delete events are sent by hand. The pointer must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(ShowStyleHint);
    EXPECT_EQ(Value("Hints", "Show style hint"), "0");
    // Clears the value from memory, so the false seen after the next dialog is built can only come
    // from the file.
    ResetProgramValues();
    TFormSettings next;
    EXPECT_FALSE(ShowStyleHint);
}

} // namespace
