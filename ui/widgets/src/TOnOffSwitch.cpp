// Aims: drawing and sizing of the two-state on/off switch.
#include "velmora/widgets/TOnOffSwitch.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include "DPIScale.h"

namespace velmora::widgets {

using detail::ScaleByDPI;

// The base class handles clicks and the checked state, so only size and drawing are done here. The
// Fixed policy makes a layout keep to sizeHint(), which follows the DPI.
TOnOffSwitch::TOnOffSwitch(int dpi, QWidget* parent) : QAbstractButton(parent), FDPI(dpi) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TOnOffSwitch::setDPI(int dpi) {
    FDPI = dpi;
    updateGeometry();
    update();
}

void TOnOffSwitch::setPictures(const QPixmap& off, const QPixmap& on) {
    FOff = off;
    FOn = on;
    update();
}

// Turns each icon into a pixmap for the present DPI and device pixel ratio, then hands both to the
// pixmap overload. A later setDPI() does not take them from the icons again; paintEvent() scales
// the stored pixmaps.
void TOnOffSwitch::setPictures(const QIcon& off, const QIcon& on) {
    const qreal ratio = devicePixelRatioF();
    const auto take = [&](const QIcon& icon) {
        // A null icon becomes a null pixmap, for which paintEvent() draws the built-in switch.
        if (icon.isNull()) return QPixmap();
        QPixmap pixmap = icon.pixmap(pictureSize(), ratio);
        // Icons only ever shrink their pictures; a small source is enlarged here.
        if (pixmap.deviceIndependentSize().toSize() != pictureSize()) {
            pixmap = pixmap.scaled(pictureSize() * ratio, Qt::KeepAspectRatio,
                                   Qt::SmoothTransformation);
            pixmap.setDevicePixelRatio(ratio);
        }
        return pixmap;
    };
    setPictures(take(off), take(on));
}

QSize TOnOffSwitch::pictureSize() const {
    return {ScaleByDPI(kDesignWidth, FDPI), ScaleByDPI(kDesignHeight, FDPI)};
}

QSize TOnOffSwitch::sizeHint() const { return pictureSize(); }

QSize TOnOffSwitch::minimumSizeHint() const { return pictureSize(); }

void TOnOffSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap& source = picture(isChecked());
    if (source.isNull()) {
        paintBuiltIn(painter, rect());
        return;
    }
    // Centred and in proportion, at the device's pixel ratio for a sharp picture.
    const qreal ratio = devicePixelRatioF();
    // Only the proportions of the source count here: a 200 × 100 picture in a 60 × 40 widget gives
    // 60 × 30, drawn 5 pixels from the top. At ratio 2 it is scaled to 120 × 60 device pixels.
    const QSize logical = source.size().scaled(size(), Qt::KeepAspectRatio);
    QPixmap shown = source.scaled(logical * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!isEnabled()) shown = QIcon(shown).pixmap(shown.size(), QIcon::Disabled);
    shown.setDevicePixelRatio(ratio);
    const QRect target(QPoint((width() - logical.width()) / 2, (height() - logical.height()) / 2),
                       logical);
    painter.drawPixmap(target, shown);
}

void TOnOffSwitch::paintBuiltIn(QPainter& painter, const QRect& area) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    // The inset keeps the one-pixel outline inside the widget. An area of 60 × 24 gives a track of
    // 57 × 21 with radius 10.5.
    const QRectF track = QRectF(area).adjusted(1.5, 1.5, -1.5, -1.5);
    const qreal radius = track.height() / 2.0;
    const QColor fill = isChecked() ? palette().color(group, QPalette::Highlight)
                                    : palette().color(group, QPalette::Mid);
    painter.setPen(QPen(palette().color(group, QPalette::Dark), 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    const qreal knob = track.height() - 4.0;
    // The knob keeps a gap of 2 to the track's edge. In the 60 × 24 example it is 17 wide and its
    // left edge is at 3.5 when off and 39.5 when on.
    const qreal knobLeft = isChecked() ? track.right() - 2.0 - knob : track.left() + 2.0;
    painter.setBrush(palette().color(group, QPalette::Button));
    painter.drawEllipse(QRectF(knobLeft, track.top() + 2.0, knob, knob));

    QFont font = painter.font();
    font.setBold(true);
    // The lower limit of 6 keeps the pixel size positive and the text from vanishing at a very low
    // DPI.
    font.setPixelSize(std::max(6, ScaleByDPI(11, FDPI)));
    painter.setFont(font);
    painter.setPen(isChecked() ? palette().color(group, QPalette::HighlightedText)
                               : palette().color(group, QPalette::ButtonText));
    // The text is centred in the part of the track that the knob leaves free: left of it when on,
    // right of it when off.
    const QRectF label = isChecked() ? QRectF(track.left(), track.top(), knobLeft - track.left(), track.height())
                                     : QRectF(knobLeft + knob, track.top(), track.right() - knobLeft - knob, track.height());
    painter.drawText(label, Qt::AlignCenter, isChecked() ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

}  // namespace velmora::widgets
