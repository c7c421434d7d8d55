// Aims: the mouse-down signal of the peak labels.
#include "velmora/panels/PeakLabel.h"

#include <QMouseEvent>

namespace velmora::panels {

TPeakLabel::TPeakLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {}

void TPeakLabel::mousePressEvent(QMouseEvent *event) {
  emit mouseDown(event->button());
  event->accept();
}

} // namespace velmora::panels
