// Meter positions of linear levels and the fall of the held marks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "velmora/dsp/meter_feed.h"

using namespace velmora::dsp;

TEST(MeterPosition, LinearInDecibels) {
    struct Case {
        float level;
        double position;
    };
    const Case cases[] = {
        {1.0f, 0.75},                      // 0 dBFS
        {0.1f, 0.55},                      // −20 dBFS
        {std::pow(10.0f, -75.0f / 20.0f), 0.0},  // −75 dBFS at the bottom
        {std::pow(10.0f, 25.0f / 20.0f), 1.0},   // +25 dBFS at the top
        {0.0f, 0.0},
        {-0.5f, 0.0},
        {std::nanf(""), 0.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(MeterPosition(c.level), c.position, 1e-5) << c.level;
    // Very quiet levels fall below the meter; the widget limits them.
    EXPECT_LT(MeterPosition(1e-6f), 0.0);
}

TEST(MeterPositions, MissingLevelsReadAsSilence) {
    const std::vector<float> levels{1.0f, 0.1f};
    std::vector<double> positions(4, 0.5);
    MeterPositions(levels, positions);
    EXPECT_NEAR(positions[0], 0.75, 1e-6);
    EXPECT_NEAR(positions[1], 0.55, 1e-6);
    EXPECT_EQ(positions[2], 0.0);
    EXPECT_EQ(positions[3], 0.0);
}

TEST(DecayMeterPeaks, FallsBy0018PerTickAndStopsAtZero) {
    std::vector<double> peaks{1.0, 0.01, 0.0, 0.5};
    DecayMeterPeaks(peaks);
    EXPECT_NEAR(peaks[0], 0.982, 1e-12);
    EXPECT_EQ(peaks[1], 0.0);
    EXPECT_EQ(peaks[2], 0.0);
    EXPECT_NEAR(peaks[3], 0.482, 1e-12);

    // A full mark reaches the bottom after 56 ticks: about 1.1 s at 50 ticks per second.
    std::vector<double> full{1.0};
    int ticks = 0;
    while (full[0] > 0.0) {
        DecayMeterPeaks(full);
        ++ticks;
    }
    EXPECT_EQ(ticks, 56);
}
