// Aims: the program-wide values of the application core (one instance each). The settings
// dialog loads and stores them; the main window, the device panels and the views read them.
// User-interface thread only.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

namespace velmora {

// Pixels per inch every window is scaled to (96 = 100 %). Set at program start, possibly lowered
// when the main window does not fit its monitor.
inline int DisplayScalingDPI = 96;
// The density read from the settings or measured at start, before any window was fitted.
inline int StartupDPI = 96;

// The main window's centred position and size right after scaling (used while a stored style is
// applied at start).
struct TStartupPlacement {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};
inline TStartupPlacement StartupPlacement;

inline bool ShowStyleHint = true;
inline bool ShowPeakInput = true;
inline bool ShowPeakOutput = true;
// The style name shown and stored by the settings dialog; "Windows (default)" is the platform look.
inline QString SelectedStyleName = QStringLiteral("Windows (default)");
inline const QString DefaultStyleName = QStringLiteral("Windows (default)");

// 0 spectrum and waveform, 1 spectrum only, 2 waveform only, 3 none.
inline uint8_t VisualisationType = 0;

// Collapsed state of the device trees' "WASAPI" and "ASIO" groups as stored at the last shut-down;
// discovery reads them.
inline bool HideInputWASAPIDevices = false;
inline bool HideInputASIODevices = false;
inline bool HideOutputWASAPIDevices = false;
inline bool HideOutputASIODevices = false;

// Waveform colours (ARGB) for the waveform view.
inline uint32_t WaveformColor1 = 0xFF00FF00u;
inline uint32_t WaveformColor2 = 0xFF008000u;
inline uint32_t WaveformBackColor = 0xFFF0F0F0u;

// Colours and options of the spectrum view as set by ApplyUISettings; the spectrum view reads
// them when it is created and after each ApplyUISettingsDone signal of the main window.
enum class TSpectrumColorScheme { s3dscBlueRed, s3dscYellowRed };
enum class TBevel { None, Lowered };
struct TSpectrumLook {
    QColor Color;               // panel colour, also the text background
    uint32_t SpectrumBackColor = 0; // ARGB
    uint32_t GridColor = 0;         // ARGB
    TSpectrumColorScheme SpectrumColor = TSpectrumColorScheme::s3dscBlueRed;
    QColor FontColor = Qt::black;
    bool GradientGrid = true;
    TBevel Bevel = TBevel::None;
    TBevel WaveformPanelBevel = TBevel::None;
};
inline TSpectrumLook SpectrumLook;

} // namespace velmora
