// Aims: building and updating the bar meter's scale and cover layers.
#include "velmora/visual/TGR32VU.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

#include "velmora/visual/TImage32.h"

namespace velmora::visual {

namespace {

// The gradient's colours from the top of a column to the bottom.
constexpr std::array<QRgb, 4> kGradient{0xFFFF0000u, 0xFFFFFF00u, 0xFF00FF00u, 0xFF007F00u};

QRgb Blend(QRgb from, QRgb to, double weight) {
    const auto mix = [weight](int a, int b) {
        return static_cast<int>(std::lround(a + (b - a) * weight));
    };
    return qRgba(mix(qRed(from), qRed(to)), mix(qGreen(from), qGreen(to)),
                 mix(qBlue(from), qBlue(to)), 255);
}

// Colour of the gradient `step` pixels below the column's first row when the colours advance by
// `increment` entries per pixel. Past the last entry the colour stays dark green, so the bottom of
// the column never turns back towards red.
QRgb GradientColour(int step, double increment) {
    const double position = step * increment;
    const double last = static_cast<double>(kGradient.size() - 1);
    if (position >= last) return kGradient.back();
    const auto index = static_cast<std::size_t>(position);
    return Blend(kGradient[index], kGradient[index + 1], position - static_cast<double>(index));
}

}  // namespace

TGR32VU::TGR32VU(TImage32* image) : Image(image) { SetNoOfChannels(2); }

void TGR32VU::SetNoOfChannels(int channelCount) {
    Channels = channelCount;
    Initialize();
}

void TGR32VU::Initialize() {
    if (Channels <= 0) Channels = 2;
    ChannelsPeak.assign(static_cast<std::size_t>(Channels), 0.0);
    Image->clearLayers();

    const int width = std::max(0, Image->width());
    const int height = std::max(0, Image->height());
    QImage bitmap(width, height, QImage::Format_RGB32);
    bitmap.fill(0xFF000000u);
    Image->setBitmap(std::move(bitmap));
    BarWidth = (width - 4) / Channels;
    BarHeight = height - 4;

    DrawScale();

    for (int a = 0; a < Channels; ++a) {
        const double left = a * BarWidth + 2;
        TImage32::Layer cover;
        cover.location = QRectF(QPointF(left, 1.0), QPointF(left + BarWidth - 1, 1.0 + BarHeight));
        cover.colour = QColor::fromRgba(0xFF000000u);
        cover.masterAlpha = kCoverAlpha;
        Image->addLayer(cover);
    }
}

void TGR32VU::DrawScale() {
    QImage& bitmap = Image->bitmap();
    const int width = bitmap.width();
    const int height = bitmap.height();
    if (width <= 0 || height <= 0) return;

    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Gradient rows y = 3 … height − 4, the colours advancing by 4 ÷ (height − 2) per row.
    if (BarWidth > 2 && height > 6) {
        const double increment = 4.0 / (height - 2);
        for (int y = 3; y < height - 3; ++y) {
            painter.setPen(QColor::fromRgba(GradientColour(y - 3, increment)));
            for (int a = 0; a < Channels; ++a) {
                const int x0 = 2 + a * BarWidth + 1;
                const int x1 = 2 + a * BarWidth + BarWidth - 2;
                painter.drawLine(x0, y, x1, y);
            }
        }
    }

    // Division lines every twentieth of the bar area, up to and including the first at or below
    // the bitmap's bottom edge (that one falls outside and is clipped).
    painter.setPen(QColor::fromRgba(0xFF000000u));
    const double division = (height - 4) / 20.0;
    if (division > 0.0) {
        for (int k = 1;; ++k) {
            const int y = static_cast<int>(std::nearbyint(division * k));
            if (y < height) painter.drawLine(1, y, width - 1, y);
            if (y >= height) break;
        }
    }
    painter.end();
    Image->bitmapChanged();
}

void TGR32VU::SetChannel(int channel, double position) {
    if (Channels == 0 || channel < 0 || channel >= Channels) return;
    if (static_cast<std::size_t>(channel) >= ChannelsPeak.size()) return;
    position = std::isnan(position) ? 0.0 : std::clamp(position, 0.0, 1.0);
    double& held = ChannelsPeak[static_cast<std::size_t>(channel)];
    if (position > held) held = position;
    MoveCover(channel);
}

void TGR32VU::MoveCover(int channel) {
    if (channel >= Image->layerCount()) return;
    QRectF location = Image->layer(channel).location;
    location.setBottom(location.top() + BarHeight * (1.0 - ChannelsPeak[static_cast<std::size_t>(channel)]) + 1.0);
    Image->setLayerLocation(channel, location);
}

}  // namespace velmora::visual
