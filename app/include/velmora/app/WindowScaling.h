// Aims: scaling of windows at their creation. The chosen density is the application's scale
// factor (set before the application object exists, see ProgramEntry.h), so a window keeps its
// design geometry in logical pixels; what is left per window is fitting it to its monitor and
// centring it.
#pragma once

#include <QSize>

class QScreen;
class QWidget;

namespace velmora {

// Pixels per inch of a screen: its logical density times its device pixel ratio.
int GetMonitorDPI(const QScreen *screen);
// The screen under the mouse pointer (else the primary one).
QScreen *ScreenUnderPointer();
// The size of a screen in device pixels.
QSize ScreenPixelSize(const QScreen *screen);

// For dpi 96: nothing, returns 96. Otherwise returns FitDPIToMonitor of the window's outer design
// size on the monitor under the pointer, centres the window on that screen and marks it scaled.
int ScaleFormToDPI(QWidget *window, int dpi, QSize designOuterSize);

} // namespace velmora
