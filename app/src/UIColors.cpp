// Aims: the colour table of ApplyUISettings.
#include "velmora/app/UIColors.h"

namespace velmora {

// Computes the spectrum and waveform colours from the interface settings, without touching any
// window itself. ComputeUIColors takes the theme flags and system colours as inputs and returns a
// result in which the spectrum part and the waveform part are decided separately. Colours are
// packed as 32-bit values with alpha in the top byte.
uint32_t ToOpaqueARGB(const QColor &c)
{
    return 0xFF000000u | (uint32_t(c.red()) << 16) | (uint32_t(c.green()) << 8) | uint32_t(c.blue());
}

// The weights add up to 8, with green counting most. Integer division cuts the fraction: grey 128
// is light, while pure green gives 1020 / 8 = 127 and counts as dark.
bool IsLightColor(const QColor &c)
{
    return (3 * c.red() + 4 * c.green() + c.blue()) / 8 > 127;
}

TUIColorResult ComputeUIColors(const TUIColorInputs &in)
{
    TUIColorResult r;
    TSpectrumLook look;
    // Modern is tested first, so Classic matters just when Modern is off. With neither set,
    // r.Spectrum is not assigned.
    if (in.Modern && in.StyleActive) {
        look.Color = in.StyleGenericBackground;
        look.SpectrumBackColor = ToOpaqueARGB(in.StyleGenericBackground);
        look.GridColor = ToOpaqueARGB(in.StyleGrid);
        look.SpectrumColor = in.WindowColorIsLight ? TSpectrumColorScheme::s3dscBlueRed : TSpectrumColorScheme::s3dscYellowRed;
        look.FontColor = Qt::black;
        look.GradientGrid = true;
        look.Bevel = TBevel::None;
        look.WaveformPanelBevel = TBevel::None;
        r.Spectrum = look;
    } else if (in.Modern) {
        look.Color = in.ButtonFace;
        look.SpectrumBackColor = ToOpaqueARGB(in.ButtonFace);
        look.GridColor = ToOpaqueARGB(in.ButtonShadow);
        look.SpectrumColor = TSpectrumColorScheme::s3dscBlueRed;
        look.FontColor = Qt::black;
        look.GradientGrid = true;
        look.Bevel = TBevel::None;
        look.WaveformPanelBevel = TBevel::None;
        r.Spectrum = look;
    } else if (in.Classic) {
        look.Color = Qt::black;
        look.SpectrumBackColor = 0; // black with alpha 0, as it stands
        // Alpha is 0x33 as well, 51 of 255, so the grey grid is about one fifth opaque.
        look.GridColor = 0x33333333u;
        look.SpectrumColor = TSpectrumColorScheme::s3dscYellowRed;
        look.FontColor = Qt::white;
        look.GradientGrid = false;
        look.Bevel = TBevel::Lowered;
        look.WaveformPanelBevel = TBevel::Lowered;
        r.Spectrum = look;
    }

    static constexpr uint32_t themes[3][2] = {
        {0xFF00FF00u, 0xFF008000u}, // Green
        {0xFFFFFF00u, 0xFFFF8000u}, // Orange
        {0xFF9999FFu, 0xFF0000FFu}, // Blue
    };
    // The bounds protect the table index; a value such as -1 skips the block and leaves the
    // waveform fields at their defaults.
    if (in.WaveformTheme >= 0 && in.WaveformTheme < 3) {
        r.WaveformChanged = true;
        r.WaveformColor1 = themes[in.WaveformTheme][0];
        r.WaveformColor2 = themes[in.WaveformTheme][1];
        if (in.Modern && in.StyleActive) r.WaveformBackColor = ToOpaqueARGB(in.StyleGenericBackground);
        else if (in.Modern) r.WaveformBackColor = ToOpaqueARGB(in.ButtonFace);
        else r.WaveformBackColor = 0xFFFFFFFFu;
    }
    return r;
}

} // namespace velmora
