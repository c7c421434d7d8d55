// Aims: the controls of the main window's input panel, laid out at the window's density: the
// input tree, the level meter surface, the peak readout, the on/off switch, the volume readout,
// the mute button, the sample-rate and channel lists with their actual-format labels, and the
// vertical volume slider. The tree keeps the left edge and grows with the panel's height; the
// other controls keep their place at the right edge. The panel only holds and places controls;
// TDevicePanels binds them to the devices.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include "velmora/panels/DeviceTreeView.h"
#include "velmora/panels/PeakLabel.h"
#include "velmora/visual/TImage32.h"
#include "velmora/widgets/TOnOffSwitch.h"
#include "velmora/widgets/TVolumeSlider.h"

namespace velmora::panels {

// Entries of the device sample-rate lists and of the input channel list.
QStringList SampleRateListEntries();
QStringList InputChannelListEntries();

class TInputDevicePanel : public QWidget {
  Q_OBJECT

public:
  explicit TInputDevicePanel(int dpi = 96, QWidget *parent = nullptr);

  int DPI() const { return FDPI; }
  QSize sizeHint() const override;

  TDeviceTreeView *TreeViewInputDevices;
  visual::TImage32 *Image321;
  TPeakLabel *LabelInputPeak;
  TPeakLabel *Label25;
  widgets::TOnOffSwitch *scCheckBoxInputDeviceEnable;
  QLabel *LabelInputDeviceDB;
  QLabel *Label44;
  QPushButton *ButtonInputDeviceMute;
  QLabel *Label29;
  QComboBox *ComboBoxInputDeviceSampleRate;
  QLabel *LabelInputDeviceActualSampleRate;
  QLabel *Label31;
  QComboBox *ComboBoxInputDeviceChannels;
  QLabel *LabelInputDeviceActualChannels;
  widgets::TVolumeSlider *scGPSliderInputVolume;

signals:
  // A numeric-keypad key pressed while the pointer rests on the volume slider (the slider never
  // takes the keyboard focus, so the panel passes such keys on).
  void sliderKey(int key, Qt::KeyboardModifiers modifiers);

protected:
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  void Relayout();
  int FDPI;
};

} // namespace velmora::panels
