// Aims: the bitmap-plus-layers surface of the level meters.
#include "velmora/visual/TImage32.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace velmora::visual {

TImage32::TImage32(QWidget* parent) : QWidget(parent) {
    // The composition covers the whole widget; nothing of the parent shows through.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImage32::setBitmap(QImage bitmap) {
    FBitmap = std::move(bitmap);
    if (FBitmap.format() != QImage::Format_ARGB32_Premultiplied && !FBitmap.isNull())
        FBitmap = FBitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    update();
}

void TImage32::bitmapChanged() { update(); }

int TImage32::addLayer(const Layer& layer) {
    FLayers.push_back(layer);
    update(pixelRect(layer.location));  // the bitmap is drawn 1:1 from the top left
    return static_cast<int>(FLayers.size()) - 1;
}

void TImage32::clearLayers() {
    FLayers.clear();
    update();
}

void TImage32::setLayerLocation(int index, const QRectF& location) {
    Layer& layer = FLayers.at(static_cast<std::size_t>(index));
    if (layer.location == location) return;
    const QRect before = pixelRect(layer.location);
    layer.location = location;
    const QRect after = pixelRect(location);
    if (before != after) update(before.united(after));
}

QRect TImage32::pixelRect(const QRectF& location) {
    const auto edge = [](double v) { return static_cast<int>(std::nearbyint(v)); };
    const int left = edge(location.left());
    const int top = edge(location.top());
    const int right = edge(location.right());
    const int bottom = edge(location.bottom());
    if (right <= left || bottom <= top) return {};
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void TImage32::paintComposition(QPainter& painter, const QRect& clip) const {
    if (FBitmap.isNull()) return;
    const QRect area = clip.intersected(FBitmap.rect());
    if (area.isEmpty()) return;
    painter.drawImage(area.topLeft(), FBitmap, area);
    for (const Layer& layer : FLayers) {
        const QRect cover = pixelRect(layer.location).intersected(area);
        if (cover.isEmpty()) continue;
        QColor colour = layer.colour;
        colour.setAlphaF(static_cast<float>(layer.colour.alphaF() * layer.masterAlpha / 255.0));
        painter.fillRect(cover, colour);
    }
}

QImage TImage32::composed() const {
    QImage out(FBitmap.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::black);
    QPainter painter(&out);
    paintComposition(painter, out.rect());
    painter.end();
    return out;
}

QSize TImage32::sizeHint() const {
    return FBitmap.isNull() ? QSize(82, 304) : FBitmap.size();
}

void TImage32::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    // Outside the bitmap (before the first rebuild after a resize) the surface is black.
    painter.fillRect(area, Qt::black);
    paintComposition(painter, area);
}

}  // namespace velmora::visual
