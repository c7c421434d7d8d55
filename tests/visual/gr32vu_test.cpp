// The bar meter, checked on the pixels of the composed image.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <memory>

#include "velmora/visual/TGR32VU.h"
#include "velmora/visual/TImage32.h"

using velmora::visual::TGR32VU;
using velmora::visual::TImage32;

namespace {

int Brightest(QRgb pixel) { return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}); }

// The gradient's dimmest colour is dark green (127); under a cover at alpha 210 the brightest
// colour keeps 255 × 45 ÷ 255 = 45.
bool Lit(QRgb pixel) { return Brightest(pixel) >= 120; }
bool Dimmed(QRgb pixel) { return Brightest(pixel) > 0 && Brightest(pixel) <= 50; }

class MeterTest : public ::testing::Test {
protected:
    void Build(int width, int height) {
        image = std::make_unique<TImage32>();
        image->resize(width, height);
        meter = std::make_unique<TGR32VU>(image.get());
    }

    // Centre x of a channel's gradient.
    int ColumnX(int channel) const { return 2 + channel * meter->BarWidth + meter->BarWidth / 2; }

    // Rows of the scale bitmap that carry gradient (not a black division line) at x.
    std::vector<int> GradientRows(int x) const {
        std::vector<int> rows;
        const QImage& bitmap = image->bitmap();
        for (int y = 0; y < bitmap.height(); ++y)
            if (Brightest(bitmap.pixel(x, y)) > 0) rows.push_back(y);
        return rows;
    }

    // Every gradient row of a column, lit or dimmed, in the composed picture.
    void ExpectColumn(int channel, double level) const {
        const QImage shown = image->composed();
        const int x = ColumnX(channel);
        // The cover ends at 1 + BarHeight × (1 − level) + 1, rounded.
        const int firstLit =
            static_cast<int>(std::nearbyint(1.0 + meter->BarHeight * (1.0 - level) + 1.0));
        const auto rows = GradientRows(x);
        ASSERT_FALSE(rows.empty());
        for (int y : rows) {
            if (y >= firstLit) {
                EXPECT_TRUE(Lit(shown.pixel(x, y))) << "channel " << channel << " row " << y;
            } else {
                EXPECT_TRUE(Dimmed(shown.pixel(x, y))) << "channel " << channel << " row " << y;
            }
        }
    }

    std::unique_ptr<TImage32> image;
    std::unique_ptr<TGR32VU> meter;
};

}  // namespace

TEST_F(MeterTest, NewMeterHasTwoFullyCoveredColumns) {
    Build(82, 304);
    EXPECT_EQ(meter->Channels, 2);
    EXPECT_EQ(meter->ChannelsPeak, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(meter->BarWidth, 39);
    EXPECT_EQ(meter->BarHeight, 300);
    EXPECT_EQ(image->layerCount(), 2);

    const QImage shown = image->composed();
    for (int channel = 0; channel < 2; ++channel) {
        const int x = ColumnX(channel);
        const auto rows = GradientRows(x);
        EXPECT_GT(rows.size(), 250u);
        for (int y : rows) EXPECT_TRUE(Dimmed(shown.pixel(x, y))) << channel << "," << y;
    }
}

TEST_F(MeterTest, ColumnsRunFromRedAtTheTopToDarkGreenAtTheBottom) {
    Build(82, 304);
    const QImage& bitmap = image->bitmap();
    const int x = ColumnX(0);
    EXPECT_EQ(bitmap.pixel(x, 3), 0xFFFF0000u);
    EXPECT_EQ(bitmap.pixel(x, 299), 0xFF007F00u);  // row 300 is the last division line
    // A quarter of the way down is yellow, half way green.
    const QRgb quarter = bitmap.pixel(x, 3 + 76);
    EXPECT_GE(qRed(quarter), 250);
    EXPECT_GE(qGreen(quarter), 250);
    EXPECT_EQ(qBlue(quarter), 0);
    EXPECT_EQ(bitmap.pixel(x, 3 + 151), 0xFF00FF00u);
    // Colours only darken or turn green towards the bottom: red never comes back.
    int previousRed = 256;
    for (int y : GradientRows(x)) {
        EXPECT_LE(qRed(bitmap.pixel(x, y)), previousRed) << y;
        previousRed = qRed(bitmap.pixel(x, y));
    }
    // The gradient leaves a frame: nothing at the column's edge pixels or above row 3.
    EXPECT_EQ(Brightest(bitmap.pixel(2, 100)), 0);
    EXPECT_EQ(Brightest(bitmap.pixel(2 + 39 - 1, 100)), 0);
    EXPECT_EQ(Brightest(bitmap.pixel(x, 2)), 0);
    EXPECT_GT(Brightest(bitmap.pixel(3, 100)), 0);
}

TEST_F(MeterTest, DivisionLinesCrossTheMeterEveryTwentieth) {
    Build(82, 304);
    const QImage& bitmap = image->bitmap();
    for (int k = 1; k < 20; ++k) {
        const int y = 15 * k;  // (304 − 4) ÷ 20 × k
        for (int x = 1; x < 81; ++x) ASSERT_EQ(Brightest(bitmap.pixel(x, y)), 0) << x << "," << y;
        EXPECT_GT(Brightest(bitmap.pixel(ColumnX(0), y + 1)), 0) << y + 1;
    }
    // A height whose twentieth is not whole rounds halves to even: (94 − 4) ÷ 20 = 4.5.
    Build(82, 94);
    const QImage& small = image->bitmap();
    for (int y : {4, 9, 14, 18, 22}) EXPECT_EQ(Brightest(small.pixel(ColumnX(0), y)), 0) << y;
    for (int y : {5, 10, 13, 19, 23}) EXPECT_GT(Brightest(small.pixel(ColumnX(0), y)), 0) << y;
}

TEST_F(MeterTest, CoversBlendBlackAtAlpha210) {
    Build(82, 304);
    const QRgb below = image->bitmap().pixel(ColumnX(0), 3);
    const QRgb covered = image->composed().pixel(ColumnX(0), 3);
    EXPECT_EQ(below, 0xFFFF0000u);
    EXPECT_NEAR(qRed(covered), 255 * (255 - 210) / 255, 1);
    EXPECT_EQ(qGreen(covered), 0);
}

TEST_F(MeterTest, PositionsAreLimitedToTheMeter) {
    Build(82, 304);
    meter->SetChannel(0, 1.7);
    EXPECT_EQ(meter->ChannelsPeak[0], 1.0);
    ExpectColumn(0, 1.0);
    ExpectColumn(1, 0.0);

    const QImage before = image->composed();
    meter->SetChannel(1, -0.4);
    EXPECT_EQ(meter->ChannelsPeak[1], 0.0);
    EXPECT_EQ(image->composed(), before);

    // A negative position keeps a held level above 0.
    meter->SetChannel(1, 0.6);
    meter->SetChannel(1, -3.0);
    EXPECT_EQ(meter->ChannelsPeak[1], 0.6);
    ExpectColumn(1, 0.6);
}

TEST_F(MeterTest, ColumnsHoldTheirPeakUntilTheCallerLowersIt) {
    Build(82, 304);
    meter->SetChannel(0, 0.5);
    meter->SetChannel(0, 0.2);
    EXPECT_EQ(meter->ChannelsPeak[0], 0.5);
    ExpectColumn(0, 0.5);

    meter->ChannelsPeak[0] = 0.3;  // the feed's decay
    meter->SetChannel(0, 0.1);
    ExpectColumn(0, 0.3);

    meter->ChannelsPeak[0] = 0.0;
    meter->SetChannel(0, 0.0);
    ExpectColumn(0, 0.0);
}

TEST_F(MeterTest, LevelChangesRepaintTheSamePictureAsAFullRebuild) {
    // Level changes update the shown picture in place, band by band; after many moves it must
    // equal a picture composed from scratch.
    Build(82, 304);
    meter->SetNoOfChannels(4);
    (void)image->composed();
    for (int tick = 0; tick < 200; ++tick) {
        for (double& held : meter->ChannelsPeak) held = std::max(0.0, held - 0.018);
        for (int channel = 0; channel < 4; ++channel)
            meter->SetChannel(channel, 0.5 + 0.6 * std::sin(tick * 0.37 + channel * 1.3));
    }
    const QImage incremental = image->composed();
    image->bitmapChanged();  // drops the shown picture; the next one is composed anew
    EXPECT_EQ(incremental, image->composed());
    for (int channel = 0; channel < 4; ++channel) ExpectColumn(channel, meter->ChannelsPeak[channel]);
}

TEST_F(MeterTest, ChannelsOutsideTheMeterAreIgnored) {
    Build(82, 304);
    const QImage before = image->composed();
    meter->SetChannel(2, 1.0);
    meter->SetChannel(17, 1.0);
    meter->SetChannel(-1, 1.0);
    EXPECT_EQ(meter->ChannelsPeak, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(image->composed(), before);
}

TEST_F(MeterTest, EightColumnsOnANarrowImageLeaveTheRemainderEmpty) {
    Build(42, 120);
    meter->SetNoOfChannels(8);
    EXPECT_EQ(meter->Channels, 8);
    EXPECT_EQ(meter->BarWidth, (42 - 4) / 8);
    EXPECT_EQ(image->layerCount(), 8);
    for (int channel = 0; channel < 8; ++channel) meter->SetChannel(channel, 1.0);

    const QImage shown = image->composed();
    const int y = 60;
    for (int channel = 0; channel < 8; ++channel) {
        const int left = 2 + channel * meter->BarWidth;
        EXPECT_EQ(Brightest(shown.pixel(left, y)), 0) << "gap before column " << channel;
        for (int b = 1; b <= meter->BarWidth - 2; ++b)
            EXPECT_TRUE(Lit(shown.pixel(left + b, y))) << channel << " +" << b;
    }
    for (int x = 2 + 8 * meter->BarWidth; x < 42; ++x)
        EXPECT_EQ(Brightest(shown.pixel(x, y)), 0) << "remainder x " << x;
}

TEST_F(MeterTest, RebuildsResetHeldLevelsAndTakeTheNewSize) {
    Build(82, 304);
    meter->SetChannel(0, 0.9);
    image->resize(60, 200);
    meter->SetNoOfChannels(0);  // no channels: falls back to two
    EXPECT_EQ(meter->Channels, 2);
    EXPECT_EQ(meter->ChannelsPeak, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(image->bitmap().size(), QSize(60, 200));
    EXPECT_EQ(meter->BarWidth, 28);
    EXPECT_EQ(meter->BarHeight, 196);
    EXPECT_EQ(image->layerCount(), 2);
    ExpectColumn(0, 0.0);

    meter->SetNoOfChannels(1);
    EXPECT_EQ(meter->BarWidth, 56);
    meter->SetChannel(0, 0.25);
    ExpectColumn(0, 0.25);
}
