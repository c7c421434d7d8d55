// Aims: the arithmetic of display scaling. Windows are designed at 96 pixels per inch; every size
// computed at run time for the chosen density is size × dpi ÷ 96 with a 64-bit intermediate and
// rounding to the nearest integer, halves away from zero.
#pragma once

#include <QSize>
#include <cstdint>

namespace velmora {

// value × numerator ÷ denominator, 64-bit intermediate, rounded half away from zero. A zero
// denominator, or a result beyond 32 bits, gives -1.
int MulDiv(int value, int numerator, int denominator);

// size × dpi ÷ 96 by the rule above.
inline int ScaleByDPI(int size, int dpi) { return MulDiv(size, dpi, 96); }

// The largest density up to dpi at which a window of the given outer design size (at 96 pixels
// per inch) fits a monitor of the given pixel size, keeping 48 pixels of height for a task bar.
// When it fits at dpi, dpi; otherwise the smaller of trunc(width ÷ W × 96) and
// trunc((height − 48) ÷ H × 96).
int FitDPIToMonitor(QSize designOuterSize, int dpi, QSize monitorSize);

// Room kept below a window for the desktop's panel.
inline constexpr int TaskBarReserve = 48;

// The values of "Display"/"Scaling" the settings dialog offers, by list position.
inline constexpr int DisplayScalingValues[] = {0, 96, 120, 144, 168, 192};

// A stored "Display"/"Scaling" as the program uses it: one of the offered values, anything else
// (a hand-edited 1 or 95, a negative or huge number) as the default 0 (the desktop's density).
inline constexpr int OfferedDisplayScaling(int stored)
{
    for (const int offered : DisplayScalingValues)
        if (offered == stored)
            return stored;
    return 0;
}

} // namespace velmora
