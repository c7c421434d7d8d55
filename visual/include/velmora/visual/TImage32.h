// Aims: a widget that shows a 32-bit bitmap with blended layers on top, the surface of the level
// meters. The bitmap holds what is drawn once (a meter's scale); each layer is a one-colour
// bitmap stretched over a rectangle and blended with a master alpha, so that moving a layer is
// all a level change costs. Only the area a layer leaves and enters is repainted: that area is
// blended by hand into an opaque frame, which is then copied to the screen in one blit (cheaper
// than alpha fills through the painter, which hand large areas to a thread pool).
//
// Everything here runs on the user-interface thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QWidget>

#include <vector>

namespace velmora::visual {

class TImage32 : public QWidget {
    Q_OBJECT

public:
    struct Layer {
        QRectF location;          // in bitmap pixels
        QColor colour;            // the layer bitmap's one pixel, 0xAARRGGBB
        int masterAlpha = 255;    // 0 … 255, multiplies the pixel's own alpha
    };

    explicit TImage32(QWidget* parent = nullptr);

    // The static bitmap (opaque, RGB32). Its size is the surface's drawing size; callers size it
    // to the widget. Call bitmapChanged() after drawing into it.
    QImage& bitmap() { return FBitmap; }
    const QImage& bitmap() const { return FBitmap; }
    // Replaces the bitmap and repaints everything.
    void setBitmap(QImage bitmap);
    void bitmapChanged();

    // Layers, drawn over the bitmap in the order they were added.
    int addLayer(const Layer& layer);
    void clearLayers();
    int layerCount() const { return static_cast<int>(FLayers.size()); }
    const Layer& layer(int index) const { return FLayers.at(static_cast<std::size_t>(index)); }
    // Moves a layer and repaints the area it left and the area it now covers.
    void setLayerLocation(int index, const QRectF& location);

    // The pixel area a layer covers: each edge rounded to the nearest pixel (halves to even).
    static QRect pixelRect(const QRectF& location);

    // Bitmap and layers as they are shown (used by the widget's painting and by screenshots).
    QImage composed() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Builds the frame when the bitmap or the layers were replaced.
    void ensureFrame() const;
    // Brings the frame up to date inside area (bitmap pixels).
    void composeFrame(const QRect& area) const;

    QImage FBitmap;
    mutable QImage FFrame;
    std::vector<Layer> FLayers;
};

}  // namespace velmora::visual
