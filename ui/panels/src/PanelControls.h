// Aims: the controls both device panels share in make and placement: readout labels, the mute
// button, the fixed lists, and the placer that keeps the tree on the left edge and everything
// else at its design distance from the right edge.
#pragma once

#include <QComboBox>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include "PanelLayout.h"
#include "velmora/dsp/peak_readout.h"
#include "velmora/panels/DeviceTreeView.h"
#include "velmora/panels/PeakLabel.h"

namespace velmora::panels::detail {

// Inner design size of a panel (the group box less its frame and caption).
inline constexpr int PanelInnerWidth = 768;
inline constexpr int PanelInnerHeight = 306;
inline constexpr int TreeWidth = 472;
inline constexpr int MeterX = 478;
inline constexpr int ColumnX = 566;
inline constexpr int SliderX = 692;

inline QFont PixelFont(const QWidget *widget, int designPixels, int dpi, bool bold) {
  QFont font = widget->font();
  font.setPixelSize(Scaled(designPixels, dpi));
  font.setBold(bold);
  return font;
}

inline TPeakLabel *MakePeakLabel(const QString &text, const QString &name, int dpi, QWidget *parent) {
  auto *label = new TPeakLabel(text, parent);
  label->setObjectName(name);
  label->setFont(PixelFont(label, 17, dpi, true));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setToolTip(QString::fromUtf8(dsp::kPeakLabelHint.data(), static_cast<int>(dsp::kPeakLabelHint.size())));
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

inline TPeakLabel *MakePeakDBLabel(const QString &name, int dpi, QWidget *parent) {
  auto *label = new TPeakLabel(QStringLiteral("dB"), parent);
  label->setObjectName(name);
  label->setFont(PixelFont(label, 11, dpi, false));
  label->setToolTip(QString::fromUtf8(dsp::kPeakLabelHint.data(), static_cast<int>(dsp::kPeakLabelHint.size())));
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

inline QLabel *MakeVolumeLabel(const QString &name, int dpi, QWidget *parent) {
  auto *label = new QLabel(QStringLiteral("0.0"), parent);
  label->setObjectName(name);
  label->setFont(PixelFont(label, 32, dpi, false));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

inline QLabel *MakeVolumeDBLabel(const QString &name, int dpi, QWidget *parent) {
  auto *label = new QLabel(QStringLiteral("dB"), parent);
  label->setObjectName(name);
  label->setFont(PixelFont(label, 22, dpi, false));
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

inline QPushButton *MakeMuteButton(const QString &name, int dpi, QWidget *parent) {
  auto *button = new QPushButton(QStringLiteral("M"), parent);
  button->setObjectName(name);
  button->setFont(PixelFont(button, 27, dpi, false));
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

inline QComboBox *MakeList(const QStringList &entries, const QString &name, QWidget *parent) {
  auto *list = new QComboBox(parent);
  list->setObjectName(name);
  list->addItems(entries);
  list->setCurrentIndex(0);
  list->setMaxVisibleItems(entries.size());
  return list;
}

inline QLabel *MakeStatusLabel(const QString &name, QWidget *parent) {
  auto *label = new QLabel(QStringLiteral("Not active"), parent);
  label->setObjectName(name);
  return label;
}

inline bool IsSliderShortcut(const QKeyEvent *event) {
  if (!(event->modifiers() & Qt::KeypadModifier))
    return false;
  return event->key() == Qt::Key_Plus || event->key() == Qt::Key_Minus || event->key() == Qt::Key_Asterisk;
}

class TPanelPlacer {
public:
  TPanelPlacer(const QWidget *panel, int dpi)
      : FDPI(dpi), FHeight(panel->height()), FShift(panel->width() - Scaled(PanelInnerWidth, dpi)) {}

  // The tree: left edge, full height, design width.
  void Tree(QWidget *tree) const { tree->setGeometry(0, 0, Scaled(TreeWidth, FDPI), FHeight); }
  // Anything else: its design place, moved with the panel's right edge.
  void Right(QWidget *control, int x, int y, int w, int h) const {
    QRect r = ScaledRect(x, y, w, h, FDPI);
    r.translate(FShift, 0);
    control->setGeometry(r);
  }

private:
  int FDPI;
  int FHeight;
  int FShift;
};

} // namespace velmora::panels::detail
