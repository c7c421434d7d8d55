// Aims: a label that reports which mouse button went down on it (the peak readouts and their
// "dB" labels: left resets, middle switches the readout).
#pragma once

#include <QLabel>

namespace velmora::panels {

class TPeakLabel : public QLabel {
  Q_OBJECT

public:
  explicit TPeakLabel(const QString &text, QWidget *parent = nullptr);

signals:
  void mouseDown(Qt::MouseButton button);

protected:
  void mousePressEvent(QMouseEvent *event) override;
};

} // namespace velmora::panels
