// Aims: a track bar: a slider with tick marks and a selection range drawn along its groove
// (SelStart..SelEnd), as the equalizer's band and bandwidth sliders show it. A vertical track bar
// has its minimum at the top.
#pragma once

#include <QSlider>

namespace velmora::widgets {

class TTrackBar : public QSlider {
  Q_OBJECT

public:
  explicit TTrackBar(Qt::Orientation orientation, QWidget *parent = nullptr);

  int SelStart() const { return FSelStart; }
  int SelEnd() const { return FSelEnd; }
  // The selection shown along the groove; SelStart == SelEnd shows none.
  void SetSelection(int selStart, int selEnd);

  // A number the program attaches to the track bar (the equalizer's band number minus one).
  int Tag = 0;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  int FSelStart = 0;
  int FSelEnd = 0;
};

} // namespace velmora::widgets
