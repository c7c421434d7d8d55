// Aims: the program icon's drawing (see MainIconArtwork.h).
#include "MainIconArtwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

namespace velmora::artwork {

// Paints the gradient tile, six white bars and the red dot in that order, so later shapes cover
// earlier ones. The painter's pen and brush stay changed afterwards.
void DrawMainIcon(QPainter &p)
{
    p.setPen(Qt::NoPen);
    QLinearGradient g(0, 0, 0, MainIconSize);
    g.setColorAt(0, QColor(38, 140, 160));
    g.setColorAt(1, QColor(22, 80, 110));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(12, 12, 232, 232), 48, 48);
    p.setPen(QPen(Qt::white, 14, Qt::SolidLine, Qt::RoundCap));
    const int bars[] = {40, 90, 140, 70, 120, 50};
    for (int i = 0; i < 6; ++i) {
        // Bars stand 31 apart, from x = 50 to 50 + 5 × 31 = 205.
        const int x = 50 + i * 31;
        p.drawLine(x, 128 - bars[i] / 2, x, 128 + bars[i] / 2);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 60, 60));
    p.drawEllipse(QRectF(176, 176, 52, 52));
}

} // namespace velmora::artwork
