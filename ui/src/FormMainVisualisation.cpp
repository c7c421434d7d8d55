// Aims: the visualisation control of the main window: the spectrum view in " Spectrum: ", the
// waveform module feeding Image1 in " Waveform: ", which channel each shows, starting and
// stopping both, the four layouts of the Visualization menu, and the waveform module's record
// and callbacks.
#include "velmora/ui/FormMain.h"

#include "velmora/app/FormSettings.h"
#include "velmora/app/MessageBoxes.h"
#include "velmora/app/ProgramValues.h"
#include "velmora/engine/InputAudioDeviceStream.h"
#include "velmora/engine/OutputAudioDeviceStream.h"
#include "velmora/panels/DevicePanels.h"
#include "velmora/recording/ui/RecordingPanel.h"
#include "velmora/ui/Visualisation.h"
#include "velmora/visual/TSpectrum3D.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPointer>

#include <audiolib/audiolib.h>

#include <chrono>
#include <cstring>

namespace velmora {

// ---------------------------------------------------------------------------------------------
// Stop event, callbacks, record

void TWaveformStopEvent::Set() {
  {
    // The flag changes under the mutex so that a waiter between its test and its sleep cannot miss
    // it. The inner block releases the lock before notify_one, so the woken thread need not block
    // on it again.
    std::lock_guard lock(FMutex);
    FSignalled = true;
  }
  FCondition.notify_one();
}

// Returns true when the event was set and false on a time-out. The predicate covers a Set that
// came before the wait, which then returns at once, and wake-ups without a signal. The flag is
// cleared on the way out, so one Set satisfies one wait.
bool TWaveformStopEvent::WaitFor(int milliseconds) {
  std::unique_lock lock(FMutex);
  const bool set = FCondition.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return FSignalled; });
  FSignalled = false;
  return set;
}

// Handles one frame: it passes the picture on, then answers a stop request. The event is set after
// the last emit, so a caller released by WaitFor knows that this callback is finished with the
// window. The result is -1 once a stop is requested and 0 otherwise.
int32_t WaveformFrameProc(uintptr_t image) {
  if (image) {
    // The callback owns the picture: the unique_ptr deletes it at the end of this block, even when
    // no window is set. The signal is given the QImage itself, not the pointer, so a queued
    // delivery keeps its own implicitly shared copy.
    std::unique_ptr<QImage> picture(reinterpret_cast<QImage *>(image));
    if (TFormMain *window = WaveformTargetWindow.load())
      emit window->WaveformPictureReady(*picture); // queued to the user-interface thread
  }
  if (WaveformStopRequested.load()) {
    // The local shared_ptr keeps the event alive during Set, even if the waiting side times out
    // and drops the global one meanwhile.
    if (std::shared_ptr<TWaveformStopEvent> event = WaveformStopEvent.load())
      event->Set();
    return -1;
  }
  return 0;
}

// The colours are chosen anew on each call, so starting or stopping a recording changes them
// without rebuilding the view.
int32_t WaveformColorProc(uintptr_t, uintptr_t, uintptr_t, uint32_t *color1, uint32_t *color2) {
  if (RecordingInProgress) {
    *color1 = 0xFFFF2222u;
    *color2 = 0xFF990000u;
  } else {
    *color1 = WaveformColor1;
    *color2 = WaveformColor2;
  }
  return 0;
}

// The position is the index of the settings dialog's mode list. Index 0 and the -1 of a list
// without a selection both fall to the default, the power mode.
uint32_t WaveformDrawingMode(int position) {
  switch (position) {
  case 1:
    return WAVELARK_MODE_PCM;
  case 2:
    return WAVELARK_MODE_PCM_AVERAGE;
  case 3:
    return WAVELARK_MODE_PCM_STEREO;
  default:
    return WAVELARK_MODE_POWER;
  }
}

WAVELARK_REALTIME BuildWavelarkRecord(uint32_t channel, int width, int height, uint32_t color1, uint32_t color2,
                                      uint32_t backColor, int waveformModePosition, uint32_t sampleRate,
                                      int32_t wasapiOutputDevice) {
  WAVELARK_REALTIME r;
  // Clears every field first, so those not assigned below are passed as zero.
  std::memset(&r, 0, sizeof r);
  r.Channel = channel;
  r.Width = uint32_t(width);
  r.Height = uint32_t(height);
  r.Color1 = color1;
  r.Color2 = color2;
  r.BackColor = backColor;
  r.CursorColor = r.MarkerColor = r.FrameColor = 0xFF000000u;
  r.Scrolling = 1;
  r.Mode = WaveformDrawingMode(waveformModePosition);
  r.CentreLine = 1;
  r.VerticalZoom = 1.0f;
  // Ten seconds of history, counted in sample frames: 48000 Hz gives 480000. The rate is widened
  // before the multiplication so the product is formed in 64 bits.
  r.HistoryFrames = uint64_t(sampleRate) * 10;
  r.TimeZoom = 1.0f;
  r.ColumnResolution = uint32_t(width) * 2;
  // The record counts devices from 1 and keeps 0 for none: device 0 becomes 1, device 3 becomes 4,
  // and -1 becomes 0.
  r.OutputDevice = wasapiOutputDevice >= 0 ? uint32_t(wasapiOutputDevice) + 1 : 0;
  r.FrameProc = reinterpret_cast<uint64_t>(&WaveformFrameProc);
  r.ColorProc = reinterpret_cast<uint64_t>(&WaveformColorProc);
  return r;
}

// ---------------------------------------------------------------------------------------------
// The views in the window

void TFormMain::BuildVisualisation() {
  Spectrum3D1 = new visual::TSpectrum3D(GroupBoxSpectrum);
  Spectrum3D1->setObjectName(QStringLiteral("Spectrum3D1"));
  PlaceBelowTitle(GroupBoxSpectrum, Spectrum3D1);
  Spectrum3D1->AutomaticRendering = false;
  Spectrum3D1->SpectrumBackColor = 0;
  Spectrum3D1->SetGFXAmplitude(1.0);
  // The handler is shared by the class and can outlive this window. The QPointer turns null when
  // the window is destroyed, so a late error shows a message box without a parent instead of using
  // a dangling pointer.
  visual::TSpectrum3D::ErrorHandler() = [window = QPointer<TFormMain>(this)](const QString &text) {
    MessageDlg(window.data(), TMsgDlgType::Error, text);
  };
  connect(this, &TFormMain::UISettingsApplied, this, &TFormMain::ApplySpectrumLook);
  // What the routing steps tell the views (the device panels run them).
  panels::TDevicePanelsHooks &hooks = DevicePanels->Hooks;
  hooks.WaveformShows = [](const TInputAudioDeviceStream &input) { return &input == WaveformInputStream; };
  // Called for an input whose routing changes. Only the views showing that input are stopped, and
  // the spectrum keeps rendering without a channel, because RestartViews may give it a new one
  // shortly after.
  hooks.StopViewsOf = [this](TInputAudioDeviceStream &input) {
    if (&input == SpectrumInputStream)
      StopVisualisationSpectrum(false);
    if (&input == WaveformInputStream)
      StopVisualisationWaveform();
  };
  hooks.RestartViews = [this](TInputAudioDeviceStream &input) {
    if (&input == EditInputAudioDeviceStream)
      StartVisualisation();
  };
  hooks.SetSpectrumChannel = [this](HSTREAM channel, int wasapiOutputDevice) {
    Spectrum3D1->SetChannel(channel);
    Spectrum3D1->WASAPIOutputDevice = wasapiOutputDevice;
  };
  hooks.UpdateWavelarkChannel = [this](HSTREAM channel, int wasapiOutputDevice) {
    UpdateWavelarkChannel(channel, wasapiOutputDevice);
  };
  // Image1 shows the pictures as they come: no scaling pass over a full-size picture.
  Image1->setScaledContents(false);
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Each picture covers the whole label: nothing behind it needs repainting 25 times a second.
  // (Before the first picture the label fills itself.)
  Image1->setAttribute(Qt::WA_OpaquePaintEvent);
  Image1->setAutoFillBackground(true);
}

// Runs each time UISettingsApplied is emitted and copies the whole look to the view; it does
// nothing before the view exists.
void TFormMain::ApplySpectrumLook() {
  if (!Spectrum3D1)
    return;
  const TSpectrumLook &look = SpectrumLook;
  Spectrum3D1->SetColor(look.Color);
  Spectrum3D1->BackgroundColorText = look.Color;
  Spectrum3D1->SpectrumBackColor = look.SpectrumBackColor;
  Spectrum3D1->GridColor = look.GridColor;
  Spectrum3D1->SpectrumColor = look.SpectrumColor == TSpectrumColorScheme::s3dscBlueRed
                                   ? visual::TS3DSpectrumColor::s3dscBlueRed
                                   : visual::TS3DSpectrumColor::s3dscYellowRed;
  QPalette p = Spectrum3D1->palette();
  p.setColor(QPalette::WindowText, look.FontColor);
  Spectrum3D1->setPalette(p);
  Spectrum3D1->GradientGrid = look.GradientGrid;
  Spectrum3D1->setFrameStyle(look.Bevel == TBevel::Lowered ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
}

void TFormMain::SpectrumReInitialize() {
  if (Spectrum3D1)
    Spectrum3D1->D3DReInitialize();
}

// Types 1 and 2 stretch one group box over the client width less 8 pixels at each side: a width of
// 1582 gives 1566. Because they change geometry that the two-view layout needs, the default case
// sets both boxes back in full instead of only showing them.
void TFormMain::SetUIForVisualizationOptions() {
  const auto restoreHeight = [this] {
    // The client area's minimum height doubles as the marker for the shortened window, so no
    // separate flag has to be kept in step.
    if (ClientArea->minimumHeight() == DesignClientHeight)
      return; // the window has its height (it is shortened only for "No Visualization")
    ClientArea->setMinimumHeight(DesignClientHeight);
    layout()->activate();
    if (VisualisationWindowHeight > 0)
      resize(width(), VisualisationWindowHeight);
  };
  const int clientWidth = ClientArea->width();
  switch (VisualisationType) {
  case 1:
    restoreHeight();
    GroupBoxWaveform->hide();
    GroupBoxSpectrum->resize(clientWidth - 16, GroupBoxSpectrum->height());
    GroupBoxSpectrum->show();
    break;
  case 2:
    restoreHeight();
    GroupBoxSpectrum->hide();
    GroupBoxWaveform->setGeometry(8, GroupBoxWaveform->y(), clientWidth - 16, GroupBoxWaveform->height());
    GroupBoxWaveform->show();
    break;
  case 3: {
    GroupBoxSpectrum->hide();
    GroupBoxWaveform->hide();
    // The second row of group boxes ends at 337 + 266 = 603, so 610 keeps it whole and cuts off
    // only the row of the two views.
    ClientArea->setMinimumHeight(610);
    layout()->activate(); // the window's own minimum follows before it is resized
    resize(width(), menuBar()->sizeHint().height() + 610);
    break;
  }
  default:
    restoreHeight();
    GroupBoxSpectrum->resize(SpectrumGroupWidth, GroupBoxSpectrum->height());
    GroupBoxSpectrum->show();
    GroupBoxWaveform->setGeometry(WaveformGroupLeft, GroupBoxWaveform->y(), WaveformGroupWidth,
                                  GroupBoxWaveform->height());
    GroupBoxWaveform->show();
    break;
  }
  // The views follow their group boxes (PlaceBelowTitle).
}

void TFormMain::StartSpectrumRendering() { Spectrum3D1->StartRendering(); }

// Chooses the channels for the edited input and output. Rendering of the spectrum starts before
// the devices are checked, so without a selected pair it runs with no new channel. The shown input
// is recorded only at the end; the StopViewsOf hook compares against it to know which views to
// stop.
void TFormMain::StartVisualisation() {
  // 1.
  if (VisualisationType == 3)
    return;
  if (VisualisationType == 0 || VisualisationType == 1)
    Spectrum3D1->StartRendering();
  // 2.
  TInputAudioDeviceStream *input = EditInputAudioDeviceStream;
  TOutputAudioDeviceStream *output = EditOutputAudioDeviceStream;
  if (!input || !output)
    return;
  // Only a WASAPI output passes its device number on; -1 tells both views that there is none.
  const int32_t wasapiOutput = output->DeviceType == dtWASAPI ? output->DeviceNumber : -1;
  if (input->DeviceType == dtRecordAll) {
    // 3. The views show the output.
    Spectrum3D1->SetChannel(output->Channel);
    Spectrum3D1->WASAPIOutputDevice = wasapiOutput;
    UpdateWavelarkChannel(output->VisualisationChannelWaveform, wasapiOutput);
  } else if (!input->OutputChannels.empty()) {
    // 4. The waveform starts from the input's current position.
    BASS_Split_StreamReset(input->VisualisationChannelWaveform);
    // With several routes the spectrum follows the first one's splitter channel, while the
    // waveform has a channel of its own on the input.
    Spectrum3D1->SetChannel(input->OutputChannels.front().SplitterChannel);
    Spectrum3D1->WASAPIOutputDevice = wasapiOutput;
    UpdateWavelarkChannel(input->VisualisationChannelWaveform, wasapiOutput);
  } else {
    return; // an input without routes is left without views
  }
  // 5.
  SpectrumInputStream = WaveformInputStream = input;
}

// Replaces the waveform view: the old one is stopped, and a new one is created only for a channel
// other than 0 and a type that shows the waveform. Calling it with channel 0 therefore just stops
// the view.
void TFormMain::UpdateWavelarkChannel(uint32_t channel, int32_t wasapiOutputDevice) {
  // 1. The running view stops first.
  if (std::shared_ptr<TWaveformStopEvent> event = WaveformStopEvent.load()) {
    // The request must be raised before the wait, as the frame callback signals the event only
    // when it sees it. The wait ends after one second at the latest, so the window cannot hang
    // here.
    WaveformStopRequested = true;
    event->WaitFor(1000);
    WaveformStopEvent.store(nullptr);
  }
  // 2.
  if (channel == 0 || VisualisationType == 1 || VisualisationType == 3)
    return;
  // 3.
  WaveformStopEvent.store(std::make_shared<TWaveformStopEvent>());
  // The new event, the cleared request and the target window must all be in place before
  // Wavelark_CreateRealTime, since frames may arrive from then on. A request left standing would
  // end the new view at its first frame.
  WaveformStopRequested = false;
  Image1->setVisible(true);
  WaveformTargetWindow = this;
  // 4. The colours of the current style and theme.
  const TUIColorResult colors = CurrentUIColors();
  // Without a change the colours of the previous view stay in use.
  if (colors.WaveformChanged) {
    WaveformColor1 = colors.WaveformColor1;
    WaveformColor2 = colors.WaveformColor2;
    WaveformBackColor = colors.WaveformBackColor;
  }
  // 5.
  BASS_CHANNELINFO info{};
  BASS_ChannelGetInfo(channel, &info);
  const qreal ratio = Image1->devicePixelRatioF();
  // The picture is made in device pixels: a label 600 wide at a ratio of 1.5 gives 900. The lower
  // limit of 1 keeps a label that has no size yet from asking for an empty picture.
  const int width = std::max(1, int(Image1->width() * ratio)), height = std::max(1, int(Image1->height() * ratio));
  const int mode = FSettings ? FSettings->ComboBoxMode->currentIndex() : 0;
  const WAVELARK_REALTIME record = BuildWavelarkRecord(channel, width, height, WaveformColor1, WaveformColor2,
                                                       WaveformBackColor, mode, info.freq, wasapiOutputDevice);
  const int32_t result = Wavelark_CreateRealTime(&record);
  if (result != 0)
    MessageDlg(this, TMsgDlgType::Information, QStringLiteral("Error: ") + QString::number(result));
}

// The title is reset in any case; the wait and the clearing happen only while an event exists, so
// a second call returns at once.
void TFormMain::StopVisualisationWaveform() {
  GroupBoxWaveform->setTitle(QStringLiteral(" Waveform: "));
  if (std::shared_ptr<TWaveformStopEvent> event = WaveformStopEvent.load()) {
    WaveformStopRequested = true;
    event->WaitFor(1000);
    WaveformStopEvent.store(nullptr);
    WaveformInputStream = nullptr;
  }
}

// With completely false the view goes on rendering and only loses its channel; with true its
// rendering stops first.
void TFormMain::StopVisualisationSpectrum(bool completely) {
  GroupBoxSpectrum->setTitle(QStringLiteral(" Spectrum: "));
  if (completely)
    Spectrum3D1->StopRendering();
  Spectrum3D1->SetChannel(0);
  Spectrum3D1->WASAPIOutputDevice = -1;
  SpectrumInputStream = nullptr;
}

void TFormMain::StopVisualisation() {
  // Raised ahead of the spectrum's steps so the waveform can wind down meanwhile;
  // StopVisualisationWaveform at the end then waits for it. The request stays set until
  // UpdateWavelarkChannel creates the next view.
  WaveformStopRequested = true;
  Spectrum3D1->SetChannel(0);
  Spectrum3D1->WASAPIOutputDevice = -1;
  Spectrum3D1->StopRendering();
  SpectrumInputStream = nullptr;
  StopVisualisationWaveform();
}

// The event exists from just before a view is created until its stop has been waited for, so its
// presence serves as the running state.
bool TFormMain::WaveformViewRunning() const { return WaveformStopEvent.load() != nullptr; }

} // namespace velmora
