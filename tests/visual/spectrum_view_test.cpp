// Aims: the spectrum view on real GL with the audio library's real FFT: a 1 kHz tone on a 48 kHz
// channel peaks where the "1 KHz" label sits, in the top colour; a stopped channel is a flat
// line in the bottom colour; the FFT flag sets the line's length and refuses other values; without
// the WASAPI add-on the mixer path is used; the labels follow the channel's rate; mouse and key
// input reach the events in panel coordinates.
#include "gl_support.h"

#include "velmora/visual/TSpectrum3D.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::visual::test {
namespace {

class SpectrumView : public ::testing::Test {
protected:
  void SetUp() override {
    Errors.clear();
    TSpectrum3D::ErrorHandler() = [this](const QString &text) { Errors << text; };
    View = std::make_unique<TSpectrum3D>();
    View->AutomaticRendering = false;
    View->resize(640, 300);
    View->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(View.get()));
  }
  void TearDown() override {
    View.reset();
    SpectrumLibrary().WASAPI = true;
  }
  // One frame with the current data.
  QImage Frame() {
    if (!View->D3D11Device)
      EXPECT_TRUE(View->D3DInit());
    EXPECT_TRUE(WaitUntil([this] { return View->Renderer && View->Renderer->Ready(); })) << "GL never came up";
    View->FetchSpectrum();
    return View->GrabFrame(5000);
  }
  std::unique_ptr<TSpectrum3D> View;
  QStringList Errors;
};

TEST_F(SpectrumView, ToneOf1kHzPeaksUnderItsLabelInTheTopColour) {
  TToneSource tone(1000, 0.5f);
  View->SetChannel(tone.Stream);
  EXPECT_EQ(View->CaptionFreq(5)->text(), "1 KHz");
  EXPECT_EQ(View->CaptionFreq(0)->text(), "24 KHz");
  const QImage img = Frame();
  ASSERT_FALSE(img.isNull());
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
  // The highest line pixel (the line is yellow to red; the grid is grey).
  int peakX = -1, peakY = img.height();
  for (int x = 0; x < img.width(); ++x)
    for (int y = 0; y < peakY; ++y) {
      const QColor c = img.pixelColor(x, y);
      if (IsYellow(c) || IsRed(c)) {
        peakX = x;
        peakY = y;
        break;
      }
    }
  ASSERT_GE(peakX, 0) << "no line drawn";
  EXPECT_LT(peakY, img.height() / 3) << "the peak stays low";
  QLabel *label = View->CaptionFreq(5);
  const int labelCentre = label->x() + label->width() / 2 - View->PanelSpectrum->x();
  EXPECT_NEAR(peakX, labelCentre, 4) << "the 1 kHz peak is not under the \"1 KHz\" label";
  // Just below the apex the line is in the colour of a high level.
  bool red = false;
  for (int dy = 1; dy < 8; ++dy)
    red = red || IsRed(img.pixelColor(peakX, peakY + dy));
  EXPECT_TRUE(red) << "peak colour " << img.pixelColor(peakX, peakY + 2).name().toStdString();
}

TEST_F(SpectrumView, StoppedChannelIsAFlatLineInTheBottomColour) {
  for (const auto scheme : {TS3DSpectrumColor::s3dscYellowRed, TS3DSpectrumColor::s3dscBlueRed}) {
    View->SpectrumColor = scheme;
    View->ShowGridLines = false;
    View->SetChannel(0);
    const QImage img = Frame();
    ASSERT_FALSE(img.isNull());
    for (const TVertex &v : View->LineVertices())
      ASSERT_EQ(v.y, 0.0f);
    int columns = 0, above = 0;
    for (int x = 0; x < img.width(); ++x) {
      bool on = false;
      for (int y = 0; y < img.height(); ++y) {
        const QColor c = img.pixelColor(x, y);
        const bool lit = scheme == TS3DSpectrumColor::s3dscYellowRed ? IsYellow(c) : IsBlue(c);
        on = on || (lit && y > img.height() * 9 / 10);
        above += lit && y < img.height() * 8 / 10;
      }
      columns += on;
    }
    EXPECT_GT(columns, img.width() * 8 / 10) << "no flat line along the bottom";
    EXPECT_EQ(above, 0) << "line pixels above the base";
  }
}

TEST_F(SpectrumView, FFTFlagSetsTheLineAndRefusesOtherValues) {
  View->SetBASSFFTFlag(0x80000003u);
  EXPECT_EQ(View->FFTSize(), 1024);
  EXPECT_EQ(View->LineVertices().size(), 1023u);
  EXPECT_EQ(View->DrawRange().Count, 1022);
  // The new size reaches the GL buffer at the next frame.
  EXPECT_FALSE(Frame().isNull());
  try {
    View->SetBASSFFTFlag(0x80000009u);
    ADD_FAILURE() << "an invalid flag was taken";
  } catch (const std::exception &e) {
    EXPECT_STREQ(e.what(), "Error: BASSFFTFlag value must be a valid BASS FFT size flag.");
  }
  EXPECT_EQ(View->BASSFFTFlag(), 0x80000003u);
  EXPECT_EQ(View->FFTSize(), 1024);
  View->SuppressErrors = true;
  EXPECT_NO_THROW(View->SetBASSFFTFlag(12345u));
  EXPECT_EQ(View->FFTSize(), 1024);
}

TEST_F(SpectrumView, WithoutTheWASAPIAddOnTheMixerPathIsUsed) {
  TToneSource tone(1000, 0.5f);
  View->SetChannel(tone.Stream);
  EXPECT_EQ(View->BufferChunkSize(), 2048u * 2 * 2 * 4);
  View->WASAPIOutputDevice = 0; // no WASAPI output of that number is open here
  const auto peakBin = [this] {
    const std::vector<TVertex> v = View->LineVertices();
    std::size_t best = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
      if (v[i].y > v[best].y)
        best = i;
    return std::pair{best + 1, v[best].y};
  };
  // With the add-on: its device gives nothing, so the values are zeros.
  ASSERT_TRUE(View->FetchSpectrum());
  EXPECT_EQ(peakBin().second, 0.0f);
  // Without it the delay compensation is skipped and the mixer's buffered source is read.
  SpectrumLibrary().WASAPI = false;
  ASSERT_TRUE(View->FetchSpectrum());
  const auto [bin, level] = peakBin();
  EXPECT_NEAR(double(bin), 1000.0 / (48000.0 / 4096), 1.5);
  EXPECT_GT(level, 0.5f);
}

TEST_F(SpectrumView, LabelsFollowTheRateZoomAndAmplitude) {
  View->SetCustomSampleRate(22050);
  const char *expected[6] = {"11 KHz", "8 KHz", "6 KHz", "3 KHz", "1 KHz", "0 KHz"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(View->CaptionFreq(i)->text().toStdString(), expected[i]);
    EXPECT_TRUE(View->CaptionFreq(i)->isVisible());
  }
  // Right to left along the bottom edge.
  for (int i = 1; i < 6; ++i)
    EXPECT_LT(View->CaptionFreq(i)->x(), View->CaptionFreq(i - 1)->x());
  View->SetCustomSampleRate(0);
  View->SetGFXZoom(2.0);
  EXPECT_EQ(View->CaptionFreq(0)->text(), "12 KHz"); // no channel: 48000 Hz
  View->SetGFXZoom(1.0);
  View->GFXAmplitudeMode = TS3DAmplitudeMode::s3damExponential;
  View->SetGFXAmplitude(2.0);
  EXPECT_DOUBLE_EQ(View->GFXAmplitude(), 2.0);
  EXPECT_EQ(View->CaptionLevel(0)->text(), "-12 dB"); // stored squared: 4
  // Levels top to bottom down the left side.
  for (int k = 1; k < 5; ++k)
    EXPECT_GT(View->CaptionLevel(k)->y(), View->CaptionLevel(k - 1)->y());
}

TEST_F(SpectrumView, MouseAndKeysReachTheEventsInPanelCoordinates) {
  QStringList seen;
  View->OnMouseDown = [&](TMouseButton b, int x, int y) { seen << QStringLiteral("down %1 %2 %3").arg(int(b)).arg(x).arg(y); };
  View->OnMouseUp = [&](TMouseButton b, int x, int y) { seen << QStringLiteral("up %1 %2 %3").arg(int(b)).arg(x).arg(y); };
  View->OnMouseWheel = [&](int16_t &d) {
    seen << QStringLiteral("wheel %1").arg(d);
    d = 0;
  };
  View->OnMouseMove = [&](int, int) { throw std::runtime_error("swallowed"); };
  QWidget *panel = View->PanelSpectrum;
  QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(12, 7));
  QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(12, 7));
  QTest::mousePress(panel, Qt::MiddleButton, {}, QPoint(3, 4));
  QTest::mouseRelease(panel, Qt::MiddleButton, {}, QPoint(3, 4)); // not forwarded
  QTest::mouseMove(panel, QPoint(20, 20));
  QWheelEvent wheel(QPointF(5, 5), panel->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, 120), Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(panel, &wheel);
  EXPECT_EQ(seen, (QStringList{"down 0 12 7", "up 0 12 7", "down 2 3 4", "wheel 120"}));
}

} // namespace
} // namespace velmora::visual::test
