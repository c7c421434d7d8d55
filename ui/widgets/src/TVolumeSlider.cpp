// Aims: drawing, geometry and mouse and key handling of the vertical volume slider.
#include "velmora/widgets/TVolumeSlider.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "DPIScale.h"
#include "velmora/dsp/level_text.h"
#include "velmora/dsp/volume_shortcuts.h"

namespace velmora::widgets {

namespace {

// Qt reports the same key code for "+" on the main keyboard and on the keypad; only the modifier
// tells them apart, so without it the key is no shortcut.
dsp::VolumeKey ShortcutKey(int key, Qt::KeyboardModifiers modifiers) {
    if (!(modifiers & Qt::KeypadModifier)) return dsp::VolumeKey::Other;
    switch (key) {
        case Qt::Key_Plus: return dsp::VolumeKey::KeypadPlus;
        case Qt::Key_Minus: return dsp::VolumeKey::KeypadMinus;
        case Qt::Key_Asterisk: return dsp::VolumeKey::KeypadMultiply;
        default: return dsp::VolumeKey::Other;
    }
}

}  // namespace

// The range must be set before the value: QAbstractSlider starts with 0 … 99 and would cut the
// start value down to 99.
TVolumeSlider::TVolumeSlider(int dpi, QWidget* parent) : QAbstractSlider(parent), FDPI(dpi) {
    setOrientation(Qt::Vertical);
    setRange(dsp::kVolumeSliderMin, dsp::kVolumeSliderMax);
    setSingleStep(dsp::kVolumeSliderStep);
    setPageStep(dsp::kVolumeSliderStep);
    setValue(dsp::kVolumeSliderUnity);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

// Each distance is rounded by itself, so sums can differ from a scaled sum: at 144 DPI s(3) + s(7)
// is 5 + 11 = 16, while s(10) is 15. Width calculations must therefore add the same single pieces
// as layout().
int TVolumeSlider::s(int designPixels) const { return detail::ScaleByDPI(designPixels, FDPI); }

void TVolumeSlider::setDPI(int dpi) {
    FDPI = dpi;
    updateGeometry();
    update();
}

QString TVolumeSlider::scaleLabel(double value) {
    return QString::number(static_cast<long long>(std::llround(value / 10.0))) +
           QStringLiteral(" %");
}

// Calculated in double because sub-steps can fall between integers: with the range 0 … 1500 a main
// step is 250 and a sub-step 62.5. The loop stops after the last main tick, so no sub-ticks follow
// the maximum; the result is 7 main and 18 sub-ticks, in rising order.
QList<TVolumeSlider::ScaleTick> TVolumeSlider::scaleTicks() const {
    QList<ScaleTick> ticks;
    const double mainStep = static_cast<double>(maximum() - minimum()) / kMainSteps;
    for (int m = 0; m <= kMainSteps; ++m) {
        const double value = minimum() + m * mainStep;
        ticks.append({value, true, scaleLabel(value)});
        if (m == kMainSteps) break;
        for (int k = 1; k < kSubSteps; ++k)
            ticks.append({value + k * mainStep / kSubSteps, false, QString()});
    }
    return ticks;
}

// The outer ends follow the slider's range, but the border between the colours stays at unity, so
// the range has to include that value.
QList<TVolumeSlider::ScaleSection> TVolumeSlider::scaleSections() const {
    QColor lime(0, 255, 0, 200);
    QColor red(255, 0, 0, 150);
    return {{minimum(), dsp::kVolumeSliderUnity, lime}, {dsp::kVolumeSliderUnity, maximum(), red}};
}

// Places the columns from left to right: labels, ticks, coloured sections, track with handle. It
// is worked out anew on each call from font, size and DPI, so painting and mouse handling agree
// and nothing needs refreshing after a change. At 96 DPI, with labels 35 wide in a widget 100
// wide, left is 11, labelRight 46, tickRight 56, sectionLeft 57 and trackCentre 78.
TVolumeSlider::Layout TVolumeSlider::layout() const {
    const QFontMetrics metrics(font());
    const int labelWidth = metrics.horizontalAdvance(scaleLabel(maximum()));
    Layout l{};
    l.thumb = QSize(s(24), s(14));
    const int content = labelWidth + s(3) + s(7) + s(4) + s(5) + l.thumb.width();
    // In a widget too narrow for the content the columns start at the left edge.
    const int left = std::max(0, (width() - content) / 2);
    l.labelRight = left + labelWidth;
    l.tickRight = l.labelRight + s(3) + s(7);
    l.sectionLeft = l.tickRight + s(1);
    l.sectionWidth = s(4);
    l.trackCentre = l.sectionLeft + l.sectionWidth + s(5) + l.thumb.width() / 2;
    l.trackWidth = s(6);
    // Room above and below for half a handle and half a label line.
    const int margin = std::max(l.thumb.height() / 2, (metrics.height() + 1) / 2) + s(2);
    l.top = margin;
    // Bottom stays below top even in a very low widget. With a font height of 16 at 96 DPI the
    // margin is 10, so a height of 300 gives top 10 and bottom 289.
    l.bottom = std::max(l.top + 1, height() - 1 - margin);
    return l;
}

// The minimum lies at the bottom and the maximum at the top. With top 10 and bottom 289, value
// 1000 of 0 … 1500 gives 289 − 186 = 103. An empty range puts every value at the bottom instead of
// dividing by zero.
int TVolumeSlider::valueToY(double value) const {
    const Layout l = layout();
    const double span = maximum() - minimum();
    const double fraction = span > 0 ? (value - minimum()) / span : 0.0;
    return static_cast<int>(std::lround(l.bottom - fraction * (l.bottom - l.top)));
}

QRect TVolumeSlider::thumbRect() const {
    const Layout l = layout();
    // Uses the slider position, not the value: with tracking switched off the two differ during a
    // drag, and the handle must follow the mouse.
    const int y = valueToY(sliderPosition());
    return QRect(l.trackCentre - l.thumb.width() / 2, y - l.thumb.height() / 2, l.thumb.width(),
                 l.thumb.height());
}

QRect TVolumeSlider::trackRect() const {
    const Layout l = layout();
    // The + 1 takes in the bottom row, since a QRect's height counts pixels.
    return QRect(l.trackCentre - l.trackWidth / 2, l.top, l.trackWidth, l.bottom - l.top + 1);
}

QSize TVolumeSlider::sizeHint() const {
    const QFontMetrics metrics(font());
    const int labelWidth = metrics.horizontalAdvance(scaleLabel(maximum()));
    const int width = labelWidth + s(3) + s(7) + s(4) + s(5) + s(24) + s(4);
    return {std::max(width, s(kDesignWidth)), s(kDesignHeight)};
}

QSize TVolumeSlider::minimumSizeHint() const { return {sizeHint().width(), s(120)}; }

void TVolumeSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Layout l = layout();
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;

    // Coloured sections beside the ticks.
    for (const ScaleSection& section : scaleSections()) {
        const int yTop = valueToY(section.to);
        const int yBottom = valueToY(section.from);
        QColor colour = section.colour;
        // These colours do not come from the palette, so the disabled look needs its own dimming:
        // alpha 200 becomes 66 and 150 becomes 50.
        if (!isEnabled()) colour.setAlpha(colour.alpha() / 3);
        painter.fillRect(QRect(l.sectionLeft, yTop, l.sectionWidth, yBottom - yTop + 1), colour);
    }

    // Ticks and labels.
    painter.setPen(palette().color(group, QPalette::WindowText));
    const QFontMetrics metrics(font());
    for (const ScaleTick& tick : scaleTicks()) {
        const int y = valueToY(tick.value);
        const int length = tick.main ? s(7) : s(3);
        // Long and short ticks end at the same x; the last pixel is tickRight − 1 because
        // drawLine() includes both end points.
        painter.drawLine(l.tickRight - length, y, l.tickRight - 1, y);
        if (tick.main) {
            const QRect box(0, y - metrics.height() / 2, l.labelRight, metrics.height());
            painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, tick.label);
        }
    }

    // Track, progress from the bottom, handle.
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    const qreal radius = track.width() / 2.0;
    painter.setPen(QPen(palette().color(group, QPalette::Dark), 1.0));
    painter.setBrush(palette().color(group, QPalette::Base));
    painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    const QRect thumb = thumbRect();
    // The filled part starts at the handle's centre, and the handle is painted afterwards so that
    // it covers the rounded upper end.
    const QRectF progress(track.left(), thumb.center().y(), track.width(),
                          track.bottom() - thumb.center().y());
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(group, QPalette::Highlight));
    painter.drawRoundedRect(progress.adjusted(0.5, 0.0, -0.5, -0.5), radius, radius);

    const QColor face = isSliderDown() ? palette().color(group, QPalette::Light)
                                       : palette().color(group, QPalette::Button);
    painter.setPen(QPen(palette().color(group, QPalette::Shadow), 1.0));
    painter.setBrush(face);
    painter.drawRoundedRect(QRectF(thumb).adjusted(0.5, 0.5, -0.5, -0.5), s(3), s(3));
    painter.setPen(QPen(palette().color(group, QPalette::Highlight), std::max(1, s(2))));
    painter.drawLine(QPointF(thumb.left() + s(4), thumb.center().y() + 0.5),
                     QPointF(thumb.right() - s(4), thumb.center().y() + 0.5));
}

void TVolumeSlider::mousePressEvent(QMouseEvent* event) {
    // Only the handle can be grabbed; the track does not jump to a click.
    if (event->button() != Qt::LeftButton || !thumbRect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    // Start position and start value are kept for the whole drag, so grabbing the handle off its
    // centre does not make it jump.
    FDragging = true;
    FDragStartY = event->position().toPoint().y();
    FDragStartValue = value();
    setSliderDown(true);
    event->accept();
}

void TVolumeSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!FDragging) {
        event->ignore();
        return;
    }
    const Layout l = layout();
    const double pixels = std::max(1, l.bottom - l.top);
    // Upward movement counts as positive although y grows downwards. On a track of 279 pixels, 30
    // pixels up are about 161 units, rounded to 16 steps of 10, so 1000 becomes 1160. Measuring
    // from the start of the drag keeps rounding errors from adding up. The single step must not be
    // 0.
    const double moved = (FDragStartY - event->position().y()) * (maximum() - minimum()) / pixels;
    const int steps = static_cast<int>(std::lround(moved / singleStep()));
    setSliderPosition(std::clamp(FDragStartValue + steps * singleStep(), minimum(), maximum()));
    event->accept();
}

void TVolumeSlider::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button during a drag does not end it.
    if (!FDragging || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    FDragging = false;
    setSliderDown(false);
    event->accept();
}

// Qt delivers the second press of a double click here instead of to mousePressEvent(), so no drag
// begins and the release that follows is ignored. The position is not checked: a double click
// anywhere on the widget counts.
void TVolumeSlider::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setValue(dsp::VolumeSliderAfterDoubleClick(value()));
    event->accept();
}

// The result says whether the key was a shortcut, not whether the value changed: "+" at the
// maximum still returns true, though setValue() then announces nothing.
bool TVolumeSlider::handleShortcutKey(int key, Qt::KeyboardModifiers modifiers) {
    const dsp::VolumeKey shortcut = ShortcutKey(key, modifiers);
    if (shortcut == dsp::VolumeKey::Other) return false;
    setValue(dsp::VolumeSliderAfterKey(value(), shortcut));
    return true;
}

// The base class is not called, so arrow and page keys do not move the slider; like all other keys
// that are not shortcuts, they are ignored and can go on to the parent widget.
void TVolumeSlider::keyPressEvent(QKeyEvent* event) {
    if (handleShortcutKey(event->key(), event->modifiers()))
        event->accept();
    else
        event->ignore();
}

}  // namespace velmora::widgets
