// Aims: the main window's life cycle: creation in the fixed start-up order, showing, first
// activation, minimise and restore, the timers, closing, and the shut-down order.
#include "velmora/ui/FormMain.h"

#include "velmora/app/Folders.h"
#include "velmora/app/FormSettings.h"
#include "velmora/app/FormStyleHint.h"
#include "velmora/app/IniFile.h"
#include "velmora/app/ProgramEntry.h"
#include "velmora/app/ProgramValues.h"
#include "velmora/app/Scaling.h"
#include "velmora/app/StyleEngine.h"
#include "velmora/app/UIColors.h"
#include "velmora/app/WindowScaling.h"
#include "velmora/dsp/EqualizerPresets.h"
#include "velmora/engine/OutputAudioDeviceStreamNULL.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QGroupBox>
#include <QRadioButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWindowStateChangeEvent>

#include <audiolib/audiolib.h>

namespace velmora {

TFormMain::TFormMain(TFormSettings *settings, QWidget *parent) : QMainWindow(parent), FSettings(settings)
{
    BuildFrame();
    BuildMenus();
    BuildTimers();
    BuildVisualisation();
    if (FSettings) FSettings->SetHost(this);
    connect(this, &TFormMain::WaveformPictureReady, this, &TFormMain::SetWaveformPicture, Qt::QueuedConnection);

    // 1. Until the first activation.
    Startup = true;
    // 2. Scaling: the application's scale factor carries the density; fitting may lower it.
    DisplayScalingDPI = ScaleFormToDPI(this, DisplayScalingDPI, MainWindowDesignOuterSize);
    // 3. Layout values for the visualisation layouts.
    SpectrumGroupWidth = GroupBoxSpectrum->width();
    WaveformGroupWidth = GroupBoxWaveform->width();
    WaveformGroupLeft = GroupBoxWaveform->x();
    VisualisationWindowHeight = DesignClientHeight + menuBar()->sizeHint().height();
    // 4. The audio library; neither result is examined (devices fail later with their own messages).
    BASS_FX_GetVersion();
    BASS_ASIO_SetUnicode(TRUE);
    BASS_Init(0, 44100, 0, reinterpret_cast<void *>(winId()), nullptr);
    // 5. Tree images at the density's pixel size.
    ImageListInputIcons.Width = ImageListInputIcons.Height = ScaleByDPI(24, DisplayScalingDPI);
    ImageListInputIcons.DevicePixelRatio = devicePixelRatioF();
    // 6. Stored style and the two Options items.
    {
        TIniFile ini(GetSettingsFileName());
        FStoredStyleName = ini.ReadString(QStringLiteral("Style"), QStringLiteral("Name"), DefaultStyleName);
        PreventSystemGoingToSleep1->setChecked(ini.ReadBool(QStringLiteral("Global"), QStringLiteral("Prevent system going to sleep when recording"),
                                                            PreventSystemGoingToSleep1->isChecked()));
        PreventSystemDisplayTurnOff1->setChecked(ini.ReadBool(QStringLiteral("Global"), QStringLiteral("Prevent system screensaver when recording"),
                                                              PreventSystemDisplayTurnOff1->isChecked()));
    }
    // 7. Centred placement on the window's monitor.
    if (QScreen *s = ScreenUnderPointer()) {
        const QRect g = s->geometry();
        const QSize outer = frameGeometry().size().expandedTo(size());
        StartupPlacement = {g.x() + (g.width() - outer.width()) / 2, g.y() + (g.height() - outer.height()) / 2, width(), height()};
        move(StartupPlacement.Left, StartupPlacement.Top);
    }
    // 8. Layout for the stored visualisation type.
    SetUIForVisualizationOptions();
    // 9. The stored style is applied before the window is first shown, so nothing needs hiding.
    // 10. Icons and pictures.
    LoadIcons();
    // 11. Device sample-rate lists at the default position.
    if (FSettings) SelectDefaultSampleRates(FSettings->ComboBoxDefaultSampleRate->currentIndex());
    // 12. Installed presets reach the music data folder once; the folders exist afterwards.
    {
        const QString appData = GetAppDataFolder(), music = GetMusicDataFolder();
        if (!appData.isEmpty() && !music.isEmpty()) {
            for (const char *folder : {"Equalizer presets", "Matrix mixing presets"}) {
                CopyPresets(appData + QLatin1String(folder) + QStringLiteral("/*.*"), music + QLatin1String(folder) + QLatin1Char('/'));
                QDir().mkpath(music + QLatin1String(folder));
            }
        }
    }
    // 13. File-name presets.
    FileNamePresets.clear();
    LoadFileNamePresets();
    // 14. Level meters.
    CreateLevelMeters();
    // 15. Devices.
    ListInputDevices();
    ListOutputDevices();
    AttachTreeHandlers();
    // 16. "No output" becomes the edited output and opens.
    SelectFirstOutputDevice();
    // 17. Plugins in the folder of the settings.
    if (FSettings) DiscoverVSTDSPPlugins(FSettings->EditVSTDSPFolder->text());
    // 18. The stored style, without an error box; an unknown one leaves the platform look.
    if (FStoredStyleName != DefaultStyleName) TStyleEngine::Apply(FStoredStyleName, false, this);
    // 19. Plugin list width.
    SizePluginList();
    // 20. Menu ticks and colours.
    SetVisualizationTypesMenuItems();
    ApplyUISettings();
    // 21. VST editor windows: none yet.
    VSTHostForms.clear();
    // 22. Equalizer presets; the list shows "Default" until one is picked.
    LoadEqualizerPresets();
    ComboBoxEqualizerPresets->setEditText(QStringLiteral("Default"));
    // 23. Recording file name.
    SetDefaultRecordingFileName(GetUserMusicFolder() + QStringLiteral("Recording.wav"));
    // 24. Device state of the last run.
    {
        const QString music = GetMusicDataFolder();
        const QString state = music + QLatin1String(StateFileName);
        if (!music.isEmpty() && QFileInfo::exists(state)) LoadState(state);
    }
    // 25. Spectrum rendering for the types that show it.
    if (VisualisationType == 0 || VisualisationType == 1) StartSpectrumRendering();
    // 26. Position and size come back 100 ms after a stored style was applied.
    if (FStoredStyleName != DefaultStyleName) {
        move(StartupPlacement.Left, StartupPlacement.Top);
        TimerStartupStyle->start();
    }
}

TFormMain::~TFormMain()
{
    // 1.
    DetachTreeHandlers();
    // 2. Settings that change at run time.
    if (FSettings) FSettings->SaveStateSettings();
    // 3. Device state, unless everything was reset in this run.
    if (!FResetAll) {
        const QString music = GetMusicDataFolder();
        if (!music.isEmpty()) SaveState(music + QLatin1String(StateFileName));
    }
    // 4. The waveform view's thread ends first.
    if (WaveformViewRunning()) {
        StopVisualisationWaveform();
        QThread::msleep(500);
    }
    // The spectrum's render thread reads the devices' channels: it ends before they go.
    StopVisualisationSpectrum(true);
    // 5.
    TimerUI->stop();
    // 6. Each node's deletion closes its device.
    ClearDeviceTrees();
    ClearPluginList();
    // 7.
    FreeLevelMeters();
    // 8.
    FreeASIODevicesUsage();
    // 9. Each window takes itself out of the list as it goes: delete a copy.
    const QList<QWidget *> hostForms = VSTHostForms;
    VSTHostForms.clear();
    qDeleteAll(hostForms);
    // 10. The audio library last.
    BASS_Free();
    // 11.
    FileNamePresets.clear();
    if (FSettings) FSettings->SetHost(nullptr);
}

void TFormMain::BuildTimers()
{
    auto make = [this](QTimer *&t, const char *name, int ms, bool singleShot) {
        t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(ms);
        t->setSingleShot(singleShot);
    };
    make(TimerUI, "TimerUI", 20, false);
    make(TimerRecording, "TimerRecording", 1000, false);
    make(Timer1, "Timer1", 1000, false);
    make(TimerStartup, "TimerStartup", 1000, true);
    make(TimerStartupStyle, "TimerStartupStyle", 100, true);
    connect(TimerUI, &QTimer::timeout, this, &TFormMain::TimerUITimer);
    connect(TimerRecording, &QTimer::timeout, this, &TFormMain::TimerRecordingTimer);
    connect(Timer1, &QTimer::timeout, this, &TFormMain::TimerRecordingTimer);
    connect(TimerStartup, &QTimer::timeout, this, &TFormMain::TimerStartupTimer);
    connect(TimerStartupStyle, &QTimer::timeout, this, &TFormMain::TimerStartupStyleTimer);
    TimerUI->start();
    TimerRecording->start();
    Timer1->start();
}

void TFormMain::LoadIcons()
{
    const qreal ratio = devicePixelRatioF();
    const int iconSize = ScaleByDPI(256, DisplayScalingDPI);
    const QIcon main = GetResourceIconHandle(QStringLiteral("00MAINICON"), 256, iconSize, ratio);
    if (!main.isNull()) setWindowIcon(main);

    ImageListRecordingButtons.Width = ImageListRecordingButtons.Height = ScaleByDPI(32, DisplayScalingDPI);
    ImageListRecordingButtons.DevicePixelRatio = ratio;
    ImageListRecordingButtons.Clear();
    for (const char *n : {"RECORD", "STOP", "PAUSE"}) AddResourceIcon(QString::fromLatin1(n), ImageListRecordingButtons, 256);

    ImageListInputIcons.Clear();
    const std::pair<const char *, int> tree[] = {{"SOUND", 48},        {"OUTPUT", 128}, {"INPUT", 128},    {"INPUTACTIVE", 128},
                                                 {"OUTPUTACTIVE", 128}, {"RECORD", 256}, {"INPUTOFF", 128}, {"OUTPUTOFF", 128}};
    for (const auto &[n, src] : tree) AddResourceIcon(QString::fromLatin1(n), ImageListInputIcons, src);

    // The on/off switch's two pictures at the switch's size (the panels size the switch).
    SwitchImages.Clear();
    SwitchImages.DevicePixelRatio = ratio;
    if (SwitchImages.Width <= 16) {
        SwitchImages.Width = ScaleByDPI(64, DisplayScalingDPI);
        SwitchImages.Height = ScaleByDPI(32, DisplayScalingDPI);
    }
    if (SwitchImages.Width > 0 && SwitchImages.Height > 0)
        for (const char *n : {"OFF", "ON"}) AddResourcePng(SwitchImages, QString::fromLatin1(n), SwitchImages.Width, SwitchImages.Height);
}

TUIColorResult TFormMain::CurrentUIColors() const
{
    const QPalette platform = TStyleEngine::PlatformPalette();
    TUIColorInputs in;
    in.Modern = FSettings->RadioButtonModern->isChecked();
    in.Classic = FSettings->RadioButtonClassic->isChecked();
    in.StyleActive = TStyleEngine::Enabled();
    const TStyleColors colors = TStyleEngine::ActiveColors();
    in.StyleGenericBackground = colors.scGenericBackground;
    in.StyleGrid = colors.scGrid;
    in.WindowColorIsLight = IsLightWindowColor();
    in.ButtonFace = platform.color(QPalette::Button);
    in.ButtonShadow = platform.color(QPalette::Dark);
    in.WaveformTheme = FSettings->ComboBoxWaveformTheme->currentIndex();
    return ComputeUIColors(in);
}

void TFormMain::ApplyUISettings()
{
    if (!FSettings) return;
    const TUIColorResult r = CurrentUIColors();
    if (r.Spectrum) {
        SpectrumLook = *r.Spectrum;
        PanelWaveform->setFrameStyle(r.Spectrum->WaveformPanelBevel == TBevel::Lowered ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
    }
    if (r.WaveformChanged) {
        WaveformColor1 = r.WaveformColor1;
        WaveformColor2 = r.WaveformColor2;
        WaveformBackColor = r.WaveformBackColor;
    }
    emit UISettingsApplied();
}

void TFormMain::SetWaveformPicture(const QImage &picture)
{
    // Pictures are drawn in device pixels.
    QPixmap pixmap = QPixmap::fromImage(picture);
    pixmap.setDevicePixelRatio(Image1->devicePixelRatioF());
    Image1->setPixmap(pixmap);
}

void TFormMain::FormShow()
{
    TimerUI->start();
    if (ShowPeakInput) SetPeakDSP(EditInputAudioDeviceStream, PeakInputHDSP);
    if (ShowPeakOutput) SetPeakDSP(EditOutputAudioDeviceStream, PeakOutputHDSP);
}

void TFormMain::FormActivate()
{
    if (!Startup) return;
    Startup = false;
    TimerStartup->start();
}

void TFormMain::FormClose()
{
    TimerUI->stop();
    RemovePeakDSP(EditInputAudioDeviceStream, PeakInputHDSP);
    RemovePeakDSP(EditOutputAudioDeviceStream, PeakOutputHDSP);
    StopVisualisation();
    DetachTreeHandlers();
}

void TFormMain::TimerUITimer()
{
    if (!isVisible()) return;
    try {
        UpdateInputAudioDeviceStreamVU();
        UpdateOutputAudioDeviceStreamVU();
        if (ShowPeakInput) UpdateInputPeak();
        if (ShowPeakOutput) UpdateOutputPeak();
    } catch (...) {
        // The meters miss this tick; the next one runs normally.
    }
}

void TFormMain::TimerRecordingTimer() { UpdateInputRecordingStatus(); }

void TFormMain::TimerStartupTimer()
{
    TimerStartup->stop();
    if (!ShowStyleHint) return;
    auto *hint = new TFormStyleHint(FSettings, this, this);
    hint->exec();
}

void TFormMain::TimerStartupStyleTimer()
{
    TimerStartupStyle->stop();
    setGeometry(geometry().x(), geometry().y(), StartupPlacement.Width, StartupPlacement.Height);
    move(StartupPlacement.Left, StartupPlacement.Top);
}

void TFormMain::ApplicationEvents1Minimize()
{
    TimerUI->stop();
    TOutputAudioDeviceStreamNULL::SetWatched(false);
    RemovePeakDSP(EditInputAudioDeviceStream, PeakInputHDSP);
    RemovePeakDSP(EditOutputAudioDeviceStream, PeakOutputHDSP);
    StopVisualisation();
}

void TFormMain::ApplicationEvents1Restore()
{
    TOutputAudioDeviceStreamNULL::SetWatched(true);
    FormShow();
    StartVisualisation();
}


void TFormMain::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (!e->spontaneous()) FormShow();
}

void TFormMain::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
    if (e->type() == QEvent::WindowStateChange) {
        const bool minimized = windowState() & Qt::WindowMinimized;
        if (minimized && !FMinimized) ApplicationEvents1Minimize();
        else if (!minimized && FMinimized) ApplicationEvents1Restore();
        FMinimized = minimized;
    }
    QMainWindow::changeEvent(e);
}

void TFormMain::closeEvent(QCloseEvent *e)
{
    FormClose();
    e->accept();
}

} // namespace velmora
