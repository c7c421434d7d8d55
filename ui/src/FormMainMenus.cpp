// Aims: the main window's menus (File, Options, Visualization, Help) and their commands.
#include "velmora/ui/FormMain.h"

#include "velmora/app/Folders.h"
#include "velmora/app/FormSettings.h"
#include "velmora/app/MessageBoxes.h"
#include "velmora/app/Presets.h"
#include "velmora/app/ProgramValues.h"
#include "velmora/app/WebSearch.h"
#include "velmora/qt/Desktop.h"

#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include <audiolib/audiolib.h>

namespace velmora {

// The menu bar is built in two passes: first the four menus with their actions, then the
// connections, so an action must exist before its connect line. The ticks of the two Prevent items
// are the state that RefuseScreenSaver and the recording panel's host work from. The Visualization
// items report through their group instead of one by one.
void TFormMain::BuildMenus()
{
    // Captions as stored: "&&" shows a single ampersand.
    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    Exit1 = File1->addAction(QStringLiteral("Exit"));

    Options1 = menuBar()->addMenu(QStringLiteral("&Options"));
    Settings1 = Options1->addAction(QStringLiteral("Settings..."));
    ResetAllToDefault1 = Options1->addAction(QStringLiteral("Reset All To Default..."));
    Options1->addSeparator();
    PreventSystemDisplayTurnOff1 = Options1->addAction(QStringLiteral("Prevent System Display Turn Off When Recording"));
    PreventSystemDisplayTurnOff1->setCheckable(true);
    PreventSystemGoingToSleep1 = Options1->addAction(QStringLiteral("Prevent System Going To Sleep When Recording"));
    PreventSystemGoingToSleep1->setCheckable(true);

    Visualization1 = menuBar()->addMenu(QStringLiteral("&Visualization"));
    VisualizationTypes = new QActionGroup(this);
    VisualizationTypes->setExclusive(true);
    // Each pair holds the address of the member that receives the action, so one loop can fill
    // four separate members. Adding them all to the exclusive group makes ticking one untick the
    // others.
    for (auto [item, caption] : {std::pair{&SpectrumAndWaveform1, "Spectrum And Waveform"}, std::pair{&Spectrum1, "Spectrum"},
                                 std::pair{&Waveform1, "Waveform"}, std::pair{&NoVisualization1, "No Visualization"}}) {
        *item = Visualization1->addAction(QString::fromLatin1(caption));
        (*item)->setCheckable(true);
        VisualizationTypes->addAction(*item);
    }

    Help1 = menuBar()->addMenu(QStringLiteral("&Help"));
    HomePage1 = Help1->addAction(QStringLiteral("Home Page && Help..."));
    PrivacyPolicy1 = Help1->addAction(QStringLiteral("Privacy Policy..."));
    Help1->addSeparator();
    VSTDSPPluginsDocsHelp1 = Help1->addAction(QStringLiteral("VST DSP Plugins Docs && Help..."));
    SearchForMoreFreeVSTDSPPluginsOnline1 = Help1->addAction(QStringLiteral("Search For More Free VST DSP Plugins Online..."));

    connect(Exit1, &QAction::triggered, this, &TFormMain::Exit1Click);
    connect(Settings1, &QAction::triggered, this, &TFormMain::Settings1Click);
    connect(ResetAllToDefault1, &QAction::triggered, this, &TFormMain::ResetAllToDefault1Click);
    connect(HomePage1, &QAction::triggered, this, &TFormMain::HomePage1Click);
    connect(PrivacyPolicy1, &QAction::triggered, this, &TFormMain::PrivacyPolicy1Click);
    connect(VSTDSPPluginsDocsHelp1, &QAction::triggered, this, &TFormMain::VSTDSPPluginsDocsHelp1Click);
    connect(SearchForMoreFreeVSTDSPPluginsOnline1, &QAction::triggered, this, &TFormMain::SearchForMoreFreeVSTDSPPluginsOnline1Click);
    // The group emits triggered for a user's choice but not for setChecked, so
    // SetVisualizationTypesMenuItems can tick an item without restarting the views.
    connect(VisualizationTypes, &QActionGroup::triggered, this, &TFormMain::SpectrumAndWaveform1Click);
}

bool TFormMain::PreventSystemGoingToSleepChecked() const { return PreventSystemGoingToSleep1->isChecked(); }

bool TFormMain::PreventSystemDisplayTurnOffChecked() const { return PreventSystemDisplayTurnOff1->isChecked(); }

// Needs both the tick and at least one running recording; CountActiveRecordings gives 0 while
// there is no input tree, so the answer is then false.
bool TFormMain::RefuseScreenSaver() const
{
    return PreventSystemDisplayTurnOff1->isChecked() && CountActiveRecordings() > 0;
}

void TFormMain::Exit1Click()
{
    // Ends the message loop without the close steps; shut-down follows in the destructor.
    QCoreApplication::quit();
}

void TFormMain::Settings1Click()
{
    // Styles apply to open windows at once, so the dialog needs no rebuilding to take on the
    // active style.
    FSettings->exec();
}

// The order matters: the views stop while their BASS channels still exist, and BASS_Free comes
// only after that. Any answer but Yes, closing the question included, leaves everything untouched.
void TFormMain::ResetAllToDefault1Click()
{
    if (MessageDlg(this, TMsgDlgType::Confirmation,
                   QStringLiteral("All settings, including EQ, volume and VST DSP settings, will be lost.\n"
                                  "Presets will be kept. Reset all settings to default?")) != QMessageBox::Yes)
        return;
    StopVisualisation();
    const QString music = GetMusicDataFolder();
    // With an empty folder the bare state file name would point somewhere else, so nothing is
    // removed then.
    if (!music.isEmpty()) QFile::remove(music + QLatin1String(StateFileName));
    // Set before the message box, whose own event loop lets other window code run while it is
    // open.
    FResetAll = true;
    MessageDlg(this, TMsgDlgType::Information,
               QStringLiteral("Velmora will now quit.\nPlease restart the application if needed."));
    BASS_Free();
    DetachTreeHandlers();
    // Ends the run at once; the shut-down that follows writes no device state.
    QCoreApplication::exit(0);
}

void TFormMain::HomePage1Click() { qt::OpenDocument(HomePageUrl); }

void TFormMain::PrivacyPolicy1Click() { qt::OpenDocument(PrivacyPolicyUrl); }

// The text is joined without a separator, so GetProgramFolder has to end with one. The single
// ampersand is part of the folder name; doubling it is for menu captions only.
void TFormMain::VSTDSPPluginsDocsHelp1Click() { qt::OpenDocument(GetProgramFolder() + QStringLiteral("Docs & Help")); }

// The folder shown is the text now in the settings dialog's edit field. Cancel closes the hint
// without opening the search.
void TFormMain::SearchForMoreFreeVSTDSPPluginsOnline1Click()
{
    const QString text = QStringLiteral("Please install or extract plugins to folder: ") + FSettings->EditVSTDSPFolder->text() +
                         QStringLiteral("\nRe-start Velmora after installation for the new plugins to show up.");
    if (MessageDlg(this, TMsgDlgType::Information, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok)
        OpenWebSearch(this, QStringLiteral("free vst dsp plugins"));
}

void TFormMain::OpenWebSearch(QWidget *, const QString &query) { qt::OpenDocument(WebSearchAddress(query)); }

// The namespace qualifier is essential: a plain CopyPresets would find this member first and call
// itself without end.
void TFormMain::CopyPresets(const QString &fromFolder, const QString &toFolder) { velmora::CopyPresets(fromFolder, toFolder); }

// The type is stored first because both later steps read it. The old views stop before the group
// boxes change, and the layout comes before the start because the waveform's picture size is
// measured from Image1. An unknown item keeps the current type but still restarts the views.
void TFormMain::SpectrumAndWaveform1Click(QAction *item)
{
    if (item == SpectrumAndWaveform1) VisualisationType = 0;
    else if (item == Spectrum1) VisualisationType = 1;
    else if (item == Waveform1) VisualisationType = 2;
    else if (item == NoVisualization1) VisualisationType = 3;
    StopVisualisation();
    SetUIForVisualizationOptions();
    StartVisualisation();
}

void TFormMain::SetVisualizationTypesMenuItems()
{
    // The position in this array is the VisualisationType number, so the order must match the
    // numbers given in SpectrumAndWaveform1Click: 2, for example, ticks Waveform1. A value of 4 or
    // more changes no tick.
    QAction *items[] = {SpectrumAndWaveform1, Spectrum1, Waveform1, NoVisualization1};
    if (VisualisationType < 4) items[VisualisationType]->setChecked(true);
}

} // namespace velmora
