// Aims: the spectrum view's arithmetic: the FFT flag table, the bytes of one frame, the caption
// tables and the texts computed for other rates, zoom, scroll and amplitudes, the line and grid
// vertices, the drawn range and the matrices.
#include "velmora/visual/SpectrumGeometry.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace velmora::visual::spectrum {
namespace {

TEST(SpectrumFFT, FlagTableGivesTheValueCountAndNothingElse) {
  const std::pair<uint32_t, int> table[] = {{0x80000000u, 128},  {0x80000001u, 256},  {0x80000002u, 512},
                                            {0x80000003u, 1024}, {0x80000004u, 2048}, {0x80000005u, 4096},
                                            {0x80000006u, 8192}, {0x80000007u, 16384}};
  for (auto [flag, size] : table)
    EXPECT_EQ(FFTSizeOfFlag(flag), size) << std::hex << flag;
  for (uint32_t bad : {0u, 4096u, 0x7FFFFFFFu, 0x80000008u, 0x80000010u, 0xFFFFFFFFu})
    EXPECT_EQ(FFTSizeOfFlag(bad), 0) << std::hex << bad;
  // 2 × values frames of every channel, 4 bytes a float sample, 2 a 16-bit one.
  EXPECT_EQ(BufferChunkSize(2048, 2, true), 2048u * 2 * 2 * 4);
  EXPECT_EQ(BufferChunkSize(1024, 1, false), 1024u * 2 * 1 * 2);
}

struct RateCase {
  int Rate;
  std::array<const char *, 6> Texts; // FCaptionFreq1 (f/2) … FCaptionFreq6 (f/48)
};

class SpectrumCaptions : public ::testing::TestWithParam<RateCase> {};

TEST_P(SpectrumCaptions, FrequencyLabelsAtZoomOne) {
  const RateCase &c = GetParam();
  const std::array<QString, 6> texts = FrequencyTexts(c.Rate, 1.0, 0.0);
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(texts[i].toStdString(), c.Texts[i]) << "label " << i + 1 << " at " << c.Rate << " Hz";
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SpectrumCaptions,
    ::testing::Values(RateCase{44100, {"22 KHz", "16.5 KHz", "11 KHz", "5.5 KHz", "2.75 KHz", "918 Hz"}},
                      RateCase{48000, {"24 KHz", "18 KHz", "12 KHz", "6 KHz", "3 KHz", "1 KHz"}},
                      RateCase{96000, {"48 KHz", "36 KHz", "24 KHz", "12 KHz", "6 KHz", "2 KHz"}},
                      RateCase{192000, {"96 KHz", "72 KHz", "48 KHz", "24 KHz", "12 KHz", "4 KHz"}},
                      RateCase{384000, {"192 KHz", "144 KHz", "96 KHz", "48 KHz", "24 KHz", "8 KHz"}},
                      // No table: the values rounded to whole kilohertz.
                      RateCase{22050, {"11 KHz", "8 KHz", "6 KHz", "3 KHz", "1 KHz", "0 KHz"}},
                      RateCase{88200, {"44 KHz", "33 KHz", "22 KHz", "11 KHz", "6 KHz", "2 KHz"}}),
    [](const auto &info) { return std::to_string(info.param.Rate); });

TEST(SpectrumCaptionsZoomed, TextsFollowZoomAndScroll) {
  // Zoom 2 at the left end: half the axis, from 0 to 12 kHz.
  auto t = FrequencyTexts(48000, 2.0, 0.0);
  EXPECT_EQ(t[0], "12 KHz");
  EXPECT_EQ(t[1], "9 KHz");
  EXPECT_EQ(t[5], "500 Hz");
  // Scrolled to the right end: 12 to 24 kHz.
  t = FrequencyTexts(48000, 2.0, 1.0);
  EXPECT_EQ(t[0], "24 KHz");
  EXPECT_EQ(t[4], "13.5 KHz");
  EXPECT_EQ(t[5], "12.5 KHz");
  // Scroll alone also switches to computed texts: 44100 Hz shows 918.75 as "919 Hz".
  t = FrequencyTexts(44100, 1.0, 0.5);
  EXPECT_EQ(t[5], "919 Hz");
  EXPECT_EQ(t[4], "2.8 KHz"); // 2756.25 Hz, one decimal
}

TEST(SpectrumLevels, TextsForEveryAmplitude) {
  EXPECT_EQ(LevelTexts(1.0, true), (std::array<QString, 5>{" 0 dB", "-6 dB", "-20 dB", "-40 dB", "-110 dB"}));
  EXPECT_EQ(LevelTexts(1.0, false), (std::array<QString, 5>{" 0 dB", "-6 dB", "-12 dB", "-18 dB", "-24 dB"}));
  // Twice the amplitude lowers every label by 6.02 dB, three significant digits.
  EXPECT_EQ(LevelTexts(2.0, true), (std::array<QString, 5>{"-6.02 dB", "-12 dB", "-26 dB", "-46 dB", "-116 dB"}));
  EXPECT_EQ(LevelTexts(2.0, false), (std::array<QString, 5>{"-6.02 dB", "-12 dB", "-18 dB", "-24 dB", "-30 dB"}));
  // A product of exactly 1 is "0 dB"; an amplitude of 0 gives "-inf dB".
  EXPECT_EQ(LevelTexts(0.1, true)[2], "0 dB");
  EXPECT_EQ(LevelTexts(0.1, true)[0], "20 dB");
  EXPECT_EQ(LevelTexts(0.0, true), (std::array<QString, 5>{"-inf dB", "-inf dB", "-inf dB", "-inf dB", "-inf dB"}));
}

TEST(SpectrumLine, VerticesOfTheValuesAndTheirColours) {
  // 0x80000003: 1024 values, value 0 skipped, 1022 drawn.
  const int size = FFTSizeOfFlag(0x80000003u);
  std::vector<float> values(std::size_t(size), 0.0f);
  values[10] = 0.0625f; // 0.0625^(1/4) = 0.5
  values[20] = 16.0f;   // above full level: red
  std::vector<TVertex> v(std::size_t(size - 1));
  BuildLineVertices(values.data(), size, 1.0, true, TS3DSpectrumColor::s3dscYellowRed, v.data());
  EXPECT_FLOAT_EQ(v[0].x, 1 * 2.0f * 0.9175f);
  EXPECT_FLOAT_EQ(v[9].x, 10 * 2.0f * 0.9175f);
  EXPECT_FLOAT_EQ(v[9].y, 0.5f);
  EXPECT_FLOAT_EQ(v[9].z, -0.01f);
  EXPECT_FLOAT_EQ(v[9].g, 0.5f); // (1, 1 − y, 0)
  EXPECT_FLOAT_EQ(v[19].y, 2.0f);
  EXPECT_EQ((std::array{v[19].r, v[19].g, v[19].b, v[19].a}), (std::array{1.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(LineDrawRange(size, 1.0, 0.0).Count, 1022);
  EXPECT_EQ(LineDrawRange(size, 1.0, 0.0).First, 0);
  // Linear mode: y = value × amplitude; blue-red: (y, 0, 1).
  BuildLineVertices(values.data(), size, 4.0, false, TS3DSpectrumColor::s3dscBlueRed, v.data());
  EXPECT_FLOAT_EQ(v[9].y, 0.25f);
  EXPECT_EQ((std::array{v[9].r, v[9].g, v[9].b}), (std::array{0.25f, 0.0f, 1.0f}));
  // Enhanced mode takes the fourth root of the amplitude too.
  BuildLineVertices(values.data(), size, 16.0, true, TS3DSpectrumColor::s3dscYellowRed, v.data());
  EXPECT_FLOAT_EQ(v[9].y, 1.0f);
}

TEST(SpectrumLine, SilenceIsAFlatLineInTheBottomColour) {
  std::vector<float> zeros(2048, 0.0f);
  std::vector<TVertex> v(2047);
  for (auto [scheme, rgb] : {std::pair{TS3DSpectrumColor::s3dscYellowRed, std::array{1.0f, 1.0f, 0.0f}},
                             std::pair{TS3DSpectrumColor::s3dscBlueRed, std::array{0.0f, 0.0f, 1.0f}}}) {
    BuildLineVertices(zeros.data(), 2048, 1.0, true, scheme, v.data());
    for (const TVertex &p : v) {
      ASSERT_EQ(p.y, 0.0f);
      ASSERT_EQ((std::array{p.r, p.g, p.b}), rgb);
    }
    EXPECT_NEAR(v.back().x, AxisRight, 1.5f);
  }
}

TEST(SpectrumLine, DrawnRangeUnderZoomAndScroll) {
  const struct {
    double Zoom, Scroll;
    int First, Count;
  } cases[] = {
      {1.0, 0.0, 0, 2046},  {2.0, 0.0, 0, 1023},   {2.0, 0.5, 512, 1023},
      {2.0, 1.0, 1024, 1023}, {4.0, 1.0, 1536, 511}, {0.5, 0.0, 0, 2046}, // below 1: clipped to the values
  };
  for (const auto &c : cases) {
    const TDrawRange r = LineDrawRange(2048, c.Zoom, c.Scroll);
    EXPECT_EQ(r.First, c.First) << c.Zoom << " " << c.Scroll;
    EXPECT_EQ(r.Count, c.Count) << c.Zoom << " " << c.Scroll;
    EXPECT_LE(r.First + r.Count, 2047);
  }
}

TEST(SpectrumGrid, PlainGridIsGreyLinesOverTheAxes) {
  const auto v = BuildGridVertices(false, true, 0xFF102030u, 0xFF000000u);
  for (const TVertex &p : v)
    EXPECT_EQ((std::array{p.r, p.g, p.b, p.a, p.z}), (std::array{0.12f, 0.12f, 0.12f, 1.0f, 0.0f}));
  // Six horizontal lines (base, four levels, top) across the axis, then seven frequency lines.
  const float heights[6] = {0.0f, 0.131944f, 0.315068f, 0.562363f, 0.84051f, 1.0f};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(v[std::size_t(2 * k)].x, 0.0f);
    EXPECT_EQ(v[std::size_t(2 * k + 1)].x, AxisRight);
    EXPECT_EQ(v[std::size_t(2 * k)].y, heights[k]);
    EXPECT_EQ(v[std::size_t(2 * k + 1)].y, heights[k]);
  }
  const float xs[7] = {0, 79.5f, 235.555557f, 471.111115f, 942.222229f, 1407.07959f, AxisRight};
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(v[std::size_t(12 + 2 * k)].x, xs[k]);
    EXPECT_EQ(v[std::size_t(12 + 2 * k)].y, 0.0f);
    EXPECT_EQ(v[std::size_t(13 + 2 * k)].y, 1.0f);
  }
  // Linear levels.
  const auto lin = BuildGridVertices(false, false, 0, 0);
  EXPECT_EQ((std::array{lin[2].y, lin[4].y, lin[6].y, lin[8].y}), (std::array{0.061473f, 0.131944f, 0.250936f, 0.5f}));
}

TEST(SpectrumGrid, GradientGridFadesIntoTheBackground) {
  const uint32_t grid = 0xFF806040u, back = 0xFF102030u;
  const auto v = BuildGridVertices(true, true, grid, back);
  const auto rgba = [](const TVertex &p) { return std::array{p.r, p.g, p.b, p.a}; };
  const std::array g{0x80 / 255.0f, 0x60 / 255.0f, 0x40 / 255.0f, 1.0f};
  const std::array b{0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 1.0f};
  // Base line in the grid colour across the axis.
  EXPECT_EQ(rgba(v[0]), g);
  EXPECT_EQ(rgba(v[1]), g);
  EXPECT_EQ(v[1].x, AxisRight);
  // Level lines: |b − |g − b| × (1 − h)| at x 0, the background at their end.
  const float ends[4] = {1656.25f, 1306.849365f, 835.010925f, 304.306213f};
  const float hs[4] = {0.131944f, 0.315068f, 0.562363f, 0.84051f};
  for (int k = 0; k < 4; ++k) {
    const TVertex &start = v[std::size_t(2 + 2 * k)], &end = v[std::size_t(3 + 2 * k)];
    for (int c = 0; c < 3; ++c)
      EXPECT_FLOAT_EQ(rgba(start)[std::size_t(c)],
                      std::fabs(b[std::size_t(c)] - std::fabs(g[std::size_t(c)] - b[std::size_t(c)]) * (1 - hs[k])))
          << "level " << k << " component " << c;
    EXPECT_EQ(rgba(end), b);
    EXPECT_EQ(end.x, ends[k]);
  }
  // Top line: the first 572.4 in the background colour.
  EXPECT_EQ(v[10].x, 0.0f);
  EXPECT_EQ(v[11].x, 572.4f);
  EXPECT_EQ(rgba(v[10]), b);
  // Frequency lines from the grid colour at 0 to the background at falling heights.
  const float tops[7] = {1.0f, 0.958333f, 0.876543f, 0.753086f, 0.506173f, 0.262537f, -0.015228f};
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(rgba(v[std::size_t(12 + 2 * k)]), g);
    EXPECT_EQ(rgba(v[std::size_t(13 + 2 * k)]), b);
    EXPECT_EQ(v[std::size_t(13 + 2 * k)].y, tops[k]);
  }
  // Linear mode ends.
  const auto lin = BuildGridVertices(true, false, grid, back);
  EXPECT_EQ((std::array{lin[3].x, lin[5].x, lin[7].x, lin[9].x}), (std::array{1717.2f, 1526.4f, 1335.6f, 954.0f}));
}

TEST(SpectrumMatrices, RendererAndLineMatricesAsDefined) {
  const TMatrix4 p = TDXRenderer::DefaultProjection(400, 200);
  const float c = float(1.0 / std::tan(M_PI / 8.0));
  EXPECT_FLOAT_EQ(p.m[0][0], c / 2.0f);
  EXPECT_FLOAT_EQ(p.m[1][1], c);
  EXPECT_EQ(std::bit_cast<uint32_t>(p.m[2][2]), 0x3F814AFDu);
  EXPECT_EQ(std::bit_cast<uint32_t>(p.m[3][2]), 0xBF814AFDu);
  EXPECT_EQ(p.m[2][3], 1.0f);
  EXPECT_EQ(p.m[3][3], 0.0f);
  // The camera: identity rotation, translation (0, 0, 3).
  TMatrix4 view = TMatrix4::Identity();
  view.m[3][2] = 3.0f;
  EXPECT_EQ(TDXRenderer::DefaultView(), view);

  const TMatrices grid = LineMatrices(1.0, 0.0, 0.975);
  EXPECT_FLOAT_EQ(grid.Model.m[0][0], 0.0063756f);
  EXPECT_FLOAT_EQ(grid.Model.m[1][1], 11.6f);
  EXPECT_FLOAT_EQ(grid.View.m[3][0], -5.99712f); // camera x 5.99712
  EXPECT_FLOAT_EQ(grid.View.m[3][1], -5.8f);
  EXPECT_FLOAT_EQ(grid.View.m[3][2], 15.0f * 0.975f);
  EXPECT_EQ(std::bit_cast<uint32_t>(grid.Projection.m[2][2]), 0x3F8000A8u);
  EXPECT_EQ(std::bit_cast<uint32_t>(grid.Projection.m[3][2]), 0xBF8000A8u);
  const TMatrices zoomed = LineMatrices(2.0, 0.5, 0.975);
  EXPECT_FLOAT_EQ(zoomed.Model.m[0][0], 2.0f * 0.0063756f);
  EXPECT_FLOAT_EQ(zoomed.View.m[3][0], -float((2 * 12.0165 - 12.0165) * 0.5 + 5.99712));
}

TEST(SpectrumLabels, PositionsFollowThePanel) {
  const std::array<int, 6> widths{40, 40, 36, 30, 30, 26};
  const TLabelPositions p = LabelPositions(50, 569, 260, widths, 13, true);
  const double o = 569 / 56.9, w = std::trunc(569 * 0.965) - 7;
  // f/2 right-aligned at the axis end, the others centred under their grid lines.
  EXPECT_EQ(p.FreqLeft[0], int(std::trunc(o + w / 0.979 - 42)) + 50);
  EXPECT_EQ(p.FreqLeft[5], int(std::trunc(o + w / 30.5 - 13)) + 50);
  for (int i = 1; i < 6; ++i)
    EXPECT_LT(p.FreqLeft[std::size_t(i)], p.FreqLeft[std::size_t(i - 1)]);
  // Level tops: trunc(trunc(H × 0.998) ÷ d − t), t = trunc(13 ÷ 2 × 0.6) = 3.
  EXPECT_EQ(p.LevelTop[0], int(std::trunc(259.0 / 45 - 3)));
  EXPECT_EQ(p.LevelTop[4], int(std::trunc(259.0 / 1.175 - 3)));
  const TLabelPositions lin = LabelPositions(50, 569, 260, widths, 13, false);
  EXPECT_EQ(lin.LevelTop[1], int(std::trunc(259.0 / 2.015 - 3)));
}

} // namespace
} // namespace velmora::visual::spectrum
