// Aims: the input panel's two-state on/off switch. It shows one of two pictures given by the
// caller, index 0 "OFF" while unticked and index 1 "ON" while ticked, centred and in proportion;
// without pictures it draws a plain switch of its own. A click (mouse or space) flips it and
// emits clicked(); setting it from code emits toggled() only, so handlers bound to clicked()
// run for the user's clicks alone.
#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QPixmap>

namespace velmora::widgets {

class TOnOffSwitch : public QAbstractButton {
    Q_OBJECT

public:
    // Size at 96 pixels per inch; the switch scales it by dpi ÷ 96.
    static constexpr int kDesignWidth = 72;
    static constexpr int kDesignHeight = 36;

    explicit TOnOffSwitch(int dpi = 96, QWidget* parent = nullptr);

    void setDPI(int dpi);
    int dpi() const { return FDPI; }

    // The pictures of the two states; a null pixmap leaves that state to the built-in drawing.
    void setPictures(const QPixmap& off, const QPixmap& on);
    // The same from icons, taken at pictureSize() and the screen's pixel ratio.
    void setPictures(const QIcon& off, const QIcon& on);
    const QPixmap& picture(bool ticked) const { return ticked ? FOn : FOff; }

    // The size the pictures should be made at (the switch's scaled design size).
    QSize pictureSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintBuiltIn(QPainter& painter, const QRect& area);

    int FDPI = 96;
    QPixmap FOff;
    QPixmap FOn;
};

}  // namespace velmora::widgets
