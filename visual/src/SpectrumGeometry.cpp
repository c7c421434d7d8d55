// Aims: the spectrum view's vertices, matrices and label texts.
#include "velmora/visual/SpectrumGeometry.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace velmora::visual::spectrum {

// The eight valid flags give 128 << 0 to 128 << 7, so 0x80000004 means 2048 values. Other flags
// give 0, which must be caught before it reaches the divisions by fftSize below.
int FFTSizeOfFlag(uint32_t flag) {
  if (flag < 0x80000000u || flag > 0x80000007u)
    return 0;
  return 128 << (flag - 0x80000000u);
}

// The result is in bytes and covers two samples per channel for each spectrum value: 2048 values
// of a stereo float channel take 2048 · 2 · 2 · 4 = 32768.
uint32_t BufferChunkSize(int fftSize, uint32_t channels, bool isFloat) {
  return uint32_t(fftSize) * 2u * channels * (isFloat ? 4u : 2u);
}

// Value 0 is skipped and value i goes to out[i - 1], so out must have room for fftSize - 1
// vertices.
void BuildLineVertices(const float *values, int fftSize, double amplitude, bool enhanced, TS3DSpectrumColor scheme,
                       TVertex *out) {
  // The spacing shrinks as the size grows, which keeps the line equally wide: 2048 values lie
  // 0.9175 apart, 4096 values 0.45875.
  const float step = float(2048.0 / fftSize * 0.9175);
  const float ampRoot = float(std::sqrt(std::sqrt(std::max(0.0, amplitude))));
  const float amp = float(amplitude);
  for (int i = 1; i < fftSize; ++i) {
    // With 0.0f as the first argument, std::max turns a NaN into 0 as well as a negative value.
    const float v = std::max(0.0f, values[i]);
    // Enhanced height is the fourth root of v times amplitude, which lifts quiet parts: 0.0001 at
    // amplitude 1 stands at 0.1 instead of 0.0001.
    const float y = enhanced ? std::sqrt(std::sqrt(v)) * ampRoot : v * amp;
    TVertex &p = out[i - 1];
    p.x = float(i) * step;
    p.y = y;
    p.z = -0.01f;
    if (scheme == TS3DSpectrumColor::s3dscYellowRed) {
      // Limited for the colour alone, so that green cannot go below 0; the vertex itself keeps its
      // full height.
      const float g = std::min(y, 1.0f);
      p.r = 1.0f;
      p.g = 1.0f - g;
      p.b = 0.0f;
    } else {
      p.r = y;
      p.g = 0.0f;
      p.b = 1.0f;
    }
    p.a = 1.0f;
  }
}

namespace {

struct TRGBA {
  float r, g, b, a;
};

TRGBA FromARGB(uint32_t c) {
  return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
          float((c >> 24) & 0xFF) / 255.0f};
}

TVertex V(float x, float y, TRGBA c) { return {x, y, 0.0f, c.r, c.g, c.b, c.a}; }

// These heights must follow the scaling in BuildLineVertices: a value of 0.1 (-20 dB) stands near
// 0.5624 in enhanced mode, and 0.5 (-6 dB) stands at 0.5 in linear mode.
constexpr float EnhancedLevels[4] = {0.131944f, 0.315068f, 0.562363f, 0.84051f};
constexpr float LinearLevels[4] = {0.061473f, 0.131944f, 0.250936f, 0.5f};
// These share the line's x scale: value 1024 of 2048, a quarter of the sample rate, lies at 939.5,
// beside the grid line at 942.2.
constexpr float FrequencyX[7] = {0.0f, 79.5f, 235.555557f, 471.111115f, 942.222229f, 1407.07959f, AxisRight};

} // namespace

// The vertices form pairs for a line list: six horizontal and seven vertical lines make 26. Both
// branches must fill exactly that many, since n is not checked against the array.
std::array<TVertex, 26> BuildGridVertices(bool gradient, bool enhanced, uint32_t gridColor, uint32_t backColor) {
  std::array<TVertex, 26> v{};
  const float *levels = enhanced ? EnhancedLevels : LinearLevels;
  std::size_t n = 0;
  if (!gradient) {
    const TRGBA grey{0.12f, 0.12f, 0.12f, 1.0f};
    v[n++] = V(0, 0, grey);
    v[n++] = V(AxisRight, 0, grey);
    for (int k = 0; k < 4; ++k) {
      v[n++] = V(0, levels[k], grey);
      v[n++] = V(AxisRight, levels[k], grey);
    }
    v[n++] = V(0, 1, grey);
    v[n++] = V(AxisRight, 1, grey);
    for (float x : FrequencyX) {
      v[n++] = V(x, 0, grey);
      v[n++] = V(x, 1, grey);
    }
    return v;
  }
  const TRGBA g = FromARGB(gridColor), b = FromARGB(backColor);
  // On a black background a grid component of 0.2 at height 0.5 becomes |0 - 0.2 · 0.5| = 0.1.
  const auto fade = [](float gc, float bc, float h) { return std::fabs(bc - std::fabs(gc - bc) * (1.0f - h)); };
  // Each level line reaches the background colour at its end, and higher lines end further left,
  // so the grid fades out diagonally.
  static constexpr float enhancedEnds[4] = {1656.25f, 1306.849365f, 835.010925f, 304.306213f};
  static constexpr float linearEnds[4] = {1717.2f, 1526.4f, 1335.6f, 954.0f};
  const float *ends = enhanced ? enhancedEnds : linearEnds;
  v[n++] = V(0, 0, g);
  v[n++] = V(AxisRight, 0, g);
  for (int k = 0; k < 4; ++k) {
    const float h = levels[k];
    v[n++] = V(0, h, {fade(g.r, b.r, h), fade(g.g, b.g, h), fade(g.b, b.b, h), fade(g.a, b.a, h)});
    v[n++] = V(ends[k], h, b);
  }
  v[n++] = V(0, 1, b);
  v[n++] = V(572.4f, 1, b);
  constexpr float tops[7] = {1.0f, 0.958333f, 0.876543f, 0.753086f, 0.506173f, 0.262537f, -0.015228f};
  for (int k = 0; k < 7; ++k) {
    v[n++] = V(FrequencyX[k], 0, g);
    v[n++] = V(FrequencyX[k], tops[k], b);
  }
  return v;
}

// Zoom 2 and scroll 0.5 with 2048 values give n = 1023 and first = (2048 - 1024) · 0.5 = 512.
TDrawRange LineDrawRange(int fftSize, double zoom, double scroll) {
  if (zoom == 1.0 && scroll == 0.0)
    return {0, fftSize - 2};
  int n = int(std::trunc((fftSize - 2) / zoom));
  const int first = int(std::trunc(((n + 1) * zoom - (n + 1)) * scroll));
  // Keeps the range inside the fftSize - 1 vertices: at zoom 3 and scroll 1, 682 + 1366 exceeds
  // 2047, so n drops to 680.
  if (n + first > fftSize - 1)
    n = fftSize - first - 2;
  return {first, std::max(0, n)};
}

// The matrices are for row vectors. Scaling y by 11.6 puts the middle of the height at 5.8, where
// the eye looks. The projection has no aspect ratio, so the picture stretches with the panel.
TMatrices LineMatrices(double zoom, double scroll, double zoomInFactor) {
  TMatrices m;
  m.Model = TMatrix4::Scale(float(zoom * 92.0 / 100.0 * 0.00693), 11.6f, 1.0f);
  // Zoom widens the line and scroll moves the eye along it: at zoom 2 the centre runs from 5.997
  // to 18.014.
  const float cx = float((zoom * 12.0165 - 12.0165) * scroll + 5.99712);
  const float eye[3] = {cx, 5.8f, float(-15.0 * zoomInFactor)}, target[3] = {cx, 5.8f, 0.0f}, up[3] = {0, 1, 0};
  m.View = TMatrix4::LookAtLH(eye, target, up);
  const float c = float(1.0 / std::tan(M_PI / 8.0));
  m.Projection.m[0][0] = c;
  m.Projection.m[1][1] = c;
  m.Projection.m[2][2] = std::bit_cast<float>(0x3F8000A8u);
  m.Projection.m[2][3] = 1.0f;
  m.Projection.m[3][2] = std::bit_cast<float>(0xBF8000A8u);
  return m;
}

namespace {

struct TRateTable {
  int Rate;
  const char *Texts[6]; // f/48, f/16, f/8, f/4, 3f/8, f/2
};
constexpr TRateTable RateTables[] = {
    {44100, {"918 Hz", "2.75 KHz", "5.5 KHz", "11 KHz", "16.5 KHz", "22 KHz"}},
    {48000, {"1 KHz", "3 KHz", "6 KHz", "12 KHz", "18 KHz", "24 KHz"}},
    {96000, {"2 KHz", "6 KHz", "12 KHz", "24 KHz", "36 KHz", "48 KHz"}},
    {192000, {"4 KHz", "12 KHz", "24 KHz", "48 KHz", "72 KHz", "96 KHz"}},
    {384000, {"8 KHz", "24 KHz", "48 KHz", "96 KHz", "144 KHz", "192 KHz"}},
};
// Fractions of the rate, in the order of the tables.
constexpr double Fractions[6] = {1.0 / 48, 1.0 / 16, 1.0 / 8, 1.0 / 4, 3.0 / 8, 1.0 / 2};

// The unit is chosen before rounding, so 999.6 reads "1000 Hz"; 1500 reads "1.5 KHz" and 12000
// reads "12 KHz".
QString ZoomedText(double v) {
  if (v < 1000)
    return QString::number(v, 'f', 0) + QStringLiteral(" Hz");
  const double k = v / 1000.0;
  return QString::number(k, 'f', k != std::floor(k) ? 1 : 0) + QStringLiteral(" KHz");
}

} // namespace

// At 48000 Hz, zoom 2 and scroll 1, the lowest label is 500 + 12000 = 12500 Hz. Unzoomed rates
// outside the table are rounded to whole KHz.
std::array<QString, 6> FrequencyTexts(int sampleRate, double zoom, double scroll) {
  const double f = sampleRate;
  std::array<QString, 6> byFraction; // f/48 … f/2
  if (zoom != 1.0 || scroll != 0.0) {
    for (int i = 0; i < 6; ++i)
      byFraction[std::size_t(i)] = ZoomedText(f * Fractions[i] / zoom + (f / 2 - f / 2 / zoom) * scroll);
  } else {
    const TRateTable *table = nullptr;
    for (const TRateTable &t : RateTables)
      if (t.Rate == sampleRate)
        table = &t;
    for (int i = 0; i < 6; ++i)
      byFraction[std::size_t(i)] = table ? QString::fromLatin1(table->Texts[i])
                                         : QString::number(std::nearbyint(f * Fractions[i] / 1000.0), 'f', 0) +
                                               QStringLiteral(" KHz");
  }
  // Reversed so that index 0 is the highest frequency, the order LabelPositions expects.
  return {byFraction[5], byFraction[4], byFraction[3], byFraction[2], byFraction[1], byFraction[0]};
}

std::array<QString, 5> LevelTexts(double amplitude, bool enhanced) {
  if (amplitude == 1.0) {
    if (enhanced)
      return {QStringLiteral(" 0 dB"), QStringLiteral("-6 dB"), QStringLiteral("-20 dB"), QStringLiteral("-40 dB"),
              QStringLiteral("-110 dB")};
    return {QStringLiteral(" 0 dB"), QStringLiteral("-6 dB"), QStringLiteral("-12 dB"), QStringLiteral("-18 dB"),
            QStringLiteral("-24 dB")};
  }
  // Exponents of the attenuation, 20 dB per unit. At amplitude 2 the entry 0.3 gives -20 ·
  // log10(1.995 · 2), shown as "-12 dB".
  constexpr double enhancedE[5] = {0, 0.3, 1, 2, 5.5}, linearE[5] = {0, 0.3, 0.6, 0.9, 1.2};
  const double *e = enhanced ? enhancedE : linearE;
  std::array<QString, 5> texts;
  for (int k = 0; k < 5; ++k) {
    const double product = std::pow(10.0, e[k]) * amplitude;
    if (product == 0.0) {
      texts[std::size_t(k)] = QStringLiteral("-inf dB");
      continue;
    }
    const double db = -20.0 * std::log10(product);
    texts[std::size_t(k)] = db == 0.0 ? QStringLiteral("0 dB") : QString::number(db, 'g', 3) + QStringLiteral(" dB");
  }
  return texts;
}

// Frequency lefts include panelLeft, while level tops are relative to the panel's own top. The
// first frequency label is aligned by its right edge and the others are centred. A panel 500 high
// with text 20 high puts the top level label at 499 / 45 - 6, cut to 5.
TLabelPositions LabelPositions(int panelLeft, int panelWidth, int panelHeight, const std::array<int, 6> &freqWidths,
                               int levelTextHeight, bool enhanced) {
  TLabelPositions p;
  const double W = panelWidth, o = W / 56.9;
  const double w = std::trunc(W * 0.965) - 7;
  p.FreqLeft[0] = int(std::trunc(o + w / 0.979 - (freqWidths[0] + 2))) + panelLeft;
  constexpr double d[5] = {1.316, 1.985, 4.05, 8.4, 30.5};
  for (int i = 1; i < 6; ++i)
    p.FreqLeft[std::size_t(i)] = int(std::trunc(o + w / d[i - 1] - freqWidths[std::size_t(i)] / 2.0)) + panelLeft;
  const int t = int(std::trunc(levelTextHeight / 2.0 * 0.6));
  const double h = std::trunc(panelHeight * 0.998);
  constexpr double enhancedD[5] = {45, 5.9, 2.28, 1.48, 1.175}, linearD[5] = {45, 2.015, 1.361, 1.175, 1.09};
  const double *ld = enhanced ? enhancedD : linearD;
  for (int k = 0; k < 5; ++k)
    p.LevelTop[std::size_t(k)] = int(std::trunc(h / ld[k] - t));
  return p;
}

} // namespace velmora::visual::spectrum
