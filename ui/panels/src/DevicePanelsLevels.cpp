// Aims: level control of the edited devices: volume sliders and their texts, mute, the
// peak-measuring DSPs and their readouts, and the feed of the two level meters.
#include <QLocale>
#include <QPalette>

#include <array>

#include <audiolib/asio.h>
#include <audiolib/mixer.h>
#include <audiolib/wasapi.h>

#include "velmora/dsp/level_text.h"
#include "velmora/dsp/meter_feed.h"
#include "velmora/dsp/peak_dsp.h"
#include "velmora/dsp/peak_readout.h"
#include "velmora/panels/DevicePanels.h"

namespace velmora::panels {

namespace {

// Enough for every channel layout a device opens with; the level buffer lives on the stack.
constexpr std::size_t MaxMeterChannels = 32;

// Tells the concrete input and output stream classes from other stream types by dynamic_cast. A
// null pointer casts to null, so it gives false.
bool IsDeviceStream(const TAudioDeviceStream *S) {
  return dynamic_cast<const TInputAudioDeviceStream *>(S) || dynamic_cast<const TOutputAudioDeviceStream *>(S);
}

// The first driver output of an ASIO output stream: the pair's first channel, the mono
// channel, or 0 for the driver's root.
int FirstASIOOutput(const TOutputAudioDeviceStream &S) {
  if (auto *pair = dynamic_cast<const TOutputAudioDeviceStreamASIO *>(&S))
    return pair->Channel1;
  if (auto *mono = dynamic_cast<const TOutputAudioDeviceStreamASIOChannel *>(&S))
    return mono->ChannelNumber;
  return 0;
}

// Fills bars 0 to count - 1 only. Bars past count keep the value they had before.
void ShowLevels(visual::TGR32VU &meter, const float *levels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    meter.SetChannel(static_cast<int>(i), dsp::MeterPosition(levels[i]));
}

// Goes by the meter's own channel count, since there may be no stream to ask. The callers have
// already run DecayMeterPeaks by then, so the held marks are handled apart from the bars.
void EmptyMeter(visual::TGR32VU &meter) {
  for (int i = 0; i < meter.Channels; ++i)
    meter.SetChannel(i, 0.0);
}

} // namespace

// Asks the default locale at each call, so the volume texts and the peak readouts use the same
// separator.
std::string TDevicePanels::DecimalSeparator() const { return QLocale().decimalPoint().toStdString(); }

// ---------------------------------------------------------------------------------------------
// Volume and mute

bool TDevicePanels::MuteAudioDevice(TAudioDeviceStream *S) {
  // Without a device the answer is false, so the button caption shows the unmuted state.
  if (!S)
    return false;
  S->Muted = !S->Muted;
  // ApplyVolume takes no argument and works from the stream's fields, so Muted has to be flipped
  // before the call.
  S->ApplyVolume();
  return S->Muted;
}

void TDevicePanels::ButtonInputDeviceMuteClick() {
  SetMuteCaption(FInput->ButtonInputDeviceMute, MuteAudioDevice(EditInputAudioDeviceStream));
}

void TDevicePanels::ButtonOutputDeviceMuteClick() {
  SetMuteCaption(FOutput->ButtonOutputDeviceMute, MuteAudioDevice(EditOutputAudioDeviceStream));
}

// The slider position is the source for both the text and the volume, so the two come from one
// reading. Without an edited device nothing changes, not even the label.
void TDevicePanels::InputVolumeChange() {
  if (!EditInputAudioDeviceStream)
    return;
  const int v = FInput->scGPSliderInputVolume->value();
  FInput->LabelInputDeviceDB->setText(QString::fromStdString(dsp::VolumeSliderText(v, DecimalSeparator())));
  EditInputAudioDeviceStream->Volume = dsp::SliderToVolume(v);
  EditInputAudioDeviceStream->ApplyVolume();
}

void TDevicePanels::OutputVolumeChange() {
  if (!EditOutputAudioDeviceStream)
    return;
  const int v = FOutput->scGPSliderOutputVolume->value();
  FOutput->LabelOutputDeviceDB->setText(QString::fromStdString(dsp::VolumeSliderText(v, DecimalSeparator())));
  // The new volume must be stored first, as ApplyVolume gets no value passed to it.
  EditOutputAudioDeviceStream->Volume = dsp::SliderToVolume(v);
  EditOutputAudioDeviceStream->ApplyVolume();
}

// ---------------------------------------------------------------------------------------------
// Peak DSPs and readouts

void TDevicePanels::SetPeakDSP(TAudioDeviceStream *S, HDSP &DSPHandle) {
  if (!S || !IsDeviceStream(S))
    return;
  // An earlier DSP is taken off first. Otherwise a repeated call, such as showing the window
  // twice, would overwrite the handle and leave the old DSP on the channel with nothing to remove
  // it by.
  RemovePeakDSP(S, DSPHandle);
  // Cleared before the DSP is attached, because the DSP may run on another thread at once and its
  // first peak would be lost by a later store.
  S->Peak.store(0.0f);
  // The DSP function is picked from the channel's flags. It receives the address of Peak, so the
  // stream object must outlive the DSP. If the library refuses, it returns 0, and the handle then
  // means no DSP.
  DSPHandle = BASS_ChannelSetDSP(S->SourceChannel, dsp::PeakDSPForFlags(S->ChannelInfo.flags), &S->Peak,
                                 dsp::kPeakDSPPriority);
}

void TDevicePanels::RemovePeakDSP(TAudioDeviceStream *S, HDSP &DSPHandle) {
  if (!S || !IsDeviceStream(S))
    return;
  // The handle is cleared only when the library confirms the removal or the source channel is
  // already 0. In other cases it is kept, since the DSP may still be attached.
  if (BASS_ChannelRemoveDSP(S->SourceChannel, DSPHandle))
    DSPHandle = 0;
  else if (S->SourceChannel == 0)
    DSPHandle = 0; // the channel and its DSPs are gone with the closed stream
}

void TDevicePanels::SetLabelRed(QLabel *label, bool red) {
  QPalette p = label->palette();
  const QWidget *parent = label->parentWidget();
  // The normal colour comes from the parent, or from a default palette without one. The label's
  // own palette can't supply it, because it may hold the red set by an earlier call.
  p.setColor(QPalette::WindowText, red ? QColor(Qt::red) : (parent ? parent->palette() : QPalette()).color(QPalette::WindowText));
  label->setPalette(p);
  label->setProperty("peakRed", red);
}

void TDevicePanels::ShowPeakReadout(QLabel *label, float peak) {
  // The decision compares the peak with the text now on the label. An empty result means nothing
  // is to change, so the frequent timer ticks don't set text and palette again for an unchanged
  // readout.
  const std::optional<dsp::PeakReadout> change =
      dsp::PeakReadoutChange(peak, label->text().toStdString(), DecimalSeparator());
  if (!change)
    return;
  label->setText(QString::fromStdString(change->text));
  SetLabelRed(label, change->red);
}

void TDevicePanels::UpdateInputPeak() {
  // Peak is read with load because the DSP writes it while the interface runs.
  if (EditInputAudioDeviceStream)
    ShowPeakReadout(FInput->LabelInputPeak, EditInputAudioDeviceStream->Peak.load());
}

void TDevicePanels::UpdateOutputPeak() {
  if (EditOutputAudioDeviceStream)
    ShowPeakReadout(FOutput->LabelOutputPeak, EditOutputAudioDeviceStream->Peak.load());
}

// One handler serves both sides: it picks the side's stream, setting, handle and label, lets
// dsp::PeakLabelMouseDown decide, and then carries out the returned action.
void TDevicePanels::PeakLabelMouseDown(Qt::MouseButton button, bool input) {
  dsp::PointerButton pointer = dsp::PointerButton::Other;
  if (button == Qt::LeftButton)
    pointer = dsp::PointerButton::Left;
  else if (button == Qt::MiddleButton)
    pointer = dsp::PointerButton::Middle;
  else if (button == Qt::RightButton)
    pointer = dsp::PointerButton::Right;

  TAudioDeviceStream *S = input ? static_cast<TAudioDeviceStream *>(EditInputAudioDeviceStream)
                                : static_cast<TAudioDeviceStream *>(EditOutputAudioDeviceStream);
  // Bound by reference, so the assignments below reach the shared setting and the stored DSP
  // handle rather than local copies.
  bool &setting = input ? *FShowPeakInput : *FShowPeakOutput;
  HDSP &handle = input ? PeakInputHDSP : PeakOutputHDSP;
  QLabel *label = input ? static_cast<QLabel *>(FInput->LabelInputPeak) : static_cast<QLabel *>(FOutput->LabelOutputPeak);

  // The decision needs the setting as it was before the click, so it is made before the setting is
  // overwritten.
  const dsp::PeakLabelAction action = dsp::PeakLabelMouseDown(pointer, setting, S != nullptr);
  setting = action.showPeak;
  if (action.resetPeak && S)
    S->Peak.store(0.0f);
  // Minimising the main window takes the peak DSPs off, so none is attached in that state. The
  // setting still changes.
  if (action.installPeakDSP && S && !Minimised())
    SetPeakDSP(S, handle);
  if (action.removePeakDSP && S)
    RemovePeakDSP(S, handle);
  if (action.labelText)
    label->setText(QString::fromStdString(*action.labelText));
  if (action.labelWindowTextColour)
    SetLabelRed(label, false);
}

void TDevicePanels::LabelInputPeakMouseDown(Qt::MouseButton button) { PeakLabelMouseDown(button, true); }

void TDevicePanels::LabelOutputPeakMouseDown(Qt::MouseButton button) { PeakLabelMouseDown(button, false); }

// ---------------------------------------------------------------------------------------------
// Meter feed

void TDevicePanels::UpdateInputAudioDeviceStreamVU() {
  visual::TGR32VU &meter = *InputGR32VU;
  // Runs ahead of the early returns, so the held marks go on falling when no device is edited.
  dsp::DecayMeterPeaks(meter.ChannelsPeak);
  TInputAudioDeviceStream *S = EditInputAudioDeviceStream;
  // The level is measured on the splitter of the first output channel, so a stream that feeds no
  // output shows an empty meter.
  if (!S || S->OutputChannels.empty()) {
    EmptyMeter(meter);
    return;
  }
  // Starts at zero, so a failed level call shows as zero levels instead of leftover stack values.
  std::array<float, MaxMeterChannels> levels{};
  const std::size_t n = std::min<std::size_t>(S->ChannelInfo.chans, MaxMeterChannels);
  if (n == 0) {
    EmptyMeter(meter);
    return;
  }
  // Flags of 0 ask for one level per channel rather than a mono or stereo sum, which is what
  // ShowLevels expects.
  BASS_Mixer_ChannelGetLevelEx(S->OutputChannels.front().SplitterChannel, levels.data(), dsp::kMeterLevelSeconds, 0);
  ShowLevels(meter, levels.data(), n);
}

void TDevicePanels::UpdateOutputAudioDeviceStreamVU() {
  visual::TGR32VU &meter = *OutputGR32VU;
  dsp::DecayMeterPeaks(meter.ChannelsPeak);
  TOutputAudioDeviceStream *S = EditOutputAudioDeviceStream;
  if (!S || S->SourceChannel == 0) {
    EmptyMeter(meter);
    return;
  }
  const std::size_t n = std::min<std::size_t>(S->ChannelInfo.chans, MaxMeterChannels);
  std::array<float, MaxMeterChannels> levels{};
  if (S->DeviceType == dtWASAPI) {
    // BASS_WASAPI_GetLevelEx has no device parameter and reads the device selected for this
    // thread, so the selection must come first. If it fails, the levels stay at zero.
    if (n > 0 && BASS_WASAPI_SetDevice(static_cast<uint32_t>(S->DeviceNumber)))
      BASS_WASAPI_GetLevelEx(levels.data(), dsp::kMeterLevelSeconds, 0);
    ShowLevels(meter, levels.data(), n);
  } else if (S->DeviceType == dtASIO) {
    if (const TASIODeviceUsage *usage = S->ASIODeviceUsage) {
      // A stream may start at a later driver output, so its levels are read from an offset. With a
      // first output of 2 and n of 2, entries 2 and 3 are shown; if OutputLevels holds only 3
      // entries, the second bar gets 0.
      const std::size_t first = static_cast<std::size_t>(FirstASIOOutput(*S));
      for (std::size_t i = 0; i < n; ++i)
        levels[i] = first + i < usage->OutputLevels.size() ? usage->OutputLevels[first + i] : 0.0f;
    }
    ShowLevels(meter, levels.data(), n);
  }
  // The NULL output: the bars stay where they are, only the held marks fall.
}

} // namespace velmora::panels
