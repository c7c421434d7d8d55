// Aims: the device panels' vertical volume slider. Range 0 … 1500 (1000 = unity gain), start
// value 1000, changes in steps of 10. Beside the track a scale with 6 main steps of 4 sub-steps
// each, labelled value ÷ 10 as "0 %" … "150 %", and two coloured sections: 0 … 1000 lime and
// 1000 … 1500 red. The part of the track below the handle is drawn in the highlight colour.
//
// Behaviour: dragging the handle moves the value by whole steps from where it was; a click on
// the track away from the handle does not move it; a double click returns to 1000; the numeric
// keypad's "+" and "-" move one step and "*" returns to 1000. The slider never takes the keyboard
// focus, so those keys reach it only when a window forwards them (handleShortcutKey). Every
// change, from the user or from code, is announced by valueChanged().
#pragma once

#include <QAbstractSlider>
#include <QColor>
#include <QList>
#include <QRect>
#include <QString>

namespace velmora::widgets {

class TVolumeSlider : public QAbstractSlider {
    Q_OBJECT

public:
    static constexpr int kDesignWidth = 76;
    static constexpr int kDesignHeight = 300;
    static constexpr int kMainSteps = 6;
    static constexpr int kSubSteps = 4;

    struct ScaleTick {
        double value;   // slider value of the tick
        bool main;      // a main step (long tick with a label)
        QString label;  // "#0 %" of value ÷ 10 for main steps, empty otherwise
    };
    struct ScaleSection {
        int from;
        int to;
        QColor colour;  // with its alpha
    };

    explicit TVolumeSlider(int dpi = 96, QWidget* parent = nullptr);

    void setDPI(int dpi);
    int dpi() const { return FDPI; }

    QList<ScaleTick> scaleTicks() const;
    QList<ScaleSection> scaleSections() const;
    static QString scaleLabel(double value);

    // Geometry, in widget coordinates: the handle, the track, and the y of a value.
    QRect thumbRect() const;
    QRect trackRect() const;
    int valueToY(double value) const;

    // Applies a key as a shortcut; false (and no change) for keys that are not shortcuts.
    bool handleShortcutKey(int key, Qt::KeyboardModifiers modifiers);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Layout {
        int labelRight;
        int tickRight;
        int sectionLeft;
        int sectionWidth;
        int trackCentre;
        int trackWidth;
        int top;
        int bottom;
        QSize thumb;
    };
    Layout layout() const;
    int s(int designPixels) const;

    int FDPI = 96;
    bool FDragging = false;
    int FDragStartY = 0;
    int FDragStartValue = 0;
};

}  // namespace velmora::widgets
