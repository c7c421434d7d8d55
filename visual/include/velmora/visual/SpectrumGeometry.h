// Aims: the arithmetic of the spectrum view, free of windows and GL: the FFT flag table, the
// bytes one FFT frame needs, the line and grid vertices, the range of the line that is drawn
// under zoom and scroll, the line and grid matrices, and the texts of the frequency and level
// labels with their positions.
#pragma once

#include "velmora/visual/TDXRenderer.h"

#include <QString>

#include <array>
#include <cstdint>

namespace velmora::visual {

enum class TS3DAmplitudeMode { s3damLinear, s3damExponential };
enum class TS3DSpectrumColor { s3dscYellowRed, s3dscBlueRed };

namespace spectrum {

// Number of FFT values for the audio library's FFT request flag (0x80000000 → 128 …
// 0x80000007 → 16384); 0 for any other value.
int FFTSizeOfFlag(uint32_t flag);
// Bytes of samples one FFT of fftSize values needs on a channel.
uint32_t BufferChunkSize(int fftSize, uint32_t channels, bool isFloat);

// Right end of the frequency axis and full level.
inline constexpr float AxisRight = 1879.38f;

// Line vertices from values[1 … fftSize − 1] (value 0 is skipped): out receives fftSize − 1.
void BuildLineVertices(const float *values, int fftSize, double amplitude, bool enhanced, TS3DSpectrumColor scheme,
                       TVertex *out);
// The 26 grid vertices (13 line segments).
std::array<TVertex, 26> BuildGridVertices(bool gradient, bool enhanced, uint32_t gridColor, uint32_t backColor);

struct TDrawRange {
  int First = 0;
  int Count = 0;
};
// Which line vertices are drawn at the given zoom and scroll.
TDrawRange LineDrawRange(int fftSize, double zoom, double scroll);

struct TMatrices {
  TMatrix4 Model, View, Projection;
};
// Line matrices at zoom and scroll; the grid's are LineMatrices(1, 0, zoomInFactor).
TMatrices LineMatrices(double zoom, double scroll, double zoomInFactor);

// Texts of the six frequency labels, in the order f/2, 3f/8, f/4, f/8, f/16, f/48
// (FCaptionFreq1 … FCaptionFreq6).
std::array<QString, 6> FrequencyTexts(int sampleRate, double zoom, double scroll);
// Texts of the five level labels, top to bottom (FCaptionLevel1 … FCaptionLevel5).
std::array<QString, 5> LevelTexts(double amplitude, bool enhanced);

// Label positions inside the component, from the inner panel's client size and place and the
// labels' text widths (in the order of FrequencyTexts) and the height of "- 110 dB".
struct TLabelPositions {
  std::array<int, 6> FreqLeft{};
  std::array<int, 5> LevelTop{};
};
TLabelPositions LabelPositions(int panelLeft, int panelWidth, int panelHeight, const std::array<int, 6> &freqWidths,
                               int levelTextHeight, bool enhanced);

} // namespace spectrum
} // namespace velmora::visual
