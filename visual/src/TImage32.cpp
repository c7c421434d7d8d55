// Aims: the bitmap-plus-layers surface of the level meters.
#include "velmora/visual/TImage32.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora::visual {

namespace {

// Blends a colour with the weight alpha (0 … 255) over count opaque pixels:
// out = colour × alpha + pixel × (255 − alpha), per channel, rounded.
void BlendSpan(QRgb* pixels, int count, QRgb colour, int alpha) {
    const int keep = 255 - alpha;
    const int r = qRed(colour) * alpha, g = qGreen(colour) * alpha, b = qBlue(colour) * alpha;
    // v ÷ 255 rounded to the nearest integer, exact for 0 … 65025.
    const auto div255 = [](int v) {
        const int t = v + 128;
        return (t + (t >> 8)) >> 8;
    };
    for (int i = 0; i < count; ++i) {
        const QRgb p = pixels[i];
        pixels[i] = qRgb(div255(r + qRed(p) * keep), div255(g + qGreen(p) * keep),
                         div255(b + qBlue(p) * keep));
    }
}

}  // namespace

TImage32::TImage32(QWidget* parent) : QWidget(parent) {
    // The composition covers the whole widget; nothing of the parent shows through.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImage32::setBitmap(QImage bitmap) {
    FBitmap = std::move(bitmap);
    if (!FBitmap.isNull() && FBitmap.format() != QImage::Format_RGB32)
        FBitmap = FBitmap.convertToFormat(QImage::Format_RGB32);
    FFrame = QImage();
    update();
}

void TImage32::bitmapChanged() {
    FFrame = QImage();
    update();
}

int TImage32::addLayer(const Layer& layer) {
    FLayers.push_back(layer);
    FFrame = QImage();
    update(pixelRect(layer.location));  // the bitmap is drawn 1:1 from the top left
    return static_cast<int>(FLayers.size()) - 1;
}

void TImage32::clearLayers() {
    FLayers.clear();
    FFrame = QImage();
    update();
}

void TImage32::setLayerLocation(int index, const QRectF& location) {
    Layer& layer = FLayers.at(static_cast<std::size_t>(index));
    if (layer.location == location) return;
    const QRect before = pixelRect(layer.location);
    layer.location = location;
    const QRect after = pixelRect(location);
    if (before == after) return;
    // A meter's cover only moves its bottom edge: then just the rows between the old and the new
    // edge change. Any other move repaints both rectangles.
    QRect changed = before.united(after);
    if (!before.isEmpty() && !after.isEmpty() && before.left() == after.left() &&
        before.right() == after.right() && before.top() == after.top()) {
        const int from = std::min(before.bottom(), after.bottom()) + 1;
        const int to = std::max(before.bottom(), after.bottom());
        changed = QRect(before.left(), from, before.width(), to - from + 1);
    }
    if (!FFrame.isNull()) composeFrame(changed);
    update(changed);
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

void TImage32::composeFrame(const QRect& clip) const {
    const QRect area = clip.intersected(FBitmap.rect());
    if (area.isEmpty()) return;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* source = reinterpret_cast<const QRgb*>(FBitmap.constScanLine(y)) + area.left();
        auto* target = reinterpret_cast<QRgb*>(FFrame.scanLine(y)) + area.left();
        std::copy(source, source + area.width(), target);
    }
    for (const Layer& layer : FLayers) {
        const QRect cover = pixelRect(layer.location).intersected(area);
        if (cover.isEmpty()) continue;
        const int alpha = (layer.colour.alpha() * layer.masterAlpha + 127) / 255;
        if (alpha == 0) continue;
        for (int y = cover.top(); y <= cover.bottom(); ++y)
            BlendSpan(reinterpret_cast<QRgb*>(FFrame.scanLine(y)) + cover.left(), cover.width(),
                      layer.colour.rgb(), alpha);
    }
}

void TImage32::ensureFrame() const {
    if (FBitmap.isNull() || FFrame.size() == FBitmap.size()) return;
    FFrame = QImage(FBitmap.size(), QImage::Format_RGB32);
    composeFrame(FFrame.rect());
}

QImage TImage32::composed() const {
    ensureFrame();
    // A deep copy: the frame itself is updated in place on every level change.
    return FFrame.copy();
}

QSize TImage32::sizeHint() const {
    return FBitmap.isNull() ? QSize(82, 304) : FBitmap.size();
}

void TImage32::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    ensureFrame();
    const QImage& frame = FFrame;
    const QRect area = event->rect();
    const QRect inside = area.intersected(frame.rect());
    if (!inside.isEmpty()) painter.drawImage(inside.topLeft(), frame, inside);
    // Outside the bitmap (before the first rebuild after a resize) the surface is black.
    const QRegion outside = QRegion(area).subtracted(QRegion(inside));
    for (const QRect& rect : outside) painter.fillRect(rect, Qt::black);
}

}  // namespace velmora::visual
