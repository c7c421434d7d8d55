// Tests of the main window: its frame, menus and timers, start-up steps that touch files
// (presets, stored style), the help commands, closing and resetting.
#include "ProgramValuesReset.h"
#include "TempHome.h"
#include "audio_servers.h"
#include "velmora/app/Folders.h"
#include "velmora/app/FormSettings.h"
#include "velmora/app/IniFile.h"
#include "velmora/app/MessageBoxes.h"
#include "velmora/app/ProgramValues.h"
#include "velmora/app/StyleEngine.h"
#include "velmora/app/WebSearch.h"
#include "velmora/engine/WASAPIOptions.h"
#include "velmora/qt/Desktop.h"
#include "velmora/ui/FormMain.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace velmora;

namespace {

// Each test runs in its own temporary home and puts two process-wide hooks in place: one records
// what the program would open, the other records message boxes and answers them. The forms are not
// built in the constructor, so a test can first write a settings file, a preset or a state file
// and then call Start(), which reads them. The home is declared first and so is destroyed last,
// after both forms.
struct MainFixture : ::testing::Test {
    TempHome home;
    std::unique_ptr<TFormSettings> settings;
    std::unique_ptr<TFormMain> window;
    QStringList opened;
    QList<std::pair<TMsgDlgType, QString>> boxes;
    // The reply to questions. It starts as Cancel, so a question that a test did not expect is
    // declined rather than carried out.
    QMessageBox::StandardButton answer = QMessageBox::Cancel;

    MainFixture()
    {
        // The settings live in program-wide variables that outlast a test, so they are put back
        // before a form loads over them.
        ResetProgramValues();
        qt::SetOpenerForTesting([this](const QString &s) { opened << s; });
        SetMessageDlgHandlerForTesting([this](TMsgDlgType t, const QString &text, QMessageBox::StandardButtons) {
            boxes.push_back({t, text});
            // An information box gets Ok while the answer is still Cancel; otherwise the chosen
            // answer goes to every kind of box. With answer set to Yes, for example, both the
            // reset question and the notice after it get Yes.
            return t == TMsgDlgType::Information && answer == QMessageBox::Cancel ? QMessageBox::Ok : answer;
        });
    }
    ~MainFixture() override
    {
        // The window was built with a plain pointer to the settings form, so it goes first. Both
        // go while the hooks are still set, so a box raised during their destruction is recorded
        // too.
        window.reset();
        settings.reset();
        // Both hooks captured this fixture, so they must not stay installed after it is gone.
        qt::SetOpenerForTesting({});
        SetMessageDlgHandlerForTesting({});
    }
    // Files that should influence the start have to be written before this call, because building
    // the two forms loads them.
    void Start()
    {
        // Assigning over a live form would build the new one before the old one is destroyed. A
        // test that starts twice therefore calls Stop() and resets the settings form in between.
        settings = std::make_unique<TFormSettings>();
        window = std::make_unique<TFormMain>(settings.get());
    }
    // Ends the window only. The settings form stays alive until the test or the destructor resets
    // it.
    void Stop()
    {
        window.reset();
    }
    // Opens the settings file anew on each call, so the result is what is on disk and not what a
    // form holds in memory. An absent key gives "<missing>", which keeps it apart from a stored
    // "0".
    QString Value(const char *section, const char *key) const
    {
        TIniFile ini(GetSettingsFileName());
        return ini.ReadString(QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("<missing>"));
    }
};

// The seven group boxes with their names, captions and fonts, on the client area (where they lie
// and what they hold: MainWindowLayoutTest.cpp, with the window shown).
TEST_F(MainFixture, FrameHasTheSevenGroupBoxes)
{
    Start();
    EXPECT_EQ(window->windowTitle(), "Velmora");
    struct Box {
        QGroupBox *box;
        const char *name, *caption;
        bool bold;
    };
    // The spaces around the captions are part of the expected text, and only the two channel boxes
    // are bold.
    const Box boxes[] = {
        {window->GroupBoxInputChannel, "GroupBoxInputChannel", " Input channel: ", true},
        {window->GroupBoxOutputChannel, "GroupBoxOutputChannel", " Output channel: ", true},
        {window->GroupBoxRecording, "GroupBoxRecording", " Recording: ", false},
        {window->GroupBoxEQ, "GroupBoxEQ", " Equalizer: ", false},
        {window->GroupBoxVSTPlugins, "GroupBoxVSTPlugins", " VST DSP plugins: ", false},
        {window->GroupBoxSpectrum, "GroupBoxSpectrum", " Spectrum: ", false},
        {window->GroupBoxWaveform, "GroupBoxWaveform", " Waveform: ", false},
    };
    for (const auto &b : boxes) {
        // Ends the test here, since the next checks dereference the pointer.
        ASSERT_NE(b.box, nullptr) << b.name;
        EXPECT_EQ(b.box->objectName(), b.name);
        EXPECT_EQ(b.box->title(), b.caption);
        EXPECT_EQ(b.box->font().bold(), b.bold) << b.name;
        EXPECT_EQ(b.box->parentWidget(), window->ClientArea);
    }
    // The boxes must be direct children of the client area, while the trees may lie at any depth
    // inside their box.
    EXPECT_TRUE(window->GroupBoxInputChannel->isAncestorOf(window->TreeViewInputDevices));
    EXPECT_TRUE(window->GroupBoxOutputChannel->isAncestorOf(window->TreeViewOutputDevices));
}

TEST_F(MainFixture, MenusCarryTheirCaptionsInOrder)
{
    Start();
    // Separators are left out, so only the commands and their order are compared; a separator can
    // move without failing the test.
    auto captions = [](QMenu *m) {
        QStringList r;
        for (QAction *a : m->actions())
            if (!a->isSeparator()) r << a->text();
        return r;
    };
    QStringList titles;
    for (QAction *a : window->menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, QStringList({"&File", "&Options", "&Visualization", "&Help"}));
    EXPECT_EQ(captions(window->File1), QStringList({"Exit"}));
    EXPECT_EQ(captions(window->Options1),
              QStringList({"Settings...", "Reset All To Default...", "Prevent System Display Turn Off When Recording",
                           "Prevent System Going To Sleep When Recording"}));
    EXPECT_EQ(captions(window->Visualization1), QStringList({"Spectrum And Waveform", "Spectrum", "Waveform", "No Visualization"}));
    // A doubled ampersand is how Qt writes a visible "&"; a single one, as in "&Help" above, marks
    // the access key.
    EXPECT_EQ(captions(window->Help1), QStringList({"Home Page && Help...", "Privacy Policy...", "VST DSP Plugins Docs && Help...",
                                                    "Search For More Free VST DSP Plugins Online..."}));
    EXPECT_TRUE(window->PreventSystemDisplayTurnOff1->isCheckable());
    EXPECT_FALSE(window->PreventSystemDisplayTurnOff1->isChecked());
    EXPECT_FALSE(window->PreventSystemGoingToSleep1->isChecked());
    EXPECT_TRUE(window->SpectrumAndWaveform1->isChecked()); // the stored type, 0
}

TEST_F(MainFixture, TimersHaveTheirIntervalsAndRunningStates)
{
    Start();
    struct T {
        QTimer *timer;
        int interval;
        bool running;
    };
    // The last two timers are idle here for different reasons: TimerStartup waits for the first
    // activation, and TimerStartupStyle is started only when the settings name a style, which this
    // test does not store.
    const T timers[] = {{window->TimerUI, 20, true}, {window->TimerRecording, 1000, true}, {window->Timer1, 1000, true},
                        {window->TimerStartup, 1000, false}, {window->TimerStartupStyle, 100, false}};
    for (const auto &t : timers) {
        EXPECT_EQ(t.timer->interval(), t.interval) << t.timer->objectName().toStdString();
        EXPECT_EQ(t.timer->isActive(), t.running) << t.timer->objectName().toStdString();
    }
    EXPECT_TRUE(window->TimerStartup->isSingleShot());
    EXPECT_TRUE(window->TimerStartupStyle->isSingleShot());
}

TEST_F(MainFixture, FirstActivationStartsTheStartupTimerOnce)
{
    Start();
    // Building the window does not use up the first activation; the flag stays set until
    // FormActivate() runs.
    EXPECT_TRUE(window->Startup);
    window->FormActivate();
    EXPECT_FALSE(window->Startup);
    EXPECT_TRUE(window->TimerStartup->isActive());
    // Stopped by hand, because otherwise the timer would still be active from the first call and
    // the check after the second could not tell whether it had been started again.
    window->TimerStartup->stop();
    window->FormActivate();
    EXPECT_FALSE(window->TimerStartup->isActive());
}

TEST_F(MainFixture, MinimiseStopsTheMetersAndRestoreBringsThemBack)
{
    Start();
    // The handlers are called directly first, which checks them without depending on how the
    // platform reports a minimised window.
    window->ApplicationEvents1Minimize();
    EXPECT_FALSE(window->TimerUI->isActive());
    EXPECT_TRUE(window->TimerRecording->isActive()); // recordings go on
    window->ApplicationEvents1Restore();
    EXPECT_TRUE(window->TimerUI->isActive());

    // The same through the window's own state changes.
    window->show();
    window->setWindowState(Qt::WindowMinimized);
    // Handles any state change still waiting in the queue before the timer is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->TimerUI->isActive());
    window->setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->TimerUI->isActive());
}

TEST_F(MainFixture, ClosingWritesTheShutDownKeys)
{
    // Only the sleep option is stored as on, so the two triggers below go in opposite directions:
    // display goes from 0 to 1 and sleep from 1 to 0. A close that wrote fixed values could not
    // pass both checks.
    TempHome::WriteFile(GetSettingsFileName(), "[Global]\nPrevent system going to sleep when recording=1\n");
    Start();
    EXPECT_TRUE(window->PreventSystemGoingToSleep1->isChecked());
    window->PreventSystemDisplayTurnOff1->trigger();
    window->PreventSystemGoingToSleep1->trigger();
    window->Waveform1->trigger();
    EXPECT_EQ(VisualisationType, 2);
    window->show();
    window->close();
    EXPECT_FALSE(window->TimerUI->isActive());
    // The file is read only after the window is gone, so the checks see the final result of the
    // whole shut-down.
    Stop();
    EXPECT_EQ(Value("Global", "Prevent system screensaver when recording"), "1");
    EXPECT_EQ(Value("Global", "Prevent system going to sleep when recording"), "0");
    EXPECT_EQ(Value("Global", "Visualization types"), "2");
    // Neither peak flag was stored or changed here, so these are the defaults, written out
    // although the file did not have them.
    EXPECT_EQ(Value("Global", "Show peak input device"), "1");
    EXPECT_EQ(Value("Global", "Show peak output device"), "1");
}

TEST_F(MainFixture, ResetAllAnsweredYesDeletesTheStateAndWritesNone)
{
    const QString state = home.MusicFolder() + "Last state.inisf";
    TempHome::WriteFile(state, "[Global]\nVersion=2\n");
    Start();
    answer = QMessageBox::Yes;
    // The command ends the run: the message loop it is called from returns.
    bool timedOut = false;
    // Posted with a zero delay so that it runs inside exec() below. Called directly, the command
    // would ask for the quit before a loop was running, and Qt ignores such a request. With the
    // window as context, the call is dropped if the window goes first.
    QTimer::singleShot(0, window.get(), [this] { window->ResetAllToDefault1Click(); });
    QTimer::singleShot(60000, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    EXPECT_FALSE(timedOut);
    // The command itself removes the file, while the window still exists.
    EXPECT_FALSE(QFileInfo::exists(state));
    EXPECT_TRUE(window->ResetAllHappened());
    // The question comes first and the notice second; the count is asserted because both entries
    // are indexed below.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].first, TMsgDlgType::Confirmation);
    EXPECT_EQ(boxes[0].second, "All settings, including EQ, volume and VST DSP settings, will be lost.\n"
                               "Presets will be kept. Reset all settings to default?");
    EXPECT_EQ(boxes[1].first, TMsgDlgType::Information);
    EXPECT_EQ(boxes[1].second, "Velmora will now quit.\nPlease restart the application if needed.");
    Stop();
    // Checked again after the window is destroyed, since a state saved during shut-down would
    // bring back what the reset had just removed.
    EXPECT_FALSE(QFileInfo::exists(state));
}

TEST_F(MainFixture, ResetAllAnsweredCancelChangesNothing)
{
    const QString state = home.MusicFolder() + "Last state.inisf";
    TempHome::WriteFile(state, "[Global]\nVersion=2\n");
    Start();
    answer = QMessageBox::Cancel;
    // Can be called without a message loop, because a declined question does not end the run.
    window->ResetAllToDefault1Click();
    EXPECT_TRUE(QFileInfo::exists(state));
    EXPECT_FALSE(window->ResetAllHappened());
    // Only the question was shown; the notice about quitting belongs to the Yes path.
    EXPECT_EQ(boxes.size(), 1);
}

TEST_F(MainFixture, FirstStartCopiesThePresetFoldersAndBothExistAfterwards)
{
    // The data folder plays the installation and the music folder the user's own copy.
    TempHome::WriteFile(home.DataFolder() + "Equalizer presets/Rock.ini", "[EQ]\n");
    Start();
    EXPECT_EQ(TempHome::ReadFile(home.MusicFolder() + "Equalizer presets/Rock.ini"), QByteArray("[EQ]\n"));
    // The test puts no source folder of this name in place, and still the user's folder has to be
    // there after the start.
    EXPECT_TRUE(QFileInfo(home.MusicFolder() + "Matrix mixing presets").isDir());
    Stop();
    // Stop() leaves the settings form alive, so it is reset too and the second Start() begins with
    // two new forms.
    settings.reset();
    // Second start: a preset added to the installation does not come over again.
    TempHome::WriteFile(home.DataFolder() + "Equalizer presets/Pop.ini", "[EQ]\n");
    Start();
    // Rock.ini came over on the first start, but Pop.ini does not on the second: once the user's
    // folder exists, a later start does not fill it up.
    EXPECT_FALSE(QFileInfo::exists(home.MusicFolder() + "Equalizer presets/Pop.ini"));
}

TEST_F(MainFixture, HelpCommandsOpenTheirAddresses)
{
    Start();
    window->HomePage1->trigger();
    window->PrivacyPolicy1->trigger();
    window->VSTDSPPluginsDocsHelp1->trigger();
    ASSERT_EQ(opened.size(), 3);
    // Only the scheme is checked for the two web pages, so an address can change without touching
    // this test.
    EXPECT_TRUE(opened[0].startsWith("https://"));
    EXPECT_TRUE(opened[1].startsWith("https://"));
    // The third command opens a folder beside the program and not a web page.
    EXPECT_EQ(opened[2], GetProgramFolder() + "Docs & Help");
}

TEST_F(MainFixture, PluginSearchAsksFirstThenSearches)
{
    Start();
    // The message takes the folder from the edit as it stands, so a path that was typed but not
    // saved shows up in it.
    settings->EditVSTDSPFolder->setText("/some/plugins/");
    // Replaces the fixture's handler in order to see the buttons as well: the box must offer
    // Cancel, or the user could not stop the search. The fixture's destructor removes whichever
    // handler is set last.
    SetMessageDlgHandlerForTesting([this](TMsgDlgType t, const QString &text, QMessageBox::StandardButtons b) {
        boxes.push_back({t, text});
        EXPECT_TRUE(b.testFlag(QMessageBox::Ok) && b.testFlag(QMessageBox::Cancel));
        return QMessageBox::Cancel;
    });
    window->SearchForMoreFreeVSTDSPPluginsOnline1Click();
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].second, "Please install or extract plugins to folder: /some/plugins/\n"
                               "Re-start Velmora after installation for the new plugins to show up.");
    // This handler records nothing; it only accepts, so that the search goes ahead.
    SetMessageDlgHandlerForTesting([](TMsgDlgType, const QString &, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
    window->SearchForMoreFreeVSTDSPPluginsOnline1Click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], WebSearchBase + "free+vst+dsp+plugins");
}

TEST_F(MainFixture, VisualizationItemsTickOneTypeAtATime)
{
    Start();
    // The order makes each step a real change. The window starts at type 0, and the steps go 0 to
    // 1, 1 to 3, 3 to 2 and 2 back to 0, so the item ticked at the start is chosen last.
    const std::pair<QAction *, int> items[] = {{window->Spectrum1, 1}, {window->NoVisualization1, 3},
                                               {window->Waveform1, 2}, {window->SpectrumAndWaveform1, 0}};
    for (const auto &[item, type] : items) {
        item->trigger();
        EXPECT_EQ(VisualisationType, type);
        int ticked = 0;
        // Adds 1 for each ticked entry; separators are never checked and add 0. The sum catches an
        // old tick left behind, which the check of the chosen item alone would miss.
        for (QAction *a : window->Visualization1->actions()) ticked += a->isChecked();
        EXPECT_EQ(ticked, 1);
        EXPECT_TRUE(item->isChecked());
    }
}

TEST_F(MainFixture, AStoredTypeIsTickedAtStart)
{
    TempHome::WriteFile(GetSettingsFileName(), "[Global]\nVisualization types=3\n");
    Start();
    EXPECT_TRUE(window->NoVisualization1->isChecked());
}

TEST_F(MainFixture, ApplyUISettingsSetsTheProgramWideColours)
{
    Start();
    // The controls are changed but not saved; ApplyUISettings() has to take them as they are.
    settings->RadioButtonClassic->setChecked(true);
    settings->ComboBoxWaveformTheme->setCurrentIndex(1);
    int signalled = 0;
    QObject::connect(window.get(), &TFormMain::UISettingsApplied, [&] { ++signalled; });
    window->ApplyUISettings();
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(WaveformColor1, 0xFFFFFF00u);
    EXPECT_EQ(WaveformColor2, 0xFFFF8000u);
    EXPECT_EQ(WaveformBackColor, 0xFFFFFFFFu);
    // The classic look reaches two places, the shared look of the spectrum and the frame of the
    // waveform panel, and both must agree.
    EXPECT_EQ(SpectrumLook.Bevel, TBevel::Lowered);
    EXPECT_EQ(window->PanelWaveform->frameShadow(), QFrame::Sunken);
}

TEST_F(MainFixture, AStoredStyleIsAppliedAndThePlacementComesBack)
{
    TempHome::WriteFile(GetSettingsFileName(), "[Style]\nName=Glossy\n");
    Start();
    EXPECT_EQ(TStyleEngine::ActiveStyleName(), "Glossy");
    // With a style stored, the start leaves this timer running; its handler puts the placement
    // back afterwards.
    EXPECT_TRUE(window->TimerStartupStyle->isActive());
    // Moves the window away from its start size, so that the check below can only pass if the
    // handler restores it.
    window->resize(10, 10);
    // Called directly instead of waiting for the 100 ms timer.
    window->TimerStartupStyleTimer();
    EXPECT_EQ(window->size(), QSize(StartupPlacement.Width, StartupPlacement.Height));
}

TEST_F(MainFixture, AStoredStyleThatDoesNotExistKeepsThePlatformLook)
{
    TempHome::WriteFile(GetSettingsFileName(), "[Style]\nName=Vanished Style\n");
    Start();
    EXPECT_EQ(TStyleEngine::ActiveStyleName(), PlatformStyleName);
    // The timer is started even when the named style cannot be found.
    EXPECT_TRUE(window->TimerStartupStyle->isActive());
    EXPECT_TRUE(boxes.isEmpty()); // no error box at start
}

TEST_F(MainFixture, WaveformPicturesArriveQueuedFromOtherThreads)
{
    Start();
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    // The window lives in the test's thread, so Qt turns a signal sent from this one into a queued
    // call there.
    std::thread producer([&] { emit window->WaveformPictureReady(picture); });
    // After the join the signal has certainly been sent, so the empty picture below shows that it
    // is waiting and not that it is late.
    producer.join();
    EXPECT_TRUE(window->Image1->pixmap().isNull()); // not yet: it is queued to the window's thread
    QCoreApplication::processEvents();
    EXPECT_EQ(window->Image1->pixmap().size(), QSize(40, 20));
}

TEST_F(MainFixture, IconsLoadIntoTheImageLists)
{
    Start();
    EXPECT_EQ(window->ImageListInputIcons.Count(), 8);
    EXPECT_EQ(window->ImageListRecordingButtons.Count(), 3);
    EXPECT_EQ(window->SwitchImages.Count(), 2);
    EXPECT_EQ(window->ImageListInputIcons.Items[0].size(), QSize(24, 24));
    EXPECT_FALSE(window->windowIcon().isNull());
}

} // namespace

namespace {

// Run as a child of the test below, in a process whose servers are all absent: both trees hold
// the data-less "No compatible device found." rows.
TEST_F(MainFixture, ChildScenarioNoCompatibleDeviceRowsAreNoDevices)
{
    // An ordinary run of all tests reaches this one too, where real sound servers may answer, so
    // it does nothing unless started as the child.
    if (!velmora::testing::isTestChild())
        GTEST_SKIP() << "runs only as the child of MainFixture.SelectingANoCompatibleDeviceRowChangesNothing";
    Start();
    QCoreApplication::processEvents();
    for (QTreeWidget *tree : {window->TreeViewInputDevices, window->TreeViewOutputDevices}) {
        // The search is recursive because the rows lie below the group nodes and not at the top
        // level.
        const auto rows = tree->findItems("No compatible device found.", Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(rows.size(), 2) << "one under WASAPI, one under ASIO";
        // The virtual device (record-all, "No output") is the one real device here: edit it first.
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) != "WASAPI" && tree->topLevelItem(i)->text(0) != "ASIO")
                tree->setCurrentItem(tree->topLevelItem(i));
        QCoreApplication::processEvents();
        ASSERT_TRUE(boxes.isEmpty()) << boxes.value(0).second.toStdString();
        // The item and both streams are remembered as pointers, so even a stream replaced by an
        // equal new one would be noticed.
        QTreeWidgetItem *before = tree->currentItem();
        TInputAudioDeviceStream *input = window->EditInputAudioDeviceStream;
        TOutputAudioDeviceStream *output = window->EditOutputAudioDeviceStream;
        // Only the stream of the tree in hand has to exist: while the input tree is tested, no
        // output device has been selected by this loop yet.
        ASSERT_TRUE(tree == window->TreeViewInputDevices ? input != nullptr : output != nullptr);
        for (QTreeWidgetItem *row : rows) {
            tree->setCurrentItem(row);
            // Events run before the checks, so a selection that is put back with a delay has
            // returned by then.
            QCoreApplication::processEvents();
            EXPECT_TRUE(boxes.isEmpty()) << boxes.value(0).second.toStdString();
            EXPECT_EQ(window->EditInputAudioDeviceStream, input);
            EXPECT_EQ(window->EditOutputAudioDeviceStream, output);
            EXPECT_EQ(tree->currentItem(), before) << "the selection stays on the device it was on";
            // A box raised by one row must not make the next row fail as well.
            boxes.clear();
        }
    }
}

TEST(MainWindowWithoutServers, SelectingANoCompatibleDeviceRowChangesNothing)
{
    std::string out;
    // A separate process is used because the sound libraries take these variables from the
    // environment, and this process may already have connected to a server. The test is named in a
    // string, so renaming it means changing the string too.
    const int rc = velmora::testing::runSelfAsChild(
        "MainFixture.ChildScenarioNoCompatibleDeviceRowsAreNoDevices",
        {"PULSE_SERVER=unix:/nonexistent/velmora-no-server", "JACK_DEFAULT_SERVER=velmora_nobody_runs_this",
         "AUDIOLIB_JACK_SERVERS=", "JACK_NO_START_SERVER=1"},
        &out);
    EXPECT_EQ(rc, 0) << out;
    // The exit code alone is not enough: GoogleTest also returns 0 when the named test was skipped
    // or no test matched. Only this line proves that it ran.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

} // namespace
