// Aims: the binding of the main window's two device panels to the device engine. It owns the
// device trees that discovery fills, decides which input and which output are edited
// (EditInputAudioDeviceStream, EditOutputAudioDeviceStream), shows their state in the panels,
// runs the routing actions with their message boxes, switches the whole program to another
// output when one is picked, keeps the tree images in step with the devices, and carries the
// level control: volume sliders, mute, peak readouts, their peak-measuring DSPs and the meters'
// feed, driven by TimerUI at 50 Hz.
//
// The other panels of the window (equalizer, recording, plugins, views) are reached through
// TDevicePanelsHooks; a hook that is not set does nothing.
//
// Threads: user-interface thread only. The peak DSPs run on the audio layer's processing
// threads and touch nothing but the stream's Peak (see velmora/dsp/peak_dsp.h).
#pragma once

#include <atomic>

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "velmora/engine/DeviceHotPlug.h"
#include "velmora/engine/Engine.h"
#include "velmora/panels/InputDevicePanel.h"
#include "velmora/panels/OutputDevicePanel.h"
#include "velmora/visual/TGR32VU.h"

class QGroupBox;

namespace velmora::panels {

// The window's group boxes whose controls the panels switch on and off (any may be null).
struct TDevicePanelsGroups {
  QGroupBox *GroupBoxInputChannel = nullptr;
  QGroupBox *GroupBoxOutputChannel = nullptr;
  QGroupBox *GroupBoxRecording = nullptr;
  QGroupBox *GroupBoxEQ = nullptr;
  QGroupBox *GroupBoxVSTPlugins = nullptr;
};

// The other parts of the window that showing a device touches.
struct TDevicePanelsHooks {
  // Equalizer panel: the bands, the preset that matches them (or none) and the "Enable" tick.
  std::function<void(TAudioDeviceStream &)> ShowEqualizer;
  // Recording panel: file name, format button, rate, channel and bit-depth lists, the record
  // button and its readouts.
  std::function<void(TAudioDeviceStream &)> ShowRecordingSettings;
  // Recording panel: the entries of the recording channel list.
  std::function<void(const QStringList &)> SetRecordingChannelEntries;
  // Plugin list: untick every entry, then tick those applied to the stream.
  std::function<void(TAudioDeviceStream &)> ShowPluginTicks;
  // Views.
  std::function<void()> StartVisualisation;
  std::function<void()> StopVisualisation;
  std::function<void()> StopVisualisationWaveform;
  // The waveform view shows this input.
  std::function<bool(const TInputAudioDeviceStream &)> WaveformShows;
  // Before an input is switched off: stop the spectrum and the waveform view if they show it.
  std::function<void(TInputAudioDeviceStream &)> StopViewsOf;
  // After an input was switched on and routed: restart the views on it.
  std::function<void(TInputAudioDeviceStream &)> RestartViews;
  // The spectrum view's source channel and its WASAPI output device (-1 for none).
  std::function<void(HSTREAM channel, int wasapiOutputDevice)> SetSpectrumChannel;
  // The waveform view's channel and WASAPI output device (-1 for none).
  std::function<void(HSTREAM waveformChannel, int wasapiOutputDevice)> UpdateWavelarkChannel;
  // The settings' default sample-rate position, shown for a device whose rate is 0.
  std::function<int()> DefaultSampleRateIndex;
};

// Where the window keeps the fields the panels work on, when it declares them itself; every
// pointer left null is kept inside TDevicePanels.
struct TDevicePanelsFields {
  TInputAudioDeviceStream **EditInputAudioDeviceStream = nullptr;
  TOutputAudioDeviceStream **EditOutputAudioDeviceStream = nullptr;
  bool *NoCheckBoxInputDeviceEnableUpdate = nullptr;
  bool *NOEqualizerEnableCheckBoxUpdate = nullptr;
  bool *NoVSTDSPPluginItemAssign = nullptr;
  HDSP *PeakInputHDSP = nullptr;
  HDSP *PeakOutputHDSP = nullptr;
};

class TDevicePanels : public QObject {
  Q_OBJECT

public:
  // The panels must outlive this object. window: parent of the message boxes. With
  // followWindowEvents, this object runs TimerUI itself and follows the window's showing,
  // hiding, minimising and restoring; otherwise the window calls FormShow, TimerUITimer,
  // ApplicationMinimize and ApplicationRestore (or the steps they consist of) from its own.
  TDevicePanels(TInputDevicePanel *inputPanel, TOutputDevicePanel *outputPanel, const TDevicePanelsGroups &groups,
                QWidget *window, const TDevicePanelsFields &fields = {}, bool followWindowEvents = true,
                QObject *parent = nullptr);
  ~TDevicePanels() override;

  // The tree images (ImageListInputIcons, index order "SOUND", "OUTPUT", "INPUT",
  // "INPUTACTIVE", "OUTPUTACTIVE", "RECORD", "INPUTOFF", "OUTPUTOFF") and the switch pictures.
  void SetImageList(const QList<QIcon> &images);

  // Where the peak readout settings live ("Show peak input device", "Show peak output device");
  // by default in this object.
  void SetPeakSettings(bool *showPeakInput, bool *showPeakOutput);
  bool ShowPeakInput() const { return *FShowPeakInput; }
  bool ShowPeakOutput() const { return *FShowPeakOutput; }

  TDevicePanelsHooks Hooks;

  // --- start-up and shut-down ---
  // Lists every device into both trees (warnings as warning boxes) and mirrors them.
  void ListDevices(const TDiscoveryOptions &options);
  // Rebuilds both tree views from Trees (after discovery, or after Trees was filled otherwise).
  void MirrorTrees();
  // Devices that came or went since the last look (run on this thread, queued from the audio
  // library's notifications): new ones are added, removed ones greyed and switched off (with a
  // message when one was in use; its routes and recording stop as when switched off by hand),
  // ones that came back under their ID usable again.
  void RefreshDevices();
  // Selects the output tree's first node, "No output", which opens the NULL output.
  void OpenNoOutput();
  // Closing the window: stops TimerUI, takes the peak DSPs off, stops the views and detaches
  // the tree handlers.
  void FormClose();
  // Deletes every node of both trees, closing and freeing their devices.
  void ClearTrees();
  // Connects or disconnects the trees' change and click handlers (shut-down deletes nodes
  // without running them).
  void SetTreeHandlersAttached(bool attached) { FTreeHandlersAttached = attached; }

  // --- window events (also installed on the window by the constructor) ---
  void FormShow();
  void ApplicationMinimize();
  void ApplicationRestore();
  void TimerUITimer();
  // Switches off the open devices whose server died or that were removed, and posts their
  // messages (shown by the queued DevicesLost).
  void CheckLostDevices();

signals:
  // Queued to this object: the message box of lost devices opens outside the check.
  void DevicesLost(const QString &message);

signals:
  // After RefreshDevices changed the trees.
  void devicesRefreshed();

private:
  // Storage of the fields the window does not keep itself (declared before the references).
  TInputAudioDeviceStream *FOwnEditInput = nullptr;
  TOutputAudioDeviceStream *FOwnEditOutput = nullptr;
  bool FOwnNoCheckBoxUpdate = false;
  bool FOwnNoEqualizerUpdate = false;
  bool FOwnNoPluginAssign = false;
  HDSP FOwnPeakInputHDSP = 0;
  HDSP FOwnPeakOutputHDSP = 0;

public:
  // --- fields of the main window ---
  TInputAudioDeviceStream *&EditInputAudioDeviceStream;
  TOutputAudioDeviceStream *&EditOutputAudioDeviceStream;
  bool &NoCheckBoxInputDeviceEnableUpdate;
  bool &NOEqualizerEnableCheckBoxUpdate;
  bool &NoVSTDSPPluginItemAssign;
  HDSP &PeakInputHDSP;
  HDSP &PeakOutputHDSP;
  std::unique_ptr<visual::TGR32VU> InputGR32VU;
  std::unique_ptr<visual::TGR32VU> OutputGR32VU;
  TDeviceTrees Trees;
  QTimer TimerUI;
  // Twice a second: devices whose server died are switched off (CheckLostDevices).
  QTimer TimerLostDevices;
  QMenu *PopupMenuInputDevices;
  QMenu *PopupMenuOutputDevices;
  QAction *ASIOControlPanel1;
  QAction *MenuItem1;

  TInputDevicePanel *InputPanel() const { return FInput; }
  TOutputDevicePanel *OutputPanel() const { return FOutput; }

  // --- handlers ---
  void TreeViewInputDevicesChange(TDeviceTreeNode *node);
  void TreeViewInputDevicesClick();
  void TreeViewOutputDevicesChange(TDeviceTreeNode *node);
  void TreeViewOutputDevicesClick();
  void TreeViewInputDevicesDeletion(TDeviceTreeNode *node);
  void ComboBoxInputDeviceSampleRateChange();
  void ComboBoxOutputDeviceSampleRateChange();
  void scCheckBoxInputDeviceEnableClick();
  void ASIOControlPanel1Click();
  void MenuItem1Click();
  void ButtonInputDeviceMuteClick();
  void ButtonOutputDeviceMuteClick();
  void InputVolumeChange();
  void OutputVolumeChange();
  void LabelInputPeakMouseDown(Qt::MouseButton button);
  void LabelOutputPeakMouseDown(Qt::MouseButton button);

  // --- methods other parts call ---
  void UpdateUIInputDeviceStream(TInputAudioDeviceStream *S);
  void UpdateUIFXDeviceStream(TAudioDeviceStream *S);
  void UpdateUIOutputDeviceStream(TOutputAudioDeviceStream *S);
  void UpdateAllInputDeviceIcons();
  void UpdateAllOutputDeviceIcons();
  void DisableGroupControls(QGroupBox *G, bool Disable);
  // While a recording started from the recording panel runs, neither edited device may change:
  // both trees and the output sample-rate list are disabled. Enabling gives the list back the
  // state of the output panel (enabled exactly when an output is edited).
  void SetDeviceSelectionEnabled(bool enabled);
  void EnableInputDeviceStream();
  void EnableOutputDeviceStream(TInputAudioDeviceStream *input);

  // --- level control ---
  bool MuteAudioDevice(TAudioDeviceStream *S);
  void SetPeakDSP(TAudioDeviceStream *S, HDSP &DSPHandle);
  void RemovePeakDSP(TAudioDeviceStream *S, HDSP &DSPHandle);
  void UpdateInputPeak();
  void UpdateOutputPeak();
  void UpdateInputAudioDeviceStreamVU();
  void UpdateOutputAudioDeviceStreamVU();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void ConnectControls();
  TRoutingEvents RoutingEvents();
  void ShowError(const std::exception &error);
  void ShowMessage(const TRoutingMessage &message);
  void SetEnableSwitch(bool ticked);
  void ReselectOutputNode();
  void ReselectInputNode();
  void SetSampleRateList(QComboBox *list, int32_t sampleRate);
  QString ActualRateText(const TAudioDeviceStream &S) const;
  void SetMuteCaption(QPushButton *button, bool muted);
  void ShowPeakReadout(QLabel *label, float peak);
  void SetLabelRed(QLabel *label, bool red);
  void PeakLabelMouseDown(Qt::MouseButton button, bool input);
  std::string DecimalSeparator() const;

  TInputDevicePanel *FInput;
  TOutputDevicePanel *FOutput;
  TDevicePanelsGroups FGroups;
  QPointer<QWidget> FWindow;
  bool FOwnShowPeakInput = true;
  bool FOwnShowPeakOutput = true;
  bool *FShowPeakInput = &FOwnShowPeakInput;
  bool *FShowPeakOutput = &FOwnShowPeakOutput;
  bool FTreeHandlersAttached = true;
  // True while ClearTrees frees the devices: a recording that stops on the way may ask for the
  // icons, but the trees are half gone.
  bool FClearingTrees = false;
  bool FMinimised = false;
  bool FFollowWindowEvents = true;
  bool Minimised() const;
  // Switches off devices that went away (the engine's one path), their messages in order.
  QStringList SwitchOffGoneDevices(const std::vector<TLostDevice> &gone);
  TDiscoveryOptions FDiscoveryOptions;
  std::unique_ptr<TDeviceHotPlug> FHotPlug;
  std::atomic<bool> FRefreshQueued{false};
  // The outputs of the route move in progress (for the views' update after it).
  TOutputAudioDeviceStream *FMoveOld = nullptr;
  TOutputAudioDeviceStream *FMoveNew = nullptr;
};

} // namespace velmora::panels
