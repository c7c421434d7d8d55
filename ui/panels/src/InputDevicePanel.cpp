// Aims: building and placing the input panel's controls.
#include "velmora/panels/InputDevicePanel.h"

#include <QKeyEvent>

#include "PanelControls.h"
#include "PanelLayout.h"
#include "velmora/dsp/peak_readout.h"

namespace velmora::panels {

using detail::Scaled;

// Both device panels fill their lists from here, so an index means the same rate in both, for
// example 1 for 48000 Hz. Reordering the entries shifts that meaning.
QStringList SampleRateListEntries() {
  return {QStringLiteral("44100 Hz"),  QStringLiteral("48000 Hz"),  QStringLiteral("88200 Hz"),
          QStringLiteral("96000 Hz"),  QStringLiteral("192000 Hz"), QStringLiteral("352800 Hz"),
          QStringLiteral("384000 Hz")};
}

// The constructor preselects Stereo by its index, so a new entry placed before it would change the
// default. The names count the low-frequency channel after the point: 5.1 means six channels.
QStringList InputChannelListEntries() {
  return {QStringLiteral("Mono"),         QStringLiteral("Stereo"),       QStringLiteral("4 channels"),
          QStringLiteral("4.1 channels"), QStringLiteral("5.1 channels"), QStringLiteral("7.1 channels")};
}

TInputDevicePanel::TInputDevicePanel(int dpi, QWidget *parent) : QWidget(parent), FDPI(dpi) {
  // The group box's caption is bold; the panel's own texts are not.
  QFont plain = font();
  // Labels and lists made without a font of their own inherit this. Those built through PixelFont
  // state their weight themselves.
  plain.setBold(false);
  setFont(plain);
  TreeViewInputDevices = new TDeviceTreeView(this);
  TreeViewInputDevices->setObjectName(QStringLiteral("TreeViewInputDevices"));
  // Design sizes are for 96 dpi. At 144 dpi an indent of 35 gives 52.5, which Scaled rounds to 53.
  TreeViewInputDevices->SetDesignIndent(35, dpi);
  TreeViewInputDevices->setIconSize(QSize(Scaled(24, dpi), Scaled(24, dpi)));

  Image321 = new visual::TImage32(this);
  Image321->setObjectName(QStringLiteral("Image321"));

  LabelInputPeak = detail::MakePeakLabel(QStringLiteral("-inf"), QStringLiteral("LabelInputPeak"), dpi, this);
  Label25 = detail::MakePeakDBLabel(QStringLiteral("Label25"), dpi, this);

  scCheckBoxInputDeviceEnable = new widgets::TOnOffSwitch(dpi, this);
  scCheckBoxInputDeviceEnable->setObjectName(QStringLiteral("scCheckBoxInputDeviceEnable"));
  scCheckBoxInputDeviceEnable->setCheckable(true);

  LabelInputDeviceDB = detail::MakeVolumeLabel(QStringLiteral("LabelInputDeviceDB"), dpi, this);
  Label44 = detail::MakeVolumeDBLabel(QStringLiteral("Label44"), dpi, this);
  ButtonInputDeviceMute = detail::MakeMuteButton(QStringLiteral("ButtonInputDeviceMute"), dpi, this);

  Label29 = new QLabel(QStringLiteral("Sample rate:"), this);
  ComboBoxInputDeviceSampleRate = detail::MakeList(SampleRateListEntries(), QStringLiteral("ComboBoxInputDeviceSampleRate"), this);
  LabelInputDeviceActualSampleRate = detail::MakeStatusLabel(QStringLiteral("LabelInputDeviceActualSampleRate"), this);
  Label31 = new QLabel(QStringLiteral("Channels:"), this);
  ComboBoxInputDeviceChannels = detail::MakeList(InputChannelListEntries(), QStringLiteral("ComboBoxInputDeviceChannels"), this);
  // MakeList selects entry 0, which would be Mono here.
  ComboBoxInputDeviceChannels->setCurrentIndex(1);
  LabelInputDeviceActualChannels = detail::MakeStatusLabel(QStringLiteral("LabelInputDeviceActualChannels"), this);

  scGPSliderInputVolume = new widgets::TVolumeSlider(dpi, this);
  scGPSliderInputVolume->setObjectName(QStringLiteral("scGPSliderInputVolume"));

  // Placed last, as it uses the control pointers set above. Later size changes arrive through
  // resizeEvent.
  Relayout();
}

// The design size scaled to the panel's density: 768 by 306 at 96 dpi, and 960 by 383 at 120 dpi,
// where 382.5 is rounded up.
QSize TInputDevicePanel::sizeHint() const {
  return {Scaled(detail::PanelInnerWidth, FDPI), Scaled(detail::PanelInnerHeight, FDPI)};
}

void TInputDevicePanel::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  Relayout();
}

void TInputDevicePanel::keyPressEvent(QKeyEvent *event) {
  // The keypad's plus, minus and asterisk count only while the pointer is over the slider;
  // keyboard focus on it isn't required. The panel passes the key on as a signal and changes no
  // volume itself.
  if (detail::IsSliderShortcut(event) && scGPSliderInputVolume->underMouse()) {
    emit sliderKey(event->key(), event->modifiers());
    event->accept();
    return;
  }
  // Other keys go to the base class, which lets them travel on to the parent widget.
  QWidget::keyPressEvent(event);
}

void TInputDevicePanel::Relayout() {
  // The placer takes the panel's size when it is built, so each layout needs a new one. At 96 dpi
  // a panel 868 wide is 100 over the design width: the meter moves from 478 to 578, while the tree
  // keeps its place and width.
  const detail::TPanelPlacer place(this, FDPI);
  place.Tree(TreeViewInputDevices);
  place.Right(Image321, detail::MeterX, 0, 82, 304);
  place.Right(LabelInputPeak, detail::ColumnX, 2, 78, 22);
  place.Right(Label25, detail::ColumnX + 80, 6, 32, 16);
  place.Right(scCheckBoxInputDeviceEnable, detail::ColumnX + 22, 30, 72, 36);
  place.Right(LabelInputDeviceDB, detail::ColumnX - 4, 70, 86, 40);
  place.Right(Label44, detail::ColumnX + 84, 80, 36, 28);
  place.Right(ButtonInputDeviceMute, detail::ColumnX + 33, 114, 50, 50);
  place.Right(Label29, detail::ColumnX, 170, 120, 16);
  // Caption, list and status text stack without overlap: the caption ends at 186, where the list
  // starts, and the list ends at 208, one pixel above the status text.
  place.Right(ComboBoxInputDeviceSampleRate, detail::ColumnX, 186, 120, 22);
  place.Right(LabelInputDeviceActualSampleRate, detail::ColumnX, 209, 120, 16);
  place.Right(Label31, detail::ColumnX, 232, 120, 16);
  place.Right(ComboBoxInputDeviceChannels, detail::ColumnX, 248, 120, 22);
  place.Right(LabelInputDeviceActualChannels, detail::ColumnX, 271, 120, 16);
  place.Right(scGPSliderInputVolume, detail::SliderX, 0, widgets::TVolumeSlider::kDesignWidth, 304);
}

} // namespace velmora::panels
