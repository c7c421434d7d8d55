// Aims: painting of the track bar: groove and ticks, the selection over the groove, the handle.
#include "velmora/widgets/TTrackBar.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

namespace velmora::widgets {

TTrackBar::TTrackBar(Qt::Orientation orientation, QWidget *parent) : QSlider(orientation, parent)
{
  // Windows' vertical track bars count downwards.
  if (orientation == Qt::Vertical)
    setInvertedAppearance(true);
}

void TTrackBar::SetSelection(int selStart, int selEnd)
{
  if (selStart > selEnd)
    std::swap(selStart, selEnd);
  if (selStart == FSelStart && selEnd == FSelEnd)
    return;
  FSelStart = selStart;
  FSelEnd = selEnd;
  update();
}

void TTrackBar::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  QStyleOptionSlider opt;
  initStyleOption(&opt);

  // Groove and ticks first, then the selection on the groove, the handle last. The groove is
  // drawn plain: some styles fill it up to the handle, which would hide what the selection says.
  QStyleOptionSlider groove = opt;
  groove.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderTickmarks;
  groove.palette.setColor(QPalette::Highlight, opt.palette.color(QPalette::Button));
  style()->drawComplexControl(QStyle::CC_Slider, &groove, &p, this);

  const int lo = std::clamp(FSelStart, minimum(), maximum());
  const int hi = std::clamp(FSelEnd, minimum(), maximum());
  if (hi > lo) {
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const bool horizontal = orientation() == Qt::Horizontal;
    const int handleLen = horizontal ? handle.width() : handle.height();
    const int span = (horizontal ? groove.width() : groove.height()) - handleLen;
    const int origin = (horizontal ? groove.x() : groove.y()) + handleLen / 2;
    // Vertical sliders here run top to bottom from the minimum (inverted appearance).
    const bool upsideDown = horizontal ? invertedAppearance() : !invertedAppearance();
    const int a = origin + QStyle::sliderPositionFromValue(minimum(), maximum(), lo, span, upsideDown);
    const int b = origin + QStyle::sliderPositionFromValue(minimum(), maximum(), hi, span, upsideDown);
    const int thickness = std::max(3, (horizontal ? groove.height() : groove.width()) / 2);
    QRect band;
    if (horizontal)
      band = QRect(std::min(a, b), groove.center().y() - thickness / 2, std::abs(b - a), thickness);
    else
      band = QRect(groove.center().x() - thickness / 2, std::min(a, b), thickness, std::abs(b - a));
    p.fillRect(band, palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Highlight));
  }

  opt.subControls = QStyle::SC_SliderHandle;
  style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
}

} // namespace velmora::widgets
