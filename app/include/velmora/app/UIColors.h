// Aims: the colours ApplyUISettings gives the spectrum and waveform views, as a pure function of
// the visualisation options, the active style and the platform's colours, plus the lightness test
// of the window colour.
#pragma once

#include "velmora/app/ProgramValues.h"

#include <QColor>
#include <optional>

namespace velmora {

struct TUIColorInputs {
    bool Modern = true;
    bool Classic = false;
    bool StyleActive = false;        // a style other than the platform look is active
    QColor StyleGenericBackground;   // the active style's scGenericBackground
    QColor StyleGrid;                // the active style's scGrid
    bool WindowColorIsLight = true;  // IsLightWindowColor
    QColor ButtonFace;
    QColor ButtonShadow;
    int WaveformTheme = 0;           // list position, -1 when nothing is selected
};

struct TUIColorResult {
    std::optional<TSpectrumLook> Spectrum; // empty when neither option is selected
    bool WaveformChanged = false;
    uint32_t WaveformColor1 = 0, WaveformColor2 = 0, WaveformBackColor = 0;
};

// The colour as opaque ARGB (alpha 255).
uint32_t ToOpaqueARGB(const QColor &c);
TUIColorResult ComputeUIColors(const TUIColorInputs &in);

// (3 × red + 4 × green + blue) ÷ 8, truncated, above 127.
bool IsLightColor(const QColor &c);

} // namespace velmora
