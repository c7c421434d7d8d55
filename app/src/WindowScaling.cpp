// Aims: per-window scaling steps.
#include "velmora/app/WindowScaling.h"

#include "velmora/app/Scaling.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace velmora {

int GetMonitorDPI(const QScreen *screen)
{
    if (!screen) return 96;
    // Logical density times the pixel ratio counts device pixels: 96 at a ratio of 1.5 gives 144.
    const int dpi = int(std::lround(screen->logicalDotsPerInch() * screen->devicePixelRatio()));
    return dpi > 0 ? dpi : 96;
}

QScreen *ScreenUnderPointer()
{
    if (QScreen *s = QGuiApplication::screenAt(QCursor::pos())) return s;
    return QGuiApplication::primaryScreen();
}

QSize ScreenPixelSize(const QScreen *screen)
{
    if (!screen) return {};
    // geometry() is in device-independent pixels, so 1280x720 at a ratio of 1.5 becomes 1920x1080.
    return (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
}

int ScaleFormToDPI(QWidget *window, int dpi, QSize designOuterSize)
{
    // At 96 the window is neither moved nor marked as scaled.
    if (dpi == 96) return 96;
    QScreen *screen = ScreenUnderPointer();
    const int d = FitDPIToMonitor(designOuterSize, dpi, ScreenPixelSize(screen));
    if (screen && window) {
        const QRect avail = screen->geometry();
        // Half of the spare room goes on each side; a window wider than the screen gets a negative
        // offset and overhangs both edges equally.
        window->move(avail.x() + (avail.width() - window->width()) / 2, avail.y() + (avail.height() - window->height()) / 2);
    }
    if (window) window->setProperty("velmoraScaled", true);
    return d;
}

} // namespace velmora
