// Aims: the renderer on real GL (Mesa under Xvfb): it refuses to work before a complete set-up,
// renders with and without multisampling, draws in submission order whatever the depth, and
// fits its viewport and read-back to any window size.
#include "gl_support.h"

#include <gtest/gtest.h>

namespace velmora::visual::test {
namespace {

TEST(Renderer, NotReadyRefusesEveryOperation) {
  TDXRenderer r;
  const float color[4] = {1, 0, 0, 1};
  EXPECT_EQ(r.Clear(color), E_FAIL);
  EXPECT_EQ(r.Present(), E_FAIL);
  EXPECT_FALSE(r.CreateVertexBuffer(color, sizeof color));
  // No current context: the set-up fails with its message and leaves the renderer not ready.
  TRendererWindow window(1, {64, 64});
  try {
    r.Create(&window, 64, 64, 1);
    ADD_FAILURE() << "Create without a context succeeded";
  } catch (const std::exception &e) {
    EXPECT_STREQ(e.what(), "Failed to initialize Direct3D 11!");
  }
  EXPECT_FALSE(r.Ready());
  EXPECT_EQ(r.Clear(color), E_FAIL);
  EXPECT_EQ(r.Present(), E_FAIL);
}

class RendererSamples : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RendererSamples, RendersAFrame) {
  const uint32_t aa = GetParam();
  TRendererWindow window(aa, {160, 90});
  window.ClearColor = {0, 0, 1, 1};
  window.AddLine(-1, 0, 1, 0, 0.5f, {0, 1, 0, 1});
  const QImage img = window.RenderFrame();
  ASSERT_TRUE(window.Error.empty()) << window.Error;
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.pixelColor(5, 5), QColor(0, 0, 255));
  bool line = false;
  for (int y = 40; y < 50; ++y)
    line = line || img.pixelColor(80, y).green() > 120;
  EXPECT_TRUE(line) << "no line across the middle";
  if (aa > 1)
    EXPECT_EQ(window.Samples, int(aa));
  else
    EXPECT_LE(window.Samples, 1);
}

INSTANTIATE_TEST_SUITE_P(AA, RendererSamples, ::testing::Values(1u, 4u));

TEST(Renderer, LaterGeometryCoversEarlierWhateverItsDepth) {
  for (const bool farLast : {true, false}) {
    TRendererWindow window(1, {100, 60});
    const float first = farLast ? 0.1f : 0.9f, last = farLast ? 0.9f : 0.1f;
    window.AddLine(-1, 0, 1, 0, first, {0, 1, 0, 1});
    window.AddLine(-1, 0, 1, 0, last, {1, 0, 0, 1});
    const QImage img = window.RenderFrame();
    ASSERT_TRUE(window.Error.empty()) << window.Error;
    int red = 0, green = 0;
    for (int y = 0; y < img.height(); ++y) {
      red += img.pixelColor(50, y).red() > 120;
      green += img.pixelColor(50, y).green() > 120;
    }
    EXPECT_GT(red, 0) << "later line at depth " << last;
    EXPECT_EQ(green, 0) << "the earlier line shows through at depth " << first;
  }
}

TEST(Renderer, ViewportOfAnySize) {
  for (const QSize size : {QSize(37, 23), QSize(160, 90), QSize(613, 271)}) {
    TRendererWindow window(4, size);
    window.ClearColor = {1, 1, 1, 1};
    // Vertical lines through the centres of the first and the last pixel column.
    const float edge = 1.0f - 1.0f / float(size.width() * window.devicePixelRatio());
    window.AddLine(-edge, -1, -edge, 1, 0.5f, {1, 0, 0, 1});
    window.AddLine(edge, -1, edge, 1, 0.5f, {1, 0, 0, 1});
    const QImage img = window.RenderFrame();
    ASSERT_TRUE(window.Error.empty()) << window.Error;
    const QSize device = size * window.devicePixelRatio();
    EXPECT_EQ(window.Renderer.Viewport(), QRect(QPoint(0, 0), device));
    ASSERT_EQ(img.size(), device);
    const int mid = device.height() / 2;
    EXPECT_LT(img.pixelColor(0, mid).green(), 200) << "left edge " << size.width() << "x" << size.height();
    EXPECT_LT(img.pixelColor(device.width() - 1, mid).green(), 200) << "right edge";
    EXPECT_EQ(img.pixelColor(device.width() / 2, mid), QColor(255, 255, 255));
  }
}

} // namespace
} // namespace velmora::visual::test
