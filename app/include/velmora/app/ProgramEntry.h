// Aims: the display density at program start, decided before the application object exists:
// "Display"/"Scaling" from the settings file, or the first screen's density when that is 0;
// lowered when the main window would not fit the monitor under the pointer. The result becomes
// the application's scale factor (density ÷ 96) and DisplayScalingDPI.
#pragma once

#include <QSize>

namespace velmora {

// The main window's outer size as designed at 96 pixels per inch: the client area 1582 × 913
// plus the frame, caption and menu bar of a top-level window.
inline constexpr QSize MainWindowDesignOuterSize{1582 + 16, 913 + 59};

struct TStartupScaling {
    int Stored = 0;       // "Display"/"Scaling" as stored, when it is one of the offered values (else 0)
    int Requested = 96;   // the stored value, or the measured density when it is 0
    int Fitted = 96;      // after fitting the main window to its monitor
    double ScaleFactor = 1.0; // handed to Qt (on top of the platform's own device pixel ratio)
};

// Reads the setting, measures the screen when needed (a short-lived probe of the display) and
// sets the Qt scale factor. Sets StartupDPI and DisplayScalingDPI. Call before QApplication.
TStartupScaling PrepareDisplayScaling(int &argc, char **argv);

} // namespace velmora
