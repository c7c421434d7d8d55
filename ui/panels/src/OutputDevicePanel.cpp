// Aims: building and placing the output panel's controls.
#include "velmora/panels/OutputDevicePanel.h"

#include <QKeyEvent>

#include "PanelControls.h"
#include "PanelLayout.h"
#include "velmora/panels/InputDevicePanel.h"

namespace velmora::panels {

using detail::Scaled;

// Builds the controls as children of the panel, which deletes them with itself, and places them
// once all exist. Unlike the input panel it has no enable switch and no channel list.
TOutputDevicePanel::TOutputDevicePanel(int dpi, QWidget *parent) : QWidget(parent), FDPI(dpi) {
  // The group box's caption is bold; the panel's own texts are not.
  QFont plain = font();
  plain.setBold(false);
  setFont(plain);
  TreeViewOutputDevices = new TDeviceTreeView(this);
  TreeViewOutputDevices->setObjectName(QStringLiteral("TreeViewOutputDevices"));
  // Narrower than the input tree's indent of 35. At 144 dpi it becomes 41, from 40.5.
  TreeViewOutputDevices->SetDesignIndent(27, dpi);
  TreeViewOutputDevices->setIconSize(QSize(Scaled(24, dpi), Scaled(24, dpi)));

  Image322 = new visual::TImage32(this);
  Image322->setObjectName(QStringLiteral("Image322"));

  LabelOutputPeak = detail::MakePeakLabel(QStringLiteral("-inf"), QStringLiteral("LabelOutputPeak"), dpi, this);
  Label27 = detail::MakePeakDBLabel(QStringLiteral("Label27"), dpi, this);
  LabelOutputDeviceDB = detail::MakeVolumeLabel(QStringLiteral("LabelOutputDeviceDB"), dpi, this);
  Label45 = detail::MakeVolumeDBLabel(QStringLiteral("Label45"), dpi, this);
  ButtonOutputDeviceMute = detail::MakeMuteButton(QStringLiteral("ButtonOutputDeviceMute"), dpi, this);

  Label32 = new QLabel(QStringLiteral("Sample rate:"), this);
  // Uses the input panel's entries, so equal positions mean equal rates in both panels. The list
  // starts at entry 0, 44100 Hz.
  ComboBoxOutputDeviceSampleRate = detail::MakeList(SampleRateListEntries(), QStringLiteral("ComboBoxOutputDeviceSampleRate"), this);
  LabelOutputDeviceActualSampleRate = detail::MakeStatusLabel(QStringLiteral("LabelOutputDeviceActualSampleRate"), this);

  scGPSliderOutputVolume = new widgets::TVolumeSlider(dpi, this);
  scGPSliderOutputVolume->setObjectName(QStringLiteral("scGPSliderOutputVolume"));

  Relayout();
}

// Built from the same constants as the input panel's hint, so both panels ask for equal space.
QSize TOutputDevicePanel::sizeHint() const {
  return {Scaled(detail::PanelInnerWidth, FDPI), Scaled(detail::PanelInnerHeight, FDPI)};
}

void TOutputDevicePanel::resizeEvent(QResizeEvent *event) {
  // The right-hand controls are placed by absolute coordinates and no layout object moves them, so
  // each resize has to place them again.
  QWidget::resizeEvent(event);
  Relayout();
}

void TOutputDevicePanel::keyPressEvent(QKeyEvent *event) {
  // Tests this panel's own slider, so the same key can serve either panel depending on where the
  // pointer is. Accepting the event keeps it from also reaching the parent.
  if (detail::IsSliderShortcut(event) && scGPSliderOutputVolume->underMouse()) {
    emit sliderKey(event->key(), event->modifiers());
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Keeps the tree at the left and shifts the rest with the right edge. At 144 dpi the design width
// is 1152, so a panel 1200 wide shifts by 48 and the meter goes from 717 to 765.
void TOutputDevicePanel::Relayout() {
  const detail::TPanelPlacer place(this, FDPI);
  place.Tree(TreeViewOutputDevices);
  place.Right(Image322, detail::MeterX, 0, 82, 304);
  place.Right(LabelOutputPeak, detail::ColumnX, 2, 78, 22);
  place.Right(Label27, detail::ColumnX + 80, 6, 32, 16);
  // The rows from 30 to 66 stay blank, where the input panel has its switch. Volume text, mute
  // button and rate list thus stand at the same heights in both panels.
  place.Right(LabelOutputDeviceDB, detail::ColumnX - 4, 70, 86, 40);
  place.Right(Label45, detail::ColumnX + 84, 80, 36, 28);
  place.Right(ButtonOutputDeviceMute, detail::ColumnX + 33, 114, 50, 50);
  place.Right(Label32, detail::ColumnX, 170, 120, 16);
  place.Right(ComboBoxOutputDeviceSampleRate, detail::ColumnX, 186, 120, 22);
  place.Right(LabelOutputDeviceActualSampleRate, detail::ColumnX, 209, 120, 16);
  // The slider starts at the top and is as tall as the meter, 304, so the two line up.
  place.Right(scGPSliderOutputVolume, detail::SliderX, 0, widgets::TVolumeSlider::kDesignWidth, 304);
}

} // namespace velmora::panels
