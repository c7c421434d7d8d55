// Aims: the controls of the main window's output panel: the output tree, the level meter
// surface, the peak readout, the volume readout, the mute button, the sample-rate list with its
// actual-rate label and the vertical volume slider. An output opens when it is selected, so the
// panel has no on/off switch and no channel list. Placement as in the input panel.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "velmora/panels/DeviceTreeView.h"
#include "velmora/panels/PeakLabel.h"
#include "velmora/visual/TImage32.h"
#include "velmora/widgets/TVolumeSlider.h"

namespace velmora::panels {

class TOutputDevicePanel : public QWidget {
  Q_OBJECT

public:
  explicit TOutputDevicePanel(int dpi = 96, QWidget *parent = nullptr);

  int DPI() const { return FDPI; }
  QSize sizeHint() const override;

  TDeviceTreeView *TreeViewOutputDevices;
  visual::TImage32 *Image322;
  TPeakLabel *LabelOutputPeak;
  TPeakLabel *Label27;
  QLabel *LabelOutputDeviceDB;
  QLabel *Label45;
  QPushButton *ButtonOutputDeviceMute;
  QLabel *Label32;
  QComboBox *ComboBoxOutputDeviceSampleRate;
  QLabel *LabelOutputDeviceActualSampleRate;
  widgets::TVolumeSlider *scGPSliderOutputVolume;

signals:
  void sliderKey(int key, Qt::KeyboardModifiers modifiers);

protected:
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  void Relayout();
  int FDPI;
};

} // namespace velmora::panels
