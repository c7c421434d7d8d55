// Aims: the main window: its frame (seven group boxes, the device trees, menus), its five
// timers, and the fixed order in which it starts and stops every subsystem. Steps that belong to
// the device, preset, state, recording and visualisation code are named methods of this class
// (FormMainSteps.cpp) that those parts fill.
//
// User-interface thread only. Pictures produced on other threads reach the window through the
// queued signal WaveformPictureReady.
#pragma once

#include "velmora/app/Icons.h"
#include "velmora/app/SettingsHost.h"
#include "velmora/app/UIColors.h"

#include <QImage>
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QPushButton;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace velmora {

class TFormSettings;
class TDeviceTree;
class TAudioDeviceStream;
class TEqualizerSettings;
class TEqualizerPreset;
class TInputAudioDeviceStream;
class TRecordingPanel;
class TVSTPluginList;
class TOutputAudioDeviceStream;

namespace widgets {
class TTrackBar;
}
namespace visual {
class TSpectrum3D;
}

namespace panels {
class TInputDevicePanel;
class TOutputDevicePanel;
class TDevicePanels;
} // namespace panels

class TFormMain : public QMainWindow, public ISettingsHost {
    Q_OBJECT
public:
    // FormCreate. The settings dialog exists already and holds every setting.
    explicit TFormMain(TFormSettings *settings, QWidget *parent = nullptr);
    // FormDestroy: the shut-down order.
    ~TFormMain() override;

    static constexpr int DesignClientWidth = 1582;
    static constexpr int DesignClientHeight = 913;

    // --- Frame -----------------------------------------------------------------------------
    QWidget *ClientArea = nullptr;
    QGroupBox *GroupBoxInputChannel = nullptr;
    QGroupBox *GroupBoxOutputChannel = nullptr;
    QGroupBox *GroupBoxRecording = nullptr;
    QGroupBox *GroupBoxEQ = nullptr;
    QGroupBox *GroupBoxVSTPlugins = nullptr;
    QGroupBox *GroupBoxSpectrum = nullptr;
    QGroupBox *GroupBoxWaveform = nullptr;
    QTreeWidget *TreeViewInputDevices = nullptr;
    QTreeWidget *TreeViewOutputDevices = nullptr;
    QFrame *PanelWaveform = nullptr;
    QLabel *Image1 = nullptr; // the waveform picture
    visual::TSpectrum3D *Spectrum3D1 = nullptr; // the spectrum view in GroupBoxSpectrum
    // The recording panel inside GroupBoxRecording, and the input tree it records from (set by
    // whoever owns the device trees).
    TRecordingPanel *RecordingPanel = nullptr;
    std::function<const TDeviceTree *()> RecordingInputTree;

    // --- Menus -----------------------------------------------------------------------------
    QMenu *File1 = nullptr, *Options1 = nullptr, *Visualization1 = nullptr, *Help1 = nullptr;
    QAction *Exit1 = nullptr;
    QAction *Settings1 = nullptr;
    QAction *ResetAllToDefault1 = nullptr;
    QAction *PreventSystemDisplayTurnOff1 = nullptr;
    QAction *PreventSystemGoingToSleep1 = nullptr;
    QAction *SpectrumAndWaveform1 = nullptr, *Spectrum1 = nullptr, *Waveform1 = nullptr, *NoVisualization1 = nullptr;
    QActionGroup *VisualizationTypes = nullptr;
    QAction *HomePage1 = nullptr;
    QAction *PrivacyPolicy1 = nullptr;
    QAction *VSTDSPPluginsDocsHelp1 = nullptr;
    QAction *SearchForMoreFreeVSTDSPPluginsOnline1 = nullptr;

    // --- Timers ----------------------------------------------------------------------------
    QTimer *TimerUI = nullptr;            // 20 ms, meters and peak readouts
    QTimer *TimerRecording = nullptr;     // 1000 ms, recording readouts
    QTimer *Timer1 = nullptr;             // 1000 ms, the same handler
    QTimer *TimerStartup = nullptr;       // 1000 ms one shot after the first activation
    QTimer *TimerStartupStyle = nullptr;  // 100 ms one shot after a stored style was applied

    // --- Fields ----------------------------------------------------------------------------
    bool Startup = true;
    TInputAudioDeviceStream *EditInputAudioDeviceStream = nullptr;
    TOutputAudioDeviceStream *EditOutputAudioDeviceStream = nullptr;
    uint32_t PeakInputHDSP = 0;
    uint32_t PeakOutputHDSP = 0;
    QStringList FileNamePresets;
    TImageList ImageListRecordingButtons;
    TImageList ImageListInputIcons;
    TImageList SwitchImages; // "OFF", "ON" for the input on/off switch
    QList<QWidget *> VSTHostForms;
    TVSTPluginList *VSTPluginList = nullptr; // the plugin list of GroupBoxVSTPlugins
    bool NoCheckBoxInputDeviceEnableUpdate = false;
    bool NoVSTDSPPluginItemAssign = false;
    // The device panels inside the input and output group boxes, and their binding to the
    // devices (FormMainDevicePanels.cpp).
    panels::TInputDevicePanel *InputDevicePanel = nullptr;
    panels::TOutputDevicePanel *OutputDevicePanel = nullptr;
    panels::TDevicePanels *DevicePanels = nullptr;
    // --- Equalizer panel (FormMainEqualizer.cpp) ---------------------------------------------
    QCheckBox *CheckBoxEqualizerEnable = nullptr;
    QPushButton *ButtonEqualizerReset = nullptr;    // "R"
    QLabel *LabelEqualizerPreset = nullptr;
    QComboBox *ComboBoxEqualizerPresets = nullptr;
    QPushButton *ButtonEqualizerCreatePreset = nullptr; // "+"
    QPushButton *ButtonEqualizerDeletePreset = nullptr; // "-"
    QPushButton *ButtonEqualizerSavePreset = nullptr;   // "S"
    QLabel *LabelEqualizerBandwith = nullptr;
    widgets::TTrackBar *TrackBarEqualizerBandwith = nullptr;
    QLabel *LabelEqualizerBandwithValue = nullptr;
    QGroupBox *GroupBoxEqualizerBands = nullptr;
    widgets::TTrackBar *TrackBarEqualizer[11] = {};       // 31 Hz .. 16 kHz, Tag -1 .. 9
    QLabel *LabelEqualizerValue[11] = {};                 // gain labels above
    QLabel *LabelEqualizerFrequency[11] = {};             // frequency labels below
    // In list order.
    std::vector<std::unique_ptr<TEqualizerPreset>> EqualizerPresets;
    bool NOEqualizerEnableCheckBoxUpdate = false;
    // Layout values remembered for the visualisation layouts.
    int SpectrumGroupWidth = 0, WaveformGroupWidth = 0, WaveformGroupLeft = 0;
    int VisualisationWindowHeight = 0; // the window height after scaling

    TFormSettings *FormSettings() const { return FSettings; }
    // True after "Reset All To Default..." was confirmed in this run (no state is written).
    bool ResetAllHappened() const { return FResetAll; }

    // --- Commands (menus) ------------------------------------------------------------------
    void Exit1Click();
    void Settings1Click();
    void ResetAllToDefault1Click();
    void HomePage1Click();
    void PrivacyPolicy1Click();
    void VSTDSPPluginsDocsHelp1Click();
    void SearchForMoreFreeVSTDSPPluginsOnline1Click();
    void SpectrumAndWaveform1Click(QAction *item);
    static void OpenWebSearch(QWidget *parent, const QString &query);
    void CopyPresets(const QString &fromFolder, const QString &toFolder);

    // --- Life cycle ------------------------------------------------------------------------
    void FormShow();
    void FormActivate();
    void FormClose();
    void TimerUITimer();
    void TimerRecordingTimer();
    void TimerStartupTimer();
    void TimerStartupStyleTimer();
    void ApplicationEvents1Minimize();
    void ApplicationEvents1Restore();
    // Whether a screen-saver start or a monitor power-off is refused now (the Options item is
    // ticked and at least one recording runs).
    bool RefuseScreenSaver() const;

    // --- Look --------------------------------------------------------------------------------
    void LoadIcons();
    void ApplyUISettings() override;
    void SetVisualizationTypesMenuItems();

    // --- ISettingsHost ---------------------------------------------------------------------
    QTreeWidget *InputDeviceTree() const override { return TreeViewInputDevices; }
    QTreeWidget *OutputDeviceTree() const override { return TreeViewOutputDevices; }
    bool PreventSystemGoingToSleepChecked() const override;
    bool PreventSystemDisplayTurnOffChecked() const override;
    void SpectrumReInitialize() override;

    // --- Equalizer (FormMainEqualizer.cpp) --------------------------------------------------
    // The equalizer's preset folder (music data folder + "Equalizer presets/").
    static QString EqualizerPresetFolder();
    widgets::TTrackBar *Tag2Bar(int tag) const;
    QLabel *Tag2ValueCaption(int tag) const;
    void ChangeEqualizer(widgets::TTrackBar *bar, TAudioDeviceStream *stream);
    void TrackBarEqualizerChange(widgets::TTrackBar *bar);
    void TrackBarEqualizerBandwithChange();
    void CheckBoxEqualizerEnableClick();
    void ButtonEqualizerResetClick();
    void ComboBoxEqualizerPresetsSelect(int index);
    void ButtonEqualizerCreatePresetClick() { EqualizerCreatePreset(); }
    void ButtonEqualizerDeletePresetClick() { EqualizerDeletePreset(); }
    void ButtonEqualizerSavePresetClick() { EqualizerSavePreset(); }
    void ApplyPresetToEqualizer(const TEqualizerSettings &settings);
    void ApplyEqualizerToPreset(TEqualizerSettings &preset) const;
    int FindEqualizerPresetIndexByValues(const TEqualizerSettings &settings) const;
    void LoadEqualizerPreset(const QString &fileName, TEqualizerPreset &preset);
    bool SaveEqualizerPreset(const QString &fileName, TEqualizerPreset &preset);
    void EqualizerCreatePreset();
    void EqualizerSavePreset();
    void EqualizerDeletePreset();
    void FreeEqualizerPresets();
    // Shows a stream's equalizer: sliders, the matching preset (or none), the "Enable" tick.
    void ShowEqualizer(TAudioDeviceStream &stream);

    // --- Steps of other subsystems (FormMainSteps.cpp) -------------------------------------
    void ListInputDevices();
    void ListOutputDevices();
    void SelectFirstOutputDevice();
    void SelectDefaultSampleRates(int index);
    void LoadFileNamePresets();
    void CreateLevelMeters();
    void FreeLevelMeters();
    void DiscoverVSTDSPPlugins(const QString &folder);
    void SizePluginList();
    void LoadEqualizerPresets();
    void SetDefaultRecordingFileName(const QString &fileName);
    void LoadState(const QString &fileName);
    void SaveState(const QString &fileName);
    void SetUIForVisualizationOptions();
    void StartVisualisation();
    void StopVisualisation();
    void StopVisualisationWaveform();
    void StopVisualisationSpectrum(bool completely);
    // Points the waveform view at a channel (0 stops it); wasapiOutputDevice -1 for none.
    void UpdateWavelarkChannel(uint32_t channel, int32_t wasapiOutputDevice);
    bool WaveformViewRunning() const;
    void StartSpectrumRendering();
    void UpdateInputAudioDeviceStreamVU();
    void UpdateOutputAudioDeviceStreamVU();
    void UpdateInputPeak();
    void UpdateOutputPeak();
    void SetPeakDSP(TInputAudioDeviceStream *stream, uint32_t &handle);
    void SetPeakDSP(TOutputAudioDeviceStream *stream, uint32_t &handle);
    void RemovePeakDSP(TInputAudioDeviceStream *stream, uint32_t &handle);
    void RemovePeakDSP(TOutputAudioDeviceStream *stream, uint32_t &handle);
    void UpdateInputRecordingStatus();
    int CountActiveRecordings() const;
    void ClearDeviceTrees();
    void ClearPluginList();
    void FreeASIODevicesUsage();
    void AttachTreeHandlers();
    void DetachTreeHandlers();

signals:
    // Queued from any thread: a new waveform picture for Image1.
    void WaveformPictureReady(const QImage &picture);
    // After ApplyUISettings changed the program-wide colours.
    void UISettingsApplied();

protected:
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void BuildFrame();
    void BuildDevicePanels();
    void BuildEqualizerPanel();
    void BuildMenus();
    void BuildTimers();
    void BuildVisualisation();
    // Keeps the panel filling the group box below its title (FormMainLayout.cpp).
    void PlaceBelowTitle(QGroupBox *box, QWidget *panel);
    TUIColorResult CurrentUIColors() const;
    void ApplySpectrumLook();
    void SetWaveformPicture(const QImage &picture);
    TFormSettings *FSettings;
    bool FResetAll = false;
    bool FTreeHandlersAttached = false;
    bool FMinimized = false;
    QString FStoredStyleName;
};

} // namespace velmora
